import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import { sortMemos, useMemoStore } from '../store'
import { MEMO_NOT_FOUND, type Memo } from '../types'

function memo(id: string, updatedAt: string, pinned = false, title = id): Memo {
  return { id, title, pinned, createdAt: updatedAt, updatedAt, blocks: [] }
}

let fake: FakeBridge

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => {})
  fake = installFakeBridge({ label: 'main' })
})

afterEach(() => {
  removeFakeBridge()
  vi.restoreAllMocks()
})

describe('sortMemos', () => {
  const cases = [
    {
      what: 'newest first by the stamp text',
      memos: [
        memo('a', '2024-05-01 08:00:00'),
        memo('b', '2024-05-02 07:00:00'),
        memo('c', '2024-05-01 09:30:00'),
      ],
      order: ['b', 'c', 'a'],
    },
    {
      what: 'pinned before unpinned whatever their age',
      memos: [
        memo('new', '2024-06-01 00:00:00'),
        memo('old-pin', '2020-01-01 00:00:00', true),
        memo('pin', '2024-01-01 00:00:00', true),
      ],
      order: ['pin', 'old-pin', 'new'],
    },
    {
      what: 'equal stamps in their order before sorting',
      memos: [
        memo('x', '2024-05-01 08:00:00'),
        memo('y', '2024-05-01 08:00:00'),
        memo('z', '2024-05-01 08:00:00', true),
        memo('w', '2024-05-01 08:00:00'),
      ],
      order: ['z', 'x', 'y', 'w'],
    },
  ]
  it.each(cases)('puts $what', ({ memos, order }) => {
    const before = memos.map((m) => m.id)
    expect(sortMemos(memos).map((m) => m.id)).toEqual(order)
    expect(memos.map((m) => m.id)).toEqual(before)
  })
})

describe('the memo store', () => {
  it('loads the list sorted; a failed load keeps the list and tells why', async () => {
    fake.commands.list_memos = () => [
      memo('a', '2024-05-01 08:00:00'),
      memo('b', '2024-05-03 08:00:00'),
    ]
    const store = useMemoStore()
    const loading = store.load()
    expect(store.loading).toBe(true)
    await loading
    expect(store.memos.map((m) => m.id)).toEqual(['b', 'a'])
    fake.commands.list_memos = () => {
      throw 'database is locked'
    }
    await store.load()
    expect(store.error).toBe('database is locked')
    expect(store.loading).toBe(false)
    expect(store.memos.map((m) => m.id)).toEqual(['b', 'a'])
  })

  it('creates and removes through the commands, leaving the list to the notices', async () => {
    fake.commands.create_memo = ({ title }) =>
      memo('new', '2024-05-03 08:00:00', false, String(title))
    const store = useMemoStore()
    expect(await store.create('')).toMatchObject({ id: 'new', title: '' })
    expect(fake.callsOf('create_memo')).toEqual([{ title: '' }])
    expect(store.memos).toEqual([])
    // A coded refusal (as the bridge hands it over, an Error) shows its text.
    fake.commands.delete_memo = () => {
      throw Object.assign(new Error('memo not found: gone'), { code: MEMO_NOT_FOUND })
    }
    await store.remove('gone')
    expect(store.error).toBe('memo not found: gone')
    fake.commands.create_memo = () => {
      throw 'updatePreparing'
    }
    expect(await store.create('')).toBeNull()
    expect(store.error).toBe('updatePreparing')
    fake.commands.delete_memo = () => null
    await store.remove('x')
    expect(store.error).toBeNull()
    expect(fake.callsOf('delete_memo')).toEqual([{ id: 'gone' }, { id: 'x' }])
  })

  it('follows the change notices: a reload of that memo to the front, a deletion with no command', async () => {
    fake.commands.list_memos = () => [
      memo('a', '2024-05-02 08:00:00'),
      memo('b', '2024-05-01 08:00:00'),
      memo('p', '2024-01-01 08:00:00', true),
    ]
    fake.commands.get_memo = ({ id }) => memo(String(id), '2024-05-09 08:00:00', false, 'fresh')
    const store = useMemoStore()
    await store.load()
    await flush()
    fake.deliver('memo:changed', { id: 'b', kind: 'upserted' })
    await flush()
    expect(store.memos.map((m) => `${m.id}:${m.title}`)).toEqual(['p:p', 'b:fresh', 'a:a'])
    const gets = fake.callsOf('get_memo').length
    fake.deliver('memo:changed', { id: 'a', kind: 'deleted' })
    await flush()
    expect(store.memos.map((m) => m.id)).toEqual(['p', 'b'])
    expect(fake.callsOf('get_memo')).toHaveLength(gets)
    fake.commands.get_memo = () => {
      throw Object.assign(new Error('memo not found: c'), { code: MEMO_NOT_FOUND })
    }
    fake.deliver('memo:changed', { id: 'c', kind: 'upserted' })
    fake.deliver('memo:changed', 'not a notice')
    await flush()
    expect(store.memos.map((m) => m.id)).toEqual(['p', 'b'])
    expect(store.error).toBeNull()
  })

  it('never lets a late read bring back a memo whose deletion came after it was asked', async () => {
    let answer!: (value: Memo) => void
    fake.commands.get_memo = () => new Promise<Memo>((resolve) => (answer = resolve))
    const store = useMemoStore()
    await flush()
    fake.deliver('memo:changed', { id: 'a', kind: 'upserted' })
    await flush()
    fake.deliver('memo:changed', { id: 'a', kind: 'deleted' })
    answer(memo('a', '2024-05-09 08:00:00'))
    await flush()
    expect(store.memos).toEqual([])
  })

  it('keeps what notices settled while the list was being read', async () => {
    let answerList!: (value: Memo[]) => void
    fake.commands.list_memos = () => new Promise<Memo[]>((resolve) => (answerList = resolve))
    fake.commands.get_memo = ({ id }) =>
      id === 'b'
        ? memo('b', '2024-05-03 08:00:00', false, 'renamed')
        : memo('c', '2024-05-04 08:00:00')
    const store = useMemoStore()
    const loading = store.load()
    await flush()
    // While the list is read: 'a' is deleted, 'b' renamed and 'c' created elsewhere.
    fake.deliver('memo:changed', { id: 'a', kind: 'deleted' })
    fake.deliver('memo:changed', { id: 'b', kind: 'upserted' })
    fake.deliver('memo:changed', { id: 'c', kind: 'upserted' })
    await flush()
    answerList([
      memo('a', '2024-05-01 08:00:00'),
      memo('b', '2024-05-01 07:00:00'),
      memo('d', '2024-05-02 08:00:00'),
    ])
    await loading
    await flush()
    expect(store.memos.map((m) => [m.id, m.title])).toEqual([
      ['c', 'c'],
      ['b', 'renamed'],
      ['d', 'd'],
    ])
  })
})
