import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '../../i18n'
import ReminderWindow from '../../reminder/ReminderWindow.vue'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import TimerDisplay from '../TimerDisplay.vue'
import TimerWindow from '../TimerWindow.vue'
import type { TimerView } from '../timerDisplay'

const ID = 'tea'
const LABEL = `timer-${ID}`

function view(overrides: Partial<TimerView> = {}): TimerView {
  return {
    id: ID,
    name: 'Tea',
    durationSeconds: 90,
    remainingSeconds: 90,
    deadlineEpochMs: null,
    status: 'ready',
    ...overrides,
  }
}

let fake: FakeBridge
let stored: TimerView | null
const mounted: VueWrapper[] = []

async function mountWindow(path = `/timer/${ID}`): Promise<VueWrapper> {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/timer/:id?', component: TimerWindow }],
  })
  await router.push(path)
  await router.isReady()
  const pinia = createPinia()
  setActivePinia(pinia)
  const wrapper = mount(TimerWindow, { global: { plugins: [i18n, router, pinia] } })
  mounted.push(wrapper)
  await flush()
  return wrapper
}

function win() {
  return fake.windows.get(LABEL)
}

function fields(wrapper: VueWrapper) {
  return wrapper.findAll('.timer-setup__input')
}

function buttons(wrapper: VueWrapper): string[] {
  return wrapper.findAll('.timer-controls button').map((b) => b.text())
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  stored = view()
  fake = installFakeBridge({
    label: LABEL,
    commands: {
      get_timer: () => stored,
      get_window_pin: () => ({ supported: false, pinned: false, transparency: 0 }),
      update_timer: (args) =>
        (stored = view({ name: String(args.name), durationSeconds: Number(args.durationSeconds) })),
      start_timer: () =>
        (stored = view({ ...stored, status: 'running', deadlineEpochMs: Date.now() + 60_000 })),
    },
  })
})

afterEach(() => {
  while (mounted.length) mounted.pop()?.unmount()
  removeFakeBridge()
  vi.useRealTimers()
})

describe('TimerWindow', () => {
  it('shows a found timer after its render, titled, with the stored name and length', async () => {
    const wrapper = await mountWindow()
    expect(win()?.visible).toBe(true)
    expect(win()?.title).toBe('Timer')
    expect((wrapper.find('.timer-window__name').element as HTMLInputElement).value).toBe('Tea')
    expect(fields(wrapper).map((f) => (f.element as HTMLInputElement).value)).toEqual([
      '0',
      '1',
      '30',
    ])
    expect(wrapper.find('.timer-ring__time').text()).toBe('01:30')
    expect(buttons(wrapper)).toEqual(['Start'])
  })

  it('destroys the window of an unknown timer without ever showing it', async () => {
    stored = null
    await mountWindow()
    expect(win()).toBeUndefined()
    expect(fake.names('shell')).not.toContain('window.show')
  })

  it('shows a failed search in place of the body, and reveals the window', async () => {
    fake.commands.get_timer = () => {
      throw 'database is locked'
    }
    const wrapper = await mountWindow()
    expect(wrapper.find('[role="alert"]').text()).toBe('database is locked')
    expect(win()?.visible).toBe(true)
  })

  it('updates a changed length before starting, and starts nothing when the update is refused', async () => {
    const wrapper = await mountWindow()
    await fields(wrapper)[1].setValue('2')
    await wrapper.find('.timer-controls button').trigger('click')
    await flush()
    expect(fake.names('invoke').filter((n) => n.endsWith('_timer'))).toEqual([
      'get_timer',
      'update_timer',
      'start_timer',
    ])
    expect(fake.callsOf('update_timer')).toEqual([{ id: ID, name: 'Tea', durationSeconds: 150 }])
    expect(buttons(wrapper)).toEqual(['Pause', 'Reset'])
    expect(wrapper.find('h1.timer-window__name').text()).toBe('Tea')

    stored = view()
    fake.deliver('timer:changed', { id: ID, kind: 'reset' })
    await flush()
    fake.commands.update_timer = () => {
      throw `timer ${ID} is not ready`
    }
    fake.calls.length = 0
    await fields(wrapper)[2].setValue('45')
    await wrapper.find('.timer-controls button').trigger('click')
    await flush()
    expect(fake.names('invoke')).toEqual(['update_timer'])
    expect(wrapper.find('[role="alert"]').text()).toBe(`timer ${ID} is not ready`)
    expect(buttons(wrapper)).toEqual(['Start'])
  })

  it('starts an unchanged timer at once, under the default name when the field is blank', async () => {
    const wrapper = await mountWindow()
    await wrapper.find('.timer-window__name').setValue('   ')
    await wrapper.find('.timer-controls button').trigger('click')
    await flush()
    expect(fake.callsOf('update_timer')).toEqual([{ id: ID, name: 'Timer', durationSeconds: 90 }])
    expect(wrapper.find('h1.timer-window__name').classes()).toContain('timer-window__name--default')
  })

  it('keeps the length when a field is cleared, and counts 99 minutes as 59', async () => {
    const wrapper = await mountWindow()
    await fields(wrapper)[1].setValue('')
    expect(wrapper.find('.timer-ring__time').text()).toBe('01:30')
    await fields(wrapper)[1].setValue('99')
    expect(wrapper.find('.timer-ring__time').text()).toBe('59:30')
    await wrapper.find('.timer-controls button').trigger('click')
    await flush()
    expect(fake.callsOf('update_timer')).toEqual([
      { id: ID, name: 'Tea', durationSeconds: 59 * 60 + 30 },
    ])
  })

  it('disables Start when every field is 0', async () => {
    const wrapper = await mountWindow()
    for (const field of fields(wrapper)) await field.setValue('0')
    expect(wrapper.find('.timer-controls button').attributes('disabled')).toBeDefined()
    expect(wrapper.find('.timer-ring__time').text()).toBe('00:00')
  })

  it('closes itself when a notice says the timer was deleted', async () => {
    await mountWindow()
    expect(win()).toBeDefined()
    fake.deliver('timer:changed', { id: ID, kind: 'deleted' })
    await flush()
    expect(win()).toBeUndefined()
  })

  it('counts down from the deadline, pulses when done, and returns to the setup after the reset', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] })
    vi.setSystemTime(1_000_000)
    stored = view({ status: 'running', deadlineEpochMs: 1_000_000 + 90_000 })
    const wrapper = await mountWindow()
    const ring = () => wrapper.find('.timer-ring')
    expect(wrapper.find('.timer-ring__time').text()).toBe('01:30')
    vi.setSystemTime(1_000_000 + 45_000)
    vi.advanceTimersByTime(250)
    await flushPromises()
    expect(wrapper.find('.timer-ring__time').text()).toBe('00:45')
    expect(ring().attributes('style')).toContain('--progress: 180deg')

    stored = view({ status: 'completed', remainingSeconds: 0 })
    fake.deliver('timer:changed', { id: ID, kind: 'completed' })
    await flush()
    expect(wrapper.find('.timer-ring__time').text()).toBe('00:00')
    expect(ring().classes()).toEqual(
      expect.arrayContaining(['timer-ring--completed', 'timer-ring--pulse']),
    )
    expect(buttons(wrapper)).toEqual(['Reset'])
    expect(wrapper.find('.timer-setup').exists()).toBe(false)

    stored = view({ durationSeconds: 90 })
    fake.deliver('timer:changed', { id: ID, kind: 'reset' })
    await flush()
    expect(fields(wrapper).map((f) => (f.element as HTMLInputElement).value)).toEqual([
      '0',
      '1',
      '30',
    ])
    expect(buttons(wrapper)).toEqual(['Start'])
  })

  it('keeps a completed ring still under reduced motion', async () => {
    const matchMedia = vi.fn((query: string) => ({
      matches: query.includes('reduced-motion'),
      addEventListener: () => {},
      removeEventListener: () => {},
    }))
    vi.stubGlobal('matchMedia', matchMedia)
    try {
      setActivePinia(createPinia())
      const wrapper = mount(TimerDisplay, {
        props: { seconds: 0, progress: 1, completed: true },
        global: { plugins: [i18n] },
      })
      mounted.push(wrapper)
      expect(wrapper.find('.timer-ring').classes()).toContain('timer-ring--completed')
      expect(wrapper.find('.timer-ring').classes()).not.toContain('timer-ring--pulse')
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('runs one action at a time', async () => {
    stored = view({ status: 'running', deadlineEpochMs: Date.now() + 60_000 })
    let finish: () => void = () => {}
    fake.commands.pause_timer = () =>
      new Promise(
        (resolve) => (finish = () => resolve(view({ status: 'paused', remainingSeconds: 60 }))),
      )
    const wrapper = await mountWindow()
    const pause = wrapper.find('.timer-controls button')
    await pause.trigger('click')
    await pause.trigger('click')
    await flush()
    expect(
      wrapper
        .findAll('.timer-controls button')
        .every((b) => b.attributes('disabled') !== undefined),
    ).toBe(true)
    finish()
    await flush()
    expect(fake.callsOf('pause_timer')).toHaveLength(1)
    expect(buttons(wrapper)).toEqual(['Resume', 'Reset'])
  })
})

describe('ReminderWindow', () => {
  it('reveals and titles its window and draws nothing', async () => {
    fake = installFakeBridge({ label: 'reminder-r1' })
    const wrapper = mount(ReminderWindow, { global: { plugins: [i18n] } })
    mounted.push(wrapper)
    await flush()
    expect(fake.windows.get('reminder-r1')).toMatchObject({ visible: true, title: 'Reminder' })
    expect(wrapper.html()).toBe('')
  })
})
