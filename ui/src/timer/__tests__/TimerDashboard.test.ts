import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import '../../testing/allLocales'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import TimerDashboard from '../TimerDashboard.vue'
import type { TimerView } from '../timerDisplay'

const NOW = 5_000_000

function view(id: string, overrides: Partial<TimerView> = {}): TimerView {
  return {
    id,
    name: id,
    durationSeconds: 600,
    remainingSeconds: 600,
    deadlineEpochMs: null,
    status: 'ready',
    ...overrides,
  }
}

let fake: FakeBridge
let list: TimerView[]
const mounted: VueWrapper[] = []

async function mountTab(): Promise<VueWrapper> {
  const wrapper = mount(TimerDashboard, {
    props: { now: () => NOW },
    global: { plugins: [i18n, createPinia()] },
  })
  mounted.push(wrapper)
  await flush()
  return wrapper
}

function rows(wrapper: VueWrapper): string[] {
  return wrapper.findAll('.entry__open').map((row) => row.text())
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  list = []
  fake = installFakeBridge({
    label: 'main',
    commands: {
      list_timers: () => list,
      create_timer: (args) =>
        view(String(args.id), {
          name: String(args.name),
          durationSeconds: Number(args.durationSeconds),
        }),
    },
  })
})

afterEach(() => {
  while (mounted.length) mounted.pop()?.unmount()
  removeFakeBridge()
})

describe('TimerDashboard', () => {
  it('lists each timer with its remaining time and what it is doing', async () => {
    list = [
      view('Tea'),
      view('Run', { status: 'running', deadlineEpochMs: NOW + 61_500 }),
      view('Rest', { status: 'paused', remainingSeconds: 3_700 }),
      view('Bread', { status: 'completed', remainingSeconds: 0 }),
    ]
    const wrapper = await mountTab()
    expect(rows(wrapper)).toEqual([
      'Tea10:00',
      'Run01:02In progress',
      'Rest1:01:40Paused',
      'Bread00:00Done',
    ])
    expect(wrapper.findAll('.entry__delete')[0].attributes('aria-label')).toBe('Delete timer')
    expect(wrapper.find('.card__status').exists()).toBe(false)
  })

  it('counts down by the wall clock when no clock is given', async () => {
    list = [view('Run', { status: 'running', deadlineEpochMs: Date.now() + 90_000 })]
    const wrapper = mount(TimerDashboard, { global: { plugins: [i18n, createPinia()] } })
    mounted.push(wrapper)
    await flush()
    expect(rows(wrapper)).toEqual(['Run01:30In progress'])
  })

  it('says so when there is no timer, and shows a failed load in the card', async () => {
    const wrapper = await mountTab()
    expect(wrapper.find('.card__status').text()).toBe('No saved timers yet.')
    fake.commands.list_timers = () => {
      throw 'database is locked'
    }
    mounted.pop()?.unmount()
    const failed = await mountTab()
    expect(failed.find('[role="alert"]').text()).toBe('database is locked')
  })

  it('makes a 10-minute timer named in the current language and opens its window, once per press', async () => {
    i18n.global.locale.value = 'ko'
    const wrapper = await mountTab()
    const button = wrapper.find('.card__action')
    await button.trigger('click')
    await button.trigger('click')
    await flush()
    const made = fake.callsOf('create_timer')
    expect(made).toHaveLength(1)
    expect(made[0]).toMatchObject({ name: '타이머', durationSeconds: 600 })
    const created = fake.callsOf('window.create')
    expect(created).toEqual([
      expect.objectContaining({
        label: `timer-${made[0].id}`,
        url: `index.html#/timer/${made[0].id}`,
        width: 360,
        height: 480,
        visible: false,
      }),
    ])
    expect(rows(wrapper)).toEqual(['타이머10:00'])
    // Its view shows it, which ends the dashboard's wait for it.
    fake.windows.get(`timer-${made[0].id}`)!.visible = true
    await vi.waitUntil(() => button.attributes('disabled') === undefined)
  })

  it('holds New timer from the press until the new timer window is shown', async () => {
    const wrapper = await mountTab()
    const button = wrapper.find('.card__action')
    await button.trigger('click')
    await flush()
    const [first] = fake.callsOf('window.create')
    expect(fake.windows.get(String(first.label))).toMatchObject({ visible: false })
    await button.trigger('click')
    await flush()
    expect(fake.callsOf('create_timer')).toHaveLength(1)
    expect(button.attributes('disabled')).toBeDefined()
    fake.windows.get(String(first.label))!.visible = true
    await vi.waitUntil(() => button.attributes('disabled') === undefined)
    await button.trigger('click')
    await flush()
    expect(fake.callsOf('create_timer')).toHaveLength(2)
    const [, second] = fake.callsOf('window.create')
    fake.windows.get(String(second.label))!.visible = true
    await vi.waitUntil(() => button.attributes('disabled') === undefined)
  })

  it('opens a timer from its row and deletes one at once', async () => {
    list = [view('a'), view('b')]
    fake.commands.delete_timer = () => null
    fake.addWindow('timer-a')
    const wrapper = await mountTab()
    await wrapper.findAll('.entry__open')[0].trigger('click')
    await flush()
    expect(fake.windows.get('timer-a')).toMatchObject({ visible: true, focused: true })
    await wrapper.findAll('.entry__delete')[1].trigger('click')
    await flush()
    expect(fake.callsOf('delete_timer')).toEqual([{ id: 'b' }])
    expect(rows(wrapper)).toEqual(['a10:00'])
  })

  it('shows a window that could not be opened as the card error', async () => {
    list = [view('a')]
    fake.shellOverrides['window.labels'] = () => {
      throw 'shell operation window.labels is not allowed'
    }
    const wrapper = await mountTab()
    await wrapper.find('.entry__open').trigger('click')
    await flush()
    expect(wrapper.find('[role="alert"]').text()).toBe(
      'shell operation window.labels is not allowed',
    )
  })
})
