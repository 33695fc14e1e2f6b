// Nello's own small moves while nothing else happens: a tick every few seconds asks for an
// autonomous behaviour when the engine is idle. An idle move is only ever seen, so while the
// window is hidden no tick is armed: each would wake the page and redraw a figure no one sees.
import { getCurrentScope, onScopeDispose } from 'vue'
import { documentHidden, onDocumentVisibility } from '../../shell/documentVisibility'
import { injectedClock, type CompanionClock, type TimerHandle } from '../clock'
import { isInDoNotDisturb } from './selection'
import { useCompanionStore, type CompanionStore } from './store'
import type { ReactionFrequency } from './types'

export const SCHEDULER_BASE_MS = 5000
export const SCHEDULER_MIN_DELAY_MS = 1500

const FREQUENCY_FACTOR: Record<ReactionFrequency, number> = { low: 1.8, normal: 1, high: 0.6 }

/** The wait before the next tick, for a random draw in [0, 1). */
export function schedulerDelay(frequency: ReactionFrequency, random: number): number {
  const base = SCHEDULER_BASE_MS * (FREQUENCY_FACTOR[frequency] ?? 1)
  const jitter = base * 0.4 * (2 * random - 1)
  return Math.max(SCHEDULER_MIN_DELAY_MS, base + jitter)
}

export interface AutonomousSchedulerOptions {
  /** Default: the "companion" store. */
  store?: CompanionStore
  /** Default: the clock provided to the app, else the system's. */
  clock?: CompanionClock
  /** Default: the document's hidden state. */
  isHidden?: () => boolean
  /** Subscribes to changes of the hidden state; default the document's "visibilitychange". */
  onVisibilityChange?: (listener: () => void) => () => void
}

export interface AutonomousScheduler {
  start(): void
  stop(): void
}

/**
 * `cursorTracking`: whether the cursor holds Nello's attention; `windowPose`: whether the focused
 * feature window gives Nello a pose of its own; `handled`: whether a press, a pet or a drag is in
 * progress, which an idle move would interrupt. Each keeps the scheduler quiet. It stops with the
 * caller's scope.
 */
export function useAutonomousScheduler(
  cursorTracking: () => boolean,
  windowPose: () => boolean,
  handled: () => boolean,
  options: AutonomousSchedulerOptions = {},
): AutonomousScheduler {
  const store = options.store ?? useCompanionStore()
  const clock = options.clock ?? injectedClock()
  const isHidden = options.isHidden ?? documentHidden
  let stopped = true
  let timer: TimerHandle | null = null
  let unsubscribe: (() => void) | null = null

  function cancel(): void {
    if (timer !== null) clock.clearTimeout(timer)
    timer = null
  }

  function arm(): void {
    cancel()
    if (isHidden()) return
    const delay = schedulerDelay(store.preferences.reactionFrequency, clock.random())
    timer = clock.setTimeout(tick, delay)
  }

  function tick(): void {
    timer = null
    if (stopped) return
    const idle =
      store.currentBehavior === null &&
      !store.alerting &&
      !cursorTracking() &&
      !windowPose() &&
      !handled()
    if (
      idle &&
      store.mode === 'normal' &&
      !isInDoNotDisturb(new Date(clock.now()), store.preferences)
    ) {
      store.request({
        source: 'autonomous',
        kind: 'autonomous',
        priority: 0,
        context: 'none',
        occurredAt: clock.now(),
      })
    }
    if (!stopped) arm()
  }

  function onVisibility(): void {
    if (stopped) return
    // Shown again: the first move comes a whole delay later, as after a start.
    if (isHidden()) cancel()
    else if (timer === null) arm()
  }

  function start(): void {
    stopped = false
    unsubscribe ??= (options.onVisibilityChange ?? onDocumentVisibility)(onVisibility)
    arm()
  }

  function stop(): void {
    stopped = true
    cancel()
    unsubscribe?.()
    unsubscribe = null
  }

  if (getCurrentScope()) onScopeDispose(stop)

  return { start, stop }
}
