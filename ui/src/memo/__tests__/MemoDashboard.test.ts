import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import '../../testing/allLocales'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import MemoDashboard from '../MemoDashboard.vue'
import { CLOCK_REFRESH_MS } from '../useMemoDashboard'
import type { Memo } from '../types'

const NOW = Date.UTC(2024, 5, 15, 12, 0, 0)

function memo(id: string, title: string, updatedAt: string, pinned = false): Memo {
  return { id, title, pinned, createdAt: updatedAt, updatedAt, blocks: [] }
}

let fake: FakeBridge
let wrapper: VueWrapper | null = null

function mountTab(): VueWrapper {
  wrapper = mount(MemoDashboard, { global: { plugins: [i18n] }, attachTo: document.body })
  return wrapper
}

const rows = (w: VueWrapper) =>
  w
    .findAll('.entry')
    .map((row) => [row.find('.entry__title').text(), row.find('.entry__meta').text()])

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date', 'setInterval', 'clearInterval'] })
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => {})
  fake = installFakeBridge({
    label: 'main',
    commands: {
      list_memos: () => [
        memo('a', 'Groceries', '2024-06-15 11:58:00'),
        memo('b', '', '2024-06-15 11:59:30'),
        memo('c', '   ', 'not a stamp', true),
      ],
    },
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  removeFakeBridge()
  vi.useRealTimers()
  vi.restoreAllMocks()
  i18n.global.locale.value = 'en'
})

describe('MemoDashboard', () => {
  it('lists the memos in store order with their age, "Untitled" for an empty title', async () => {
    const w = mountTab()
    await nextTick()
    expect(w.find('.card__status').text()).toBe('Loading…')
    await flush()
    expect(w.find('.card__title').text()).toBe('Memos')
    expect(w.find('.card__action').text()).toBe('New memo')
    expect(w.find('.card__status').exists()).toBe(false)
    expect(rows(w)).toEqual([
      ['', ''],
      ['Untitled', 'now'],
      ['Groceries', '2 minutes ago'],
    ])
    expect(w.find('.entry__title').element.textContent).toBe('   ')
    expect(w.find('.entry__delete').attributes('aria-label')).toBe('Delete memo')
    // The clock moves on by itself.
    vi.advanceTimersByTime(3 * CLOCK_REFRESH_MS)
    await flush()
    expect(rows(w)[1]).toEqual(['Untitled', '2 minutes ago'])
    i18n.global.locale.value = 'ko'
    await flush()
    expect(rows(w)[1]).toEqual(['제목 없음', '2분 전'])
  })

  it('shows "Loading…" over a list while a visit reloads it, and says so when there are none', async () => {
    mountTab()
    await flush()
    wrapper!.unmount()
    let answer!: (memos: Memo[]) => void
    fake.commands.list_memos = () => new Promise<Memo[]>((resolve) => (answer = resolve))
    const w = mountTab()
    await flush()
    expect(w.find('.card__status').text()).toBe('Loading…')
    expect(rows(w)).toHaveLength(3)
    answer([])
    await flush()
    expect(w.find('.card__status').text()).toBe('No memos yet.')
    expect(w.find('.entry-list').exists()).toBe(false)
  })

  it('creates an untitled memo and opens its window', async () => {
    fake.commands.create_memo = () => memo('n1', '', '2024-06-15 12:00:00')
    const w = mountTab()
    await flush()
    await w.find('.card__action').trigger('click')
    await flush()
    expect(fake.callsOf('create_memo')).toEqual([{ title: '' }])
    expect(fake.callsOf('window.create')).toEqual([
      expect.objectContaining({
        label: 'memo-n1',
        url: 'index.html#/memo/n1',
        title: 'Memo',
        width: 420,
        height: 560,
        visible: false,
      }),
    ])
    // Its view shows it, which ends the dashboard's wait for it.
    fake.windows.get('memo-n1')!.visible = true
    await vi.waitUntil(() => w.find('.card__action').attributes('disabled') === undefined)
  })

  it('makes one memo per press: New memo is held until the new window is shown', async () => {
    let made = 0
    fake.commands.create_memo = () => memo(`n${++made}`, '', '2024-06-15 12:00:00')
    const w = mountTab()
    await flush()
    const button = w.find('.card__action')
    await button.trigger('click')
    await flush()
    await button.trigger('click')
    await flush()
    expect(fake.callsOf('create_memo')).toHaveLength(1)
    expect(fake.windows.get('memo-n1')).toMatchObject({ visible: false })
    expect(button.attributes('disabled')).toBeDefined()
    fake.windows.get('memo-n1')!.visible = true
    await vi.waitUntil(() => button.attributes('disabled') === undefined)
    await button.trigger('click')
    await flush()
    expect(fake.callsOf('window.create').map((args) => args.label)).toEqual(['memo-n1', 'memo-n2'])
    fake.windows.get('memo-n2')!.visible = true
    await vi.waitUntil(() => button.attributes('disabled') === undefined)
  })

  it('gives New memo back when the memo cannot be made', async () => {
    fake.commands.create_memo = () => {
      throw 'database is locked'
    }
    const w = mountTab()
    await flush()
    await w.find('.card__action').trigger('click')
    await flush()
    expect(w.find('[role="alert"]').text()).toBe('database is locked')
    expect(w.find('.card__action').attributes('disabled')).toBeUndefined()
    expect(fake.callsOf('window.create')).toEqual([])
  })

  it('opens a memo, deletes at once, and shows a refused deletion', async () => {
    fake.commands.delete_memo = () => {
      throw 'updatePreparing'
    }
    const w = mountTab()
    await flush()
    await w.findAll('.entry__open')[2].trigger('click')
    await flush()
    expect(fake.callsOf('window.create')[0]).toMatchObject({ label: 'memo-a' })
    await w.findAll('.entry__delete')[2].trigger('click')
    await flush()
    expect(fake.callsOf('delete_memo')).toEqual([{ id: 'a' }])
    expect(w.find('[role="alert"]').text()).toBe('updatePreparing')
    expect(rows(w)).toHaveLength(3)
    // The deletion notice takes it off the list.
    fake.commands.delete_memo = () => null
    await w.findAll('.entry__delete')[2].trigger('click')
    fake.deliver('memo:changed', { id: 'a', kind: 'deleted' })
    await flush()
    expect(rows(w).map(([title]) => title)).toEqual(['', 'Untitled'])
    expect(w.find('[role="alert"]').exists()).toBe(false)
  })
})
