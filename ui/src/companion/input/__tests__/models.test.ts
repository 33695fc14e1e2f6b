import { describe, expect, it } from 'vitest'
import { ManualClock } from '../../../testing/manualClock'
import { createClickChain, type ClickKind } from '../clickChain'
import { createDragTiltModel, TILT_CLAMP_DEG } from '../dragTilt'

describe('the click chain', () => {
  function chain(quiet = () => false) {
    const clock = new ManualClock()
    const heard: Array<[ClickKind, number]> = []
    const start = clock.now()
    const c = createClickChain(clock, (kind) => heard.push([kind, clock.now() - start]), quiet)
    const clickAt = (at: number) => {
      clock.advance(at - (clock.now() - start))
      c.count()
    }
    return { clock, heard, clickAt, chain: c }
  }

  it('reports a single click 300 ms after it and a double click 300 ms after its second', () => {
    const t = chain()
    t.clickAt(0)
    t.clock.advance(299)
    expect(t.heard).toEqual([])
    t.clock.advance(1)
    expect(t.heard).toEqual([['click', 300]])
    t.clickAt(1000)
    t.clickAt(1250)
    t.clock.advance(2000)
    expect(t.heard).toEqual([
      ['click', 300],
      ['doubleClick', 1550],
    ])
  })

  it('makes three quick clicks one consecutive click, and keeps that up for 3000 ms', () => {
    const t = chain()
    t.clickAt(0)
    t.clickAt(150)
    t.clickAt(300)
    t.clock.advance(1000)
    expect(t.heard).toEqual([['consecutiveClick', 300]])
    t.clickAt(2300)
    expect(t.heard.at(-1)).toEqual(['consecutiveClick', 2300])
    // 3.5 s after the last consecutive click a new chain begins.
    t.clickAt(5800)
    t.clock.advance(300)
    expect(t.heard.slice(2)).toEqual([['click', 6100]])
  })

  it('reports nothing when the chain settles while quiet, and a reset forgets the chain', () => {
    let quiet = true
    const t = chain(() => quiet)
    t.clickAt(0)
    t.clock.advance(300)
    expect(t.heard).toEqual([])
    quiet = false
    t.clickAt(1000)
    t.chain.reset()
    t.clickAt(1100)
    t.clock.advance(300)
    expect(t.heard).toEqual([['click', 1400]])
  })
})

describe('the drag tilt model', () => {
  const omega = (2 * Math.PI) / 1.3

  /** Samples a steady move of `speed` logical px/s every 16 ms, running the spring in between. */
  function steadyDrag(speed: number, ms: number, scale = 1) {
    const model = createDragTiltModel()
    let max = -Infinity
    for (let t = 0; t <= ms; t += 16) {
      model.observe(t, ((speed * t) / 1000) * scale, 0, scale)
      model.advance(16)
      max = Math.max(max, model.read().tiltDeg)
    }
    return { model, max }
  }

  it('aims at 14·tanh(speed / 1501 px/s)', () => {
    const model = createDragTiltModel()
    for (let t = 0; t <= 400; t += 16) model.observe(t, (1501 * 2 * t) / 1000, 0, 2)
    expect(model.read().speedFactor).toBeCloseTo(Math.tanh(1), 3)
    // From rest, one 8 ms step moves the tilt by ω²·target·h².
    model.advance(8)
    const target = model.read().tiltDeg / (omega * omega * 0.008 * 0.008)
    expect(target).toBeCloseTo(14 * Math.tanh(1), 1)
  })

  it('tilts a window dragged steadily right, never beyond 17°, and springs back', () => {
    const { model, max } = steadyDrag(1501, 3000)
    expect(model.read().tiltDeg).toBeGreaterThan(0)
    expect(max).toBeLessThanOrEqual(14)
    const fast = steadyDrag(20_000, 1500)
    expect(fast.max).toBeLessThanOrEqual(TILT_CLAMP_DEG)
    expect(fast.max).toBeGreaterThan(13)

    // Left alone, the velocity fades and the tilt swings back through zero, damped.
    const crossings: number[] = []
    let previous = model.read().tiltDeg
    for (let t = 8; t <= 6000; t += 8) {
      model.advance(8)
      const now = model.read().tiltDeg
      if (Math.sign(now) !== Math.sign(previous) && now !== 0) crossings.push(t)
      previous = now
    }
    expect(crossings.length).toBeGreaterThanOrEqual(3)
    // Half the damped period of a 1.3 s spring with damping ratio 0.4.
    const half = 1.3 / Math.sqrt(1 - 0.16) / 2
    expect((crossings[2] - crossings[1]) / 1000).toBeCloseTo(half, 1)
    expect(Math.abs(model.read().tiltDeg)).toBeLessThan(0.05)
  })

  it('lags against vertical motion, reads still under reduced motion, and resets', () => {
    const model = createDragTiltModel()
    for (let t = 0; t <= 480; t += 16) {
      model.observe(t, 0, (1501 * t) / 1000)
      model.advance(16)
    }
    const reading = model.read()
    expect(reading.lagPx).toBeLessThan(-2)
    expect(reading.lagPx).toBeGreaterThanOrEqual(-6)
    expect(model.read(true)).toEqual({ tiltDeg: 0, lagPx: 0, speedFactor: 0 })
    model.reset()
    expect(model.read()).toEqual({ tiltDeg: 0, lagPx: 0, speedFactor: 0 })
  })

  it.each([
    [
      'a non-finite sample',
      [
        [0, 0],
        [16, NaN],
        [32, Infinity],
      ],
    ],
    [
      'a sample after a gap over 200 ms',
      [
        [0, 0],
        [201, 1000],
      ],
    ],
    [
      'a sample at the same time',
      [
        [0, 0],
        [0, 500],
      ],
    ],
  ])('gives no speed for %s', (_name, samples) => {
    const model = createDragTiltModel()
    for (const [t, x] of samples) model.observe(t, x, 0)
    expect(model.read().speedFactor).toBe(0)
  })

  it('counts a sample interval under 4 ms as 4 ms', () => {
    const a = createDragTiltModel()
    a.observe(0, 0, 0)
    a.observe(1, 4, 0)
    const b = createDragTiltModel()
    b.observe(0, 0, 0)
    b.observe(4, 4, 0)
    expect(a.read().speedFactor).toBeCloseTo(b.read().speedFactor, 12)
  })
})
