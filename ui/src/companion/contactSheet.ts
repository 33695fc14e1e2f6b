// Nello's contact sheet (scripts/nello-contact-sheet): every animation at a few telling moments,
// posed by the window's own motion clock, part style rule and rig, so the sheet shows what the
// window draws and cannot disagree with it.
import { loadAnimationManifest, nelloImageUrls } from './manifest'
import { findAnimation, poseImageKey } from './manifest/lookup'
import type { ValidAnimationManifest } from './manifest/types'
import { createMotionClock } from './motion/clock'
import type { Matrix } from './motion/partStyle'
import type { MotionPose } from './motion/pose'
import type { DragValues, MotionPhase } from './motion/presets'
import { paintedImages } from './render/layeredFrame'
import { presetOfAnimation } from './render/manifestOfWindow'
import { buildRig, type Rig } from './render/rig'

/** One moment of an animation: how long after it (and its phase) began. */
export interface SheetMoment {
  /** Seconds. */
  at: number
  /** The engine's phase; none for the state poses. */
  phase?: MotionPhase
  /** The gaze of a directional pose; the centre by default. */
  directionFrame?: number
  drag?: Partial<DragValues>
}

export interface SheetRowSpec {
  animationId: string
  moments: SheetMoment[]
}

const at = (seconds: number, phase?: MotionPhase): SheetMoment => ({ at: seconds, phase })
const steps = (from: number, to: number, step: number, phase?: MotionPhase) =>
  Array.from({ length: Math.round((to - from) / step) + 1 }, (_, i) => at(from + i * step, phase))

/** The moments on the sheet: a motion's extremes, and every frame of the short jumps at 30 Hz. */
export const SHEET_ROWS: readonly SheetRowSpec[] = [
  { animationId: 'idle', moments: [at(0), at(0.8), at(0.1, 'react'), at(2.4)] },
  {
    animationId: 'look-directions',
    moments: Array.from({ length: 9 }, (_, directionFrame) => ({ at: 0, directionFrame })),
  },
  {
    animationId: 'click-greet',
    moments: [at(0.48, 'prepare'), at(0.24, 'react'), at(0.6, 'react')],
  },
  { animationId: 'double-click-greet', moments: [at(0.16, 'react'), at(0.6, 'react')] },
  { animationId: 'rapid-click-fluster', moments: [at(0.05, 'react'), at(0.2, 'react')] },
  { animationId: 'pet-relax', moments: [at(0.2), at(0.62)] },
  {
    animationId: 'drag-lifted',
    moments: [
      at(0, 'react'),
      { at: 0.5, phase: 'react', drag: { tiltDeg: 17 } },
      { at: 0.5, phase: 'react', drag: { tiltDeg: -17, lagPx: -6 } },
    ],
  },
  { animationId: 'typing', moments: [at(0.06), at(0.3), at(0.48)] },
  { animationId: 'saved-nod', moments: [at(0.12, 'prepare'), at(0.14, 'react'), at(0.3, 'react')] },
  { animationId: 'item-complete', moments: steps(0, 0.54, 1 / 30, 'react') },
  { animationId: 'all-complete', moments: steps(0, 0.5, 1 / 30, 'react') },
  { animationId: 'focus-working', moments: [at(0.5), at(0.68)] },
  { animationId: 'waiting', moments: [at(0.3), at(0.56)] },
  { animationId: 'reminder-alert', moments: [at(0.34, 'react'), at(0.51, 'react')] },
  { animationId: 'rest', moments: [at(0.6), at(0.9)] },
  { animationId: 'timer-watch', moments: [at(0.1), at(1.2), at(4.25)] },
  { animationId: 'memo-read', moments: [at(0.1), at(1)] },
  { animationId: 'memo-write', moments: [at(0.9), at(1.4)] },
  { animationId: 'memo-saved-nod', moments: [at(0.14, 'react'), at(0.3, 'react')] },
  { animationId: 'calendar-look', moments: [at(0), at(3.6), at(5.4), at(3.93)] },
  { animationId: 'focus-checklist', moments: [at(0.5), at(1.9), at(2.95)] },
]

/** One image of a frame: its key, where a canvas point lands in sheet px, its opacity. */
export interface SheetImage {
  key: string
  matrix: Matrix
  opacity: number
}

export interface SheetRow {
  animationId: string
  frames: SheetImage[][]
}

export interface ContactSheet {
  /** Nello at rest at `largePx`, then at `sizePx`. */
  rest: [SheetImage[], SheetImage[]]
  rows: SheetRow[]
}

/** Every image key mapped to itself: the sheet addresses images by key, not by URL. */
const KEYS: Readonly<Record<string, string>> = Object.fromEntries(
  Object.keys(nelloImageUrls).map((key) => [key, key]),
)

/** The pose the window's motion clock draws `moment.at` seconds into an animation. */
export function poseAt(
  manifest: ValidAnimationManifest,
  rig: Rig,
  animationId: string,
  moment: SheetMoment,
): MotionPose {
  let ms = 0
  // The clock's one pending step, a display frame or a timer: run by hand at the moment.
  const pending: { step: (() => void) | null } = { step: null }
  const drawn: { pose: MotionPose | null } = { pose: null }
  const wait = (callback: () => void) => {
    pending.step = callback
    return 1
  }
  const clock = createMotionClock({
    presetOf: (id) => presetOfAnimation(manifest, id),
    neckDy: rig.neckDy,
    dragTiltDeg: () => moment.drag?.tiltDeg ?? 0,
    dragLagPx: () => moment.drag?.lagPx ?? 0,
    dragSpeedFactor: () => moment.drag?.speedFactor ?? 0,
    onFrame: (pose) => (drawn.pose = pose),
    now: () => ms,
    holdLateFrames: false,
    requestFrame: wait,
    cancelFrame: () => (pending.step = null),
    setTimer: wait,
    clearTimer: () => (pending.step = null),
    isHidden: () => false,
    onVisibilityChange: () => () => {},
  })
  clock.update({
    animationId,
    key: 'sheet',
    phase: moment.phase ?? null,
    reduceMotion: false,
  })
  ms = moment.at * 1000
  pending.step?.()
  clock.stop()
  if (!drawn.pose) throw new Error(`no pose of ${animationId} at ${moment.at} s`)
  return drawn.pose
}

/** The images of one frame at `sizePx`, bottom of the stack first; hidden ones left out. */
export function sheetFrame(
  manifest: ValidAnimationManifest,
  rig: Rig,
  animationId: string,
  moment: SheetMoment,
  sizePx: number,
): SheetImage[] {
  const pose = poseAt(manifest, rig, animationId, moment)
  const poseKey = poseImageKey(
    findAnimation(manifest, animationId).animation,
    moment.directionFrame,
  )
  const images = paintedImages(rig, pose, poseKey, sizePx / rig.canvasSize, () => [])
  const keys = poseKey !== null ? [poseKey] : rig.parts.map((part) => part.src)
  return images
    .map((image, i) => ({ key: keys[i], matrix: image.matrix, opacity: image.opacity }))
    .filter((image) => image.opacity > 0)
}

export function sheetRig(): { manifest: ValidAnimationManifest; rig: Rig } {
  const manifest = loadAnimationManifest(KEYS)
  const rig = buildRig(manifest, KEYS)
  if (!rig) throw new Error('the built-in manifest has no rig')
  return { manifest, rig }
}

export function contactSheet(sizePx = 144, largePx = 192): ContactSheet {
  const { manifest, rig } = sheetRig()
  const rest = (px: number) => sheetFrame(manifest, rig, 'idle', at(0), px)
  return {
    rest: [rest(largePx), rest(sizePx)],
    rows: SHEET_ROWS.map(({ animationId, moments }) => ({
      animationId,
      frames: moments.map((m) => sheetFrame(manifest, rig, animationId, m, sizePx)),
    })),
  }
}
