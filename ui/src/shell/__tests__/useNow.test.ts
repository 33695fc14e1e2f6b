import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { useNow } from '../useNow'

const START = Date.UTC(2024, 5, 1, 23, 59, 10)

beforeEach(() => {
  vi.useFakeTimers({ now: START })
})

afterEach(() => {
  vi.useRealTimers()
})

describe('useNow', () => {
  it.each([
    // The seconds since the start that a view sees, every 10 s of wall time from 23:59:10.
    { aligned: false, seen: [0, 0, 0, 30, 30, 30] },
    // Aligned: the readings fall on whole half-minutes (:59:30, then midnight).
    { aligned: true, seen: [0, 0, 20, 20, 20, 50] },
  ])('reads the clock every half-minute (aligned $aligned)', ({ aligned, seen }) => {
    const scope = effectScope()
    const { now } = scope.run(() => useNow(30_000, { aligned }))!
    const readings: number[] = []
    for (let i = 0; i < seen.length; i += 1) {
      readings.push((now.value - START) / 1000)
      vi.advanceTimersByTime(10_000)
    }
    expect(readings).toEqual(seen)
    scope.stop()
  })

  it('starts when told, stops when told or with its scope, and keeps the last reading', () => {
    const scope = effectScope()
    const clock = scope.run(() => useNow(1_000, { immediate: false }))!
    vi.advanceTimersByTime(5_000)
    expect(clock.now.value).toBe(START)
    clock.start()
    expect(clock.now.value).toBe(START + 5_000)
    vi.advanceTimersByTime(1_000)
    expect(clock.now.value).toBe(START + 6_000)
    clock.stop()
    vi.advanceTimersByTime(3_000)
    expect(clock.now.value).toBe(START + 6_000)
    clock.start()
    scope.stop()
    vi.advanceTimersByTime(3_000)
    expect(clock.now.value).toBe(START + 9_000)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('reads Date.now as it stands at each reading, not as it stood at the start', () => {
    const scope = effectScope()
    const { now } = scope.run(() => useNow(1_000))!
    const real = Date.now.bind(Date)
    vi.spyOn(Date, 'now').mockImplementation(() => real() + 60_000)
    vi.advanceTimersByTime(1_000)
    expect(now.value).toBe(START + 61_000)
    vi.restoreAllMocks()
    scope.stop()
  })

  it('reads the clock it is given', () => {
    let time = 100
    const scope = effectScope()
    const { now } = scope.run(() => useNow(1_000, { now: () => time }))!
    time = 250
    vi.advanceTimersByTime(1_000)
    expect(now.value).toBe(250)
    scope.stop()
  })
})
