// Nello's attention to the mouse cursor: it wakes within 500 px of the character, follows the
// cursor with its gaze, and loses interest once the cursor has rested for 10 s, until it moves
// away from where it rested.
import type { CompanionClock } from '../clock'
import type { LookVector } from './feedback'

export const AWARENESS_RADIUS_PX = 500
export const STILL_PX = 10
export const BOREDOM_MS = 10_000

export interface CursorSample {
  /** The cursor, in logical px. */
  x: number
  y: number
  /** The character's centre, in logical px. */
  centreX: number
  centreY: number
  /** Half the character box, in logical px. */
  halfWidth: number
  halfHeight: number
}

export interface Attention {
  aware: boolean
  look: LookVector
}

export interface CursorAttention {
  /** Takes one poll's sample; `announce` is called when Nello turns to the cursor. */
  sample(sample: CursorSample): Attention
  /** Interest lost at the last sample (a reaction just ended): bored if that was inside. */
  loseInterest(): void
  /** No longer bored (an autonomous move ended). */
  unbore(): void
  /** Awareness off, boredom kept (a behaviour holds Nello's attention). */
  clear(): void
  /** Forgets awareness, boredom and whether the cursor was inside. */
  forget(): void
  /** Whether the last sample lay inside the radius. */
  readonly inside: boolean
  /**
   * When a cursor that stays where the last sample saw it changes Nello's attention (he loses
   * interest), or null when only a motion can.
   */
  readonly dueAt: number | null
  readonly attention: Attention
}

function clamp(v: number): number {
  return Math.max(-1, Math.min(1, v))
}

export function createCursorAttention(
  clock: CompanionClock,
  announce: () => void,
): CursorAttention {
  let aware = false
  let look: LookVector = { x: 0, y: 0 }
  let inside = false
  let bored = false
  let boredAt: { x: number; y: number } | null = null
  let anchor: { x: number; y: number } | null = null
  let anchorAt = 0
  let lastPoint: { x: number; y: number } | null = null

  const attention = (): Attention => ({ aware, look: { ...look } })

  function clearAwareness(): void {
    aware = false
    look = { x: 0, y: 0 }
    anchor = null
  }

  function lookOf(s: CursorSample): LookVector {
    return {
      x: s.halfWidth > 0 ? clamp((s.x - s.centreX) / s.halfWidth) : 0,
      y: s.halfHeight > 0 ? clamp((s.y - s.centreY) / s.halfHeight) : 0,
    }
  }

  function becomeAware(s: CursorSample): void {
    aware = true
    look = lookOf(s)
    anchor = { x: s.x, y: s.y }
    anchorAt = clock.now()
    bored = false
    boredAt = null
    announce()
  }

  function loseInterest(): void {
    bored = inside
    boredAt = lastPoint ? { ...lastPoint } : null
    clearAwareness()
  }

  const near = (a: { x: number; y: number } | null, x: number, y: number) =>
    a !== null && Math.hypot(x - a.x, y - a.y) < STILL_PX

  function sample(s: CursorSample): Attention {
    const wasInside = inside
    inside = Math.hypot(s.x - s.centreX, s.y - s.centreY) <= AWARENESS_RADIUS_PX
    lastPoint = { x: s.x, y: s.y }
    if (!inside) {
      bored = false
      boredAt = null
      clearAwareness()
    } else if (bored) {
      if (!near(boredAt, s.x, s.y)) becomeAware(s)
    } else if (!wasInside || !aware) {
      becomeAware(s)
    } else if (near(anchor, s.x, s.y)) {
      if (clock.now() - anchorAt >= BOREDOM_MS) loseInterest()
    } else {
      look = lookOf(s)
      anchor = { x: s.x, y: s.y }
      anchorAt = clock.now()
    }
    return attention()
  }

  return {
    sample,
    loseInterest,
    unbore() {
      bored = false
      boredAt = null
    },
    clear: clearAwareness,
    forget() {
      clearAwareness()
      inside = false
      bored = false
      boredAt = null
      lastPoint = null
    },
    get inside() {
      return inside
    },
    get dueAt() {
      return aware ? anchorAt + BOREDOM_MS : null
    },
    get attention() {
      return attention()
    },
  }
}
