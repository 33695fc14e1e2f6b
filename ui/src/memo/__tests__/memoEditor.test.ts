import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { EditorKeys } from '../editorBlocks'
import {
  createMemoEditor,
  LEAVING_BUDGET_MS,
  SAVE_DELAY_MS,
  SAVE_MAX_WAIT_MS,
  SESSION_END_KEYS_MS,
  UPDATE_KEYS_MS,
  type MemoEditor,
  type MemoEditorDeps,
} from '../memoEditor'
import type { KeysBudget } from '../../shell/keysInFlight'
import type { BlockInput, Memo } from '../types'

const ID = '5b0c2f7e-0c1a-4a57-9d39-6f1f7d1d2a10'

function storedMemo(overrides: Partial<Memo> = {}): Memo {
  return {
    id: ID,
    title: 'Groceries',
    pinned: true,
    createdAt: '2024-05-01 08:00:00',
    updatedAt: '2024-05-01 08:00:00',
    blocks: [
      { id: 11, memoId: ID, type: 'text', content: 'milk', position: 0, items: [] },
      {
        id: 12,
        memoId: ID,
        type: 'checklist',
        content: null,
        position: 1,
        items: [
          { id: 21, blockId: 12, text: 'eggs', checked: false, position: 0 },
          { id: 22, blockId: 12, text: 'bread', checked: true, position: 1 },
        ],
      },
    ],
    ...overrides,
  }
}

interface Deferred {
  promise: Promise<void>
  resolve(): void
  reject(error: unknown): void
}
function deferred(): Deferred {
  let resolve!: () => void
  let reject!: (error: unknown) => void
  const promise = new Promise<void>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

type Write = ['meta', string, boolean] | ['content', BlockInput[]]

/** A memo window's model over scripted commands, recording writes, events and closes. */
function harness(
  options: {
    load?: () => Promise<Memo>
    awaitKeys?: MemoEditorDeps['awaitKeys']
    /** Every timer fires this much later than asked. */
    lateTimersBy?: number
  } = {},
) {
  const writes: Write[] = []
  const events: Array<[string, unknown]> = []
  let closed = 0
  // Each write takes the next scripted outcome: undefined succeeds, a string rejects, a deferred
  // waits.
  const script: Array<string | Deferred | undefined> = []
  async function outcome(): Promise<void> {
    const next = script.shift()
    if (typeof next === 'string') throw next
    if (next) await next.promise
  }
  const editor: MemoEditor = createMemoEditor(ID, {
    services: {
      getMemo: options.load ?? (async () => storedMemo()),
      async updateMemoMeta(id, title, pinned) {
        expect(id).toBe(ID)
        writes.push(['meta', title, pinned])
        await outcome()
      },
      async saveMemoContent(id, blocks) {
        expect(id).toBe(ID)
        writes.push(['content', blocks])
        await outcome()
      },
    },
    send: async (event, payload) => {
      events.push([event, payload])
    },
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms + (options.lateTimersBy ?? 0)),
    clearTimer: (handle) => clearTimeout(handle),
    label: `memo-${ID}`,
    track: (operation) => operation,
    closeWindow: async () => {
      closed += 1
    },
    awaitKeys: options.awaitKeys,
    missingKeysText: (missing, total) => `${missing}/${total} keys missing`,
    keys: new EditorKeys(),
  })
  const names = () => events.map(([event]) => event)
  const kinds = () => writes.map(([kind]) => kind)
  return {
    editor,
    writes,
    events,
    script,
    names,
    kinds,
    closed: () => closed,
    /** Types into the first text block. */
    type(text: string) {
      editor.blocks.value[0].content = text
      editor.onEdit()
    },
  }
}

async function loaded(options: Parameters<typeof harness>[0] = {}) {
  const h = harness(options)
  await h.editor.load()
  return h
}

function closeRequest() {
  let prevented = false
  return {
    request: {
      preventDefault: () => {
        prevented = true
      },
      get defaultPrevented() {
        return prevented
      },
    },
    prevented: () => prevented,
  }
}

const wait = (ms: number) => vi.advanceTimersByTimeAsync(ms)

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2024-06-01T09:00:00Z') })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('loading', () => {
  it('takes the title and blocks with fresh keys, text content never null', async () => {
    const h = await loaded({
      load: async () =>
        storedMemo({
          blocks: [{ id: 1, memoId: ID, type: 'text', content: null, position: 0, items: [] }],
        }),
    })
    expect(h.editor.title.value).toBe('Groceries')
    expect(h.editor.blocks.value).toEqual([{ key: 'b-1', type: 'text', content: '', items: [] }])
    expect(h.editor.loading.value).toBe(false)
    expect(h.editor.editable.value).toBe(true)
  })
})

describe('the save pass', () => {
  it('writes nothing while typing goes on briefly, then one pass 1500 ms after the last edit', async () => {
    const h = await loaded()
    for (let elapsed = 0; elapsed < 3000; elapsed += 100) {
      h.type(`milk ${elapsed}`)
      await wait(100)
    }
    expect(h.writes).toEqual([])
    await wait(SAVE_DELAY_MS - 100 - 1)
    expect(h.writes).toEqual([])
    await wait(1)
    expect(h.kinds()).toEqual(['content'])
    expect(h.names().filter((name) => name === 'memo:saved')).toHaveLength(1)
    expect(h.editor.dirty.value).toBe(false)
  })

  const passes = [
    { what: 'a body edit saves the content only', title: null, writes: ['content'] },
    { what: 'a changed title goes first', title: ' Shopping ', writes: ['meta', 'content'] },
    { what: 'a title typed back to the saved one', title: 'Groceries', writes: ['content'] },
  ]
  it.each(passes)('$what', async ({ title, writes }) => {
    const h = await loaded()
    if (title !== null) h.editor.title.value = title
    h.editor.onEdit()
    await wait(SAVE_DELAY_MS)
    expect(h.kinds()).toEqual(writes)
    if (title !== null && writes[0] === 'meta') expect(h.writes[0]).toEqual(['meta', title, true])
    expect(h.events.at(-1)).toEqual(['memo:saved', { at: Date.now() }])
  })

  it('sends the whole body with list indexes as positions', async () => {
    const h = await loaded()
    h.editor.addBlock('bullet')
    await wait(SAVE_DELAY_MS)
    expect(h.writes[0]).toEqual([
      'content',
      [
        { type: 'text', content: 'milk', position: 0, items: [] },
        {
          type: 'checklist',
          content: null,
          position: 1,
          items: [
            { text: 'eggs', checked: false, position: 0 },
            { text: 'bread', checked: true, position: 1 },
          ],
        },
        {
          type: 'bullet',
          content: null,
          position: 2,
          items: [{ text: '', checked: false, position: 0 }],
        },
      ],
    ])
  })

  it('leaves an edit made during a pass to the next pass', async () => {
    const h = await loaded()
    const slow = deferred()
    h.script.push(slow)
    h.type('milk, oat')
    await wait(SAVE_DELAY_MS)
    expect(h.editor.saving.value).toBe(true)
    h.type('milk, oat, honey')
    slow.resolve()
    await wait(0)
    expect(h.editor.saving.value).toBe(false)
    expect(h.editor.dirty.value).toBe(true)
    await wait(SAVE_DELAY_MS)
    expect(h.writes.map((w) => (w[0] === 'content' ? w[1][0].content : null))).toEqual([
      'milk, oat',
      'milk, oat, honey',
    ])
    expect(h.editor.dirty.value).toBe(false)
  })

  /** When each write was made, in ms after `start`. */
  function writeTimes(h: ReturnType<typeof harness>, start: number) {
    const times: number[] = []
    const record = h.writes.push.bind(h.writes)
    h.writes.push = (...items: Write[]) => {
      times.push(...items.map(() => Date.now() - start))
      return record(...items)
    }
    return times
  }

  it('saves continuous typing at most 5 s after the first unsaved key', async () => {
    const h = await loaded()
    const start = Date.now()
    const times = writeTimes(h, start)
    for (let second = 0; second < 10; second += 1) {
      h.type(`key ${second}`)
      await wait(1000)
    }
    const contents = h.writes.map((w) => (w[0] === 'content' ? w[1][0].content : null))
    expect(contents.map((content, n) => [content, times[n]])).toEqual([
      ['key 4', SAVE_MAX_WAIT_MS],
      ['key 9', 2 * SAVE_MAX_WAIT_MS],
    ])
    // The pause rule still holds: the edit after the last pass waits 1.5 s, not 5.
    h.type('key 10')
    await wait(SAVE_DELAY_MS)
    expect(times.at(-1)).toBe(10_000 + SAVE_DELAY_MS)
  })

  it('saves at the 5 s with the next key when the page runs its timers late', async () => {
    // A busy or throttled page: every timer fires 8 s after it was due.
    const h = harness({ lateTimersBy: 8000 })
    await h.editor.load()
    const times = writeTimes(h, Date.now())
    for (let n = 0; n < 12; n += 1) {
      h.type(`key ${n}`)
      await wait(500)
    }
    expect(times).toEqual([SAVE_MAX_WAIT_MS])
    // After the last key only the timer can wake the page: it saves when it fires.
    await wait(SAVE_DELAY_MS + 8000)
    expect(times).toEqual([SAVE_MAX_WAIT_MS, 5500 + SAVE_DELAY_MS + 8000])
  })

  it('starts the 5 s again with the first edit after a pass took the others', async () => {
    const h = await loaded()
    const times = writeTimes(h, Date.now())
    h.type('a')
    await wait(SAVE_DELAY_MS)
    for (let n = 0; n < 8; n += 1) {
      h.type(`a${n}`)
      await wait(700)
    }
    expect(times).toEqual([SAVE_DELAY_MS, SAVE_DELAY_MS + SAVE_MAX_WAIT_MS])
  })

  const retries = [
    {
      what: 'retries a failed pass after 2, 5, 15, then every 30 s until one succeeds',
      outcomes: ['database is locked', 'database is locked', 'disk full', 'disk full', 'disk full'],
      times: [1500, 3500, 8500, 23_500, 53_500, 83_500],
    },
    {
      what: 'stops retrying once a retry succeeds',
      outcomes: ['database is locked'],
      times: [1500, 3500],
    },
  ]
  it.each(retries)('$what', async ({ outcomes, times: want }) => {
    const h = await loaded()
    const times = writeTimes(h, Date.now())
    h.script.push(...outcomes)
    h.type('milk, oat')
    await wait(SAVE_DELAY_MS)
    expect(h.editor.unsaved.value).toBe(true)
    expect(h.editor.dirty.value).toBe(true)
    expect(h.editor.error.value).toBe(outcomes[0])
    await wait(want.at(-1)! - SAVE_DELAY_MS - 1)
    expect(h.editor.unsaved.value).toBe(true)
    await wait(1)
    expect(times).toEqual(want)
    expect(h.editor.unsaved.value).toBe(false)
    expect(h.editor.error.value).toBeNull()
    expect(h.editor.dirty.value).toBe(false)
    expect(h.names().filter((name) => name === 'memo:saved')).toHaveLength(1)
    await wait(120_000)
    expect(times).toEqual(want)
  })

  it('keeps the back-off through edits made meanwhile, and starts it again after a success', async () => {
    const h = await loaded()
    const times = writeTimes(h, Date.now())
    h.script.push('database is locked', 'database is locked', 'database is locked')
    h.type('a')
    await wait(SAVE_DELAY_MS)
    // An edit 1 s after the failure: the retry due at 3.5 s takes it, before its own pause ends.
    await wait(1000)
    h.type('ab')
    await wait(SAVE_DELAY_MS)
    expect(times).toEqual([1500, 3500])
    await wait(5000)
    expect(times).toEqual([1500, 3500, 8500])
    await wait(15_000)
    expect(times).toEqual([1500, 3500, 8500, 23_500])
    expect(h.editor.unsaved.value).toBe(false)
    const last = h.writes.at(-1)!
    expect(last[0] === 'content' && last[1][0].content).toBe('ab')
    // A failure after that success waits 2 s again.
    h.script.push('disk full')
    h.type('abc')
    await wait(SAVE_DELAY_MS + 2000)
    expect(times).toEqual([1500, 3500, 8500, 23_500, 25_500, 27_500])
  })

  it('does not send a title again that was saved before the content failed', async () => {
    const h = await loaded()
    h.script.push(undefined, 'disk I/O error')
    h.editor.title.value = 'Shopping'
    h.editor.onEdit()
    await wait(SAVE_DELAY_MS)
    expect(h.kinds()).toEqual(['meta', 'content'])
    expect(await h.editor.save()).toBe(true)
    expect(h.kinds()).toEqual(['meta', 'content', 'content'])
  })

  it('makes a save asked for during a pass wait for it, then save what is left', async () => {
    const h = await loaded()
    const slow = deferred()
    h.script.push(slow)
    h.type('a')
    await wait(SAVE_DELAY_MS)
    h.type('ab')
    const waiting = [h.editor.save(), h.editor.save()]
    slow.resolve()
    expect(await Promise.all(waiting)).toEqual([true, true])
    expect(h.kinds()).toEqual(['content', 'content'])
  })
})

describe('bus signals', () => {
  it('sends "memo:typing" at most once per 150 ms', async () => {
    const h = await loaded()
    const start = Date.now()
    const edits = [0, 50, 149, 150, 200, 299, 300, 1000]
    let at = 0
    for (const offset of edits) {
      await wait(offset - at)
      at = offset
      h.type(`t${offset}`)
    }
    const typing = h.events.filter(([event]) => event === 'memo:typing')
    expect(typing.map(([, payload]) => (payload as { at: number }).at - start)).toEqual([
      0, 150, 300, 1000,
    ])
  })

  const toggles = [
    {
      what: 'the last unchecked item',
      checked: true,
      allChecked: true,
      sent: ['checklist:completed'],
    },
    {
      what: 'an item with others open',
      checked: true,
      allChecked: false,
      sent: ['checklist:item_completed'],
    },
    { what: 'unchecking', checked: false, allChecked: false, sent: [] },
  ]
  it.each(toggles)(
    'checking $what sends $sent and no typing',
    async ({ checked, allChecked, sent }) => {
      const h = await loaded()
      h.editor.onChecklistToggle({ checked, allChecked })
      expect(h.names()).toEqual(sent)
      expect(h.editor.dirty.value).toBe(true)
      if (sent.length) expect(h.events[0][1]).toEqual({ at: Date.now() })
    },
  )
})

describe('closing', () => {
  const cases = [
    { what: 'nothing unsaved', edit: false, refuse: null, closes: true, writes: 0 },
    { what: 'an edit that saves', edit: true, refuse: null, closes: true, writes: 1 },
    {
      what: 'an edit whose save is refused',
      edit: true,
      refuse: 'updatePreparing',
      closes: false,
      writes: 1,
    },
  ]
  it.each(cases)('with $what', async ({ edit, refuse, closes, writes }) => {
    const h = await loaded()
    if (refuse) h.script.push(refuse)
    if (edit) h.type('milk, oat')
    const { request, prevented } = closeRequest()
    await h.editor.onCloseRequest(request)
    expect(prevented()).toBe(!closes)
    expect(h.writes).toHaveLength(writes)
    if (refuse) {
      expect(h.editor.error.value).toBe(refuse)
      expect(h.editor.dirty.value).toBe(true)
    }
  })

  it('closes a window that is still loading without any command', async () => {
    let answer!: (memo: Memo) => void
    const h = harness({ load: () => new Promise((resolve) => (answer = resolve)) })
    void h.editor.load()
    const { request, prevented } = closeRequest()
    await h.editor.onCloseRequest(request)
    expect(prevented()).toBe(false)
    expect(await h.editor.onUpdateSave()).toBe(false)
    answer(storedMemo())
  })

  it('saves again what was typed during the closing save, or stays open', async () => {
    const h = await loaded()
    const slow = deferred()
    h.script.push(slow, 'database is locked')
    h.type('a')
    const { request, prevented } = closeRequest()
    const closing = h.editor.onCloseRequest(request)
    await wait(0)
    h.type('ab')
    slow.resolve()
    await closing
    expect(h.kinds()).toEqual(['content', 'content'])
    expect(prevented()).toBe(true)
    expect(h.editor.dirty.value).toBe(true)
  })
})

describe('exit preparation', () => {
  const label = `memo-${ID}`
  const cases = [
    {
      what: 'a numeric id with nothing dirty',
      payload: { requestId: 7 },
      edit: false,
      refuse: null,
      answer: { requestId: 7, label, saved: true },
      writes: 0,
    },
    {
      what: 'a numeric id with an edit',
      payload: { requestId: 7 },
      edit: true,
      refuse: null,
      answer: { requestId: 7, label, saved: true },
      writes: 1,
    },
    {
      what: 'a refused save',
      payload: { requestId: 8 },
      edit: true,
      refuse: 'updatePreparing',
      answer: { requestId: 8, label, saved: false, reason: 'updatePreparing' },
      writes: 1,
    },
    {
      what: 'a text id',
      payload: { requestId: '7' },
      edit: true,
      refuse: null,
      answer: null,
      writes: 0,
    },
    { what: 'no payload', payload: null, edit: true, refuse: null, answer: null, writes: 0 },
  ]
  it.each(cases)('answers $what', async ({ payload, edit, refuse, answer, writes }) => {
    const h = await loaded()
    if (refuse) h.script.push(refuse)
    if (edit) h.type('milk, oat')
    await h.editor.onPrepareExit(payload)
    const answers = h.events.filter(([event]) => event === 'app:prepare-exit-result')
    expect(answers).toEqual(answer ? [['app:prepare-exit-result', answer]] : [])
    expect(h.writes).toHaveLength(writes)
  })

  const during = [
    { what: 'saved again before the answer', second: undefined, saved: true, writes: 2 },
    {
      what: 'answered false when that save fails',
      second: 'database is locked',
      saved: false,
      writes: 2,
    },
  ]
  it.each(during)(
    'edits typed during the final save are $what',
    async ({ second, saved, writes }) => {
      const h = await loaded()
      const slow = deferred()
      h.script.push(slow, second)
      h.type('a')
      const answering = h.editor.onPrepareExit({ requestId: 3 })
      await wait(0)
      h.type('ab')
      slow.resolve()
      await answering
      expect(h.writes).toHaveLength(writes)
      expect(h.events.at(-1)).toEqual([
        'app:prepare-exit-result',
        { requestId: 3, label: `memo-${ID}`, saved, ...(second ? { reason: second } : {}) },
      ])
    },
  )
})

describe('update preparation', () => {
  it('saves and answers whether everything is stored', async () => {
    const h = await loaded()
    expect(await h.editor.onUpdateSave()).toBe(true)
    expect(h.writes).toEqual([])
    h.type('milk, oat')
    h.script.push('forbidden')
    expect(await h.editor.onUpdateSave()).toBe(false)
    expect(await h.editor.onUpdateSave()).toBe(true)
  })
})

describe('leaving while keys come in', () => {
  type Way = 'exit' | 'close' | 'update'
  const ways: Way[] = ['exit', 'close', 'update']

  /** Leaves one way; resolves whether the window may go (saved, or not kept open). */
  async function leave(h: ReturnType<typeof harness>, way: Way): Promise<boolean> {
    if (way === 'update') return h.editor.onUpdateSave()
    if (way === 'close') {
      const { request, prevented } = closeRequest()
      await h.editor.onCloseRequest(request)
      return !prevented()
    }
    await h.editor.onPrepareExit({ requestId: 5 })
    const answers = h.events.filter(([event]) => event === 'app:prepare-exit-result')
    expect(answers).toHaveLength(1)
    return (answers[0][1] as { saved: boolean }).saved
  }

  const contents = (h: ReturnType<typeof harness>) =>
    h.writes.map((w) => (w[0] === 'content' ? w[1][0].content : null))

  const passes = [
    {
      what: 'an edit during pass 1 is saved by pass 2',
      during: [1],
      saved: ['a', 'a1'],
      goes: true,
    },
    {
      what: 'an edit during pass 2 (after one during pass 1) is saved by pass 3',
      during: [1, 2],
      saved: ['a', 'a1', 'a12'],
      goes: true,
    },
    {
      what: 'an edit during each of three passes keeps it from going',
      during: [1, 2, 3],
      saved: ['a', 'a1', 'a12'],
      goes: false,
    },
  ]
  it.each(ways.flatMap((way) => passes.map((row) => ({ way, ...row }))))(
    '$way: $what',
    async ({ way, during, saved, goes }) => {
      const h = await loaded()
      const slow = [deferred(), deferred(), deferred()]
      h.script.push(...slow)
      h.type('a')
      const going = leave(h, way)
      let text = 'a'
      for (let pass = 1; pass <= 3; pass += 1) {
        await wait(0)
        if (h.writes.length < pass) break
        if (during.includes(pass)) {
          text += String(pass)
          h.type(text)
        }
        slow[pass - 1].resolve()
      }
      // A close saves on until the window holds nothing unsaved, and then goes.
      const closes = way === 'close'
      expect(await going).toBe(goes || closes)
      expect(contents(h)).toEqual(goes || !closes ? saved : [...saved, text])
      expect(h.editor.dirty.value).toBe(!goes && !closes)
    },
  )

  it.each(ways)('%s: an edit after the answer is saved by its own pause', async (way) => {
    const h = await loaded()
    h.type('a')
    expect(await leave(h, way)).toBe(true)
    h.type('ab')
    await wait(SAVE_DELAY_MS)
    expect(contents(h)).toEqual(['a', 'ab'])
  })

  it.each(ways)('%s: no pass starts after the time budget is spent', async (way) => {
    const h = await loaded()
    const slow = deferred()
    h.script.push(slow)
    h.type('a')
    const going = leave(h, way)
    await wait(LEAVING_BUDGET_MS - 100)
    h.type('ab')
    await wait(100)
    slow.resolve()
    if (way === 'close') {
      // A close is no exit: it saves on and goes.
      expect(await going).toBe(true)
      expect(contents(h)).toEqual(['a', 'ab'])
      return
    }
    expect(await going).toBe(false)
    expect(contents(h)).toEqual(['a'])
    // The edit is left to its own pause.
    await wait(SAVE_DELAY_MS)
    expect(contents(h)).toEqual(['a', 'ab'])
  })

  it.each(ways)('%s: keys queued for the window are let in before the save', async (way) => {
    // A window with no handled edit yet: the queued keys make it dirty.
    const queued = ['Call the', 'Call the plumber']
    const h = await loaded({
      awaitKeys: async () => {
        for (const keys of queued.splice(0)) h.type(keys)
        return { arrived: true }
      },
    })
    expect(await leave(h, way)).toBe(true)
    expect(contents(h)).toEqual(['Call the plumber'])
  })

  it.each(ways)('%s: keys that did not arrive are never answered as saved', async (way) => {
    const budgets: KeysBudget[] = []
    const h = await loaded({
      awaitKeys: async (budget) => {
        budgets.push(budget)
        // Some of the title came; the rest did not.
        h.type('Call the')
        return { arrived: false, missing: 8, total: 16, reason: '키 16개 중 8개가 도착하지 않았다' }
      },
    })
    expect(await leave(h, way)).toBe(false)
    // What came is stored all the same, and the window says what is missing.
    expect(contents(h)).toEqual(['Call the'])
    expect(h.editor.unsaved.value).toBe(true)
    expect(h.editor.error.value).toBe('8/16 keys missing')
    expect(h.editor.saving.value).toBe(false)
    expect(budgets[0]).toEqual(way === 'update' ? { limitMs: UPDATE_KEYS_MS } : { patient: true })
    if (way === 'exit') {
      const [, answer] = h.events.find(([event]) => event === 'app:prepare-exit-result')!
      expect(answer).toEqual({
        requestId: 5,
        label: `memo-${ID}`,
        saved: false,
        reason: '키 16개 중 8개가 도착하지 않았다',
      })
    }
  })

  it('shows the window as saving while it waits for keys, and a Quit hears it waits', async () => {
    const keys = deferred()
    let progress: (() => void) | undefined
    const h = await loaded({
      awaitKeys: async (_budget, told) => {
        progress = told
        await keys.promise
        return { arrived: true }
      },
    })
    const answering = h.editor.onPrepareExit({ requestId: 6 })
    await wait(0)
    expect(h.editor.saving.value).toBe(true)
    progress!()
    expect(h.events).toContainEqual([
      'app:prepare-exit-progress',
      { requestId: 6, label: `memo-${ID}` },
    ])
    keys.resolve()
    await answering
    expect(h.editor.saving.value).toBe(false)
  })

  it('a session end waits for keys within its own bound and tells no progress', async () => {
    const asked: Array<[KeysBudget, boolean]> = []
    const h = await loaded({
      awaitKeys: async (budget, told) => {
        asked.push([budget, told !== undefined])
        return { arrived: true }
      },
    })
    await h.editor.onPrepareExit({ requestId: 8, sessionEnd: true })
    expect(asked).toEqual([[{ limitMs: SESSION_END_KEYS_MS }, false]])
  })

  it.each(ways)('%s: waits for a pass that its own delay started meanwhile', async (way) => {
    const h = await loaded()
    const slow = [deferred(), deferred()]
    h.script.push(...slow)
    h.type('a')
    const going = leave(h, way)
    await wait(0)
    h.type('ab')
    // The edit's own pause ends during pass 1, so its save waits and runs pass 2 at once.
    await wait(SAVE_DELAY_MS)
    slow[0].resolve()
    await wait(0)
    let answered = false
    void going.then(() => (answered = true))
    await wait(0)
    expect(answered).toBe(false)
    slow[1].resolve()
    expect(await going).toBe(true)
    expect(contents(h)).toEqual(['a', 'ab'])
  })

  it('answers true when the text is back to the stored one after the last pass', async () => {
    const h = await loaded()
    const slow = [deferred(), deferred(), deferred()]
    h.script.push(...slow)
    h.type('a')
    const going = leave(h, 'exit')
    for (const [pass, text] of ['a1', 'a12', 'a12'].entries()) {
      await wait(0)
      // During the last pass a key is typed and taken back.
      if (pass === 2) {
        h.type('a12x')
        h.type(text)
      } else {
        h.type(text)
      }
      slow[pass].resolve()
    }
    expect(await going).toBe(true)
    expect(contents(h)).toEqual(['a', 'a1', 'a12'])
  })
})

describe('a failed load', () => {
  it('leaves the window read-only: no edit is taken or saved, and leaving is safe', async () => {
    const h = await loaded({
      load: async () => {
        throw 'database is locked'
      },
    })
    expect(h.editor.error.value).toBe('database is locked')
    expect(h.editor.loadFailed.value).toBe(true)
    expect(h.editor.editable.value).toBe(false)
    h.editor.title.value = 'x'
    h.editor.onEdit()
    expect(h.editor.addBlock('text')).toBeNull()
    h.editor.onChecklistToggle({ checked: true, allChecked: true })
    await wait(60_000)
    expect(h.editor.dirty.value).toBe(false)
    expect(h.writes).toEqual([])
    expect(h.events).toEqual([])

    const { request, prevented } = closeRequest()
    await h.editor.onCloseRequest(request)
    expect(prevented()).toBe(false)
    await h.editor.onPrepareExit({ requestId: 4 })
    expect(h.events).toEqual([
      ['app:prepare-exit-result', { requestId: 4, label: `memo-${ID}`, saved: true }],
    ])
    expect(await h.editor.onUpdateSave()).toBe(true)
    expect(h.writes).toEqual([])
  })

  it('loads again on retry and then takes edits', async () => {
    let attempts = 0
    const h = await loaded({
      load: async () => {
        attempts += 1
        if (attempts === 1) throw 'database is locked'
        return storedMemo()
      },
    })
    await h.editor.retryLoad()
    expect(attempts).toBe(2)
    expect(h.editor.error.value).toBeNull()
    expect(h.editor.editable.value).toBe(true)
    h.type('milk, oat')
    await wait(SAVE_DELAY_MS)
    expect(h.kinds()).toEqual(['content'])
    await h.editor.retryLoad()
    expect(attempts).toBe(2)
  })
})

describe('a memo deleted elsewhere', () => {
  const ways = [
    {
      what: 'its deletion notice',
      happen: async (h: ReturnType<typeof harness>) => {
        h.editor.onMemoChanged({ id: ID, kind: 'deleted' })
      },
    },
    {
      what: 'a save answered not found',
      happen: async (h: ReturnType<typeof harness>) => {
        h.script.push(`memo not found: ${ID}`)
        await wait(SAVE_DELAY_MS)
      },
    },
  ]
  it.each(ways)(
    'through $what: stops saving, closes at once and lets every exit go meanwhile',
    async ({ happen }) => {
      const h = await loaded()
      h.type('milk, oat')
      await happen(h)
      expect(h.closed()).toBe(1)
      expect(h.editor.deleted.value).toBe(true)
      expect(h.editor.dirty.value).toBe(false)
      expect(h.editor.error.value).toBeNull()
      const before = h.writes.length
      h.type('more')
      await wait(SAVE_DELAY_MS)
      expect(h.writes).toHaveLength(before)

      const { request, prevented } = closeRequest()
      await h.editor.onCloseRequest(request)
      expect(prevented()).toBe(false)
      await h.editor.onPrepareExit({ requestId: 9 })
      expect(h.events.at(-1)).toEqual([
        'app:prepare-exit-result',
        { requestId: 9, label: `memo-${ID}`, saved: true },
      ])
      expect(await h.editor.onUpdateSave()).toBe(true)
      expect(h.writes).toHaveLength(before)
      h.editor.onMemoChanged({ id: ID, kind: 'deleted' })
      expect(h.closed()).toBe(1)
    },
  )

  it('is not closed by notices of other memos, upserts or malformed ones', async () => {
    const h = await loaded()
    h.editor.onMemoChanged({ id: 'other', kind: 'deleted' })
    h.editor.onMemoChanged({ id: ID, kind: 'upserted' })
    h.editor.onMemoChanged({ id: ID })
    expect(h.editor.deleted.value).toBe(false)
    await wait(SAVE_DELAY_MS)
    expect(h.closed()).toBe(0)
  })
})

describe('a pin or rename made elsewhere', () => {
  /** A loaded window whose later reads answer `stored` as it is then. */
  async function watched() {
    let stored = storedMemo()
    let reads = 0
    let hold: Deferred | null = null
    const h = await loaded({
      load: async () => {
        reads += 1
        const answer = stored
        if (hold) await hold.promise
        return answer
      },
    })
    return {
      h,
      store: (overrides: Partial<Memo>) => (stored = { ...stored, ...overrides }),
      reads: () => reads - 1,
      holdReads: () => (hold = deferred()),
      release: () => hold?.resolve(),
    }
  }

  const cases = [
    {
      what: 'is taken, title and pin, when the window holds no title edit',
      ownTitle: null,
      shown: 'Shopping',
      sent: ['meta', 'Shopping!', false],
    },
    {
      what: 'gives the pin only, when the window holds a title edit of its own',
      ownTitle: 'Mine',
      shown: 'Mine',
      sent: ['meta', 'Mine!', false],
    },
  ]
  it.each(cases)('$what', async ({ ownTitle, shown, sent }) => {
    const { h, store } = await watched()
    if (ownTitle !== null) h.editor.setTitle(ownTitle)
    store({ title: 'Shopping', pinned: false })
    h.editor.onMemoChanged({ id: ID, kind: 'upserted' })
    await wait(0)
    expect(h.editor.title.value).toBe(shown)
    expect(h.editor.dirty.value).toBe(ownTitle !== null)
    h.editor.setTitle(`${shown}!`)
    await wait(SAVE_DELAY_MS)
    expect(h.writes[0]).toEqual(sent)
  })

  it('takes no meta read that a save pass overtook', async () => {
    const { h, store, holdReads, release } = await watched()
    holdReads()
    h.editor.onMemoChanged({ id: ID, kind: 'upserted' })
    // The read answers the old title after this window saved a new one.
    h.editor.setTitle('Mine')
    await wait(SAVE_DELAY_MS)
    store({ title: 'Mine' })
    release()
    await wait(0)
    expect(h.kinds()).toEqual(['meta', 'content'])
    expect(h.editor.title.value).toBe('Mine')
    h.editor.setTitle('Mine!')
    await wait(SAVE_DELAY_MS)
    expect(h.writes.at(-2)).toEqual(['meta', 'Mine!', true])
  })

  it('reads nothing back for the notices of its own save', async () => {
    const { h, reads } = await watched()
    const meta = deferred()
    const content = deferred()
    h.script.push(meta, content)
    h.editor.setTitle('Mine')
    h.type('milk')
    await wait(SAVE_DELAY_MS)
    // Each write's notice comes before its answer.
    h.editor.onMemoChanged({ id: ID, kind: 'upserted' })
    meta.resolve()
    await wait(0)
    h.editor.onMemoChanged({ id: ID, kind: 'upserted' })
    content.resolve()
    await wait(0)
    expect(h.kinds()).toEqual(['meta', 'content'])
    expect(reads()).toBe(0)
    // A change made elsewhere afterwards is read.
    h.editor.onMemoChanged({ id: ID, kind: 'upserted' })
    await wait(0)
    expect(reads()).toBe(1)
  })

  it('reads nothing for other memos or a deletion, nor before it has loaded', async () => {
    const { h, reads } = await watched()
    h.editor.onMemoChanged({ id: 'other', kind: 'upserted' })
    h.editor.onMemoChanged({ id: ID, kind: 'moved' })
    await wait(0)
    expect(reads()).toBe(0)
    const fresh = harness()
    fresh.editor.onMemoChanged({ id: ID, kind: 'upserted' })
    await wait(0)
    expect(fresh.editor.title.value).toBe('')
  })
})

describe('block operations', () => {
  it('adds, converts, removes and moves blocks, each one an edit', async () => {
    const h = await loaded()
    const [text, list] = h.editor.blocks.value.map((b) => b.key)
    const added = h.editor.addBlock('text', text)!
    expect(h.editor.blocks.value.map((b) => b.key)).toEqual([text, added.key, list])
    expect(h.editor.addBlock('checklist', 'missing')!.items).toHaveLength(1)
    const converted = h.editor.convertBlock(list, 'bullet')!
    expect(converted).toMatchObject({ type: 'bullet', content: null, items: [{ text: '' }] })
    expect(h.editor.convertBlock('missing', 'text')).toBeNull()
    h.editor.moveBlock(0, 3)
    expect(h.editor.blocks.value.at(-1)!.key).toBe(text)
    h.editor.moveBlock(0, 4)
    h.editor.moveBlock(1, 1)
    expect(h.editor.blocks.value.at(-1)!.key).toBe(text)
    h.editor.removeBlock(text)
    expect(h.editor.blocks.value).toHaveLength(3)
    h.editor.removeBlocks(h.editor.blocks.value.map((b) => b.key))
    expect(h.editor.blocks.value).toEqual([
      { key: expect.any(String), type: 'text', content: '', items: [] },
    ])
    h.editor.removeBlock(h.editor.blocks.value[0].key)
    expect(h.editor.blocks.value).toHaveLength(1)
    expect(h.editor.dirty.value).toBe(true)
  })
})
