// Turns the native activity monitor's events (idle, lock, typing elsewhere on the desktop) into
// signals and requests for the engine.
import { getCurrentScope, onScopeDispose } from 'vue'
import { invoke, type BusEventName } from '../../bridge'
import { useEventBus } from '../../shell/eventBus'
import { injectedClock, type CompanionClock } from '../clock'
import { useCompanionStore, type CompanionStore } from './store'
import type { BehaviorKind, RequestContext } from './types'
import type { ActivitySnapshot } from '../../protocol/companion'
export type { ActivitySnapshot } from '../../protocol/companion'

/** The monitor repeats its typing notice about every 500 ms; a lease outlives a few of them. */
export const EXTERNAL_TYPING_LEASE_MS = 1500

export interface SystemActivityBridgeOptions {
  /** Default: the "companion" store. */
  store?: CompanionStore
  /** Default: the clock provided to the app, else the system's. */
  clock?: CompanionClock
  /** Default: `get_activity_snapshot`. */
  snapshot?: () => Promise<ActivitySnapshot>
  /** Whether the companion's own page has the keyboard focus. Default: `document.hasFocus()`. */
  documentHasFocus?: () => boolean
}

export interface SystemActivityBridge {
  /** Settles once the subscriptions are in place and the snapshot has been applied. */
  ready: Promise<void>
}

/** Call in the companion window's setup: the subscriptions end with its scope. */
export function useSystemActivityBridge(
  options: SystemActivityBridgeOptions = {},
): SystemActivityBridge {
  const store = options.store ?? useCompanionStore()
  const clock = options.clock ?? injectedClock()
  const snapshot = options.snapshot ?? (() => invoke('get_activity_snapshot'))
  const documentHasFocus = options.documentHasFocus ?? (() => document.hasFocus())
  const bus = useEventBus()
  let stopped = false

  function ask(kind: BehaviorKind, context: RequestContext): void {
    store.request({ source: 'system', kind, priority: 1, context, occurredAt: clock.now() })
  }

  function away(kind: BehaviorKind): void {
    store.setUserActive(false)
    store.setResting(true)
    ask(kind, 'none')
  }

  function back(): void {
    store.setUserActive(true)
    store.setResting(false)
  }

  function returned(kind: BehaviorKind): void {
    const focusWasActive = store.focusActive
    back()
    if (focusWasActive) ask('activity:resume_focus', 'focus')
    else ask(kind, 'none')
  }

  function typingStarted(): void {
    store.setUserActive(true)
    // Keys typed in a memo window or in the companion itself are the program's own work.
    if (store.hasAppTypingLease() || documentHasFocus()) return
    const leaseRan = store.hasExternalTypingLease()
    store.setExternalTyping(EXTERNAL_TYPING_LEASE_MS)
    if (!leaseRan) ask('activity:external_typing_started', 'external')
  }

  const handlers: Array<[BusEventName, () => void]> = [
    ['activity:idle', () => away('activity:idle')],
    ['activity:active', back],
    ['activity:returned', () => returned('activity:returned')],
    ['activity:locked', () => away('activity:locked')],
    ['activity:unlocked', () => returned('activity:unlocked')],
    ['activity:external_typing_started', typingStarted],
    ['activity:external_typing_stopped', () => store.setExternalTyping(null)],
  ]

  async function start(): Promise<void> {
    try {
      await Promise.all(
        handlers.map(([event, handler]) =>
          bus.on(event, () => {
            if (!stopped) handler()
          }),
        ),
      )
      const now = await snapshot()
      if (stopped || !now?.idleLockEnabled) return
      if (now.locked) away('activity:locked')
      else if (now.idle) away('activity:idle')
      else back()
    } catch (error) {
      console.error('컴패니언 시스템 활동 구독 실패', error)
    }
  }

  if (getCurrentScope())
    onScopeDispose(() => {
      stopped = true
    })

  return { ready: start() }
}
