import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import { useTimerStore } from '../store'
import type { TimerView } from '../timerDisplay'

function view(id: string, overrides: Partial<TimerView> = {}): TimerView {
  return {
    id,
    name: `timer ${id}`,
    durationSeconds: 600,
    remainingSeconds: 600,
    deadlineEpochMs: null,
    status: 'ready',
    ...overrides,
  }
}

let fake: FakeBridge
// What get_timer answers per id: a view, null (no such timer) or a rejection text.
let stored: Map<string, TimerView | null | { reject: string }>

function ids(): string[] {
  return useTimerStore().timers.map((t) => t.id)
}

async function loaded(...views: TimerView[]): Promise<ReturnType<typeof useTimerStore>> {
  fake.commands.list_timers = () => views
  const store = useTimerStore()
  await store.load()
  await flush()
  return store
}

beforeEach(() => {
  setActivePinia(createPinia())
  stored = new Map()
  fake = installFakeBridge({
    label: 'timer-a',
    commands: {
      get_timer: ({ id }) => {
        const answer = stored.get(String(id))
        if (answer && 'reject' in answer) throw answer.reject
        return answer ?? null
      },
    },
  })
})

afterEach(() => removeFakeBridge())

describe('timer store', () => {
  it('loads the list in its order, and keeps it when a load fails', async () => {
    const store = await loaded(view('a'), view('b'))
    expect(ids()).toEqual(['a', 'b'])
    fake.commands.list_timers = () => {
      throw 'database is locked'
    }
    await store.load()
    expect(store.error).toBe('database is locked')
    expect(store.loading).toBe(false)
    expect(ids()).toEqual(['a', 'b'])
  })

  it.each([
    ['a replaced timer keeps its place', 'b', view('b', { status: 'running' }), ['a', 'b', 'c']],
    ['a new timer is appended', 'd', view('d'), ['a', 'b', 'c', 'd']],
    ['a missing timer is dropped', 'b', null, ['a', 'c']],
  ])('notice: %s', async (_case, id, answer, order) => {
    await loaded(view('a'), view('b'), view('c'))
    stored.set(id, answer)
    fake.deliver('timer:changed', { id, kind: 'updated' })
    await flush()
    expect(ids()).toEqual(order)
    if (answer) expect(useTimerStore().timers.find((t) => t.id === id)).toEqual(answer)
  })

  it('drops a deleted timer without asking, and a failed re-read changes nothing', async () => {
    const store = await loaded(view('a'), view('b'))
    store.error = 'earlier failure'
    fake.deliver('timer:changed', { id: 'a', kind: 'deleted' })
    stored.set('b', { reject: 'database is locked' })
    fake.deliver('timer:changed', { id: 'b', kind: 'started' })
    await flush()
    expect(ids()).toEqual(['b'])
    expect(store.timers[0]).toEqual(view('b'))
    expect(store.error).toBe('earlier failure')
    expect(fake.callsOf('get_timer')).toEqual([{ id: 'b' }])
  })

  it('lets the newest notice of a timer decide when re-reads answer out of order', async () => {
    const store = await loaded(view('a'))
    let answerLate: (value: TimerView) => void = () => {}
    fake.commands.get_timer = () => new Promise<TimerView>((resolve) => (answerLate = resolve))
    fake.deliver('timer:changed', { id: 'a', kind: 'updated' })
    await flush()
    fake.deliver('timer:changed', { id: 'a', kind: 'deleted' })
    await flush()
    answerLate(view('a', { name: 'read before the delete' }))
    await flush()
    expect(store.timers).toEqual([])
  })

  it('appends new timers in the order of their notices when the re-reads answer out of order', async () => {
    const store = await loaded(view('a'))
    const answers = new Map<string, (value: TimerView) => void>()
    fake.commands.get_timer = ({ id }) =>
      new Promise<TimerView>((resolve) => answers.set(String(id), resolve))
    for (const id of ['b', 'c', 'd']) fake.deliver('timer:changed', { id, kind: 'created' })
    await flush()
    for (const id of ['d', 'c', 'b']) {
      answers.get(id)?.(view(id))
      await flush()
    }
    expect(store.timers.map((t) => t.id)).toEqual(['a', 'b', 'c', 'd'])
  })

  it('keeps what notices settled while the list was being read', async () => {
    const store = await loaded(view('a'), view('b'))
    let answerList: (value: TimerView[]) => void = () => {}
    fake.commands.list_timers = () => new Promise<TimerView[]>((resolve) => (answerList = resolve))
    const loading = store.load()
    await flush()
    // While the list is read: 'a' is deleted, 'b' renamed and 'c' created elsewhere.
    stored.set('b', view('b', { name: 'renamed' }))
    stored.set('c', view('c'))
    fake.deliver('timer:changed', { id: 'a', kind: 'deleted' })
    fake.deliver('timer:changed', { id: 'b', kind: 'updated' })
    fake.deliver('timer:changed', { id: 'c', kind: 'created' })
    await flush()
    answerList([view('a'), view('b'), view('d')])
    await loading
    await flush()
    expect(store.timers).toEqual([view('b', { name: 'renamed' }), view('d'), view('c')])
  })

  it('fetchOne upserts a timer, drops a missing one, and keeps the list on a failure', async () => {
    const store = await loaded(view('a'), view('b'))
    stored.set('b', view('b', { name: 'renamed' }))
    expect(await store.fetchOne('b')).toEqual(view('b', { name: 'renamed' }))
    expect(await store.fetchOne('a')).toBeNull()
    expect(ids()).toEqual(['b'])
    expect(store.error).toBeNull()
    stored.set('b', { reject: 'timer id must be between 1 and 64 characters' })
    expect(await store.fetchOne('b')).toBeNull()
    expect(store.error).toBe('timer id must be between 1 and 64 characters')
    expect(ids()).toEqual(['b'])
  })

  it('creates with a random UUID and upserts every answer; a rejection is kept as text', async () => {
    const store = await loaded(view('a'))
    fake.commands.create_timer = (args) => view(String(args.id), { name: String(args.name) })
    const made = await store.create('Tea', 180)
    const [args] = fake.callsOf('create_timer')
    expect(args).toEqual({ id: made?.id, name: 'Tea', durationSeconds: 180 })
    expect(String(args.id)).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    )
    expect(ids()).toEqual(['a', made?.id])

    fake.commands.start_timer = () => view('a', { status: 'running', deadlineEpochMs: 5 })
    expect((await store.start('a'))?.status).toBe('running')
    expect(store.timers[0].status).toBe('running')

    fake.commands.pause_timer = () => {
      throw 'timer a is not running'
    }
    expect(await store.pause('a')).toBeNull()
    expect(store.error).toBe('timer a is not running')
    expect(store.timers[0].status).toBe('running')
    fake.commands.reset_timer = () => {
      throw new Error('updatePreparing')
    }
    expect(await store.reset('a')).toBeNull()
    expect(store.error).toBe('updatePreparing')
  })

  it('discard drops the entry on success only', async () => {
    const store = await loaded(view('a'), view('b'))
    fake.commands.delete_timer = ({ id }) => {
      if (id === 'b') throw 'updatePreparing'
      return null
    }
    expect(await store.discard('a')).toBe(true)
    expect(await store.discard('b')).toBe(false)
    expect(store.error).toBe('updatePreparing')
    expect(ids()).toEqual(['b'])
  })
})
