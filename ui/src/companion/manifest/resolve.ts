// What the companion window shows at each moment: one render request from the running behaviour,
// the engine's state and the input feedback. Pure: it keeps nothing between calls.
import type { AnimationInputs, CompanionState, FeatureKind, RenderRequest } from './types'

/** Behaviour id → animation id; an id missing here shows idle. */
export const BEHAVIOR_ANIMATIONS: Readonly<Record<string, string>> = Object.freeze({
  lookAtCursor: 'look-directions',
  glanceBack: 'look-directions',
  glanceUnlock: 'look-directions',
  resumeFocusGlance: 'look-directions',
  greetWave: 'click-greet',
  greetBack: 'click-greet',
  greetUnlock: 'click-greet',
  greetExcited: 'double-click-greet',
  flustered: 'rapid-click-fluster',
  petComfort: 'pet-relax',
  liftedPose: 'drag-lifted',
  attentive: 'waiting',
  focusPausedWait: 'waiting',
  reminderCheckClock: 'waiting',
  resumeFocusPrompt: 'waiting',
  idlePosture: 'idle',
  typingWorkAlong: 'typing',
  typingGlance: 'typing',
  memoSavedNod: 'memo-saved-nod',
  checkItemCheer: 'item-complete',
  checkItemNod: 'item-complete',
  checklistDone: 'all-complete',
  focusCompleteCheer: 'all-complete',
  focusSettle: 'focus-working',
  focusBreakRest: 'rest',
  focusBreakEase: 'rest',
  idleSettle: 'rest',
  lockedSettle: 'rest',
  reminderAlert: 'reminder-alert',
})

/** The pose Nello takes beside a focused feature window; the reminder window has none. */
export const WINDOW_POSE_ANIMATIONS: Readonly<Partial<Record<FeatureKind, string>>> = Object.freeze(
  {
    timer: 'timer-watch',
    memo: 'memo-read',
    calendar: 'calendar-look',
    focus: 'focus-checklist',
  },
)

/** Whether the focused feature window gives Nello a pose of its own. */
export function hasWindowPose(feature: FeatureKind | null): boolean {
  return feature !== null && Object.hasOwn(WINDOW_POSE_ANIMATIONS, feature)
}

const TYPING_BEHAVIORS = new Set(['typingWorkAlong', 'typingGlance'])

/** The sustained pose of the state, beside the focused feature window if it has a pose. */
export function statePoseAnimation(
  state: CompanionState,
  activeFeature: FeatureKind | null,
): string {
  const writing = state.context === 'memo' || state.context === 'checklist'
  if (activeFeature === 'memo') {
    return state.activity === 'working' && writing ? 'memo-write' : 'memo-read'
  }
  const pose = activeFeature === null ? undefined : WINDOW_POSE_ANIMATIONS[activeFeature]
  if (pose) return pose
  if (state.activity === 'resting') return 'rest'
  if (state.activity !== 'working') return 'idle'
  if (state.context === 'focus') return 'focus-working'
  if (writing) return 'memo-write'
  if (state.context === 'external') return 'typing'
  return 'idle'
}

function request(
  animationId: string,
  key: string,
  phase: RenderRequest['phase'],
  directionFrame: number | null = null,
): RenderRequest {
  return { animationId, key, phase, directionFrame, reduceMotion: false }
}

/** The render request for this moment; the first matching rule wins. */
export function resolveAnimation(inputs: AnimationInputs): RenderRequest {
  const { behavior, feedback, state, activeFeature } = inputs
  if (feedback.dragLift === 'lifted') return request('drag-lifted', 'feedback:drag-lifted', 'react')
  if (inputs.alerting) {
    return request(
      'reminder-alert',
      `alert:${behavior ? behavior.key : 'pending'}`,
      behavior ? behavior.phase : 'react',
    )
  }
  if (feedback.dragLift === 'recovering') {
    return request('drag-lifted', 'feedback:drag-recovering', 'recover')
  }
  if (behavior && behavior.id !== 'liftedPose') {
    const typing = TYPING_BEHAVIORS.has(behavior.id)
    const animationId =
      typing && (hasWindowPose(activeFeature) || state.activity === 'working')
        ? statePoseAnimation(state, activeFeature)
        : (BEHAVIOR_ANIMATIONS[behavior.id] ?? 'idle')
    return request(
      animationId,
      `behavior:${behavior.key}`,
      behavior.phase,
      animationId === 'look-directions' ? inputs.directionFrame : null,
    )
  }
  if (feedback.petting) return request('pet-relax', 'feedback:petting', 'react')
  if (inputs.mode === 'normal' && feedback.aware) {
    return request('look-directions', 'feedback:look', null, inputs.directionFrame)
  }
  const animationId = statePoseAnimation(state, activeFeature)
  return request(animationId, `state:${animationId}`, null)
}
