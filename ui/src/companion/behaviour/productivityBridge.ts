// Turns the user's work in the program's own windows (memos, checklists, focus stages,
// reminders, which window has the focus) into signals and requests for the engine.
import { getCurrentScope, onScopeDispose, watch } from 'vue'
import { invoke, type BusEvent, type BusEventName } from '../../bridge'
import { useEventBus } from '../../shell/eventBus'
import { windowKindOfLabel } from '../../shell/windowKind'
import { openWindow } from '../../windows/windowManager'
import { injectedClock, type CompanionClock, type TimerHandle } from '../clock'
import { useCompanionStore, type CompanionStore } from './store'
import type { BehaviorKind, RequestContext } from './types'

/** How long one memo keystroke keeps Nello at work; a burst ends this long after its last one. */
export const MEMO_TYPING_LEASE_MS = 400
/** The wait after a window lost the focus before asking which window has it now. */
export const FOCUS_RECHECK_DELAY_MS = 140

/** The part of the focus state that the engine reads at start. */
export interface FocusStateSummary {
  runtime: { status: string; mode: string } | null
}

export interface ProductivityBridgeOptions {
  /** Default: the "companion" store. */
  store?: CompanionStore
  /** Default: the clock provided to the app, else the system's. */
  clock?: CompanionClock
  /** Default: `get_focus_state`; null (or a failure) leaves the focus signals as they are. */
  loadFocusState?: () => Promise<FocusStateSummary | null>
  /** Default: `get_focused_app_window_label`. */
  focusedWindowLabel?: () => Promise<string | null>
  /** Default: opens the reminder's window. */
  openReminder?: (reminderId: string) => Promise<void>
}

export interface ProductivityBridge {
  /** Settles once every subscription is in place and the focus state has been read. */
  ready: Promise<void>
}

function isBreak(mode: unknown): boolean {
  return mode === 'short_break' || mode === 'long_break'
}

function field(payload: unknown, key: string): unknown {
  return payload !== null && typeof payload === 'object'
    ? (payload as Record<string, unknown>)[key]
    : undefined
}

/**
 * Call in the companion window's setup: the subscriptions and timers end with its scope.
 */
export function useProductivityBridge(options: ProductivityBridgeOptions = {}): ProductivityBridge {
  const store = options.store ?? useCompanionStore()
  const clock = options.clock ?? injectedClock()
  const loadFocusState = options.loadFocusState ?? (() => invoke('get_focus_state'))
  const focusedWindowLabel =
    options.focusedWindowLabel ?? (() => invoke('get_focused_app_window_label'))
  const openReminder =
    options.openReminder ?? ((id: string) => openWindow('reminder', { entityId: id }))
  const bus = useEventBus()

  let stopped = false
  let typingBurstUntil = -Infinity
  let recheckGeneration = 0
  let recheckTimer: TimerHandle | null = null
  let lastDueReminderId: string | null = null
  let acknowledgedExternally = false
  // A focus event newer than the start-up read makes that read stale.
  let focusEvents = 0

  function ask(kind: BehaviorKind, priority: number, context: RequestContext, alert = false) {
    store.request({
      source: 'productivity',
      kind,
      priority,
      context,
      occurredAt: clock.now(),
      ...(alert ? { acknowledgeable: true } : {}),
    })
  }

  function onMemoTyping(): void {
    const now = clock.now()
    const inBurst = now < typingBurstUntil
    typingBurstUntil = now + MEMO_TYPING_LEASE_MS
    store.setAppTyping(MEMO_TYPING_LEASE_MS)
    if (!inBurst) ask('memo:typing', 2, 'memo')
  }

  function focusSignals(focus: boolean, resting: boolean): void {
    // Set before the request, so that the selection sees the new mode.
    store.setResting(resting)
    store.setFocusActive(focus)
  }

  function onFocusEvent(kind: BehaviorKind | null, apply: (payload: unknown) => void) {
    return (event: BusEvent) => {
      focusEvents += 1
      apply(event.payload)
      if (kind) ask(kind, 3, 'focus')
    }
  }

  function onReminderDue(event: BusEvent): void {
    const raw = field(event.payload, 'reminderId')
    const id = typeof raw === 'string' || typeof raw === 'number' ? String(raw) : null
    if (store.alerting && id !== null && id === lastDueReminderId) return
    lastDueReminderId = id
    ask('reminder:due', 5, 'reminder', true)
  }

  function onReminderAcknowledged(): void {
    acknowledgedExternally = true
    store.acknowledge()
    acknowledgedExternally = false
  }

  function cancelRecheck(): void {
    recheckGeneration += 1
    if (recheckTimer !== null) clock.clearTimeout(recheckTimer)
    recheckTimer = null
  }

  function scheduleRecheck(): void {
    cancelRecheck()
    const generation = recheckGeneration
    recheckTimer = clock.setTimeout(() => {
      recheckTimer = null
      void recheck(generation)
    }, FOCUS_RECHECK_DELAY_MS)
  }

  async function recheck(generation: number): Promise<void> {
    const stale = () => stopped || generation !== recheckGeneration
    try {
      const label = await focusedWindowLabel()
      if (stale()) return
      const kind = typeof label === 'string' ? windowKindOfLabel(label) : null
      if (kind !== null && typeof label === 'string') store.setActiveWindow(kind, label)
      else store.clearActiveWindow()
    } catch (error) {
      if (!stale()) console.error('활성 창 재확인 실패', error)
    }
  }

  function onWindowFocused(event: BusEvent): void {
    cancelRecheck()
    const kind = field(event.payload, 'kind')
    const label = field(event.payload, 'label')
    if (typeof kind === 'string' && typeof label === 'string') store.setActiveWindow(kind, label)
  }

  function onWindowClosed(event: BusEvent): void {
    const label = field(event.payload, 'label')
    if (typeof label === 'string') store.forgetWindow(label)
    scheduleRecheck()
  }

  function onAlertEnded(): void {
    const id = lastDueReminderId
    lastDueReminderId = null
    if (acknowledgedExternally || id === null) return
    openReminder(id).catch((error) => console.error('리마인더 창 포커스 실패', error))
  }

  watch(
    () => store.alerting,
    (now, before) => {
      if (before && !now && !stopped) onAlertEnded()
    },
    { flush: 'sync' },
  )

  const handlers: Array<[BusEventName, (event: BusEvent) => void]> = [
    ['memo:typing', onMemoTyping],
    ['memo:saved', () => ask('memo:saved', 3, 'memo')],
    ['checklist:item_completed', () => ask('checklist:item_completed', 3, 'checklist')],
    ['checklist:completed', () => ask('checklist:completed', 3, 'checklist')],
    ['focus:started', onFocusEvent('focus:started', () => focusSignals(true, false))],
    ['focus:paused', onFocusEvent('focus:paused', () => focusSignals(false, false))],
    [
      'focus:resumed',
      onFocusEvent('focus:resumed', (payload) =>
        isBreak(field(payload, 'mode')) ? focusSignals(false, true) : focusSignals(true, false),
      ),
    ],
    ['focus:completed', onFocusEvent('focus:completed', () => focusSignals(false, false))],
    ['focus:break_started', onFocusEvent('focus:break_started', () => focusSignals(false, true))],
    [
      'focus:break_completed',
      onFocusEvent('focus:break_completed', () => focusSignals(false, false)),
    ],
    ['focus:cancelled', onFocusEvent(null, () => focusSignals(false, false))],
    ['reminder:upcoming', () => ask('reminder:upcoming', 1, 'reminder')],
    ['reminder:due', onReminderDue],
    ['reminder:acknowledged', onReminderAcknowledged],
    ['window:focused', onWindowFocused],
    ['window:blurred', scheduleRecheck],
    ['window:closed', onWindowClosed],
  ]

  async function readFocusState(): Promise<void> {
    const seen = focusEvents
    let focusState: FocusStateSummary | null
    try {
      focusState = await loadFocusState()
    } catch {
      return
    }
    const runtime = focusState?.runtime
    if (stopped || seen !== focusEvents || !runtime || runtime.status !== 'running') return
    if (isBreak(runtime.mode)) focusSignals(false, true)
    else focusSignals(true, false)
  }

  const subscribed = Promise.all(
    handlers.map(([event, handler]) =>
      bus.on(event, (received) => {
        if (!stopped) handler(received)
      }),
    ),
  ).then(
    () => undefined,
    (error) => console.error('컴패니언 생산성 이벤트 구독 실패', error),
  )
  const ready = Promise.all([subscribed, readFocusState()]).then(() => undefined)

  if (getCurrentScope()) {
    onScopeDispose(() => {
      stopped = true
      cancelRecheck()
    })
  }

  return { ready }
}
