// How Nello swings while the window is dragged: the window's velocity, smoothed from its moves,
// pulls the tilt toward a target through a damped spring; vertical speed gives a small lag.

export const TILT_SMOOTHING_MS = 50
export const TILT_MIN_SAMPLE_MS = 4
export const TILT_MAX_SAMPLE_MS = 200
export const TILT_SPEED_SCALE = 1501
export const TILT_MAX_TARGET_DEG = 14
export const TILT_CLAMP_DEG = 17
export const TILT_SPRING_PERIOD_S = 1.3
export const TILT_DAMPING_RATIO = 0.4
export const TILT_STEP_MS = 8
export const TILT_MAX_ADVANCE_MS = 1000
export const TILT_LAG_PX = 6

export interface DragTiltReading {
  tiltDeg: number
  lagPx: number
  /** tanh(speed / 1501 px/s), in [0, 1). */
  speedFactor: number
}

export interface DragTiltModel {
  /** A window position at time `t` ms, in physical px with its scale; non-finite input is ignored. */
  observe(t: number, x: number, y: number, scale?: number): void
  /** Runs the spring on by `ms` (at most 1000). */
  advance(ms: number): void
  /** All zero under reduced motion. */
  read(reducedMotion?: boolean): DragTiltReading
  reset(): void
}

export function createDragTiltModel(): DragTiltModel {
  let last: { t: number; x: number; y: number } | null = null
  let vx = 0
  let vy = 0
  let tilt = 0
  let rate = 0
  let lag = 0

  const omega = (2 * Math.PI) / TILT_SPRING_PERIOD_S

  function observe(t: number, x: number, y: number, scale = 1): void {
    if (![t, x, y, scale].every(Number.isFinite) || scale <= 0) return
    if (!last) {
      last = { t, x, y }
      return
    }
    const gap = t - last.t
    if (gap <= 0) return
    if (gap > TILT_MAX_SAMPLE_MS) {
      // After a long pause the old sample says nothing about the speed now.
      last = { t, x, y }
      return
    }
    const dt = Math.max(gap, TILT_MIN_SAMPLE_MS)
    const ivx = ((x - last.x) / scale / dt) * 1000
    const ivy = ((y - last.y) / scale / dt) * 1000
    const k = 1 - Math.exp(-dt / TILT_SMOOTHING_MS)
    vx += (ivx - vx) * k
    vy += (ivy - vy) * k
    last = { t, x, y }
  }

  function step(h: number): void {
    const target = TILT_MAX_TARGET_DEG * Math.tanh(vx / TILT_SPEED_SCALE)
    const acceleration = -omega * omega * (tilt - target) - 2 * TILT_DAMPING_RATIO * omega * rate
    rate += acceleration * h
    tilt += rate * h
    if (tilt > TILT_CLAMP_DEG) {
      tilt = TILT_CLAMP_DEG
      if (rate > 0) rate = 0
    } else if (tilt < -TILT_CLAMP_DEG) {
      tilt = -TILT_CLAMP_DEG
      if (rate < 0) rate = 0
    }
    const decay = 1 - Math.exp((-h * 1000) / TILT_SMOOTHING_MS)
    lag += (-TILT_LAG_PX * Math.tanh(vy / TILT_SPEED_SCALE) - lag) * decay
    vx -= vx * decay
    vy -= vy * decay
  }

  function advance(ms: number): void {
    if (!Number.isFinite(ms) || ms <= 0) return
    let left = Math.min(ms, TILT_MAX_ADVANCE_MS)
    while (left > 0) {
      const h = Math.min(TILT_STEP_MS, left)
      step(h / 1000)
      left -= h
    }
  }

  function read(reducedMotion = false): DragTiltReading {
    if (reducedMotion) return { tiltDeg: 0, lagPx: 0, speedFactor: 0 }
    return {
      tiltDeg: tilt,
      lagPx: lag,
      speedFactor: Math.tanh(Math.hypot(vx, vy) / TILT_SPEED_SCALE),
    }
  }

  function reset(): void {
    last = null
    vx = vy = tilt = rate = lag = 0
  }

  return { observe, advance, read, reset }
}
