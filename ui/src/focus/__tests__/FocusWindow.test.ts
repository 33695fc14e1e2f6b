import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import FocusWindow from '../FocusWindow.vue'
import type { FocusGoal, FocusRuntime, FocusState } from '../focusStore'

function goal(overrides: Partial<FocusGoal> = {}): FocusGoal {
  return {
    title: 'Essay',
    targetFocusSeconds: 5400,
    focusedSeconds: 0,
    status: 'active',
    startedAt: '2025-01-01 09:00:00',
    completedAt: null,
    ...overrides,
  }
}

function stage(overrides: Partial<FocusRuntime> = {}): FocusRuntime {
  return {
    mode: 'focus',
    status: 'running',
    durationSeconds: 1500,
    remainingSeconds: 1500,
    deadlineEpochMs: Date.now() + 1_500_000,
    startedAt: '2025-01-01 09:00:00',
    completedAt: null,
    ...overrides,
  }
}

let fake: FakeBridge
let stored: FocusState
const mounted: VueWrapper[] = []

async function mountWindow(): Promise<VueWrapper> {
  const wrapper = mount(FocusWindow, {
    global: { plugins: [i18n, createPinia()] },
    attachTo: document.body,
  })
  mounted.push(wrapper)
  await flush()
  return wrapper
}

function texts(wrapper: VueWrapper, selector: string): string[] {
  return wrapper.findAll(selector).map((e) => e.text())
}

function buttonNamed(wrapper: VueWrapper, name: string) {
  const found = wrapper.findAll('button').filter((b) => b.text() === name)
  expect(found, `a button "${name}"`).toHaveLength(1)
  return found[0]
}

function starts(): Array<Record<string, unknown>> {
  return fake.callsOf('start_focus').map((a) => a.input as Record<string, unknown>)
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  stored = { goal: null, runtime: null }
  fake = installFakeBridge({
    label: 'focus',
    commands: {
      get_focus_state: () => stored,
      get_focus_today_summary: () => ({ completedFocusCount: 0, completedFocusSeconds: 0 }),
      get_window_pin: () => ({ supported: false, pinned: false, transparency: 0 }),
      start_focus: ({ input }) => {
        const i = input as {
          mode: FocusRuntime['mode']
          durationSeconds: number
          targetFocusSeconds?: number
        }
        stored = {
          goal: stored.goal ?? goal({ targetFocusSeconds: i.targetFocusSeconds ?? 5400 }),
          runtime: stage({
            mode: i.mode,
            durationSeconds: i.durationSeconds,
            remainingSeconds: i.durationSeconds,
          }),
        }
        return stored
      },
      clear_completed_focus: () => (stored = { goal: stored.goal, runtime: null }),
    },
  })
})

afterEach(() => {
  while (mounted.length) mounted.pop()?.unmount()
  removeFakeBridge()
  vi.restoreAllMocks()
})

describe('FocusWindow', () => {
  it('sizes itself before its reveal, also after a failed first load', async () => {
    fake.commands.get_focus_state = () => {
      throw 'database is locked'
    }
    const wrapper = await mountWindow()
    const shell = fake.names('shell').filter((n) => n === 'window.setSize' || n === 'window.show')
    expect(shell).toEqual(['window.setSize', 'window.show'])
    expect(fake.windows.get('focus')).toMatchObject({
      width: 360,
      height: 527,
      visible: true,
      title: 'Focus',
    })
    expect(wrapper.find('[role="alert"]').text()).toBe('database is locked')
    expect(wrapper.find('.focus-goal-setup').exists()).toBe(true)
  })

  it('sets up a goal, then starts its first stage with the title and target', async () => {
    const wrapper = await mountWindow()
    await wrapper.find('.focus-field__text').setValue('Essay')
    await wrapper.find('.focus-goal-setup .focus-field__number').setValue('')
    await wrapper.find('.focus-goal-setup .focus-field__number').setValue('60')
    await buttonNamed(wrapper, 'Next').trigger('click')
    expect(wrapper.find('.focus-window__title').text()).toBe('Essay')
    expect(wrapper.find('.focus-window__announcement').text()).toBe(
      'Focus session setup is ready. Press Start when you are ready.',
    )
    expect((wrapper.find('.focus-field__number').element as HTMLInputElement).value).toBe('25')
    expect(wrapper.find('.focus-ring__time').text()).toBe('25:00')
    await buttonNamed(wrapper, 'Edit goal setup').trigger('click')
    await buttonNamed(wrapper, 'Next').trigger('click')

    await wrapper.find('.focus-field__number').setValue('0')
    await buttonNamed(wrapper, 'Start').trigger('click')
    await flush()
    expect(starts()).toEqual([
      { mode: 'focus', durationSeconds: 60, title: 'Essay', targetFocusSeconds: 3600 },
    ])
    expect(texts(wrapper, '.focus-controls button')).toEqual(['Pause', 'Cancel'])
    expect(wrapper.find('.focus-ring__status').text()).toBe('Focusing')
    expect(wrapper.find('.focus-window__announcement').text()).toBe('Focus flow started.')
  })

  it.each([
    ['2', '2', '02:00'],
    ['24', '24', '24:00'],
    ['25', '25', '25:00'],
    ['90', '25', '25:00'],
  ])(
    'proposes a first stage of a %s-minute goal no longer than the goal',
    async (typed, minutes, clock) => {
      const wrapper = await mountWindow()
      await wrapper.find('.focus-goal-setup .focus-field__number').setValue(typed)
      await buttonNamed(wrapper, 'Next').trigger('click')
      expect((wrapper.find('.focus-field__number').element as HTMLInputElement).value).toBe(minutes)
      expect(wrapper.find('.focus-ring__time').text()).toBe(clock)
    },
  )

  it.each([
    ['lacking 610 s', goal({ focusedSeconds: 5400 - 610 }), '11'],
    ['lacking 1500 s or more', goal({ focusedSeconds: 1000 }), '25'],
    ['lacking nothing', goal({ focusedSeconds: 5400, status: 'completed' }), '25'],
  ])('proposes the next focus stage for a goal %s', async (_case, current, minutes) => {
    stored = {
      goal: current,
      runtime: stage({ status: 'completed', remainingSeconds: 0, deadlineEpochMs: null }),
    }
    const wrapper = await mountWindow()
    if (current.status === 'completed') {
      expect(texts(wrapper, '.focus-choices button')).toEqual(['Finish goal', 'Focus 25 min more'])
      fake.commands.continue_focus_goal = () =>
        (stored = { goal: goal({ focusedSeconds: 5400, targetFocusSeconds: 6900 }), runtime: null })
      await buttonNamed(wrapper, 'Focus 25 min more').trigger('click')
      await flush()
      expect(wrapper.find('.focus-window__announcement').text()).toBe(
        'Goal extended by 25 minutes.',
      )
    } else {
      await buttonNamed(wrapper, 'Next focus').trigger('click')
      await flush()
      expect(fake.names('invoke')).toContain('clear_completed_focus')
    }
    expect((wrapper.find('.focus-field__number').element as HTMLInputElement).value).toBe(minutes)
  })

  it('takes a 5-minute break after a completed focus stage only once the stage is cleared', async () => {
    stored = {
      goal: goal({ focusedSeconds: 1500 }),
      runtime: stage({ status: 'completed', remainingSeconds: 0, deadlineEpochMs: null }),
    }
    const wrapper = await mountWindow()
    expect(wrapper.find('.focus-choices__text').text()).toBe('Nice work. One session done.')
    fake.calls.length = 0
    await buttonNamed(wrapper, 'Take a 5-min break').trigger('click')
    await flush()
    expect(fake.names('invoke')).toEqual(['clear_completed_focus', 'start_focus'])
    expect(starts()).toEqual([{ mode: 'short_break', durationSeconds: 300 }])
    expect(wrapper.find('.focus-ring__status').text()).toBe('On a break')
    expect(wrapper.find('.focus-display').classes()).toContain('focus-display--break')
  })

  it('starts no break when clearing the completed stage fails', async () => {
    stored = {
      goal: goal({ focusedSeconds: 1500 }),
      runtime: stage({ status: 'completed', remainingSeconds: 0, deadlineEpochMs: null }),
    }
    fake.commands.clear_completed_focus = () => {
      throw 'focus runtime changed while clearing'
    }
    const wrapper = await mountWindow()
    await buttonNamed(wrapper, 'Take a long 15-min break').trigger('click')
    await flush()
    expect(fake.names('invoke')).not.toContain('start_focus')
    expect(wrapper.find('[role="alert"]').text()).toBe('focus runtime changed while clearing')
  })

  it('offers a custom break length, announced as a break', async () => {
    stored = {
      goal: goal({ focusedSeconds: 1500 }),
      runtime: stage({ status: 'completed', remainingSeconds: 0, deadlineEpochMs: null }),
    }
    const wrapper = await mountWindow()
    await buttonNamed(wrapper, 'Set a custom break').trigger('click')
    await flush()
    expect(wrapper.find('.focus-field__label').text()).toBe('Break length')
    expect(wrapper.find('.focus-window__announcement').text()).toBe(
      'Break setup is ready. Press Start when you are ready.',
    )
    await wrapper.find('.focus-field__number').setValue('7')
    await buttonNamed(wrapper, 'Start').trigger('click')
    await flush()
    expect(starts()).toEqual([{ mode: 'short_break', durationSeconds: 420 }])
  })

  it('shows a stage paused elsewhere as soon as the notice comes', async () => {
    stored = { goal: goal(), runtime: stage() }
    const wrapper = await mountWindow()
    expect(texts(wrapper, '.focus-controls button')).toEqual(['Pause', 'Cancel'])
    stored = {
      goal: goal(),
      runtime: stage({ status: 'paused', remainingSeconds: 1234, deadlineEpochMs: null }),
    }
    fake.deliver('focus:changed', { kind: 'paused' })
    await flush()
    expect(texts(wrapper, '.focus-controls button')).toEqual(['Resume', 'Cancel'])
    expect(wrapper.find('.focus-ring__time').text()).toBe('20:34')
    expect(wrapper.find('.focus-ring__status').text()).toBe('Paused')
  })

  it('runs one action at a time and disables every button meanwhile', async () => {
    stored = { goal: goal(), runtime: stage() }
    let finish: () => void = () => {}
    fake.commands.pause_focus = () =>
      new Promise(
        (resolve) =>
          (finish = () =>
            resolve({ goal: goal(), runtime: stage({ status: 'paused', deadlineEpochMs: null }) })),
      )
    fake.commands.cancel_focus = () => ({ goal: goal(), runtime: null })
    const wrapper = await mountWindow()
    await buttonNamed(wrapper, 'Pause').trigger('click')
    await buttonNamed(wrapper, 'Cancel').trigger('click')
    expect(
      wrapper
        .findAll('.focus-controls button')
        .every((b) => b.attributes('disabled') !== undefined),
    ).toBe(true)
    finish()
    await flush()
    expect(fake.names('invoke')).not.toContain('cancel_focus')
    expect(wrapper.find('.focus-window__announcement').text()).toBe('Focus paused.')
  })

  it('finishes a reached goal back to a fresh goal setup', async () => {
    stored = {
      goal: goal({ focusedSeconds: 5400, status: 'completed', completedAt: 'x' }),
      runtime: null,
    }
    fake.commands.finish_focus_goal = () => (stored = { goal: null, runtime: null })
    const wrapper = await mountWindow()
    expect(wrapper.find('.focus-choices__text').text()).toBe('You reached your focus goal!')
    await buttonNamed(wrapper, 'Finish goal').trigger('click')
    await flush()
    expect(wrapper.find('.focus-goal-setup').exists()).toBe(true)
    expect(
      (wrapper.find('.focus-goal-setup .focus-field__number').element as HTMLInputElement).value,
    ).toBe('90')
    expect(wrapper.find('.focus-window__announcement').text()).toBe('Focus goal finished.')
  })

  it('shows no title for an untitled goal', async () => {
    stored = { goal: goal({ title: null }), runtime: null }
    const wrapper = await mountWindow()
    expect(wrapper.find('.focus-window__title').exists()).toBe(false)
    expect(buttonNamed(wrapper, 'End this goal').exists()).toBe(true)
  })
})
