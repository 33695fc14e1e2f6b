// Which cell of a sprite sheet shows: a pure function of the request and of the time since its
// playing began. The sprite renderer asks again when the cell next changes.
import type { AnimationMode, RenderRequest } from '../manifest/types'

export interface SpriteTiming {
  frameCount: number
  /** Default 240 ms. */
  frameDurationMs?: number
  mode: AnimationMode
  /** Default [1, 2]. */
  loopFrames?: readonly [number, number]
  /** Default 3. */
  recoverFrame?: number
}

export interface SpritePlay {
  request: RenderRequest
  /** Milliseconds at which this playing began. */
  startedAt: number
}

export interface SpriteFrame {
  frame: number
  /** Milliseconds at which the frame next changes, or null when it holds. */
  changesAt: number | null
}

const DEFAULT_FRAME_MS = 240
const IDLE_BREATH_MS = 900
const IDLE_REACT_MS = 240

function durationOf(timing: SpriteTiming): number {
  const d = timing.frameDurationMs
  return d !== undefined && d > 0 ? d : DEFAULT_FRAME_MS
}

function loopOf(timing: SpriteTiming): readonly [number, number] {
  return timing.loopFrames ?? [1, 2]
}

function hasRecoverFrame(timing: SpriteTiming): boolean {
  return (timing.recoverFrame ?? 3) < timing.frameCount
}

/**
 * The playing for a new request: a running loop goes on through a new key of the same animation,
 * unless the request must start over (reduced motion, one-shot, directional, idle, prepare, or
 * recover when the sheet has a recover frame).
 */
export function nextPlay(
  previous: SpritePlay | null,
  request: RenderRequest,
  timing: SpriteTiming,
  now: number,
): SpritePlay {
  const restarts =
    !previous ||
    previous.request.animationId !== request.animationId ||
    request.reduceMotion ||
    timing.mode === 'oneShot' ||
    timing.mode === 'directional' ||
    request.animationId === 'idle' ||
    request.phase === 'prepare' ||
    (request.phase === 'recover' && hasRecoverFrame(timing))
  if (restarts) return { request, startedAt: now }
  return { request, startedAt: previous.startedAt }
}

function clampFrame(frame: number, timing: SpriteTiming): number {
  return Math.max(0, Math.min(frame, timing.frameCount - 1))
}

/** The cell to show at `now` for a playing. */
export function spriteFrame(play: SpritePlay, timing: SpriteTiming, now: number): SpriteFrame {
  const { request } = play
  const elapsed = Math.max(0, now - play.startedAt)
  const held = (frame: number): SpriteFrame => ({
    frame: clampFrame(frame, timing),
    changesAt: null,
  })
  const last = timing.frameCount - 1
  const loop = loopOf(timing)

  if (request.reduceMotion) return held(timing.mode === 'oneShot' ? 2 : loop[0])
  if (timing.mode === 'directional') return held(request.directionFrame ?? 4)

  if (request.animationId === 'idle') {
    let t = elapsed
    let base = play.startedAt
    if (request.phase === 'react' && timing.frameCount >= 4) {
      if (t < IDLE_REACT_MS) return { frame: 2, changesAt: base + IDLE_REACT_MS }
      if (t < 2 * IDLE_REACT_MS) return { frame: 3, changesAt: base + 2 * IDLE_REACT_MS }
      t -= 2 * IDLE_REACT_MS
      base += 2 * IDLE_REACT_MS
    }
    const k = Math.floor(t / IDLE_BREATH_MS)
    return { frame: clampFrame(k % 2, timing), changesAt: base + (k + 1) * IDLE_BREATH_MS }
  }

  if (request.phase === 'prepare') return held(0)
  if (request.phase === 'recover' && hasRecoverFrame(timing)) {
    return held(timing.recoverFrame ?? 3)
  }

  const d = durationOf(timing)
  if (timing.mode === 'oneShot') {
    if (elapsed < d) return { frame: clampFrame(1, timing), changesAt: play.startedAt + d }
    return held(Math.min(2, last))
  }

  let t = elapsed
  let base = play.startedAt
  if (request.phase === null) {
    if (t < d) return { frame: 0, changesAt: base + d }
    t -= d
    base += d
  }
  // A loop needs three frames: with fewer the first loop frame holds.
  if (timing.frameCount < 3) return held(loop[0])
  const k = Math.floor(t / d)
  return { frame: clampFrame(loop[k % 2], timing), changesAt: base + (k + 1) * d }
}
