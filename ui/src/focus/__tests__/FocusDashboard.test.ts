import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import FocusDashboard from '../FocusDashboard.vue'
import type { FocusGoal, FocusRuntime, FocusState } from '../focusStore'

const NOW = 20_000_000

const GOAL: FocusGoal = {
  title: 'Essay',
  targetFocusSeconds: 5400,
  focusedSeconds: 3000,
  status: 'active',
  startedAt: '2025-01-01 09:00:00',
  completedAt: null,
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

let fake: FakeBridge
let stored: FocusState
const mounted: VueWrapper[] = []

async function mountTab(): Promise<VueWrapper> {
  const wrapper = mount(FocusDashboard, {
    props: { now: () => NOW },
    global: { plugins: [i18n, createPinia()] },
  })
  mounted.push(wrapper)
  await flush()
  return wrapper
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  stored = { goal: null, runtime: null }
  fake = installFakeBridge({
    label: 'main',
    commands: {
      get_focus_state: () => stored,
      get_focus_today_summary: () => ({ completedFocusCount: 2, completedFocusSeconds: 119 }),
    },
  })
})

afterEach(() => {
  while (mounted.length) mounted.pop()?.unmount()
  removeFakeBridge()
})

describe('FocusDashboard', () => {
  it('says no goal is in progress, with today flooring to minutes', async () => {
    const wrapper = await mountTab()
    expect(wrapper.find('.card__status').text()).toBe('No focus goal in progress.')
    expect(wrapper.find('.card__action').text()).toBe('Start focusing')
    expect(wrapper.find('.focus-tab__today').text()).toBe('Today: 2 done · 1 min')
  })

  it.each([
    ['running focus', stage(), 'Focusing · 10:00', '65 / 90'],
    [
      'paused',
      stage({ status: 'paused', remainingSeconds: 65, deadlineEpochMs: null }),
      'Paused · 01:05',
      '73 / 90',
    ],
    [
      'a break',
      stage({ mode: 'long_break', durationSeconds: 900 }),
      'On a break · 10:00',
      '50 / 90',
    ],
    [
      'a completed stage',
      stage({ status: 'completed', remainingSeconds: 0, deadlineEpochMs: null }),
      'Done — choose what comes next in the window.',
      '50 / 90',
    ],
    ['no stage', null, 'No interval in progress.', '50 / 90'],
  ])('shows the goal with %s', async (_case, runtime, line, minutes) => {
    stored = { goal: GOAL, runtime }
    const wrapper = await mountTab()
    expect(wrapper.find('.focus-tab__title').text()).toBe('Essay')
    expect(wrapper.find('.focus-tab__stage').text()).toBe(line)
    expect(wrapper.find('.goal-progress__text').text()).toBe(`Goal progress ${minutes} min`)
    expect(wrapper.find('.card__action').text()).toBe('Open focus window')
    expect(wrapper.find('.card__status').exists()).toBe(false)
  })

  it('names an untitled goal, and a reached one', async () => {
    stored = {
      goal: { ...GOAL, title: null, focusedSeconds: 5400, status: 'completed', completedAt: 'x' },
      runtime: null,
    }
    const wrapper = await mountTab()
    expect(wrapper.find('.focus-tab__title').text()).toBe('Untitled goal')
    expect(wrapper.find('.focus-tab__stage').text()).toBe(
      'Goal reached — wrap it up in the window.',
    )
  })

  it('opens the focus window, and shows an opening failure as the card error', async () => {
    const wrapper = await mountTab()
    await wrapper.find('.card__action').trigger('click')
    await flush()
    expect(fake.callsOf('window.create')).toEqual([
      expect.objectContaining({
        label: 'focus',
        url: 'index.html#/focus',
        width: 360,
        height: 527,
        visible: false,
      }),
    ])
    fake.shellOverrides['window.labels'] = () => {
      throw 'shell operation window.labels is not allowed'
    }
    await wrapper.find('.card__action').trigger('click')
    await flush()
    expect(wrapper.find('[role="alert"]').text()).toBe(
      'shell operation window.labels is not allowed',
    )
  })
})
