// The pose record that every motion preset gives and the part style rule reads: offsets in canvas
// px, angles in degrees, scales and opacities.
import type { MotionPresetId } from '../manifest/types'

export interface Point {
  x: number
  y: number
}

export interface MemoNod {
  x: number
  y: number
  scale: number
  bowedX: number
  bowedY: number
}

export interface FocusWindowPose {
  headX: number
  headY: number
  headAngle: number
  pencilAngle: number
}

export interface CalendarPose {
  angle: number
  x: number
  y: number
  eyeX: number
  eyeY: number
  eye: number
}

export interface MotionPose {
  rootY: number
  rootScaleX: number
  rootScaleY: number
  movingX: number
  squashX: number
  squashY: number
  headTiltDeg: number
  headX: number
  headDy: number
  headScaleX: number
  headScaleY: number
  tailAngleDeg: number
  pawAngleDeg: number
  eyeScale: number
  petEyeOpacity: number
  completeEyeOpacity: number
  waveVisible: boolean
  waveAngleDeg: number
  mouthOpen: boolean
  mouthOpenOpacity: number
  headSwap: number
  savedHeadSwap: number
  savedHeadY: number
  handLeft: Point
  handRight: Point
  idleWobbleScale: number
  baseHandOpacity: number
  claspHandOpacity: number
  claspLeftAngleDeg: number
  claspRightAngleDeg: number
  raisedHandOpacity: number
  raisedLeftAngleDeg: number
  raisedRightAngleDeg: number
  fullPoseOpacity: number
  fullPoseX: number
  fullPoseY: number
  fullPoseRotateDeg: number
  poseScaleY: number
  poseTranslateY: number
  poseRotateDeg: number
  timerPoseOpacity: number
  timerScaleX: number
  timerScaleY: number
  timerHandDeg: number
  memoPoseOpacity: number
  memoScaleX: number
  memoScaleY: number
  memoArm: Point
  memoNod: MemoNod | null
  focusWindow: FocusWindowPose | null
  calendar: CalendarPose | null
}

/** Every field at its rest value. */
export function restPose(): MotionPose {
  return {
    rootY: 0,
    rootScaleX: 1,
    rootScaleY: 1,
    movingX: 0,
    squashX: 1,
    squashY: 1,
    headTiltDeg: 0,
    headX: 0,
    headDy: 0,
    headScaleX: 1,
    headScaleY: 1,
    tailAngleDeg: 0,
    pawAngleDeg: 0,
    eyeScale: 1,
    petEyeOpacity: 0,
    completeEyeOpacity: 0,
    waveVisible: false,
    waveAngleDeg: -8,
    mouthOpen: false,
    mouthOpenOpacity: 0,
    headSwap: 0,
    savedHeadSwap: 0,
    savedHeadY: 0,
    handLeft: { x: 0, y: 0 },
    handRight: { x: 0, y: 0 },
    idleWobbleScale: 1,
    baseHandOpacity: 1,
    claspHandOpacity: 0,
    claspLeftAngleDeg: 12,
    claspRightAngleDeg: -12,
    raisedHandOpacity: 0,
    raisedLeftAngleDeg: 0,
    raisedRightAngleDeg: 0,
    fullPoseOpacity: 0,
    fullPoseX: 0,
    fullPoseY: 0,
    fullPoseRotateDeg: 0,
    poseScaleY: 1,
    poseTranslateY: 0,
    poseRotateDeg: 0,
    timerPoseOpacity: 0,
    timerScaleX: 1,
    timerScaleY: 1,
    timerHandDeg: 51.5,
    memoPoseOpacity: 0,
    memoScaleX: 1,
    memoScaleY: 1,
    memoArm: { x: 0, y: 0 },
    memoNod: null,
    focusWindow: null,
    calendar: null,
  }
}

/** The names of the twenty presets, as the manifest spells them. */
export type MotionPresetName = MotionPresetId

/** Presets drawn at most 30 times a second; the others follow the display. */
export const CONTINUOUS_PRESETS: ReadonlySet<MotionPresetName> = new Set([
  'idle-breathe',
  'pet-relax',
  'typing',
  'focus-working',
  'rest',
  'memo-read',
  'memo-write',
  'calendar-look',
  'focus-checklist',
])

/** Presets whose motion goes on when only the request's key changes. */
export const CONTINUES_ACROSS_KEYS: ReadonlySet<MotionPresetName> = new Set([
  'pet-relax',
  'typing',
  'focus-working',
  'rest',
  'memo-read',
  'memo-write',
  'calendar-look',
  'focus-checklist',
])

export const MEMO_FAMILY: ReadonlySet<MotionPresetName> = new Set([
  'memo-read',
  'memo-write',
  'memo-saved-nod',
])
