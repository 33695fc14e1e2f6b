import { mount, type VueWrapper } from '@vue/test-utils'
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
import CalendarWindow from '../CalendarWindow.vue'
import { SEARCH_DELAY_MS, setCalendarKeysWait, useCalendarWindow } from '../store'
import type { Calendar, CalendarEvent, EventData, Occurrence } from '../types'

let fake: FakeBridge
let calendars: Calendar[]
const mounted: VueWrapper[] = []

function data(overrides: Partial<EventData> = {}): EventData {
  return {
    calendarId: 'default',
    title: 'Dentist <b>',
    description: 'Line one\nLine two',
    location: 'Main St',
    start: '2026-09-07T09:00',
    end: '2026-09-07T10:00',
    allDay: false,
    timeZone: 'UTC',
    recurrence: null,
    ...overrides,
  }
}

function occurrence(d: EventData = data()): Occurrence {
  return {
    eventId: 'e1',
    originalStart: d.start,
    data: d,
    startMs: d.allDay ? null : Date.parse(`${d.start}:00Z`),
    endMs: d.allDay ? null : Date.parse(`${d.end}:00Z`),
  }
}

async function open(occurrences: Occurrence[] = [occurrence()]) {
  fake.commands.query_calendar = () => occurrences
  const wrapper = mount(CalendarWindow, { attachTo: document.body, global: { plugins: [i18n] } })
  mounted.push(wrapper)
  await flush()
  return wrapper
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  setActivePinia(createPinia())
  resetStoreLoads()
  calendars = [
    { id: 'default', name: '', color: 'orange', visible: true },
    { id: 'w', name: 'Work', color: 'blue', visible: true },
  ]
  fake = installFakeBridge({
    label: 'calendar',
    stores: { 'calendar-view.json': { view: 'agenda' } },
    commands: {
      list_calendars: () => calendars.map((c) => ({ ...c })),
      save_calendar: (args) => args.calendar,
      get_window_pin: () => ({
        revision: 1,
        supported: false,
        pinned: false,
        transparency: 0,
        error: null,
      }),
    },
  })
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  vi.useRealTimers()
  removeFakeBridge()
})

// A whole mounted view: generous room on a machine busy with other builds.
describe('CalendarWindow', { timeout: 30_000 }, () => {
  it('shows titles and texts as text, never as markup', async () => {
    const wrapper = await open()
    const row = wrapper.get('.cal-agenda__row')
    expect(row.text()).toContain('Dentist <b>')
    expect(row.find('b').exists()).toBe(false)
    expect(row.get('.cal-agenda__calendar').text()).toBe('Personal')
  })

  it('searches only with text other than blanks, in the search range', async () => {
    const wrapper = await open()
    await wrapper.get('[data-view="month"]').trigger('click')
    await flush()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await wrapper.get('.cal-toolbar__search').setValue('   ')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    expect(wrapper.find('.cal-search-range').exists()).toBe(false)
    expect(wrapper.find('.cal-month').exists()).toBe(true)
    await wrapper.get('.cal-toolbar__search').setValue('dent')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    vi.useRealTimers()
    await flush()
    expect(wrapper.find('.cal-search-range').exists()).toBe(true)
    expect(wrapper.find('.cal-agenda').exists()).toBe(true)
    expect(fake.callsOf('query_calendar').at(-1)?.search).toBe('dent')
    expect(fake.stores.get('calendar-view.json')).toEqual({ view: 'month' })
  })

  it('moves today on at midnight in the mini month and the grid together', async () => {
    vi.useFakeTimers({
      now: Date.parse('2026-09-07T23:59:40Z'),
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
    })
    fake.stores.set('calendar-view.json', { view: 'month' })
    fake.commands.query_calendar = () => []
    const state = useCalendarWindow()
    state.zone = 'UTC'
    const wrapper = mount(CalendarWindow, { attachTo: document.body, global: { plugins: [i18n] } })
    mounted.push(wrapper)
    await vi.advanceTimersByTimeAsync(100)
    const today = () => [
      wrapper.get('.cal-mini__day--today').attributes('data-day'),
      wrapper
        .get('.cal-cell__number--today')
        .element.closest('.cal-cell')
        ?.getAttribute('data-day'),
    ]
    expect(today()).toEqual(['2026-09-07', '2026-09-07'])
    await vi.advanceTimersByTimeAsync(19_800)
    expect(today()).toEqual(['2026-09-07', '2026-09-07'])
    await vi.advanceTimersByTimeAsync(200)
    expect(today()).toEqual(['2026-09-08', '2026-09-08'])
    expect(state.selectedDay).toBe('2026-09-07')
  })

  it('shows a failed load in the banner, and Retry loads again', async () => {
    fake.commands.query_calendar = () => Promise.reject('tooMany')
    const wrapper = mount(CalendarWindow, { attachTo: document.body, global: { plugins: [i18n] } })
    mounted.push(wrapper)
    await flush()
    const banner = wrapper.get('.cal-banner')
    expect(banner.text()).toContain('Too many results. Choose a shorter date range.')
    fake.commands.query_calendar = () => []
    await banner.get('button').trigger('click')
    await flush()
    expect(wrapper.find('.cal-banner').exists()).toBe(false)
    expect(wrapper.text()).toContain('No events in this range')
  })

  it('creates, renames and recolours a calendar; a refusal keeps the dialog open', async () => {
    const wrapper = await open()
    await wrapper.get(`[aria-label="New calendar"]`).trigger('click')
    const dialog = () => wrapper.find('.cal-name-form')
    await dialog().get('input[type="text"]').setValue('  Trips ')
    await dialog().get('input[value="purple"]').setValue(true)
    fake.commands.save_calendar = () => Promise.reject('invalidCalendar')
    await dialog().trigger('submit')
    await flush()
    expect(dialog().exists()).toBe(true)
    expect(dialog().get('[role="alert"]').text()).toBe('Check the calendar name and color.')
    fake.commands.save_calendar = (args) => args.calendar
    await dialog().trigger('submit')
    await flush()
    expect(dialog().exists()).toBe(false)
    expect(fake.callsOf('save_calendar').at(-1)).toEqual({
      calendar: { id: '', name: '  Trips ', color: 'purple', visible: true },
    })
    const rows = wrapper.findAll('.cal-list__item')
    await rows[1].get('.cal-list__edit').trigger('click')
    expect(wrapper.find('.calendar-dialog__title').text()).toBe('Edit calendar')
    await dialog().get('input[type="text"]').setValue('Office')
    await dialog().get('input[value="green"]').setValue(true)
    await dialog().trigger('submit')
    await flush()
    expect(fake.callsOf('save_calendar').at(-1)).toEqual({
      calendar: { id: 'w', name: 'Office', color: 'green', visible: true },
    })
  })

  it('hides a calendar with its box: every other field unchanged, loading on its notice', async () => {
    const wrapper = await open()
    const loads = fake.callsOf('query_calendar').length
    await wrapper.findAll('.cal-list__check')[0].trigger('change')
    await flush()
    expect(fake.callsOf('save_calendar')).toEqual([
      { calendar: { id: 'default', name: '', color: 'orange', visible: false } },
    ])
    fake.deliver('calendar:changed')
    await flush()
    expect(fake.callsOf('query_calendar').length).toBe(loads + 1)
  })

  it('leaves a box as stored when its save is refused, and says why', async () => {
    fake.commands.save_calendar = () => {
      throw 'invalidCalendar'
    }
    const wrapper = await open()
    const box = wrapper.findAll('.cal-list__check')[1]
    await box.setValue(false)
    await flush()
    expect((box.element as HTMLInputElement).checked).toBe(true)
    expect(wrapper.find('.cal-banner').text()).toContain('Check the calendar name and color.')
  })

  it('opens the popover, deletes with the undo bar, and Undo brings it back', async () => {
    const series: CalendarEvent = {
      id: 'e1',
      revision: 4,
      data: data({
        recurrence: { frequency: 'daily', interval: 1, weekdays: [0], until: null, count: null },
      }),
      exceptions: [],
    }
    fake.commands.get_calendar_event = () => series
    fake.commands.delete_calendar_event = () => 'tok'
    const wrapper = await open()
    await wrapper.get('.cal-agenda__row').trigger('click')
    await flush()
    const popover = wrapper.get('.cal-detail')
    expect(popover.text()).toContain('September 7, 2026')
    expect(popover.text()).toContain('09:00 – 2026-09-07 10:00')
    expect(popover.text()).toContain('↻ Repeating event')
    expect(popover.get('.cal-detail__description').text()).toBe('Line one\nLine two')
    await wrapper.get('.cal-detail__delete').trigger('click')
    expect(wrapper.text()).toContain('Delete this event?')
    await flush()
    expect(document.activeElement).toBe(wrapper.get('.cal-detail__cancel').element)
    await wrapper.get('input[value="all"]').setValue(true)
    await wrapper.get('.cal-detail__confirm').trigger('click')
    await flush()
    expect(fake.callsOf('delete_calendar_event')).toEqual([
      { id: 'e1', revision: 4, original: null },
    ])
    expect(wrapper.find('.cal-detail').exists()).toBe(false)
    expect(wrapper.get('.cal-undo').text()).toContain('Event deleted')
    expect(document.activeElement).toBe(wrapper.get('.cal-undo__undo').element)
    await wrapper.get('.cal-undo__undo').trigger('click')
    await flush()
    expect(fake.callsOf('undo_calendar_delete')).toEqual([{ token: 'tok' }])
    expect(wrapper.find('.cal-undo').exists()).toBe(false)
  })

  it('forgets the undo token with ×, without undoing', async () => {
    fake.commands.get_calendar_event = () => ({
      id: 'e1',
      revision: 1,
      data: data(),
      exceptions: [],
    })
    fake.commands.delete_calendar_event = () => 'tok'
    const wrapper = await open()
    await wrapper.get('.cal-agenda__row').trigger('click')
    await flush()
    await wrapper.get('.cal-detail__delete').trigger('click')
    expect(wrapper.find('input[value="all"]').exists()).toBe(false)
    await wrapper.get('.cal-detail__confirm').trigger('click')
    await flush()
    await wrapper.get('.cal-undo__close').trigger('click')
    expect(wrapper.find('.cal-undo').exists()).toBe(false)
    expect(fake.names()).not.toContain('undo_calendar_delete')
  })

  it('folds the toolbar when its heading does not fit, keeping every control usable', async () => {
    // A heading wider than any room it gets: the toolbar steps down to its tightest form.
    const scrollWidth = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollWidth')!
    Object.defineProperty(Element.prototype, 'scrollWidth', {
      configurable: true,
      get(this: Element) {
        return this.classList.contains('cal-toolbar__heading') ? 999 : 0
      },
    })
    try {
      const wrapper = await open()
      await flush()
      const bar = wrapper.get('.cal-toolbar')
      expect(bar.classes()).toContain('cal-toolbar--fit-4')
      expect(wrapper.find('.cal-views').exists()).toBe(false)
      expect(wrapper.get('.cal-toolbar__today').attributes('title')).toBe('Today')
      // The search is a toggle that opens the field with the keyboard in it; Escape on the empty
      // field folds it back onto the toggle.
      expect(wrapper.find('.cal-toolbar__search').exists()).toBe(false)
      await wrapper.get('.cal-toolbar__search-toggle').trigger('click')
      await flush()
      const field = wrapper.get('.cal-toolbar__search')
      expect(document.activeElement).toBe(field.element)
      expect(wrapper.get('.cal-toolbar__heading').classes()).toContain('cal-visually-hidden')
      await field.setValue('dent')
      await field.trigger('blur')
      await flush()
      expect(wrapper.find('.cal-toolbar__search').exists()).toBe(true)
      await wrapper.get('.cal-toolbar__search').setValue('')
      await wrapper.get('.cal-toolbar__search').trigger('keydown', { key: 'Escape' })
      await flush()
      expect(wrapper.find('.cal-toolbar__search').exists()).toBe(false)
      expect(document.activeElement).toBe(wrapper.get('.cal-toolbar__search-toggle').element)
      // The views' menu chooses a view; its button, drawn anew for the new heading, keeps the keyboard.
      await wrapper.get('.cal-view-menu__button').trigger('click')
      await wrapper.get('.cal-view-menu__item[data-view="month"]').trigger('click')
      await flush()
      expect(wrapper.find('.cal-month').exists()).toBe(true)
      expect(document.activeElement).toBe(wrapper.get('.cal-view-menu__button').element)
      expect(fake.stores.get('calendar-view.json')).toEqual({ view: 'month' })
    } finally {
      Object.defineProperty(Element.prototype, 'scrollWidth', scrollWidth)
    }
  })
})

describe('the exit answer with the event editor open', { timeout: 30_000 }, () => {
  type Save = (args: Record<string, unknown>) => unknown
  const storedAs = (args: Record<string, unknown>) => ({
    id: 'new',
    revision: 1,
    data: args.data,
    exceptions: [],
  })

  async function editing(title: string | null) {
    const wrapper = await open()
    await wrapper.get('.cal-sidebar__create').trigger('click')
    await flush()
    if (title !== null) await wrapper.get('.cal-editor__title').setValue(title)
    return wrapper
  }

  function answers() {
    return fake.emitted
      .filter((e) => e.event === 'app:prepare-exit-result')
      .map((e) => (e.payload as { saved: boolean }).saved)
  }

  const finish = 'Save or cancel the event editor before closing the app.'
  const refused = 'The end must follow the start. Events and queries can span up to 366 days.'
  const storage = 'Could not complete the operation. Your editor remains open for retry.'
  // name, session end, title typed (null: none), the save's answer, the exit answer, the titles
  // sent to be stored, the editor still open, the text it shows.
  it.each<[string, boolean, string | null, Save, boolean, string[], boolean, string]>([
    ['Quit keeps the veto', false, 'Dentist', storedAs, false, [], true, finish],
    ['a session end saves a valid event', true, 'Dentist', storedAs, true, ['Dentist'], false, ''],
    ['a session end leaves an event without a title', true, '', storedAs, true, [], true, ''],
    ['a session end leaves an untouched new event', true, null, storedAs, true, [], true, ''],
    [
      'a session end leaves an event the native side refuses',
      true,
      'Dentist',
      () => Promise.reject('invalidRange'),
      true,
      ['Dentist'],
      true,
      refused,
    ],
    [
      'a session end that cannot store yet is asked again',
      true,
      'Dentist',
      () => Promise.reject('database is locked'),
      false,
      ['Dentist'],
      true,
      storage,
    ],
  ])('%s', async (_name, sessionEnd, title, save, saved, stored, open, shown) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    fake.commands.save_calendar_event = save
    const wrapper = await editing(title)
    fake.deliver('app:prepare-exit', { requestId: 5, sessionEnd })
    await flush()
    expect(answers()).toEqual([saved])
    const titles = fake.callsOf('save_calendar_event').map((c) => (c.data as EventData).title)
    expect(titles).toEqual(stored)
    expect(wrapper.find('.cal-editor').exists()).toBe(open)
    const alert = wrapper.find('.cal-editor [role="alert"]')
    expect(alert.exists() ? alert.text() : '').toBe(shown)
  })

  it.each([false, true])(
    'with Save running (session end: %s) it waits for that save, then leaves',
    async (sessionEnd) => {
      let finishSave: () => void = () => {}
      fake.commands.save_calendar_event = (args) =>
        new Promise((resolve) => (finishSave = () => resolve(storedAs(args))))
      const wrapper = await editing('Dentist')
      await wrapper.get('form.cal-editor').trigger('submit')
      await flush()
      fake.deliver('app:prepare-exit', { requestId: 6, sessionEnd })
      await flush()
      expect(answers()).toEqual([])
      finishSave()
      await flush()
      expect(answers()).toEqual([true])
      const titles = fake.callsOf('save_calendar_event').map((c) => (c.data as EventData).title)
      expect(titles).toEqual(['Dentist'])
      expect(wrapper.find('.cal-editor').exists()).toBe(false)
    },
  )

  describe('with keys still on their way', () => {
    afterEach(() => setCalendarKeysWait(null))

    it('a session end saves the title the keys made, once they came', async () => {
      const wrapper = await editing('Dent')
      setCalendarKeysWait(async (budget) => {
        expect(budget).toEqual({ limitMs: 3000 })
        await wrapper.get('.cal-editor__title').setValue('Dentist')
        return { arrived: true }
      })
      fake.deliver('app:prepare-exit', { requestId: 9, sessionEnd: true })
      await flush()
      expect(answers()).toEqual([true])
      const titles = fake.callsOf('save_calendar_event').map((c) => (c.data as EventData).title)
      expect(titles).toEqual(['Dentist'])
    })

    it('a session end whose keys did not all come saves what it has and says so', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => {})
      await editing('Dent')
      setCalendarKeysWait(async () => ({
        arrived: false,
        missing: 3,
        total: 7,
        reason: '입력한 키 7개 중 3개가 제때 도착하지 않았다',
      }))
      fake.deliver('app:prepare-exit', { requestId: 10, sessionEnd: true })
      await flush()
      const titles = fake.callsOf('save_calendar_event').map((c) => (c.data as EventData).title)
      expect(titles).toEqual(['Dent'])
      const answer = fake.emitted.find((e) => e.event === 'app:prepare-exit-result')
      expect(answer?.payload).toEqual({
        requestId: 10,
        label: 'calendar',
        saved: false,
        reason: '입력한 키 7개 중 3개가 제때 도착하지 않았다',
      })
    })

    // The session end asks again until its bound. A round whose keys did not all come; then one
    // whose keys did: name, title typed, the title the later keys leave in the editor (null: it
    // is closed by then), the saves' answers in turn, the two answers, the titles sent to be
    // stored.
    const short = '입력한 키 7개 중 3개가 제때 도착하지 않았다'
    const locked = () => Promise.reject('database is locked')
    it.each<[string, string, string | null, Save[], boolean[], string[]]>([
      [
        'stored short: the rest went past the closed editor, so every answer says so',
        'Dent',
        null,
        [storedAs],
        [false, false],
        ['Dent'],
      ],
      [
        'refused for now: the fields took no key meanwhile, so it stays not saved',
        'Dent',
        'Dent',
        [locked, storedAs],
        [false, false],
        ['Dent', 'Dent'],
      ],
      [
        'not valid yet, so left alone: the rest makes it whole',
        '',
        'Dentist',
        [storedAs],
        [false, true],
        ['Dentist'],
      ],
    ])('a session end asked again: %s', async (_name, title, later, saves, saved, stored) => {
      vi.spyOn(console, 'error').mockImplementation(() => {})
      vi.spyOn(console, 'warn').mockImplementation(() => {})
      const answersLeft = [...saves]
      fake.commands.save_calendar_event = (args) => (answersLeft.shift() ?? storedAs)(args)
      const wrapper = await editing(title)
      setCalendarKeysWait(async () => ({ arrived: false, missing: 3, total: 7, reason: short }))
      fake.deliver('app:prepare-exit', { requestId: 12, sessionEnd: true })
      await flush()
      setCalendarKeysWait(async () => {
        if (later !== null) await wrapper.get('.cal-editor__title').setValue(later)
        return { arrived: true }
      })
      fake.deliver('app:prepare-exit', { requestId: 13, sessionEnd: true })
      await flush()
      const results = fake.emitted
        .filter((e) => e.event === 'app:prepare-exit-result')
        .map((e) => e.payload)
      expect(results).toEqual(
        saved.map((ok, n) => ({
          requestId: 12 + n,
          label: 'calendar',
          saved: ok,
          ...(ok ? {} : { reason: short }),
        })),
      )
      const titles = fake.callsOf('save_calendar_event').map((c) => (c.data as EventData).title)
      expect(titles).toEqual(stored)
    })

    it('a Quit right after the Enter that saves goes on once that save ends', async () => {
      fake.commands.save_calendar_event = storedAs
      const wrapper = await editing('Dentist')
      let progress: (() => void) | undefined
      setCalendarKeysWait(async (budget, told) => {
        expect(budget).toEqual({ patient: true })
        progress = told
        // The Enter arrives after the Quit asked.
        await wrapper.get('form.cal-editor').trigger('submit')
        return { arrived: true }
      })
      fake.deliver('app:prepare-exit', { requestId: 11 })
      await flush()
      expect(answers()).toEqual([true])
      expect(wrapper.find('.cal-editor').exists()).toBe(false)
      progress!()
      await flush()
      expect(fake.emitted.map((e) => e.event)).toContain('app:prepare-exit-progress')
    })
  })

  it('without an editor both answer at once that nothing is held', async () => {
    await open()
    fake.deliver('app:prepare-exit', { requestId: 7 })
    fake.deliver('app:prepare-exit', { requestId: 8, sessionEnd: true })
    await flush()
    expect(answers()).toEqual([true, true])
    expect(fake.names()).not.toContain('save_calendar_event')
  })
})
