// The live record of what the user is doing to Nello, read every frame by the animation choice
// and the renderers. Type and initial value only, so readers need not import the input model.

export type DragLift = 'idle' | 'lifted' | 'recovering'

export interface LookVector {
  /** Each in [-1, 1]: the cursor's offset from the character's centre by half its size. */
  x: number
  y: number
}

export interface CompanionFeedback {
  look: LookVector
  /** The cursor holds Nello's attention. */
  aware: boolean
  /** A press on the character is in progress (before a drag starts). */
  pressed: boolean
  /** A petting stroke was recognised and the press goes on. */
  petting: boolean
  dragging: boolean
  dragLift: DragLift
  /** Within ±17°. */
  dragTiltDeg: number
  /** Within ±6 px. */
  dragLagPx: number
  /** In [0, 1). */
  dragSpeedFactor: number
}

export function initialFeedback(): CompanionFeedback {
  return {
    look: { x: 0, y: 0 },
    aware: false,
    pressed: false,
    petting: false,
    dragging: false,
    dragLift: 'idle',
    dragTiltDeg: 0,
    dragLagPx: 0,
    dragSpeedFactor: 0,
  }
}
