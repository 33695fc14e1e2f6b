// The behaviour engine's records. Type-only, so the animation choice and the renderers can read
// them without importing the store.
import type { FeatureKind } from '../../protocol/windows'

export type EngineMode = 'normal' | 'focus'

export type BehaviorChannel = 'motion' | 'expression' | 'sound' | 'dialogue'

export interface PhaseTiming {
  prepareMs?: number
  reactMs?: number
  recoverMs?: number
}

export type BehaviorId =
  | 'lookAtCursor'
  | 'greetWave'
  | 'greetExcited'
  | 'flustered'
  | 'petComfort'
  | 'liftedPose'
  | 'attentive'
  | 'idlePosture'
  | 'typingWorkAlong'
  | 'typingGlance'
  | 'memoSavedNod'
  | 'checkItemCheer'
  | 'checkItemNod'
  | 'checklistDone'
  | 'focusSettle'
  | 'focusPausedWait'
  | 'focusCompleteCheer'
  | 'focusBreakRest'
  | 'focusBreakEase'
  | 'reminderCheckClock'
  | 'reminderAlert'
  | 'idleSettle'
  | 'lockedSettle'
  | 'glanceBack'
  | 'greetBack'
  | 'glanceUnlock'
  | 'greetUnlock'
  | 'resumeFocusGlance'
  | 'resumeFocusPrompt'

export type DirectKind =
  | 'cursorApproach'
  | 'click'
  | 'doubleClick'
  | 'consecutiveClick'
  | 'pet'
  | 'dragStart'
  | 'contextMenu'

export type BehaviorKind =
  | DirectKind
  | 'autonomous'
  | 'memo:typing'
  | 'memo:saved'
  | 'checklist:item_completed'
  | 'checklist:completed'
  | 'focus:started'
  | 'focus:paused'
  | 'focus:resumed'
  | 'focus:completed'
  | 'focus:break_started'
  | 'focus:break_completed'
  | 'reminder:upcoming'
  | 'reminder:due'
  | 'activity:idle'
  | 'activity:locked'
  | 'activity:returned'
  | 'activity:unlocked'
  | 'activity:resume_focus'
  | 'activity:external_typing_started'

export interface BehaviorDefinition {
  readonly id: BehaviorId
  readonly kind: BehaviorKind
  readonly modes: readonly EngineMode[]
  readonly channels: readonly BehaviorChannel[]
  readonly phased: boolean
  readonly phaseTiming?: Readonly<PhaseTiming>
  readonly cooldownMs: number
  readonly tags: readonly string[]
  readonly rarity?: number
}

export type RequestSource = 'direct' | 'productivity' | 'system' | 'autonomous'

export type RequestContext = 'none' | 'memo' | 'checklist' | 'focus' | 'reminder' | 'external'

export interface BehaviorRequest {
  source: RequestSource
  kind: BehaviorKind
  /** 0 to 5; a running behaviour yields only to a request of equal or higher priority. */
  priority: number
  context: RequestContext
  occurredAt: number
  /** An alert: it holds the engine until it is acknowledged. */
  acknowledgeable?: boolean
}

export type CompanionActivity = 'idle' | 'working' | 'resting'

export interface CompanionState {
  activity: CompanionActivity
  /** "none", "memo", "focus", "external", or the context of the alert that is up. */
  context: RequestContext
}

export interface TypingLease {
  until: number
}

export interface CompanionSignals {
  focusActive: boolean
  appTyping: TypingLease | null
  externalTyping: TypingLease | null
  resting: boolean
  userActive: boolean
}

export type ReactionFrequency = 'low' | 'normal' | 'high'

export interface DoNotDisturbRange {
  /** "HH:MM" */
  start: string
  end: string
}

export interface CompanionPreferences {
  voiceEnabled: boolean
  dialogueEnabled: boolean
  reactionFrequency: ReactionFrequency
  disabledBehaviors: string[]
  doNotDisturbRange?: DoNotDisturbRange
}

export type BehaviorPhase = 'prepare' | 'react' | 'recover'

export interface RunningBehavior {
  readonly candidate: BehaviorDefinition
  readonly request: BehaviorRequest
  readonly phase: BehaviorPhase
  readonly sequence: number
}

/** The running behaviour as the renderer sees it; `key` tells one run from the next. */
export interface CurrentBehavior {
  id: BehaviorId
  phase: BehaviorPhase
  key: number
  source: RequestSource
}

/** The feature windows whose focus the companion follows. */
export type { FeatureKind }
