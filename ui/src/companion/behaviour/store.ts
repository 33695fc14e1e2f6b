// The behaviour engine of the companion window: admits requests by priority, runs the chosen
// behaviour through its timed phases, holds an alert until it is acknowledged, and derives Nello's
// sustained state from the signals while nothing runs. Everything lives in memory.
import { defineStore } from 'pinia'
import { computed, getCurrentScope, onScopeDispose, ref, shallowRef } from 'vue'
import { isFeatureKind } from '../../shell/windowKind'
import { injectedClock, type CompanionClock, type TimerHandle } from '../clock'
import { phaseTimingOf } from './catalogue'
import { defaultPreferences, RECENT_LIMIT, selectBehavior } from './selection'
import type {
  BehaviorDefinition,
  BehaviorRequest,
  CompanionActivity,
  CompanionPreferences,
  CompanionSignals,
  CompanionState,
  CurrentBehavior,
  EngineMode,
  FeatureKind,
  RequestContext,
  RunningBehavior,
} from './types'

// A lease is re-derived a little after it runs out, so the derivation sees it expired.
const LEASE_SETTLE_MS = 20

function initialSignals(): CompanionSignals {
  return {
    focusActive: false,
    appTyping: null,
    externalTyping: null,
    resting: false,
    userActive: true,
  }
}

/** The engine's state and actions; the store wraps it, tests may build one on their own clock. */
export function createCompanionEngine(clock: CompanionClock) {
  const state = ref<CompanionState>({ activity: 'idle', context: 'none' })
  const preferences = ref<CompanionPreferences>(defaultPreferences())
  const signals = ref<CompanionSignals>(initialSignals())
  const running = shallowRef<RunningBehavior | null>(null)
  const alert = shallowRef<BehaviorRequest | null>(null)
  const lastUsedAt = ref<Record<string, number>>({})
  const recentBehaviorIds = ref<string[]>([])
  const activeFeature = ref<FeatureKind | null>(null)
  const activeFeatureLabel = ref<string | null>(null)
  const sequence = ref(0)

  let phaseTimer: TimerHandle | null = null
  let leaseTimer: TimerHandle | null = null

  const mode = computed<EngineMode>(() => (signals.value.focusActive ? 'focus' : 'normal'))
  const alerting = computed(() => alert.value !== null)
  const focusActive = computed(() => signals.value.focusActive)
  const userActive = computed(() => signals.value.userActive)
  const currentBehavior = computed<CurrentBehavior | null>(() => {
    const run = running.value
    if (!run) return null
    return {
      id: run.candidate.id,
      phase: run.phase,
      key: run.sequence,
      source: run.request.source,
    }
  })

  function isFree(): boolean {
    return running.value === null && alert.value === null
  }

  function setState(activity: CompanionActivity, context: RequestContext): void {
    if (state.value.activity === activity && state.value.context === context) return
    state.value = { activity, context }
  }

  function dropExpiredLeases(now: number): void {
    const s = signals.value
    if (s.appTyping && s.appTyping.until <= now) s.appTyping = null
    if (s.externalTyping && s.externalTyping.until <= now) s.externalTyping = null
  }

  function derive(): void {
    dropExpiredLeases(clock.now())
    const s = signals.value
    if (s.appTyping && s.externalTyping) s.externalTyping = null
    if (s.appTyping) setState('working', 'memo')
    else if (s.focusActive) setState('working', 'focus')
    else if (s.externalTyping) setState('working', 'external')
    else if (s.resting) setState('resting', 'none')
    else setState('idle', 'none')
  }

  function deriveIfFree(): void {
    if (isFree()) derive()
  }

  function armLeaseTimer(): void {
    if (leaseTimer !== null) clock.clearTimeout(leaseTimer)
    leaseTimer = null
    const { appTyping, externalTyping } = signals.value
    const untils = [appTyping?.until, externalTyping?.until].filter(
      (until): until is number => until !== undefined,
    )
    if (untils.length === 0) return
    const due = Math.min(...untils) + LEASE_SETTLE_MS
    leaseTimer = clock.setTimeout(onLeaseTimer, Math.max(0, due - clock.now()))
  }

  function onLeaseTimer(): void {
    leaseTimer = null
    // While a behaviour runs the state waits for its end; the spent lease goes all the same, so
    // the timer is armed only for a lease still to come.
    if (isFree()) derive()
    else dropExpiredLeases(clock.now())
    armLeaseTimer()
  }

  function cancelPhaseTimer(): void {
    if (phaseTimer !== null) clock.clearTimeout(phaseTimer)
    phaseTimer = null
  }

  function isAlertRun(run: RunningBehavior): boolean {
    return alert.value !== null && run.request === alert.value
  }

  function schedulePhase(run: RunningBehavior): void {
    cancelPhaseTimer()
    // The alert's behaviour stays in react until it is acknowledged.
    if (run.phase === 'react' && isAlertRun(run)) return
    const timing = phaseTimingOf(run.candidate)
    const ms =
      run.phase === 'prepare'
        ? timing.prepareMs
        : run.phase === 'react'
          ? timing.reactMs
          : timing.recoverMs
    const armedFor = run.sequence
    phaseTimer = clock.setTimeout(() => onPhaseElapsed(armedFor), ms)
  }

  function onPhaseElapsed(armedFor: number): void {
    phaseTimer = null
    const run = running.value
    if (!run || run.sequence !== armedFor) return
    if (run.phase === 'prepare') {
      enterPhase(run, 'react')
    } else if (run.phase === 'react') {
      if (isAlertRun(run)) return
      if (run.candidate.phased) enterPhase(run, 'recover')
      else end()
    } else {
      end()
    }
  }

  function enterPhase(run: RunningBehavior, phase: RunningBehavior['phase']): void {
    const next: RunningBehavior = { ...run, phase }
    running.value = next
    schedulePhase(next)
  }

  function end(): void {
    running.value = null
    cancelPhaseTimer()
    deriveIfFree()
  }

  function select(r: BehaviorRequest): BehaviorDefinition | null {
    const chosen = selectBehavior(r, {
      now: clock.now(),
      state: state.value,
      userActive: signals.value.userActive,
      mode: mode.value,
      prefs: preferences.value,
      recentBehaviorIds: recentBehaviorIds.value,
      lastUsedAt: lastUsedAt.value,
      random: () => clock.random(),
    })
    return chosen?.candidate ?? null
  }

  function start(r: BehaviorRequest, candidate: BehaviorDefinition | null): void {
    cancelPhaseTimer()
    if (r.acknowledgeable) {
      alert.value = r
      setState('idle', r.context)
    }
    if (!candidate) {
      running.value = null
      return
    }
    lastUsedAt.value[candidate.id] = clock.now()
    recentBehaviorIds.value = [
      candidate.id,
      ...recentBehaviorIds.value.filter((id) => id !== candidate.id),
    ].slice(0, RECENT_LIMIT)
    sequence.value += 1
    const run: RunningBehavior = {
      candidate,
      request: r,
      phase: candidate.phased ? 'prepare' : 'react',
      sequence: sequence.value,
    }
    running.value = run
    schedulePhase(run)
  }

  function request(submitted: BehaviorRequest): void {
    // A copy of its own: the alert's run is told apart by the identity of its request.
    const r: BehaviorRequest = { ...submitted }
    if (alert.value) {
      if (r.priority === 5) {
        const candidate = select(r)
        if (candidate || r.acknowledgeable) start(r, candidate)
      } else if (r.source === 'direct' && (r.kind === 'click' || r.kind === 'doubleClick')) {
        acknowledge()
      }
      return
    }
    const run = running.value
    if (
      run &&
      run.request.kind === 'consecutiveClick' &&
      r.kind === 'consecutiveClick' &&
      run.phase === 'react' &&
      r.priority >= run.request.priority
    ) {
      schedulePhase(run)
      return
    }
    const candidate = select(r)
    if (!candidate && !r.acknowledgeable) return
    if (run && r.priority < run.request.priority) return
    start(r, candidate)
  }

  function acknowledge(): void {
    if (!alert.value) return
    alert.value = null
    cancelPhaseTimer()
    running.value = null
    derive()
  }

  function hasAppTypingLease(): boolean {
    const lease = signals.value.appTyping
    if (lease && lease.until <= clock.now()) signals.value.appTyping = null
    return signals.value.appTyping !== null
  }

  function hasExternalTypingLease(): boolean {
    const lease = signals.value.externalTyping
    if (lease && lease.until <= clock.now()) signals.value.externalTyping = null
    return signals.value.externalTyping !== null
  }

  function setResting(on: boolean): void {
    signals.value.resting = on
    deriveIfFree()
  }

  function setFocusActive(on: boolean): void {
    const before = mode.value
    signals.value.focusActive = on
    // At once, so no phase timer can fire for a run its new mode does not allow.
    const run = running.value
    if (mode.value !== before && run && !alert.value && !run.candidate.modes.includes(mode.value)) {
      end()
    }
    deriveIfFree()
  }

  function setUserActive(on: boolean): void {
    signals.value.userActive = on
  }

  function setAppTyping(ms: number): void {
    signals.value.appTyping = { until: clock.now() + ms }
    deriveIfFree()
    armLeaseTimer()
  }

  function setExternalTyping(ms: number | null): void {
    signals.value.externalTyping = ms === null ? null : { until: clock.now() + ms }
    deriveIfFree()
    armLeaseTimer()
  }

  function setActiveWindow(kind: string, label: string): void {
    if (kind === 'companion') return
    if (isFeatureKind(kind)) {
      activeFeature.value = kind
      activeFeatureLabel.value = label
    } else {
      clearActiveWindow()
    }
  }

  function clearActiveWindow(): void {
    activeFeature.value = null
    activeFeatureLabel.value = null
  }

  function forgetWindow(label: string): void {
    if (activeFeatureLabel.value === label) clearActiveWindow()
  }

  if (getCurrentScope()) {
    onScopeDispose(() => {
      cancelPhaseTimer()
      if (leaseTimer !== null) clock.clearTimeout(leaseTimer)
      leaseTimer = null
    })
  }

  return {
    state,
    preferences,
    signals,
    running,
    alert,
    lastUsedAt,
    recentBehaviorIds,
    activeFeature,
    activeFeatureLabel,
    sequence,
    mode,
    currentBehavior,
    alerting,
    focusActive,
    userActive,
    request,
    acknowledge,
    hasAppTypingLease,
    hasExternalTypingLease,
    setResting,
    setFocusActive,
    setUserActive,
    setAppTyping,
    setExternalTyping,
    setActiveWindow,
    clearActiveWindow,
    forgetWindow,
  }
}

/** One per companion window; runs on the clock provided to the app (the system's by default). */
export const useCompanionStore = defineStore('companion', () =>
  createCompanionEngine(injectedClock()),
)

export type CompanionStore = ReturnType<typeof useCompanionStore>
