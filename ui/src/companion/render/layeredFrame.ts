// What the layered renderer writes for a pose, and where each image lands on the screen: the
// renderer draws a new pose only when some image would move or fade by a visible amount.
import {
  cssTransform,
  multiply,
  partOpacity,
  partSteps,
  partTransform,
  rotate,
  scale,
  stepsMatrix,
  translate,
} from '../motion/partStyle'
import type { Matrix, TransformStep } from '../motion/partStyle'
import type { MotionPose, Point } from '../motion/pose'
import type { Outline } from './imageOutline'
import type { Rig } from './rig'

export interface ElementStyle {
  transform: string
  opacity: number
}

/** Origins of the pose image's groups, in canvas px. */
export const POSE_ROTATE_ORIGIN: Point = { x: 156, y: 140 }
export const POSE_IMAGE_ORIGIN: Point = { x: 191.5, y: 327 }

export interface GroupSteps {
  root: TransformStep[]
  moving: TransformStep[]
  head: TransformStep[]
  rotate: TransformStep[]
  shift: TransformStep[]
  pose: TransformStep[]
  /** Of the moving and hands groups. */
  movingOpacity: number
}

export function groupSteps(pose: MotionPose): GroupSteps {
  return {
    root: [translate(0, pose.rootY), scale(pose.rootScaleX, pose.rootScaleY)],
    moving: [translate(pose.movingX, 0), scale(pose.squashX, pose.squashY)],
    head: [
      translate(pose.headX, pose.headDy),
      rotate(pose.headTiltDeg),
      scale(pose.headScaleX, pose.headScaleY),
    ],
    rotate: [rotate(pose.poseRotateDeg)],
    shift: [translate(0, pose.poseTranslateY)],
    pose: [scale(1, pose.poseScaleY)],
    movingOpacity: 1 - pose.fullPoseOpacity,
  }
}

/** The styles the renderer writes: groups by name, parts in the rig's order. */
export interface LayeredStyles {
  root: ElementStyle
  moving: ElementStyle
  hands: ElementStyle
  head: ElementStyle
  rotate: ElementStyle
  shift: ElementStyle
  pose: ElementStyle
  parts: ElementStyle[]
}

export function layeredStyles(rig: Rig, pose: MotionPose): LayeredStyles {
  const g = groupSteps(pose)
  const moving = { transform: cssTransform(g.moving), opacity: g.movingOpacity }
  return {
    root: { transform: cssTransform(g.root), opacity: 1 },
    moving,
    hands: moving,
    head: { transform: cssTransform(g.head), opacity: 1 },
    rotate: { transform: cssTransform(g.rotate), opacity: 1 },
    shift: { transform: cssTransform(g.shift), opacity: 1 },
    pose: { transform: cssTransform(g.pose), opacity: 1 },
    parts: rig.parts.map((part) => {
      const { steps, opacity } = partSteps(part.name, pose, part.pivot)
      return { transform: cssTransform(steps), opacity }
    }),
  }
}

/** One drawn image: where a canvas point lands in device px, how opaque it is, where it draws. */
export interface PaintedImage {
  matrix: Matrix
  opacity: number
  outline: Outline
}

/**
 * Every image the pose draws, in a stable order for one rig and mode. `devicePxPerCanvasPx` is the
 * window's scale (renderer size / canvas size × device pixel ratio); `outlineOf` gives where an
 * image draws, by URL.
 */
export function paintedImages(
  rig: Rig,
  pose: MotionPose,
  poseUrl: string | null,
  devicePxPerCanvasPx: number,
  outlineOf: (url: string) => Outline,
): PaintedImage[] {
  const g = groupSteps(pose)
  const k = devicePxPerCanvasPx
  const rigMatrix: Matrix = [k, 0, 0, k, 0, 0]
  const root = multiply(rigMatrix, stepsMatrix(g.root, rig.bodyPivot))
  const moving = multiply(root, stepsMatrix(g.moving, rig.bodyPivot))
  if (poseUrl !== null) {
    const m = multiply(
      multiply(
        multiply(moving, stepsMatrix(g.rotate, POSE_ROTATE_ORIGIN)),
        stepsMatrix(g.shift, POSE_ROTATE_ORIGIN),
      ),
      stepsMatrix(g.pose, POSE_IMAGE_ORIGIN),
    )
    return [{ matrix: m, opacity: g.movingOpacity, outline: outlineOf(poseUrl) }]
  }
  const head = multiply(moving, stepsMatrix(g.head, rig.headPivot))
  return rig.parts.map((part) => {
    const inRig = part.group === 'moving' || part.group === 'head' || part.group === 'hand'
    const opacity = partOpacity(part.name, pose) * (inRig ? g.movingOpacity : 1)
    // Where a hidden image would be does not matter.
    if (opacity <= 0) return HIDDEN
    const own = stepsMatrix(partTransform(part.name, pose, part.pivot), part.pivot)
    const parent = part.group === 'head' ? head : inRig ? moving : root
    return { matrix: multiply(parent, own), opacity, outline: outlineOf(part.url) }
  })
}

const HIDDEN: PaintedImage = { matrix: [1, 0, 0, 1, 0, 0], opacity: 0, outline: [] }

export interface VisibilityThresholds {
  /** Smallest move of an image's corner, in device px, that counts as visible. */
  movePx: number
  /** Smallest change of opacity that counts as visible. */
  opacity: number
}

function pointMove(a: Matrix, b: Matrix, x: number, y: number): number {
  const dx = (a[0] - b[0]) * x + (a[2] - b[2]) * y + (a[4] - b[4])
  const dy = (a[1] - b[1]) * x + (a[3] - b[3]) * y + (a[5] - b[5])
  return Math.hypot(dx, dy)
}

/** Whether two sets of drawn images of one rig and mode differ visibly. */
export function differVisibly(
  drawn: readonly PaintedImage[],
  next: readonly PaintedImage[],
  limits: VisibilityThresholds,
): boolean {
  if (drawn.length !== next.length) return true
  for (let i = 0; i < drawn.length; i += 1) {
    const a = drawn[i]
    const b = next[i]
    if (a.opacity !== b.opacity) {
      // The end of a fade is always drawn, so nothing is left faintly shown or faded.
      if (Math.abs(a.opacity - b.opacity) >= limits.opacity) return true
      if (b.opacity === 0 || b.opacity === 1) return true
    }
    // An image fading in or out shows by its opacity alone.
    if (a.opacity <= 0 || b.opacity <= 0) continue
    for (const p of b.outline) {
      if (pointMove(a.matrix, b.matrix, p.x, p.y) >= limits.movePx) return true
    }
  }
  return false
}
