// Every behaviour Nello knows, in the order that breaks ties. An id may appear under two kinds
// (typingWorkAlong, focusSettle): its cooldown and recency are shared.
import type {
  BehaviorChannel,
  BehaviorDefinition,
  BehaviorId,
  BehaviorKind,
  EngineMode,
  PhaseTiming,
} from './types'

export const DEFAULT_PHASE_TIMING: Readonly<Required<PhaseTiming>> = Object.freeze({
  prepareMs: 120,
  reactMs: 320,
  recoverMs: 150,
})

/** The greeting rhythm: its phases last 3, 6 and 3 beats. */
export const BEAT_MS = 160
/** After a consecutive click, further clicks within this window are consecutive too. */
export const CONSECUTIVE_CLICK_WINDOW_MS = 3000

// The default 120/320/150 ms.
const plain = undefined
const greeting: PhaseTiming = {
  prepareMs: 3 * BEAT_MS,
  reactMs: 6 * BEAT_MS,
  recoverMs: 3 * BEAT_MS,
}
const prompt: PhaseTiming = { prepareMs: 300, reactMs: 520, recoverMs: 300 }
const fluster: PhaseTiming = { prepareMs: 0, reactMs: CONSECUTIVE_CLICK_WINDOW_MS, recoverMs: 0 }
const react480: PhaseTiming = { prepareMs: 0, reactMs: 480, recoverMs: 0 }
const react520: PhaseTiming = { prepareMs: 0, reactMs: 520, recoverMs: 0 }
const alert: PhaseTiming = { prepareMs: 340, reactMs: 320, recoverMs: 340 }

const both: readonly EngineMode[] = ['normal', 'focus']
const normal: readonly EngineMode[] = ['normal']
const focus: readonly EngineMode[] = ['focus']
const motion: readonly BehaviorChannel[] = ['motion']
const expression: readonly BehaviorChannel[] = ['expression']
const expressive: readonly BehaviorChannel[] = ['motion', 'expression']

function entry(
  id: BehaviorId,
  kind: BehaviorKind,
  modes: readonly EngineMode[],
  channels: readonly BehaviorChannel[],
  phased: boolean,
  phaseTiming: PhaseTiming | undefined,
  cooldownMs: number,
  tags: readonly string[] = [],
): BehaviorDefinition {
  const definition: BehaviorDefinition = { id, kind, modes, channels, phased, cooldownMs, tags }
  return Object.freeze(phaseTiming ? { ...definition, phaseTiming } : definition)
}

export const BEHAVIOR_CATALOGUE: readonly BehaviorDefinition[] = Object.freeze([
  entry('lookAtCursor', 'cursorApproach', normal, motion, false, plain, 600),
  entry('greetWave', 'click', both, motion, true, greeting, 1200),
  entry('greetExcited', 'doubleClick', both, expressive, true, greeting, 1500),
  entry('flustered', 'consecutiveClick', both, expression, false, fluster, 4000),
  entry('petComfort', 'pet', both, expression, false, plain, 500),
  entry('liftedPose', 'dragStart', both, motion, true, plain, 400),
  entry('attentive', 'contextMenu', both, motion, true, prompt, 300),
  entry('idlePosture', 'autonomous', normal, motion, false, react480, 2500, ['idle']),
  entry('typingWorkAlong', 'memo:typing', normal, motion, true, plain, 1800),
  entry('typingGlance', 'memo:typing', focus, motion, false, plain, 500),
  entry('memoSavedNod', 'memo:saved', both, motion, true, plain, 1500),
  entry('checkItemCheer', 'checklist:item_completed', normal, expressive, true, react520, 1200),
  entry('checkItemNod', 'checklist:item_completed', focus, motion, false, react520, 400),
  entry('checklistDone', 'checklist:completed', both, expressive, true, react480, 3000),
  entry('focusSettle', 'focus:started', both, motion, false, plain, 500),
  entry('focusPausedWait', 'focus:paused', both, expressive, true, prompt, 1500),
  entry('focusSettle', 'focus:resumed', both, motion, false, plain, 500),
  entry('focusCompleteCheer', 'focus:completed', both, expressive, true, react480, 2500),
  entry('focusBreakRest', 'focus:break_started', both, motion, true, plain, 3000),
  entry('focusBreakEase', 'focus:break_completed', both, motion, false, plain, 800),
  entry('reminderCheckClock', 'reminder:upcoming', normal, motion, true, prompt, 4000),
  entry('reminderAlert', 'reminder:due', both, expressive, true, alert, 2000),
  entry('idleSettle', 'activity:idle', normal, motion, false, plain, 4000),
  entry('lockedSettle', 'activity:locked', normal, motion, false, plain, 4000),
  entry('glanceBack', 'activity:returned', normal, motion, false, plain, 1500),
  entry('greetBack', 'activity:returned', normal, expressive, true, greeting, 6000),
  entry('glanceUnlock', 'activity:unlocked', normal, motion, false, plain, 1500),
  entry('greetUnlock', 'activity:unlocked', normal, expressive, true, greeting, 6000),
  entry('resumeFocusGlance', 'activity:resume_focus', both, motion, false, plain, 2000),
  entry('resumeFocusPrompt', 'activity:resume_focus', both, expressive, true, prompt, 6000),
  entry('typingWorkAlong', 'activity:external_typing_started', normal, motion, true, plain, 1800),
])

/** A definition's phase lengths, each missing one at its default. */
export function phaseTimingOf(definition: BehaviorDefinition): Required<PhaseTiming> {
  return { ...DEFAULT_PHASE_TIMING, ...definition.phaseTiming }
}
