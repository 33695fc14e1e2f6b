// The shared curves of Nello's motion. Times are in seconds.

export function clamp(value: number, low: number, high: number): number {
  return value < low ? low : value > high ? high : value
}

/** Ease in and out: 2u² below one half, 1 − 2(1 − u)² above; u is clamped to [0, 1]. */
export function ease(u: number): number {
  const v = clamp(u, 0, 1)
  return v < 0.5 ? 2 * v * v : 1 - 2 * (1 - v) * (1 - v)
}

export function lerp(a: number, b: number, u: number): number {
  return a + (b - a) * u
}

/** u²(3 − 2u) over u clamped to [0, 1]. */
export function smoothstep(u: number): number {
  const v = clamp(u, 0, 1)
  return v * v * (3 - 2 * v)
}

/** One breath every 3.2 s. */
export function breath(t: number): number {
  return Math.sin((2 * Math.PI * t) / 3.2)
}

/** The pop-in of the window poses, from 0.84 to 1 over 0.35 s. */
export function pop(t: number): number {
  return 1 - 0.16 * (1 - ease(t / 0.35))
}

/** The vertical eye scale b seconds after a blink started. */
export function blink(b: number): number {
  if (!(b >= 0 && b <= 0.26)) return 1
  if (b < 0.08) return 1 - 0.72 * ease(b / 0.08)
  if (b <= 0.12) return 0.28
  return 0.28 + 0.72 * ease((b - 0.12) / 0.14)
}

/** A positive remainder, so negative times wrap like positive ones. */
export function wrap(value: number, period: number): number {
  const r = value % period
  return r < 0 ? r + period : r
}

/**
 * A value that steps between `from` and `to` and back, one eased step of `step` seconds each,
 * starting at `from` at time 0.
 */
export function alternate(time: number, step: number, from: number, to: number): number {
  const k = Math.floor(time / step)
  const u = ease(time / step - k)
  return k % 2 === 0 ? lerp(from, to, u) : lerp(to, from, u)
}

/**
 * A value held at each key for its hold time and then eased with smoothstep to the next key; past
 * the last key the value stays there. Keys are [time, ...values, hold?] as the caller lays them out.
 */
export function keyed(
  time: number,
  times: readonly number[],
  values: readonly number[],
  holds?: readonly number[],
): number {
  const last = times.length - 1
  if (time <= times[0]) return values[0]
  if (time >= times[last]) return values[last]
  let i = 0
  while (i < last - 1 && time >= times[i + 1]) i += 1
  const hold = holds ? holds[i] : 0
  const start = times[i] + hold
  if (time <= start) return values[i]
  const span = times[i + 1] - start
  return lerp(values[i], values[i + 1], span > 0 ? smoothstep((time - start) / span) : 1)
}
