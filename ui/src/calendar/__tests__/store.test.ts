import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetStoreLoads } from '../../bridge/store'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import { SEARCH_DELAY_MS, useCalendarWindow } from '../store'
import type { Calendar, CalendarEvent, EventData, Occurrence, Recurrence } from '../types'

const personal: Calendar = { id: 'default', name: '', color: 'orange', visible: true }
const work: Calendar = { id: 'work', name: 'Work', color: 'blue', visible: false }

function data(overrides: Partial<EventData> = {}): EventData {
  return {
    calendarId: 'default',
    title: 'Standup',
    description: '',
    location: '',
    start: '2026-09-07T09:00',
    end: '2026-09-07T09:30',
    allDay: false,
    timeZone: 'UTC',
    recurrence: null,
    ...overrides,
  }
}

function occurrence(eventId: string, d: EventData = data()): Occurrence {
  return { eventId, originalStart: d.start, data: d, startMs: null, endMs: null }
}

const weekly: Recurrence = {
  frequency: 'weekly',
  interval: 1,
  weekdays: [0],
  until: null,
  count: null,
}

function stored(id: string, d: EventData = data(), revision = 3): CalendarEvent {
  return { id, revision, data: d, exceptions: [] }
}

let fake: FakeBridge

function setup(stores: Record<string, Record<string, unknown>> = {}) {
  fake = installFakeBridge({
    label: 'calendar',
    stores,
    commands: {
      list_calendars: () => [personal, work],
      query_calendar: () => [
        occurrence('a', { ...data(), allDay: true, start: '2026-09-07', end: '2026-09-08' }),
      ],
    },
  })
}

async function started(stores: Record<string, Record<string, unknown>> = {}) {
  setup(stores)
  const state = useCalendarWindow()
  await state.start()
  await flush()
  return state
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  setActivePinia(createPinia())
  resetStoreLoads()
})

afterEach(() => {
  vi.useRealTimers()
  removeFakeBridge()
})

describe('the stored view', () => {
  it.each([
    [undefined, 'month'],
    ['weekly', 'month'],
    ['Month', 'month'],
    [3, 'month'],
    ['week', 'week'],
    ['day', 'day'],
    ['agenda', 'agenda'],
  ])('a stored %j opens the %s view, and the first load writes nothing', async (value, view) => {
    const state = await started(
      value === undefined ? {} : { 'calendar-view.json': { view: value } },
    )
    expect(state.view).toBe(view)
    expect(fake.names('shell')).not.toContain('store.set')
    expect(fake.callsOf('query_calendar')).toHaveLength(1)
  })

  it('choosing a view writes it and loads its range', async () => {
    const state = await started()
    state.selectedDay = '2026-09-10'
    await flush()
    state.view = 'week'
    await flush()
    expect(fake.stores.get('calendar-view.json')).toEqual({ view: 'week' })
    expect(fake.saved).toContain('calendar-view.json')
    expect(fake.callsOf('query_calendar').at(-1)).toMatchObject({
      from: '2026-09-07',
      to: '2026-09-14',
    })
  })

  it('a failed write shows its text and keeps the view', async () => {
    const state = await started()
    fake.shellOverrides['store.save'] = () => Promise.reject('disk full')
    state.view = 'day'
    await flush()
    expect(state.view).toBe('day')
    expect(state.error).toBe(
      'Could not complete the operation. Your editor remains open for retry.',
    )
  })
})

describe('loading', () => {
  it('change notices during a reload bring one more after it, not one each', async () => {
    const state = await started()
    const answers: Array<(value: Occurrence[]) => void> = []
    fake.commands.query_calendar = () => new Promise((resolve) => answers.push(resolve))
    fake.deliver('calendar:changed')
    await flush()
    expect(answers).toHaveLength(1)
    // The last answer's items stay while the reload runs.
    expect(state.items.map((i) => i.eventId)).toEqual(['a'])
    fake.deliver('calendar:changed')
    fake.deliver('calendar:changed')
    fake.deliver('calendar:changed')
    await flush()
    expect(answers).toHaveLength(1)
    answers[0]([occurrence('first')])
    await flush()
    // The answer asked before the last notices shows until the one asked after them comes.
    expect(answers).toHaveLength(2)
    expect(state.items.map((i) => i.eventId)).toEqual(['first'])
    expect(state.loading).toBe(true)
    answers[1]([occurrence('second')])
    await flush()
    expect(answers).toHaveLength(2)
    expect(state.items.map((i) => i.eventId)).toEqual(['second'])
    expect(state.loading).toBe(false)
    // A notice once that is done reloads again.
    fake.deliver('calendar:changed')
    await flush()
    expect(answers).toHaveLength(3)
  })

  it('keeps of the last answer only what lies in a new range until its own answer comes', async () => {
    setup()
    const day = (d: string, id: string) =>
      occurrence(id, data({ start: `${d}T09:00`, end: `${d}T10:00` }))
    const monthly = [
      day('2026-09-01', 'before'),
      day('2026-09-07', 'monday'),
      occurrence('trip', data({ allDay: true, start: '2026-09-05', end: '2026-09-08' })),
      occurrence('night', data({ start: '2026-09-13T23:00', end: '2026-09-14T00:00' })),
      day('2026-09-14', 'after'),
    ]
    fake.commands.query_calendar = () => monthly
    const state = useCalendarWindow()
    state.selectedDay = '2026-09-09'
    await state.start()
    await flush()
    let answer: (value: Occurrence[]) => void = () => {}
    fake.commands.query_calendar = () => new Promise((resolve) => (answer = resolve))
    state.view = 'week'
    await flush()
    expect(state.loading).toBe(true)
    expect(state.items.map((i) => i.eventId)).toEqual(['monday', 'trip', 'night'])
    answer([day('2026-09-08', 'answer')])
    await flush()
    expect(state.items.map((i) => i.eventId)).toEqual(['answer'])
  })

  // The first answer: the occurrences 'a' (all-day) and 'b' (weekly), each read anew.
  const first = () => [
    occurrence('a', data({ allDay: true, start: '2026-09-07', end: '2026-09-08' })),
    {
      ...occurrence('b', data({ recurrence: { ...weekly, weekdays: [...weekly.weekdays] } })),
      startMs: 1,
      endMs: 2,
    },
  ]
  it.each<[string, ((answer: Occurrence[]) => unknown) | null]>([
    ['nothing', null],
    ['a title', (a) => (a[0].data.title = 'Review')],
    ['a weekday of its rule', (a) => (a[1].data.recurrence!.weekdays = [0, 2])],
    ['its rule ended', (a) => (a[1].data.recurrence = null)],
    ['an instant', (a) => (a[1].endMs = 3)],
    ['one occurrence more', (a) => a.push(occurrence('c'))],
    ['one occurrence less', (a) => a.pop()],
    ['the order', (a) => a.reverse()],
    ['a field more', (a) => Object.assign(a[0].data, { color: 'blue' })],
  ])(
    'a reload whose answer differs by %s keeps the shown items only when alike',
    async (_, change) => {
      setup()
      fake.commands.query_calendar = first
      const state = useCalendarWindow()
      await state.start()
      await flush()
      const shown = state.items
      const answer = first()
      change?.(answer)
      fake.commands.query_calendar = () => structuredClone(answer)
      fake.deliver('calendar:changed')
      await flush()
      expect(state.loading).toBe(false)
      expect(state.items === shown).toBe(change === null)
      expect(state.items.map((i) => [i.eventId, i.data, i.startMs, i.endMs])).toStrictEqual(
        answer.map((o) => [o.eventId, o.data, o.startMs, o.endMs]),
      )
    },
  )

  it('a search of blanks is sent as typed but keeps the view range', async () => {
    const state = await started()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const before = fake.callsOf('query_calendar').length
    state.search = ' '
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1)
    state.search = '   '
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1)
    expect(fake.callsOf('query_calendar')).toHaveLength(before)
    await vi.advanceTimersByTimeAsync(1)
    vi.useRealTimers()
    await flush()
    const sent = fake.callsOf('query_calendar').slice(before)
    expect(sent).toHaveLength(1)
    expect(sent[0]).toMatchObject({ search: '   ', ...state.range })
    expect(state.searching).toBe(false)
  })

  it('a search queries its own range, up to the day after its last day', async () => {
    const state = await started()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    state.searchFrom = '2026-01-01'
    state.searchTo = '2026-03-31'
    state.search = ' lunch '
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    vi.useRealTimers()
    await flush()
    expect(fake.callsOf('query_calendar').at(-1)).toMatchObject({
      from: '2026-01-01',
      to: '2026-04-01',
      search: ' lunch ',
    })
  })

  it('a changed search loads from its first key, showing none of the last answer', async () => {
    const state = await started()
    expect(state.items).toHaveLength(1)
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const found = occurrence('found', data({ title: 'Lunch' }))
    fake.commands.query_calendar = () => [found]
    // Each step: the text typed, then what shows before and after the search delay.
    const steps: [string, boolean, string[]][] = [
      ['l', true, ['found']],
      ['lu', true, ['found']],
      ['', true, ['found']],
      ['  ', false, ['found']],
    ]
    for (const [typed, waits, after] of steps) {
      state.search = typed
      await Promise.resolve()
      expect(state.loading, typed).toBe(waits)
      if (waits) expect(state.items, typed).toEqual([])
      await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS + 50)
      expect(state.loading, typed).toBe(false)
      expect(
        state.items.map((i) => i.eventId),
        typed,
      ).toEqual(after)
    }
    vi.useRealTimers()
  })

  it('an answer to an older search text is dropped once the text changes', async () => {
    const state = await started()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    let answer: (value: Occurrence[]) => void = () => {}
    fake.commands.query_calendar = () => new Promise<Occurrence[]>((done) => (answer = done))
    state.search = 'a'
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    const first = answer
    state.search = 'ab'
    await Promise.resolve()
    first([occurrence('old')])
    await vi.advanceTimersByTimeAsync(10)
    expect(state.items).toEqual([])
    expect(state.loading).toBe(true)
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    answer([occurrence('new')])
    await vi.advanceTimersByTimeAsync(10)
    vi.useRealTimers()
    expect(state.items.map((i) => i.eventId)).toEqual(['new'])
    expect(state.loading).toBe(false)
  })

  it('a refused load empties the items, keeps the calendars and shows the code text', async () => {
    const state = await started()
    expect(state.items).toHaveLength(1)
    fake.commands.query_calendar = () => Promise.reject('invalidRange')
    await state.load()
    expect(state.items).toEqual([])
    expect(state.calendars).toEqual([personal, work])
    expect(state.error).toBe(
      'The end must follow the start. Events and queries can span up to 366 days.',
    )
  })

  it('shows timed occurrences on the wall clock of the window zone', async () => {
    setup()
    const state = useCalendarWindow()
    state.zone = 'Asia/Seoul'
    const d = data({ timeZone: 'UTC', start: '2024-01-05T15:00', end: '2024-01-05T16:00' })
    fake.commands.query_calendar = () => [
      { ...occurrence('a', d), startMs: Date.UTC(2024, 0, 5, 15), endMs: Date.UTC(2024, 0, 5, 16) },
    ]
    await state.start()
    expect(fake.callsOf('query_calendar')[0].timeZone).toBe('Asia/Seoul')
    expect([state.items[0].displayStart, state.items[0].displayEnd]).toEqual([
      '2024-01-06T00:00',
      '2024-01-06T01:00',
    ])
  })
})

describe('navigation', () => {
  it.each([
    ['day', '1901-01-01', -1, '1901-01-01'],
    ['day', '1901-01-02', -1, '1901-01-01'],
    ['month', '2199-11-15', 1, '2199-11-15'],
    ['month', '2199-11-01', 1, '2199-12-01'],
    ['month', '2024-01-31', 1, '2024-02-29'],
    ['week', '2026-09-10', -1, '2026-09-03'],
    ['agenda', '2026-09-10', 1, '2026-10-10'],
  ] as const)('%s view, %s, step %i gives %s', async (view, day, step, expected) => {
    const state = await started()
    state.view = view
    state.selectedDay = day
    state.navigate(step)
    expect(state.selectedDay).toBe(expected)
  })
})

describe('operations', () => {
  it('deleting an occurrence keeps its token for the undo bar, and undo takes it back', async () => {
    const state = await started()
    const series = stored('s', data({ recurrence: { ...weekly, weekdays: [0] } }))
    fake.commands.get_calendar_event = () => series
    fake.commands.delete_calendar_event = () => 'token-1'
    await state.inspect(state.items[0])
    expect(state.detail?.event).toEqual(series)
    await state.remove('one')
    expect(fake.callsOf('delete_calendar_event')).toEqual([
      { id: 's', revision: 3, original: '2026-09-07' },
    ])
    expect([state.undoToken, state.detail]).toEqual(['token-1', null])
    await state.inspect(state.items[0])
    fake.commands.delete_calendar_event = () => 'token-2'
    await state.remove('all')
    expect(fake.callsOf('delete_calendar_event')[1].original).toBeNull()
    expect(state.undoToken).toBe('token-2')
    await state.undo()
    expect(fake.callsOf('undo_calendar_delete')).toEqual([{ token: 'token-2' }])
    expect(state.undoToken).toBeNull()
  })

  it.each([
    ['conflict', null, 'The deleted event cannot come back because its series changed.'],
    ['notFound', null, 'This item is no longer available. Reload the calendar.'],
    ['storage', 'token-1', 'Could not complete the operation. Your editor remains open for retry.'],
  ])('an undo refused with %s keeps the token %j and says so', async (code, kept, shown) => {
    const state = await started()
    fake.commands.get_calendar_event = () =>
      stored('s', data({ recurrence: { ...weekly, weekdays: [0] } }))
    fake.commands.delete_calendar_event = () => 'token-1'
    await state.inspect(state.items[0])
    await state.remove('one')
    fake.commands.undo_calendar_delete = () => Promise.reject(code)
    await state.undo()
    expect([state.undoToken, state.error, state.busy]).toEqual([kept, shown, false])
    await state.undo()
    expect(fake.callsOf('undo_calendar_delete')).toHaveLength(kept === null ? 1 : 2)
  })

  it('a failed operation keeps the popover and shows the code text; updatePreparing is generic', async () => {
    const state = await started()
    fake.commands.get_calendar_event = () => stored('a')
    await state.inspect(state.items[0])
    for (const [code, shown] of [
      ['conflict', 'The event changed. Close the editor and reopen it before trying again.'],
      ['updatePreparing', 'Could not complete the operation. Your editor remains open for retry.'],
      [
        'a sentence from the decoder',
        'Could not complete the operation. Your editor remains open for retry.',
      ],
    ]) {
      fake.commands.delete_calendar_event = () => Promise.reject(code)
      await state.remove('all')
      expect(state.detail).not.toBeNull()
      expect([state.error, state.busy, state.undoToken]).toEqual([shown, false, null])
    }
  })

  it('runs one operation at a time and ignores the rest', async () => {
    const state = await started()
    let release: (value: CalendarEvent) => void = () => {}
    fake.commands.get_calendar_event = () => new Promise((resolve) => (release = resolve))
    const first = state.inspect(state.items[0])
    await flush()
    await state.undo()
    expect(await state.changeCalendar(work)).toBe(false)
    expect(fake.names('invoke')).not.toContain('save_calendar')
    release(stored('a'))
    await first
    expect(state.busy).toBe(false)
  })

  it('saves a calendar as given, loads on its notice; a refusal gives false with its text', async () => {
    const state = await started()
    const loads = fake.callsOf('query_calendar').length
    fake.commands.save_calendar = (args) => args.calendar
    expect(await state.changeCalendar({ ...personal, visible: false })).toBe(true)
    expect(fake.callsOf('save_calendar')).toEqual([
      { calendar: { id: 'default', name: '', color: 'orange', visible: false } },
    ])
    await flush()
    expect(fake.callsOf('query_calendar').length).toBe(loads)
    fake.deliver('calendar:changed')
    await flush()
    expect(fake.callsOf('query_calendar').length).toBe(loads + 1)
    fake.commands.save_calendar = () => Promise.reject('invalidCalendar')
    expect(await state.changeCalendar({ ...work, name: '' })).toBe(false)
    expect(state.error).toBe('Check the calendar name and color.')
  })

  it('creates in the first visible calendar, else the first one, else not at all', async () => {
    const state = await started()
    state.selectedDay = '2026-09-07'
    state.calendars = [work, { ...personal, id: 'p2' }]
    state.create()
    expect(state.editor?.data).toMatchObject({
      calendarId: 'p2',
      start: '2026-09-07',
      allDay: true,
    })
    state.calendars = [work]
    state.create('2026-09-08', 540, 600)
    expect(state.editor?.data).toMatchObject({
      calendarId: 'work',
      start: '2026-09-08T09:00',
      end: '2026-09-08T10:00',
    })
    state.editor = null
    state.calendars = []
    state.create()
    expect(state.editor).toBeNull()
  })

  it('edits and duplicates from the popover; a series carries its stored rule', async () => {
    const state = await started()
    const series = stored('s', data({ recurrence: { ...weekly } }))
    fake.commands.get_calendar_event = () => series
    await state.inspect(state.items[0])
    state.editDetail()
    expect(state.detail).toBeNull()
    expect(state.editor?.event).toEqual(series)
    expect(state.editor?.data.recurrence).toEqual(weekly)
    expect(state.editor?.data.start).toBe('2026-09-07')
    await state.inspect(state.items[0])
    state.editDetail(true)
    expect([state.editor?.event, state.editor?.occurrence, state.editor?.data.recurrence]).toEqual([
      null,
      null,
      null,
    ])
  })

  it('saves the editor: a new event, one occurrence, or the whole series', async () => {
    const state = await started()
    const series = stored('s', data({ recurrence: { ...weekly } }), 7)
    fake.commands.save_calendar_event = () => series
    const cases = [
      [null, 'all', { id: null, revision: 0, original: null }],
      [series, 'one', { id: 's', revision: 7, original: '2026-09-07' }],
      [series, 'all', { id: 's', revision: 7, original: null }],
    ] as const
    for (const [event, scope, sent] of cases) {
      state.editor = { event, occurrence: state.items[0], data: data() }
      await state.save(data(), scope)
      expect(fake.callsOf('save_calendar_event').at(-1)).toEqual({ ...sent, data: data() })
      expect(state.editor).toBeNull()
    }
  })

  it('moves a single event at once, but opens the editor for a series', async () => {
    const state = await started()
    const moved = data({ start: '2026-09-08T14:15', end: '2026-09-08T15:45' })
    fake.commands.get_calendar_event = () => stored('a')
    fake.commands.save_calendar_event = () => stored('a')
    await state.move(state.items[0], moved)
    expect(fake.callsOf('save_calendar_event')).toEqual([
      { id: 'a', revision: 3, data: moved, original: null },
    ])
    const series = stored('s', data({ recurrence: { ...weekly } }))
    fake.commands.get_calendar_event = () => series
    await state.move(state.items[0], moved)
    expect(fake.callsOf('save_calendar_event')).toHaveLength(1)
    expect(state.editor).toMatchObject({ event: series, data: { ...moved, recurrence: weekly } })
  })
})

describe('round trips', () => {
  const counts = () =>
    (
      ['get_calendar_event', 'save_calendar_event', 'list_calendars', 'query_calendar'] as const
    ).map((name) => fake.callsOf(name).length)

  it('another range asks for its occurrences alone; a notice or a failure lists again', async () => {
    const state = await started()
    const before = counts()
    const since = () => counts().map((n, i) => n - before[i])
    state.view = 'week'
    await flush()
    state.selectedDay = '2026-10-20'
    await flush()
    expect(since()).toEqual([0, 0, 0, 2])
    fake.deliver('calendar:changed')
    await flush()
    expect(since()).toEqual([0, 0, 1, 3])
    // A list that failed is asked for again by the next load, whatever its range.
    fake.commands.list_calendars = () => Promise.reject('storage')
    fake.deliver('calendar:changed')
    await flush()
    expect(state.error).not.toBe('')
    fake.commands.list_calendars = () => [personal]
    state.view = 'month'
    await flush()
    expect(since()).toEqual([0, 0, 3, 5])
    expect(state.calendars.map((c) => c.id)).toEqual([personal.id])
    state.view = 'agenda'
    await flush()
    expect(since()).toEqual([0, 0, 3, 6])
  })

  it('a drag makes one save; its notice, one list and one query', async () => {
    const state = await started()
    fake.commands.get_calendar_event = () => stored('a')
    fake.commands.save_calendar_event = () => stored('a', data(), 4)
    const before = counts()
    await state.move(state.items[0], data({ start: '2026-09-08T14:15', end: '2026-09-08T15:45' }))
    await flush()
    expect(counts().map((n, i) => n - before[i])).toEqual([1, 1, 0, 0])
    fake.deliver('calendar:changed')
    await flush()
    expect(counts().map((n, i) => n - before[i])).toEqual([1, 1, 1, 1])
  })

  it.each([
    ['a save', (s: ReturnType<typeof useCalendarWindow>) => s.save(data(), 'all')],
    ['a calendar change', (s: ReturnType<typeof useCalendarWindow>) => s.changeCalendar(work)],
  ])('%s loads nothing until its notice', async (_, write) => {
    const state = await started()
    fake.commands.save_calendar_event = () => stored('n')
    fake.commands.save_calendar = () => work
    state.create()
    const before = counts()
    await write(state)
    await flush()
    expect(counts().slice(2)).toEqual(before.slice(2))
  })

  it('a drag of a series occurrence hands the editor its change for "All events"', async () => {
    const state = await started()
    state.items = [
      {
        ...occurrence('s', data({ recurrence: { ...weekly } })),
        displayStart: '2026-09-07T09:00',
        displayEnd: '2026-09-07T09:30',
      },
    ]
    fake.commands.get_calendar_event = () => stored('s', data({ recurrence: { ...weekly } }))
    await state.move(state.items[0], data({ start: '2026-09-07T11:00', end: '2026-09-07T11:45' }))
    expect(state.editor?.change).toEqual({ start: 120, end: 135 })
  })
})

describe('leaving', () => {
  it.each([
    [false, true, ''],
    [true, false, 'Save or cancel the event editor before closing the app.'],
  ])('with the editor open: %s, the exit answer is saved %s', async (editing, saved, shown) => {
    const state = await started()
    if (editing) state.create()
    fake.deliver('app:prepare-exit', { requestId: 41 })
    await flush()
    expect(fake.emitted.filter((e) => e.event === 'app:prepare-exit-result')).toEqual([
      { event: 'app:prepare-exit-result', payload: { requestId: 41, label: 'calendar', saved } },
    ])
    expect(state.error).toBe(shown)
  })

  it('stops listening and drops late answers once disposed', async () => {
    const state = await started()
    let answer: (value: Occurrence[]) => void = () => {}
    fake.commands.query_calendar = () => new Promise((resolve) => (answer = resolve))
    const loading = state.load()
    await flush()
    state.$dispose()
    expect(fake.listenerCount()).toBe(0)
    answer([occurrence('late')])
    await loading
    expect(state.items.map((i) => i.eventId)).toEqual(['a'])
  })
})
