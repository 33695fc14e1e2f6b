// The part style rule: the transform and opacity of each of the rig's parts in a pose. A transform
// is a short list of steps in canvas px and degrees, applied about the part's pivot (or about a
// named canvas point where the rule says so); it renders to CSS and to a matrix.
import { partGroupOf } from '../manifest/builtin'
import type { MotionPose, Point } from './pose'

export type TransformStep =
  | { kind: 'translate'; x: number; y: number }
  | { kind: 'rotate'; deg: number }
  | { kind: 'scale'; x: number; y: number }

export interface PartSteps {
  steps: TransformStep[]
  opacity: number
}

export interface PartStyle {
  /** CSS, about the part's pivot. */
  transform: string
  opacity: number
}

export const translate = (x: number, y: number): TransformStep => ({ kind: 'translate', x, y })
export const rotate = (deg: number): TransformStep => ({ kind: 'rotate', deg })
export const scale = (x: number, y: number = x): TransformStep => ({ kind: 'scale', x, y })

/** Steps applied about point `at` of the canvas, for a part whose transform origin is `pivot`. */
export function about(at: Point, pivot: Point, steps: TransformStep[]): TransformStep[] {
  const dx = at.x - pivot.x
  const dy = at.y - pivot.y
  return [translate(dx, dy), ...steps, translate(-dx, -dy)]
}

const EYE_OFFSET: Record<string, Point> = {
  left: { x: 3.64, y: 16.83 },
  right: { x: 1.1, y: 15.76 },
}
const MEMO_EYE: Record<string, Point> = {
  left: { x: 128.7, y: 188.3 },
  right: { x: 198.3, y: 199.8 },
}
const TIMER_EYE: Record<string, Point> = {
  left: { x: 138.8, y: 182.8 },
  right: { x: 206.5, y: 163.3 },
}
const TIMER_DIAL: Point = { x: 207.4, y: 262.5 }
const MEMO_AXIS: Point = { x: (198.3 - 128.7) / 70, y: (199.8 - 188.3) / 70 }
const MEMO_HEAD: Point = {
  x: 128.7 + 38 * MEMO_AXIS.x - 52 * MEMO_AXIS.y,
  y: 188.3 + 38 * MEMO_AXIS.y + 52 * MEMO_AXIS.x,
}
const CALENDAR_EYE: Point = { x: (287.03 - 225) * 0.58, y: (202.25 - 327) * 0.58 }

/** The largest weight of a whole-figure pose; above 0 it fades the rig out. */
export function fullFigureWeight(pose: MotionPose): number {
  return Math.max(
    pose.fullPoseOpacity,
    pose.timerPoseOpacity,
    pose.memoPoseOpacity,
    pose.calendar ? 1 : 0,
    pose.focusWindow ? 1 : 0,
  )
}

const side = (name: string): string => (name.endsWith('-left') ? 'left' : 'right')

function memoNodSteps(pose: MotionPose, pivot: Point): TransformStep[] {
  const steps = [scale(pose.memoScaleX, pose.memoScaleY)]
  const nod = pose.memoNod
  if (!nod) return steps
  return [...steps, translate(nod.x, nod.y), ...about(MEMO_HEAD, pivot, [scale(nod.scale)])]
}

/** The style of part `name`, whose transform origin is `pivot`, in a pose. */
export function partStyle(name: string, pose: MotionPose, pivot: Point): PartStyle {
  const { steps, opacity } = partSteps(name, pose, pivot)
  return { transform: cssTransform(steps), opacity }
}

/**
 * The transform steps and opacity of part `name` in a pose. A part that the rule does not name
 * has no transform and is fully shown.
 */
export function partSteps(name: string, pose: MotionPose, pivot: Point): PartSteps {
  return { steps: partTransform(name, pose, pivot), opacity: partOpacity(name, pose) }
}

const coversRig = (name: string, pose: MotionPose) =>
  partGroupOf(name) !== 'overlay' && fullFigureWeight(pose) > 0

/** The opacity column of the rule. */
export function partOpacity(name: string, pose: MotionPose): number {
  if (coversRig(name, pose)) return 1 - fullFigureWeight(pose)
  const shown = (on: boolean) => (on ? 1 : 0)
  const saved = pose.savedHeadSwap
  const nod = pose.memoNod !== null
  switch (name) {
    case 'arm-left':
      return pose.waveVisible ? 0 : pose.baseHandOpacity
    case 'arm-right':
      return pose.baseHandOpacity
    case 'eye-left':
    case 'eye-right':
      return (1 - Math.max(pose.petEyeOpacity, pose.completeEyeOpacity)) * (1 - saved)
    case 'pet-eye-closed-left':
    case 'pet-eye-closed-right':
      return pose.petEyeOpacity * (1 - saved)
    case 'complete-eye-closed-left':
    case 'complete-eye-closed-right':
      return pose.completeEyeOpacity * (1 - saved)
    case 'head':
      return saved > 0 || pose.headSwap >= 1 ? 0 : 1
    case 'head-typing':
      return pose.headSwap * (1 - saved)
    case 'head-saved-nod':
      return saved
    case 'wave-paw-left':
      return shown(pose.waveVisible)
    case 'mouth-cover':
    case 'mouth-open':
      return pose.mouthOpenOpacity
    case 'clasp-paw-left':
    case 'clasp-paw-right':
      return pose.claspHandOpacity
    case 'raised-paw-left':
    case 'raised-paw-right':
      return pose.raisedHandOpacity
    case 'rapid-fluster-pose':
      return pose.fullPoseOpacity
    case 'focus-window-body':
    case 'focus-window-front':
    case 'focus-window-hand':
    case 'focus-window-head':
    case 'focus-window-pencil':
      return shown(pose.focusWindow !== null)
    case 'calendar-body':
    case 'calendar-front':
    case 'calendar-head':
    case 'calendar-eye':
      return shown(pose.calendar !== null)
    case 'memo-pose':
      return nod ? 0 : pose.memoPoseOpacity
    case 'memo-nod-body':
    case 'memo-nod-front':
      return nod ? pose.memoPoseOpacity : 0
    case 'memo-nod-head':
      return nod ? pose.memoPoseOpacity * (1 - saved) : 0
    case 'memo-nod-bowed':
      return nod ? pose.memoPoseOpacity * saved : 0
    case 'memo-nod-eyes-closed':
      return nod ? pose.memoPoseOpacity * pose.petEyeOpacity * (1 - saved) : 0
    case 'memo-pose-arm':
      return pose.memoPoseOpacity
    case 'memo-pose-eye-left':
    case 'memo-pose-eye-right':
      return pose.memoPoseOpacity * (nod ? (1 - pose.petEyeOpacity) * (1 - saved) : 1)
    case 'timer-pose':
    case 'timer-pose-eye-left':
    case 'timer-pose-eye-right':
    case 'timer-pose-hand':
      return pose.timerPoseOpacity
    default:
      return 1
  }
}

/** The transform column of the rule, in steps about the part's pivot `pivot`. */
export function partTransform(name: string, pose: MotionPose, pivot: Point): TransformStep[] {
  if (coversRig(name, pose)) return []
  switch (name) {
    case 'tail':
      return [rotate(pose.tailAngleDeg)]
    case 'arm-left':
      return [
        translate(pose.handLeft.x, pose.handLeft.y),
        rotate(pose.pawAngleDeg * pose.idleWobbleScale),
      ]
    case 'arm-right':
      return [
        translate(pose.handRight.x, pose.handRight.y),
        rotate(-pose.pawAngleDeg * pose.idleWobbleScale),
      ]
    case 'eye-left':
    case 'eye-right': {
      const offset = EYE_OFFSET[side(name)]
      return [
        translate(offset.x * pose.headSwap, offset.y * pose.headSwap),
        scale(1, pose.eyeScale),
      ]
    }
    case 'pet-eye-closed-left':
    case 'pet-eye-closed-right':
    case 'complete-eye-closed-left':
    case 'complete-eye-closed-right': {
      const offset = EYE_OFFSET[side(name)]
      return [translate(offset.x * pose.headSwap, offset.y * pose.headSwap)]
    }
    case 'head-saved-nod':
      return [translate(0, pose.savedHeadY)]
    case 'wave-paw-left':
      return [rotate(pose.waveAngleDeg)]
    case 'clasp-paw-left':
      return [translate(38, -27), rotate(pose.claspLeftAngleDeg), scale(1.08)]
    case 'clasp-paw-right':
      return [translate(-38, -29), rotate(pose.claspRightAngleDeg), scale(1.08)]
    case 'raised-paw-left':
      return [rotate(pose.raisedLeftAngleDeg)]
    case 'raised-paw-right':
      return [translate(92, 0), rotate(pose.raisedRightAngleDeg), scale(-1, 1)]
    case 'rapid-fluster-pose':
      return [translate(pose.fullPoseX, pose.fullPoseY), rotate(pose.fullPoseRotateDeg)]
    case 'focus-window-head': {
      const f = pose.focusWindow
      return f ? [translate(f.headX, f.headY), rotate(f.headAngle)] : []
    }
    case 'focus-window-pencil':
      return [rotate(pose.focusWindow ? pose.focusWindow.pencilAngle : 0)]
    case 'calendar-head':
    case 'calendar-eye': {
      const c = pose.calendar
      if (!c) return []
      const head = [translate(c.x, c.y), rotate(c.angle)]
      if (name === 'calendar-head') return head
      return [
        ...head,
        translate(CALENDAR_EYE.x + c.eyeX, CALENDAR_EYE.y + c.eyeY),
        scale(1, c.eye),
        translate(-CALENDAR_EYE.x, -CALENDAR_EYE.y),
      ]
    }
    case 'memo-pose':
    case 'memo-nod-body':
    case 'memo-nod-front':
      return [scale(pose.memoScaleX, pose.memoScaleY)]
    case 'memo-nod-head':
    case 'memo-nod-eyes-closed':
      return memoNodSteps(pose, pivot)
    case 'memo-nod-bowed': {
      const nod = pose.memoNod
      const steps = memoNodSteps(pose, pivot)
      if (nod) steps.push(translate(nod.bowedX, nod.bowedY))
      return steps
    }
    case 'memo-pose-arm':
      return [scale(pose.memoScaleX, pose.memoScaleY), translate(pose.memoArm.x, pose.memoArm.y)]
    case 'memo-pose-eye-left':
    case 'memo-pose-eye-right':
      return [
        ...memoNodSteps(pose, pivot),
        ...about(MEMO_EYE[side(name)], pivot, [scale(1, pose.eyeScale)]),
      ]
    case 'timer-pose':
      return [scale(pose.timerScaleX, pose.timerScaleY)]
    case 'timer-pose-eye-left':
    case 'timer-pose-eye-right':
      return [
        scale(pose.timerScaleX, pose.timerScaleY),
        ...about(TIMER_EYE[side(name)], pivot, [scale(1, pose.eyeScale)]),
      ]
    case 'timer-pose-hand':
      return [
        scale(pose.timerScaleX, pose.timerScaleY),
        ...about(TIMER_DIAL, pivot, [rotate(pose.timerHandDeg)]),
      ]
    default:
      return []
  }
}

// ---- rendering a transform ----------------------------------------------------------------------

function num(value: number): string {
  const rounded = Math.round(value * 10000) / 10000
  return String(Object.is(rounded, -0) ? 0 : rounded)
}

function isIdentity(step: TransformStep): boolean {
  switch (step.kind) {
    case 'translate':
      return step.x === 0 && step.y === 0
    case 'rotate':
      return step.deg === 0
    case 'scale':
      return step.x === 1 && step.y === 1
  }
}

/** The CSS transform of the steps, "none" when they do nothing. */
export function cssTransform(steps: readonly TransformStep[]): string {
  const out: string[] = []
  for (const step of steps) {
    if (isIdentity(step)) continue
    if (step.kind === 'translate') out.push(`translate(${num(step.x)}px, ${num(step.y)}px)`)
    else if (step.kind === 'rotate') out.push(`rotate(${num(step.deg)}deg)`)
    else out.push(`scale(${num(step.x)}, ${num(step.y)})`)
  }
  return out.length ? out.join(' ') : 'none'
}

/** A 2-D affine matrix [a, b, c, d, e, f]: x' = a x + c y + e, y' = b x + d y + f. */
export type Matrix = [number, number, number, number, number, number]

export const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0]

export function multiply(m: Matrix, n: Matrix): Matrix {
  return [
    m[0] * n[0] + m[2] * n[1],
    m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4],
    m[1] * n[4] + m[3] * n[5] + m[5],
  ]
}

function stepMatrix(step: TransformStep): Matrix {
  switch (step.kind) {
    case 'translate':
      return [1, 0, 0, 1, step.x, step.y]
    case 'rotate': {
      const r = (step.deg * Math.PI) / 180
      const c = Math.cos(r)
      const s = Math.sin(r)
      return [c, s, -s, c, 0, 0]
    }
    case 'scale':
      return [step.x, 0, 0, step.y, 0, 0]
  }
}

/** The matrix of the steps applied about `origin`, as CSS applies a transform with that origin. */
export function stepsMatrix(steps: readonly TransformStep[], origin: Point): Matrix {
  let m: Matrix = [1, 0, 0, 1, origin.x, origin.y]
  for (const step of steps) m = multiply(m, stepMatrix(step))
  return multiply(m, [1, 0, 0, 1, -origin.x, -origin.y])
}

export function applyMatrix(m: Matrix, p: Point): Point {
  return { x: m[0] * p.x + m[2] * p.y + m[4], y: m[1] * p.x + m[3] * p.y + m[5] }
}
