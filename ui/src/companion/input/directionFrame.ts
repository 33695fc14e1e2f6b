// Where Nello looks, as one frame of a 3 × 3 grid (0 up-left … 4 centre … 8 down-right), with a
// dead zone around the centre and some hysteresis so the gaze does not flicker between frames.
import type { LookVector } from './feedback'

export type DirectionFrame = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8

export const CENTRE_FRAME: DirectionFrame = 4

// The centre angle of each frame, y pointing down; the centre frame has none.
const CENTRE_ANGLE: Readonly<Record<number, number>> = {
  0: -135,
  1: -90,
  2: -45,
  3: 180,
  5: 0,
  6: 135,
  7: 90,
  8: 45,
}
const FRAME_OF_OCTANT: readonly DirectionFrame[] = [5, 8, 7, 6, 3, 0, 1, 2]
const HALF_OCTANT_DEGREES = 22.5

export interface DirectionFrameOptions {
  /** Default 0.22: a shorter look vector is the centre. */
  deadzone?: number
  /** Default 8: how far past its own octant the previous frame holds. */
  hysteresisDegrees?: number
}

function wrappedDifference(a: number, b: number): number {
  const d = Math.abs(a - b) % 360
  return d > 180 ? 360 - d : d
}

export function directionFrameOf(
  look: LookVector,
  previous: number = CENTRE_FRAME,
  options: DirectionFrameOptions = {},
): DirectionFrame {
  const deadzone = options.deadzone ?? 0.22
  const hysteresis = options.hysteresisDegrees ?? 8
  if (!(Math.hypot(look.x, look.y) > deadzone)) return CENTRE_FRAME
  const angle = (Math.atan2(look.y, look.x) * 180) / Math.PI
  const held = CENTRE_ANGLE[previous]
  if (held !== undefined && wrappedDifference(angle, held) <= HALF_OCTANT_DEGREES + hysteresis) {
    return previous as DirectionFrame
  }
  const octant = (Math.floor(angle / 45 + 0.5) + 8) % 8
  return FRAME_OF_OCTANT[octant]
}
