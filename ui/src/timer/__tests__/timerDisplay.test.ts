import { describe, expect, it } from 'vitest'
import {
  formatTimerSeconds,
  normalizeTimerDuration,
  partsToSeconds,
  secondsToParts,
  timerProgress,
  timerRemainingSeconds,
  timerTotalSeconds,
  type TimerView,
} from '../timerDisplay'

function timer(overrides: Partial<TimerView> = {}): TimerView {
  return {
    id: 't1',
    name: 'Tea',
    durationSeconds: 90,
    remainingSeconds: 90,
    deadlineEpochMs: null,
    status: 'ready',
    ...overrides,
  }
}

describe('formatTimerSeconds', () => {
  it.each([
    [0, '00:00'],
    [59, '00:59'],
    [59.9, '00:59'],
    [90, '01:30'],
    [600, '10:00'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [86_400, '24:00:00'],
    [-5, '00:00'],
    [Number.NaN, '00:00'],
  ])('%s s reads %s', (seconds, shown) => {
    expect(formatTimerSeconds(seconds)).toBe(shown)
  })
})

describe('partsToSeconds', () => {
  it.each([
    [{ hours: 0, minutes: 1, seconds: 30 }, 90],
    [{ hours: 24, minutes: 59, seconds: 59 }, 86_400],
    [{ hours: 0, minutes: 99, seconds: 0 }, 59 * 60],
    [{ hours: 30, minutes: 0, seconds: 0 }, 86_400],
    [{ hours: 0, minutes: 0, seconds: 12.9 }, 12],
    [{ hours: -1, minutes: 2, seconds: -3 }, 120],
    [{ hours: Number.NaN, minutes: 1, seconds: 0 }, 60],
    [{ hours: '2' as unknown as number, minutes: 0, seconds: 5 }, 5],
    [{ hours: 0, minutes: 0, seconds: 0 }, 0],
  ])('%o gives %s s', (parts, seconds) => {
    expect(partsToSeconds(parts)).toBe(seconds)
  })
})

describe('secondsToParts and normalizeTimerDuration', () => {
  it.each([
    [3725, { hours: 1, minutes: 2, seconds: 5 }],
    [86_400, { hours: 24, minutes: 0, seconds: 0 }],
    [100_000, { hours: 24, minutes: 0, seconds: 0 }],
    [-3, { hours: 0, minutes: 0, seconds: 0 }],
    [Number.NaN, { hours: 0, minutes: 0, seconds: 0 }],
  ])('%s s splits into %o', (seconds, parts) => {
    expect(secondsToParts(seconds)).toEqual(parts)
  })

  it.each([
    [Number.NaN, 1],
    [0, 1],
    [1.5, 2],
    [2.4, 2],
    [600, 600],
    [90_000, 86_400],
  ])('%s s is sent as %s s', (seconds, sent) => {
    expect(normalizeTimerDuration(seconds)).toBe(sent)
  })
})

describe('remaining time and progress', () => {
  const now = 1_000_000
  it.each([
    ['no timer, nothing entered', null, null, 0, 0],
    ['no timer, a length entered', null, 42, 42, 42],
    ['ready, nothing entered', timer(), null, 90, 90],
    ['ready, a length entered', timer(), 30, 30, 30],
    [
      'running with a deadline',
      timer({ status: 'running', deadlineEpochMs: now + 29_001 }),
      30,
      30,
      90,
    ],
    [
      'running, deadline passed',
      timer({ status: 'running', deadlineEpochMs: now - 5 }),
      null,
      0,
      90,
    ],
    ['running without a deadline', timer({ status: 'running', remainingSeconds: 40 }), 5, 40, 90],
    ['paused', timer({ status: 'paused', remainingSeconds: 45 }), 5, 45, 90],
    ['completed', timer({ status: 'completed', remainingSeconds: 0 }), 5, 0, 90],
  ])('%s', (_case, view, entered, remaining, total) => {
    expect(timerRemainingSeconds(view, entered, now)).toBe(remaining)
    expect(timerTotalSeconds(view, entered)).toBe(total)
  })

  it.each([
    [90, 90, 0],
    [90, 45, 0.5],
    [90, 0, 1],
    [90, 120, 0],
    [0, 0, 0],
    [-1, 0, 0],
  ])('total %s with %s left is %s done', (total, remaining, progress) => {
    expect(timerProgress(total, remaining)).toBe(progress)
  })
})
