// Nello described as data: the manifest's records, the render request that the animation choice
// gives, and the engine and input records that the choice reads. Type-only.
import type { FeatureKind } from '../../protocol/windows'

/** The motion presets that an animation may name. */
export const MOTION_PRESET_IDS = [
  'idle-breathe',
  'click-greet',
  'double-click-greet',
  'pet-relax',
  'typing',
  'drag-lifted',
  'rapid-click-fluster',
  'saved-nod',
  'item-complete',
  'all-complete',
  'focus-working',
  'waiting',
  'reminder-alert',
  'rest',
  'timer-watch',
  'memo-read',
  'memo-write',
  'memo-saved-nod',
  'calendar-look',
  'focus-checklist',
] as const

export type MotionPresetId = (typeof MOTION_PRESET_IDS)[number]

export const ANIMATION_RENDERERS = ['layered', 'pose', 'sprite'] as const
export type AnimationRenderer = (typeof ANIMATION_RENDERERS)[number]

export const ANIMATION_MODES = ['oneShot', 'sustained', 'acknowledgeable', 'directional'] as const
export type AnimationMode = (typeof ANIMATION_MODES)[number]

export interface Point {
  x: number
  y: number
}

/** The square every image fills; the anchor is the figure's ground point. */
export interface ManifestCell {
  width: number
  height: number
  anchorX: number
  anchorY: number
}

export interface ManifestCache {
  maxDecodedBytes: number
  pinnedAnimationIds: string[]
}

/** One image of the rig, drawn at the canvas origin and transformed about its pivot. */
export interface ManifestPart {
  /** Image key, e.g. "layers/head.png". */
  src: string
  pivotX: number
  pivotY: number
  zIndex: number
}

interface AnimationBase {
  mode: AnimationMode
  fallbackAnimationId: string
  preset?: MotionPresetId
}

export interface LayeredAnimation extends AnimationBase {
  renderer: 'layered'
  preset: MotionPresetId
}

export interface PoseAnimation extends AnimationBase {
  renderer: 'pose'
  /** The image key of a pose that is not directional. */
  src?: string
  /** Nine image keys in reading order (up-left … down-right); only the centre may be null. */
  directionSrc?: (string | null)[]
}

export interface SpriteAnimation extends AnimationBase {
  renderer: 'sprite'
  src: string
  columns: number
  rows: number
  frameCount: number
  frameDurationMs?: number
}

export type AnimationDefinition = LayeredAnimation | PoseAnimation | SpriteAnimation

/** A manifest as written; validation decides whether it can be used. */
export interface AnimationManifest {
  schemaVersion: number
  characterId: string
  assetVersion: number
  canvas?: ManifestCell
  /** Read instead of `canvas` when present. */
  cell?: ManifestCell
  cache: ManifestCache
  parts?: Record<string, ManifestPart>
  anchors?: Record<string, Point>
  animations: Record<string, AnimationDefinition>
}

/** A manifest that passed validation (or the fallback manifest). */
export interface ValidAnimationManifest {
  schemaVersion: 1 | 2
  characterId: 'nello'
  assetVersion: number
  /** Always 384 × 384; `canvas` is the same record. */
  cell: ManifestCell
  canvas: ManifestCell
  cache: ManifestCache
  /** In catalogue order; empty when the manifest has none. */
  parts: Record<string, ManifestPart>
  anchors: Record<string, Point>
  animations: Record<string, AnimationDefinition>
}

export type ManifestValidation =
  | { ok: true; errors: []; manifest: ValidAnimationManifest }
  | { ok: false; errors: string[]; manifest: null }

/** Where a part hangs in the rig. */
export type PartGroup = 'head' | 'hand' | 'planted' | 'overlay' | 'moving'

export type AnimationPhase = 'prepare' | 'react' | 'recover'

/** One thing for the character to show; a new `key` is a new playing of the animation. */
export interface RenderRequest {
  animationId: string
  key: string
  phase: AnimationPhase | null
  /** 0–8 in reading order, 4 the centre; set for look-directions only. */
  directionFrame: number | null
  reduceMotion: boolean
}

// What the animation choice reads of the behaviour engine and the input model. The engine's and
// the input model's own records fit these shapes.

export type CompanionActivity = 'idle' | 'working' | 'resting'

export type CompanionContext = 'none' | 'memo' | 'checklist' | 'focus' | 'reminder' | 'external'

export interface CompanionState {
  activity: CompanionActivity
  context: CompanionContext
}

export type CompanionMode = 'normal' | 'focus'

export type BehaviorSource = 'direct' | 'productivity' | 'system' | 'autonomous'

/** The running behaviour; `key` is its run's sequence number. */
export interface CurrentBehavior {
  id: string
  phase: AnimationPhase
  key: number
  source: BehaviorSource
}

export type { FeatureKind }

export type DragLift = 'idle' | 'lifted' | 'recovering'

/** The live input feedback of the companion window. */
export interface CompanionFeedback {
  /** Cursor direction, each axis in [−1, 1]; (0, 0) when not aware. */
  look: Point
  aware: boolean
  pressed: boolean
  petting: boolean
  dragging: boolean
  dragLift: DragLift
  dragTiltDeg: number
  dragLagPx: number
  dragSpeedFactor: number
}

export interface AnimationInputs {
  behavior: CurrentBehavior | null
  state: CompanionState
  mode: CompanionMode
  alerting: boolean
  feedback: Pick<CompanionFeedback, 'dragLift' | 'petting' | 'aware'>
  directionFrame: number
  activeFeature: FeatureKind | null
}
