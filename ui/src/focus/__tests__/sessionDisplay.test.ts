import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import FocusGoalProgress from '../FocusGoalProgress.vue'
import type { FocusGoal, FocusRuntime } from '../focusStore'
import {
  focusPlannedSeconds,
  focusProgress,
  focusRemainingSeconds,
  formatFocusClock,
  liveFocusedSeconds,
  normalizeFocusMinutes,
  proposedFocusMinutes,
} from '../sessionDisplay'

const NOW = 10_000_000

function goal(focusedSeconds: number, targetFocusSeconds = 5400): FocusGoal {
  return {
    title: null,
    targetFocusSeconds,
    focusedSeconds,
    status: 'active',
    startedAt: '2025-01-01 09:00:00',
    completedAt: null,
  }
}

function stage(overrides: Partial<FocusRuntime> = {}): FocusRuntime {
  return {
    mode: 'focus',
    status: 'running',
    durationSeconds: 1500,
    remainingSeconds: 1500,
    deadlineEpochMs: NOW + 600_000,
    startedAt: '2025-01-01 09:00:00',
    completedAt: null,
    ...overrides,
  }
}

describe('normalizeFocusMinutes', () => {
  it.each([
    [Number.NaN, 1],
    [0, 1],
    [-3, 1],
    [12.4, 12],
    [12.5, 13],
    [2000, 1440],
    [1440, 1440],
  ])('%s gives %s', (value, minutes) => {
    expect(normalizeFocusMinutes(value)).toBe(minutes)
  })
})

describe('proposedFocusMinutes', () => {
  it.each([
    ['a 2-minute goal', 120, 2],
    ['a goal lacking 610 s', 610, 11],
    ['a goal lacking 1 s', 1, 1],
    ['a goal lacking exactly a stage', 1500, 25],
    ['a goal lacking 1501 s', 1501, 25],
    ['a 90-minute goal', 5400, 25],
    ['no goal, or one lacking nothing', 0, 25],
  ])('proposes for %s', (_case, lacking, minutes) => {
    expect(proposedFocusMinutes(lacking)).toBe(minutes)
  })
})

describe('formatFocusClock', () => {
  it.each([
    [5, '00:05'],
    [65, '01:05'],
    [3600, '60:00'],
    [86_400, '1440:00'],
    [-1, '00:00'],
  ])('%s s reads %s', (seconds, shown) => {
    expect(formatFocusClock(seconds)).toBe(shown)
  })
})

describe('remaining, planned and focused time', () => {
  it.each([
    ['no stage: the fallback', null, 1500, 1500],
    ['no stage, no fallback', null, null, 0],
    ['running: from the deadline', stage(), null, 600],
    [
      'running, from a clock read just before it began: never more than it began with',
      stage({ deadlineEpochMs: NOW + 1_500_400 }),
      null,
      1500,
    ],
    ['running, deadline passed: never negative', stage({ deadlineEpochMs: NOW - 4000 }), null, 0],
    [
      'paused: as stored',
      stage({ status: 'paused', remainingSeconds: 42, deadlineEpochMs: null }),
      null,
      42,
    ],
    [
      'completed',
      stage({ status: 'completed', remainingSeconds: 0, deadlineEpochMs: null }),
      null,
      0,
    ],
  ])('%s', (_case, current, fallback, remaining) => {
    expect(focusRemainingSeconds(current, fallback, NOW)).toBe(remaining)
  })

  it('plans from the stage, else the fallback', () => {
    expect(focusPlannedSeconds(stage({ durationSeconds: 300 }), 1500)).toBe(300)
    expect(focusPlannedSeconds(null, 1500)).toBe(1500)
    expect(focusPlannedSeconds(null, null)).toBe(0)
    expect(focusProgress(1500, 600)).toBe(0.6)
    expect(focusProgress(0, 0)).toBe(0)
  })

  it.each([
    ['a running focus stage adds what has passed', goal(3000), stage(), 600, 3900],
    ['a paused one too', goal(3000), stage({ status: 'paused' }), 600, 3900],
    ['never past the target', goal(5000), stage(), 0, 5400],
    ['a break adds nothing', goal(3000), stage({ mode: 'short_break' }), 100, 3000],
    ['a completed stage is counted already', goal(4500), stage({ status: 'completed' }), 0, 4500],
    ['no stage', goal(3000), null, 0, 3000],
    ['no goal', null, stage(), 600, 0],
  ])('liveFocusedSeconds: %s', (_case, g, current, remaining, focused) => {
    expect(liveFocusedSeconds(g, current, remaining)).toBe(focused)
  })
})

describe('FocusGoalProgress', () => {
  it.each([
    [600, 0, 0, '10 / 0'],
    [6000, 5400, 100, '100 / 90'],
    [1, 3, 33, '0 / 0'],
    [2700, 5400, 50, '45 / 90'],
  ])('%s of %s s is %s %%', (focused, target, percent, minutes) => {
    const wrapper = mount(FocusGoalProgress, {
      props: { focusedSeconds: focused, targetSeconds: target },
      global: { plugins: [i18n] },
    })
    const bar = wrapper.find('progress')
    expect(bar.attributes('value')).toBe(String(percent))
    expect(bar.attributes('max')).toBe('100')
    expect(bar.text()).toBe(`${percent}%`)
    expect(wrapper.find('.goal-progress').attributes('aria-label')).toBe('Focus goal progress')
    expect(wrapper.text()).toContain(`Goal progress ${minutes} min`)
  })
})
