// The model of one timer window: the timer as this window's store holds it, its remaining time
// at the window's clock, and the user's actions, run one at a time.
import { computed, ref, type ComputedRef, type Ref } from 'vue'
import { useNow } from '../shell/useNow'
import { useTimerStore } from './store'
import {
  TIMER_WINDOW_TICK_MS,
  timerProgress,
  timerRemainingSeconds,
  timerTotalSeconds,
  type TimerView,
} from './timerDisplay'

export interface TimerWindowStateOptions {
  /** The current time in epoch ms; default `Date.now`. */
  now?: () => number
  /** The clock's period in ms; default 250. */
  tickMs?: number
}

export interface TimerWindowState {
  timer: ComputedRef<TimerView | null>
  now: Ref<number>
  displaySeconds: ComputedRef<number>
  progress: ComputedRef<number>
  busy: Ref<boolean>
  error: ComputedRef<string | null>
  startClock(): void
  stopClock(): void
  start(name: string, durationSeconds: number): Promise<void>
  pause(): Promise<void>
  resume(): Promise<void>
  reset(): Promise<void>
}

export function useTimerWindowState(
  id: string,
  enteredSeconds: Ref<number>,
  options: TimerWindowStateOptions = {},
): TimerWindowState {
  const clock = options.now ?? Date.now
  const tickMs = options.tickMs ?? TIMER_WINDOW_TICK_MS
  const store = useTimerStore()
  const ticker = useNow(tickMs, { now: clock, immediate: false })
  const now = ticker.now
  const busy = ref(false)

  const timer = computed(() => store.timers.find((entry) => entry.id === id) ?? null)
  // Derived from the deadline at each tick, so a late or skipped tick never drifts.
  const displaySeconds = computed(() =>
    timerRemainingSeconds(timer.value, enteredSeconds.value, now.value),
  )
  const progress = computed(() =>
    timerProgress(timerTotalSeconds(timer.value, enteredSeconds.value), displaySeconds.value),
  )
  const error = computed(() => store.error)

  async function singleFlight(action: () => Promise<unknown>): Promise<void> {
    if (busy.value) return
    busy.value = true
    try {
      await action()
    } finally {
      now.value = clock()
      busy.value = false
    }
  }

  const start = (name: string, durationSeconds: number) =>
    singleFlight(async () => {
      const known = timer.value
      if (known && (known.name !== name || known.durationSeconds !== durationSeconds)) {
        if (!(await store.update(id, name, durationSeconds))) return
      }
      await store.start(id)
    })

  return {
    timer,
    now,
    displaySeconds,
    progress,
    busy,
    error,
    startClock: ticker.start,
    stopClock: ticker.stop,
    start,
    pause: () => singleFlight(() => store.pause(id)),
    resume: () => singleFlight(() => store.resume(id)),
    reset: () => singleFlight(() => store.reset(id)),
  }
}
