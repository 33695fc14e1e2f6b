// Nello's built-in manifest: 45 parts on a 384 × 384 canvas and 21 animations, every one falling
// back to idle. The images live in assets/companion/nello/ under the keys named here.
import type {
  AnimationDefinition,
  AnimationManifest,
  AnimationMode,
  LayeredAnimation,
  ManifestPart,
  MotionPresetId,
  PartGroup,
  SpriteAnimation,
  ValidAnimationManifest,
} from './types'

const MIB = 1024 * 1024

function part(src: string, pivotX: number, pivotY: number, zIndex: number): ManifestPart {
  return { src: `layers/${src}`, pivotX, pivotY, zIndex }
}

// Whole-figure images share the canvas centre at the ground.
const FIGURE: [number, number] = [192, 363]
const HEAD: [number, number] = [151, 264]
const EYE_LEFT: [number, number] = [113, 212]
const EYE_RIGHT: [number, number] = [183, 212]
const CALENDAR: [number, number] = [142.5, 211.66]

const parts: Record<string, ManifestPart> = {
  tail: part('tail.png', 253, 327, 10),
  body: part('body.png', 151, 363, 20),
  'arm-left': part('arm-left.png', 121, 281, 50),
  'arm-right': part('arm-right.png', 180, 281, 51),
  head: part('head.png', ...HEAD, 30),
  'head-typing': part('head-typing.png', ...HEAD, 31),
  'head-saved-nod': part('head-saved-nod.png', ...HEAD, 33),
  'mouth-cover': part('mouth-cover.png', ...HEAD, 32),
  'mouth-open': part('mouth-open.png', ...HEAD, 34),
  'eye-left': part('eye-left.png', ...EYE_LEFT, 35),
  'eye-right': part('eye-right.png', ...EYE_RIGHT, 36),
  'pet-eye-closed-left': part('pet-eye-closed-left.svg', ...EYE_LEFT, 37),
  'pet-eye-closed-right': part('pet-eye-closed-right.svg', ...EYE_RIGHT, 38),
  'complete-eye-closed-left': part('complete-eye-closed-left.svg', ...EYE_LEFT, 39),
  'complete-eye-closed-right': part('complete-eye-closed-right.svg', ...EYE_RIGHT, 40),
  'wave-paw-left': part('wave-paw-left.png', 105, 290, 52),
  // The clasped paws are the resting arms moved together. The raised paws of the cheer rise from
  // behind the head, so they stack between the body and the head and move with the body.
  'clasp-paw-left': part('arm-left.png', 121, 281, 53),
  'clasp-paw-right': part('arm-right.png', 180, 281, 54),
  'raised-paw-left': part('raised-paw-left.png', 105, 290, 25),
  'raised-paw-right': part('raised-paw-left.png', 105, 290, 26),
  'rapid-fluster-pose': {
    src: 'poses/rapid-click-fluster-pose.png',
    pivotX: 151,
    pivotY: 363,
    zIndex: 60,
  },
  'leg-left': part('leg-left.png', 78, 355, 41),
  'leg-right': part('leg-right.png', 222, 355, 42),
  'timer-pose': part('timer-pose.png', ...FIGURE, 61),
  'timer-pose-eye-left': part('timer-pose-eye-left.png', ...FIGURE, 62),
  'timer-pose-eye-right': part('timer-pose-eye-right.png', ...FIGURE, 63),
  'timer-pose-hand': part('timer-pose-hand.svg', ...FIGURE, 64),
  'memo-pose': part('memo-pose.png', ...FIGURE, 65),
  'memo-pose-eye-left': part('memo-pose-eye-left.png', ...FIGURE, 67),
  'memo-pose-eye-right': part('memo-pose-eye-right.png', ...FIGURE, 67),
  'memo-pose-arm': part('memo-pose-arm.png', ...FIGURE, 70),
  'memo-nod-body': part('memo-nod-body.png', ...FIGURE, 65),
  'memo-nod-head': part('memo-nod-head.png', ...FIGURE, 66),
  'memo-nod-bowed': part('memo-nod-bowed.png', ...FIGURE, 66),
  'memo-nod-eyes-closed': part('memo-nod-eyes-closed.png', ...FIGURE, 68),
  'memo-nod-front': part('memo-nod-front.png', ...FIGURE, 69),
  'calendar-body': part('calendar-body.png', ...CALENDAR, 100),
  'calendar-head': part('calendar-head.png', ...CALENDAR, 101),
  'calendar-eye': part('calendar-eye.png', ...CALENDAR, 102),
  'calendar-front': part('calendar-front.png', ...CALENDAR, 103),
  'focus-window-body': part('focus-window-body.png', ...FIGURE, 100),
  'focus-window-head': part('focus-window-head.png', 147.75317200886988, 238.0090628824854, 101),
  'focus-window-front': part('focus-window-front.png', ...FIGURE, 102),
  'focus-window-pencil': part(
    'focus-window-pencil.png',
    123.37993927095454,
    278.0061627600901,
    103,
  ),
  'focus-window-hand': part('focus-window-hand.png', ...FIGURE, 104),
}

const HEAD_PARTS = [
  'head',
  'head-typing',
  'head-saved-nod',
  'eye-left',
  'eye-right',
  'mouth-cover',
  'mouth-open',
  'pet-eye-closed-left',
  'pet-eye-closed-right',
  'complete-eye-closed-left',
  'complete-eye-closed-right',
]
const HAND_PARTS = ['arm-left', 'arm-right', 'wave-paw-left', 'clasp-paw-left', 'clasp-paw-right']
const PLANTED_PARTS = ['leg-left', 'leg-right']
const OVERLAY_PARTS = [
  'rapid-fluster-pose',
  'timer-pose',
  'timer-pose-eye-left',
  'timer-pose-eye-right',
  'timer-pose-hand',
  'memo-pose',
  'memo-pose-eye-left',
  'memo-pose-eye-right',
  'memo-pose-arm',
  'memo-nod-body',
  'memo-nod-head',
  'memo-nod-bowed',
  'memo-nod-eyes-closed',
  'memo-nod-front',
  'calendar-body',
  'calendar-head',
  'calendar-eye',
  'calendar-front',
  'focus-window-body',
  'focus-window-head',
  'focus-window-front',
  'focus-window-pencil',
  'focus-window-hand',
]

const GROUPS = new Map<string, PartGroup>([
  ...HEAD_PARTS.map((name) => [name, 'head'] as const),
  ...HAND_PARTS.map((name) => [name, 'hand'] as const),
  ...PLANTED_PARTS.map((name) => [name, 'planted'] as const),
  ...OVERLAY_PARTS.map((name) => [name, 'overlay'] as const),
])

/** The rig group of a part, by its name; a name outside the fixed sets moves with the body. */
export function partGroupOf(name: string): PartGroup {
  return GROUPS.get(name) ?? 'moving'
}

function layered(preset: MotionPresetId, mode: AnimationMode): LayeredAnimation {
  return { renderer: 'layered', preset, mode, fallbackAnimationId: 'idle' }
}

/** The eight look poses around the neutral centre, in reading order. */
export const LOOK_DIRECTION_KEYS: readonly (string | null)[] = Object.freeze([
  'poses/look-up-left.png',
  'poses/look-up.png',
  'poses/look-up-right.png',
  'poses/look-left.png',
  null,
  'poses/look-right.png',
  'poses/look-down-left.png',
  'poses/look-down.png',
  'poses/look-down-right.png',
])

const animations: Record<string, AnimationDefinition> = {
  idle: layered('idle-breathe', 'sustained'),
  'look-directions': {
    renderer: 'pose',
    preset: 'idle-breathe',
    mode: 'directional',
    fallbackAnimationId: 'idle',
    directionSrc: [...LOOK_DIRECTION_KEYS],
  },
  'click-greet': layered('click-greet', 'oneShot'),
  'double-click-greet': layered('double-click-greet', 'oneShot'),
  'rapid-click-fluster': layered('rapid-click-fluster', 'oneShot'),
  'pet-relax': layered('pet-relax', 'sustained'),
  'drag-lifted': {
    renderer: 'pose',
    preset: 'drag-lifted',
    mode: 'sustained',
    fallbackAnimationId: 'idle',
    src: 'poses/drag-lifted-pose.png',
  },
  typing: layered('typing', 'sustained'),
  'saved-nod': layered('saved-nod', 'oneShot'),
  'item-complete': layered('item-complete', 'oneShot'),
  'all-complete': layered('all-complete', 'oneShot'),
  'focus-working': layered('focus-working', 'sustained'),
  waiting: layered('waiting', 'sustained'),
  'reminder-alert': layered('reminder-alert', 'acknowledgeable'),
  rest: layered('rest', 'sustained'),
  'timer-watch': layered('timer-watch', 'sustained'),
  'memo-read': layered('memo-read', 'sustained'),
  'memo-write': layered('memo-write', 'sustained'),
  'memo-saved-nod': layered('memo-saved-nod', 'oneShot'),
  'calendar-look': layered('calendar-look', 'sustained'),
  'focus-checklist': layered('focus-checklist', 'sustained'),
}

/** Four breathing frames in a 2 × 2 grid: what is drawn when the layered rig cannot be. */
export const IDLE_SHEET: Readonly<SpriteAnimation> = Object.freeze({
  renderer: 'sprite',
  src: 'sprites/idle.png',
  columns: 2,
  rows: 2,
  frameCount: 4,
  frameDurationMs: 240,
  mode: 'sustained',
  fallbackAnimationId: 'idle',
})

/** A fresh copy of the built-in manifest (validation never changes its input). */
export function builtInManifest(): AnimationManifest {
  return structuredClone({
    schemaVersion: 2,
    characterId: 'nello',
    assetVersion: 19,
    canvas: { width: 384, height: 384, anchorX: 192, anchorY: 348 },
    cache: { maxDecodedBytes: 64 * MIB, pinnedAnimationIds: ['idle'] },
    parts,
    animations,
  })
}

/** Used unvalidated when the built-in manifest fails validation: the idle sheet alone. */
export function fallbackManifest(): ValidAnimationManifest {
  const cell = { width: 384, height: 384, anchorX: 192, anchorY: 348 }
  return {
    schemaVersion: 2,
    characterId: 'nello',
    assetVersion: 19,
    cell,
    canvas: { ...cell },
    cache: { maxDecodedBytes: 20 * MIB, pinnedAnimationIds: ['idle'] },
    parts: {},
    anchors: {},
    animations: { idle: { ...IDLE_SHEET } },
  }
}
