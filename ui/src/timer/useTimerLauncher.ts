// Opening a timer's window, and making a new timer and opening it: what the dashboard's timer
// tab and the companion's quick list offer.
import { text } from '../i18n'
import { openWindow, openWindowShown } from '../windows/windowManager'
import { useTimerStore } from './store'
import { NEW_TIMER_SECONDS, type TimerView } from './timerDisplay'

/**
 * Opens the window of a timer ("timer-<id>", created hidden; its view reveals it) or brings it
 * forward. Rejects with "updatePreparing" while this window is blocked for an update.
 */
export function openTimer(id: string): Promise<void> {
  return openWindow('timer', { entityId: id })
}

export interface TimerLauncher {
  openTimer(id: string): Promise<void>
  /**
   * Creates a timer named in the current language, 10 minutes long, and opens its window; it
   * resolves once the window is shown, so a button held for it makes one timer per press. Gives
   * the timer, or null when the store refused it (the store's `error` says why); an opening
   * failure rejects.
   */
  createTimer(): Promise<TimerView | null>
}

/** Call where a Pinia instance is active (a component's setup, or a store). */
export function useTimerLauncher(): TimerLauncher {
  const store = useTimerStore()
  return {
    openTimer,
    async createTimer() {
      const timer = await store.create(text('timer.defaultName'), NEW_TIMER_SECONDS)
      if (timer) await openWindowShown('timer', { entityId: timer.id })
      return timer
    },
  }
}
