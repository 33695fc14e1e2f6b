import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import CompanionListWindow from '../CompanionListWindow.vue'
import type { QuickListShowPayload } from '../quickPanels'
import { PRIMING_FRAMES, PRIMING_PASSES } from '../usePanelPresence'
import { playPriming } from './primingFrames'

let fake: FakeBridge
let wrapper: VueWrapper | null = null
let memos: Array<Record<string, unknown>>
let memoFailure: string | null
let timers: Array<Record<string, unknown>>

const memo = (id: string, title: string, updatedAt: string, pinned = false) => ({
  id,
  title,
  pinned,
  updatedAt,
  createdAt: updatedAt,
  blocks: [],
})
const timer = (id: string, name: string, status: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  status,
  durationSeconds: 600,
  remainingSeconds: 600,
  deadlineEpochMs: null,
  ...extra,
})

const payload = (kind: 'memo' | 'timer'): QuickListShowPayload => ({
  kind,
  anchor: { position: { x: 700, y: 600 }, size: { width: 44, height: 44 } },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1280, height: 800 } },
  gap: 6,
})

beforeEach(() => {
  setActivePinia(createPinia())
  memos = []
  memoFailure = null
  timers = []
  fake = installFakeBridge({
    label: 'companion-list',
    windows: ['companion-list', 'companion-menu', 'main'],
    commands: {
      list_memos: () => {
        if (memoFailure) throw memoFailure
        return memos
      },
      create_memo: ({ title }) => memo('new-memo', String(title), '2026-01-01 00:00:00'),
      list_timers: () => timers,
      create_timer: ({ id, name, durationSeconds }) =>
        timer(String(id), String(name), 'ready', { durationSeconds }),
    },
    shell: {
      'window.outerRect': () => ({ x: 0, y: 0, width: 260, height: 340 }),
      'window.outerPosition': () => ({ x: 0, y: 0 }),
      'window.scaleFactor': () => 1,
    },
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  removeFakeBridge()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function mountList(): Promise<VueWrapper> {
  wrapper = mount(CompanionListWindow, {
    attachTo: document.body,
    global: { plugins: [i18n], stubs: { transition: false } },
  })
  await flush()
  return wrapper
}

async function show(kind: 'memo' | 'timer'): Promise<void> {
  fake.deliver('companion-list:show', payload(kind))
  await flush(20)
}

const rows = () =>
  wrapper!
    .findAll('.quick-list__row--entry')
    .map((row) => [
      row.find('.quick-list__entry-title').text(),
      row.find('.quick-list__entry-meta').exists()
        ? row.find('.quick-list__entry-meta').text()
        : null,
    ])

describe('CompanionListWindow', () => {
  it('shows the first four memos above the button, loading the store once', async () => {
    memos = [
      memo('a', 'Old', '2026-01-01 08:00:00'),
      memo('b', '', '2026-01-03 08:00:00'),
      memo('c', 'Pinned', '2026-01-02 08:00:00', true),
      memo('d', 'Newest', '2026-01-04 08:00:00'),
      memo('e', 'Oldest', '2025-12-01 08:00:00'),
    ]
    await mountList()
    await show('memo')
    expect(fake.callsOf('window.setPosition')).toEqual([
      { label: 'companion-list', x: 592, y: 254 },
    ])
    expect(fake.callsOf('reveal_companion_panel')).toEqual([{ label: 'companion-list' }])
    expect(wrapper!.find('.quick-list__title').text()).toBe('Memos')
    expect(rows()).toEqual([
      ['Pinned', null],
      ['Newest', null],
      ['Untitled', null],
      ['Old', null],
    ])
    await show('memo')
    expect(fake.callsOf('list_memos')).toHaveLength(1)
  })

  it('shows a failed load as an alert and loads again at the next show', async () => {
    memoFailure = 'database is locked'
    await mountList()
    await show('memo')
    expect(wrapper!.find('.quick-list__status').text()).toBe('database is locked')
    expect(wrapper!.find('.quick-list__status').attributes('role')).toBe('alert')
    memoFailure = null
    memos = [memo('a', 'Back', '2026-01-01 08:00:00')]
    await show('memo')
    expect(rows()).toEqual([['Back', null]])
  })

  it('lists running and paused timers first, counting a running one down each second', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] })
    vi.setSystemTime(1_000_000)
    timers = [
      timer('t1', 'Ready', 'ready'),
      timer('t2', 'Paused', 'paused', { remainingSeconds: 3599 }),
      timer('t3', 'Running', 'running', {
        durationSeconds: 3601,
        remainingSeconds: 3601,
        deadlineEpochMs: 1_000_000 + 3_600_500,
      }),
    ]
    await mountList()
    await show('timer')
    expect(wrapper!.find('.quick-list__title').text()).toBe('Timers')
    expect(rows()).toEqual([
      ['Paused', '59:59'],
      ['Running', '1:00:01'],
      ['Ready', '10:00'],
    ])
    vi.advanceTimersByTime(1000)
    await flush()
    expect(rows()).toEqual([
      ['Paused', '59:59'],
      ['Running', '1:00:00'],
      ['Ready', '10:00'],
    ])
  })

  it.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['Backspace', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace' }))],
    ['the back button', () => wrapper!.find('.quick-list__back').trigger('click')],
  ])('goes back to the menu on %s', async (_name, press) => {
    await mountList()
    await show('memo')
    await press()
    await flush(30)
    expect(fake.windows.get('companion-list')!.visible).toBe(false)
    expect(fake.callsOf('reveal_companion_panel')).toEqual([
      { label: 'companion-list' },
      { label: 'companion-menu' },
    ])
  })

  it('hides without going back on a press in its margin', async () => {
    await mountList()
    await show('memo')
    await wrapper!.find('.quick-list-window').trigger('pointerdown')
    await flush(30)
    expect(wrapper!.find('.quick-list').exists()).toBe(false)
    expect(fake.callsOf('window.hide')).toEqual([{ label: 'companion-list' }])
    expect(fake.callsOf('reveal_companion_panel')).toEqual([{ label: 'companion-list' }])
  })

  it('stays closed when its reveal is refused', async () => {
    fake.commands.reveal_companion_panel = () => {
      throw '컴패니언 창만 표시할 수 있습니다'
    }
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountList()
    await show('timer')
    expect(wrapper!.find('.quick-list').exists()).toBe(false)
    expect(logged).toHaveBeenCalledWith(
      '컴패니언 목록 창 표시 실패',
      '컴패니언 창만 표시할 수 있습니다',
    )
    expect(fake.callsOf('list_timers')).toEqual([])
  })

  it('opens an entry in its window and closes without going back', async () => {
    memos = [memo('a', 'Groceries', '2026-01-01 08:00:00')]
    await mountList()
    await show('memo')
    await wrapper!.find('.quick-list__row--entry').trigger('click')
    await flush(30)
    expect(fake.callsOf('window.create')[0]).toMatchObject({ label: 'memo-a' })
    expect(fake.callsOf('reveal_companion_panel')).toEqual([{ label: 'companion-list' }])
    expect(wrapper!.find('.quick-list').exists()).toBe(false)
  })

  it.each([
    [
      'timer',
      { label: expect.stringMatching(/^timer-/) },
      'create_timer',
      { name: 'Timer', durationSeconds: 600 },
    ],
    ['memo', { label: 'memo-new-memo' }, 'create_memo', { title: '' }],
  ] as const)('makes a new %s and opens it', async (kind, opened, command, args) => {
    await mountList()
    await show(kind)
    await wrapper!.find('.quick-list__row--new').trigger('click')
    await flush(30)
    expect(fake.callsOf(command)[0]).toMatchObject(args)
    expect(fake.callsOf('window.create')[0]).toMatchObject(opened)
    // Its view shows it, which ends the list's wait for it.
    fake.windows.get(String(fake.callsOf('window.create')[0].label))!.visible = true
    await vi.waitUntil(() => !wrapper!.find('.quick-list').exists())
  })

  it.each(['memo', 'timer'] as const)(
    'makes one %s per press, held until its window is shown, then closes',
    async (kind) => {
      await mountList()
      await show(kind)
      const button = wrapper!.find('.quick-list__row--new')
      await button.trigger('click')
      await flush(30)
      const [opened] = fake.callsOf('window.create')
      expect(fake.windows.get(String(opened.label))).toMatchObject({ visible: false })
      await button.trigger('click')
      await flush(30)
      expect(fake.callsOf(kind === 'memo' ? 'create_memo' : 'create_timer')).toHaveLength(1)
      expect(wrapper!.find('.quick-list').attributes('aria-busy')).toBe('true')
      fake.windows.get(String(opened.label))!.visible = true
      await vi.waitUntil(() => !wrapper!.find('.quick-list').exists())
      expect(fake.callsOf('window.create')).toHaveLength(1)
    },
  )

  it('runs one action at a time, and opens the dashboard', async () => {
    fake.windows.get('main')!.visible = false
    await mountList()
    await show('timer')
    const dashboard = wrapper!.find('.quick-list__row[data-row="dashboard"]')
    await dashboard.trigger('click')
    await dashboard.trigger('click')
    await flush(30)
    expect(fake.callsOf('window.show').filter((a) => a.label === 'main')).toHaveLength(1)
    expect(fake.windows.get('main')!.visible).toBe(true)
  })

  it('opens when its window gains the focus', async () => {
    await mountList()
    fake.deliver('shell:focus-in')
    await flush(20)
    expect(wrapper!.find('.quick-list').exists()).toBe(true)
  })

  it('plays its list, inert and marked, while the shell primes its hidden window', async () => {
    const frames: Array<() => void> = []
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => {
      frames.push(() => run(0))
      return frames.length
    })
    await mountList()
    const root = () => wrapper!.find('.quick-list-window')
    fake.deliver('shell:priming', { on: true })
    await flush()
    expect(wrapper!.find('.quick-list').exists()).toBe(true)
    expect(root().attributes('data-priming')).toBeDefined()
    expect(root().attributes('inert')).toBeDefined()
    const runFrames = async (count: number) => {
      for (let frame = 0; frame < count; frame++) {
        frames.splice(0).forEach((run) => run())
        await flush()
      }
    }
    await runFrames(PRIMING_FRAMES - 1)
    expect(wrapper!.find('.quick-list').exists()).toBe(true)
    // It comes and goes again, and the window stays marked until the last leave has been drawn
    // to its end: the shell hides the window once unmarked.
    const played = await playPriming(
      () => wrapper!.find('.quick-list'),
      root,
      () => runFrames(1),
    )
    expect(played).toEqual({ comings: PRIMING_PASSES, markedAfterLeave: true })
    await runFrames(3)
    expect(root().attributes('data-priming')).toBeUndefined()
    expect(root().attributes('inert')).toBeUndefined()
    expect(fake.names('shell')).not.toContain('window.hide')
  })
})
