import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n, loadLocaleMessages } from '../../i18n'
import CalendarGrid from '../CalendarGrid.vue'
import type { DisplayItem } from '../types'

function item(start: string, end: string, title = start): DisplayItem {
  const allDay = start.length === 10
  return {
    eventId: title,
    originalStart: start,
    startMs: allDay ? null : 1,
    endMs: allDay ? null : 2,
    displayStart: start,
    displayEnd: end,
    data: {
      calendarId: 'default',
      title,
      description: '',
      location: '',
      start,
      end,
      allDay,
      timeZone: 'UTC',
      recurrence: null,
    },
  }
}

let sizeCallbacks: Array<() => void> = []
const mounted: VueWrapper[] = []

class FakeResizeObserver {
  constructor(private readonly callback: () => void) {}
  observe(): void {
    sizeCallbacks.push(this.callback)
  }
  disconnect(): void {}
}

function grid(props: Record<string, unknown>) {
  const wrapper = mount(CalendarGrid, {
    attachTo: document.body,
    global: { plugins: [i18n] },
    props: {
      view: 'month',
      day: '2026-09-07',
      items: [],
      calendars: [{ id: 'default', name: '', color: 'green', visible: true }],
      zone: 'UTC',
      busy: false,
      creating: false,
      ...props,
    },
  })
  mounted.push(wrapper)
  return wrapper
}

/** Gives every element the same box, so pointer heights read as offsets from its top. */
function boxAt(top: number, height: number) {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    top,
    left: 0,
    right: 100,
    bottom: top + height,
    width: 100,
    height,
    x: 0,
    y: top,
    toJSON: () => ({}),
  } as DOMRect)
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  sizeCallbacks = []
  vi.stubGlobal('ResizeObserver', FakeResizeObserver)
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

// A whole mounted view: generous room on a machine busy with other builds.
describe('CalendarGrid', { timeout: 30_000 }, () => {
  it('fits two chips in a 700 px month cell, then "+2 more", which opens that day', async () => {
    const day = '2026-09-09'
    const items = ['08:00', '09:00', '10:00', '11:00'].map((h) =>
      item(`${day}T${h}`, `${day}T${h.slice(0, 2)}:30`, `at ${h}`),
    )
    const wrapper = grid({ items })
    boxAt(0, 700)
    sizeCallbacks.forEach((callback) => callback())
    await wrapper.vm.$nextTick()
    const cell = wrapper.get(`.cal-cell[data-day="${day}"]`)
    expect(cell.findAll('.cal-chip__title').map((c) => c.text())).toEqual(['at 08:00', 'at 09:00'])
    expect(cell.get('.cal-chip').attributes('title')).toBe('08:00 at 08:00 · Personal')
    const more = cell.get('.cal-cell__more')
    expect(more.text()).toBe('+2 more')
    await more.trigger('click')
    expect(wrapper.emitted('day')).toEqual([[day]])
  })

  it('asks for 30 minutes from the quarter clicked, and runs the last into the next day', async () => {
    const wrapper = grid({ view: 'day' })
    boxAt(100, 1152)
    const column = wrapper.get('.cal-time__column')
    for (const [y, start, end] of [
      [100 + 9 * 48 + 5, 540, 570],
      [100 + 1151, 1425, 1455],
    ]) {
      await column.trigger('pointerdown', { button: 0, clientY: y, pointerId: 1 })
      await column.trigger('pointerup', { button: 0, clientY: y, pointerId: 1 })
      expect(wrapper.emitted('create')?.at(-1)).toEqual(['2026-09-07', start, end])
    }
  })

  it('starts a selection from a press that brings only its mousedown, as the first after a drag', async () => {
    const wrapper = grid({ view: 'day' })
    boxAt(0, 1152)
    const column = wrapper.get('.cal-time__column')
    await column.trigger('mousedown', { button: 0, clientY: 9 * 48 + 1 })
    await column.trigger('pointermove', { clientY: 10 * 48 + 1, pointerId: 1 })
    await column.trigger('pointerup', { clientY: 10 * 48 + 1, pointerId: 1 })
    expect(wrapper.emitted('create')).toEqual([['2026-09-07', 540, 615]])
  })

  it('selects upward as well, covering both quarters touched; never while busy', async () => {
    const wrapper = grid({ view: 'day' })
    boxAt(0, 1152)
    const column = wrapper.get('.cal-time__column')
    await column.trigger('pointerdown', { button: 0, clientY: 10 * 48 + 1, pointerId: 1 })
    await column.trigger('pointermove', { clientY: 9 * 48 + 1, pointerId: 1 })
    expect(wrapper.get('.cal-time__selection').attributes('style')).toContain('top: 432px')
    await column.trigger('pointerup', { clientY: 9 * 48 + 1, pointerId: 1 })
    expect(wrapper.emitted('create')).toEqual([['2026-09-07', 540, 615]])
    await wrapper.setProps({ busy: true })
    await column.trigger('pointerdown', { button: 0, clientY: 10, pointerId: 1 })
    await column.trigger('pointerup', { clientY: 10, pointerId: 1 })
    expect(wrapper.emitted('create')).toHaveLength(1)
    await wrapper.get('.cal-time__add').trigger('click')
    expect(wrapper.emitted('create')).toHaveLength(2)
  })

  it('moves a dropped block by the pointer’s displacement; a resize before its start drops nothing', async () => {
    const meeting = item('2026-09-07T10:00', '2026-09-07T11:30', 'Meeting')
    const wrapper = grid({ view: 'week', items: [meeting], zone: 'Asia/Seoul' })
    boxAt(0, 1152)
    const transfer = { setData: vi.fn(), effectAllowed: '', dropEffect: '' }
    const wednesday = wrapper.get('.cal-time__column[data-day="2026-09-09"]')
    // Grabbed 38 px below its top, then moved 4 h 15 min lower (and two days on).
    const grabY = 600 * 0.8 + 38
    await wrapper
      .get('.cal-block__open')
      .trigger('dragstart', { dataTransfer: transfer, clientY: grabY })
    expect(transfer.setData).toHaveBeenCalledWith('text/plain', 'Meeting')
    await wednesday.trigger('dragover', { dataTransfer: transfer, clientY: grabY + 255 * 0.8 + 3 })
    expect(transfer.dropEffect).toBe('move')
    expect(wrapper.get('.cal-time__preview').text()).toContain('14:15 – 15:45')
    await wednesday.trigger('drop', { dataTransfer: transfer, clientY: grabY + 255 * 0.8 + 3 })
    const [moved, data] = wrapper.emitted('move')![0] as [
      DisplayItem,
      { start: string; end: string; timeZone: string },
    ]
    expect(moved.eventId).toBe('Meeting')
    expect([data.start, data.end, data.timeZone]).toEqual([
      '2026-09-09T14:15',
      '2026-09-09T15:45',
      'Asia/Seoul',
    ])

    const monday = wrapper.get('.cal-time__column[data-day="2026-09-07"]')
    await wrapper.get('.cal-block__handle').trigger('dragstart', { dataTransfer: transfer })
    await monday.trigger('dragover', { dataTransfer: transfer, clientY: 585 * 0.8 + 3 })
    expect(transfer.dropEffect).toBe('none')
    expect(wrapper.find('.cal-time__preview').exists()).toBe(false)
    await monday.trigger('drop', { dataTransfer: transfer, clientY: 585 * 0.8 + 3 })
    expect(wrapper.emitted('move')).toHaveLength(1)
  })

  it('resizes a block only within its own day; a short block keeps its middle for moving', async () => {
    const meeting = item('2026-09-07T10:00', '2026-09-07T11:30', 'Meeting')
    const quick = item('2026-09-08T10:00', '2026-09-08T10:15', 'Quick')
    const wrapper = grid({ view: 'week', items: [meeting, quick] })
    boxAt(0, 1152)
    const transfer = { setData: vi.fn(), setDragImage: vi.fn(), effectAllowed: '', dropEffect: '' }
    const handles = wrapper.findAll('.cal-block__handle')
    expect(handles.map((h) => h.classes().includes('cal-block__handle--thin'))).toEqual([
      false,
      true,
    ])
    await handles[0].trigger('dragstart', { dataTransfer: transfer })
    for (const [day, dropEffect] of [
      ['2026-09-09', 'none'],
      ['2026-09-08', 'none'],
      ['2026-09-07', 'move'],
    ]) {
      const column = wrapper.get(`.cal-time__column[data-day="${day}"]`)
      await column.trigger('dragover', { dataTransfer: transfer, clientY: 720 * 0.8 + 3 })
      expect([day, transfer.dropEffect]).toEqual([day, dropEffect])
    }
    expect(wrapper.get('.cal-time__preview').text()).toContain('10:00 – 12:15')
    await wrapper.get('.cal-time__column[data-day="2026-09-09"]').trigger('drop', {
      dataTransfer: transfer,
      clientY: 720 * 0.8 + 3,
    })
    expect(wrapper.emitted('move')).toBeUndefined()
  })

  it('gives the focus to a selection before asking for the event, so the editor stands by it', async () => {
    let focused: Element | null = null
    const wrapper = grid({ view: 'day', onCreate: () => (focused = document.activeElement) })
    boxAt(0, 1152)
    const column = wrapper.get('.cal-time__column')
    await column.trigger('pointerdown', { button: 0, clientY: 9 * 48 + 1, pointerId: 1 })
    await column.trigger('pointerup', { button: 0, clientY: 9 * 48 + 1, pointerId: 1 })
    expect(focused).toBe(wrapper.get('.cal-time__selection').element)
  })

  it('names and colours each row by its calendar, in the current language', async () => {
    const inCalendar = (title: string, calendarId: string, hour: string) => {
      const shown = item(`2026-09-07T${hour}:00`, `2026-09-07T${hour}:30`, title)
      return { ...shown, data: { ...shown.data, calendarId } }
    }
    const wrapper = grid({
      view: 'agenda',
      items: [
        inCalendar('Mine', 'default', '08'),
        inCalendar('Job', 'work', '09'),
        inCalendar('Lost', 'gone', '10'),
        inCalendar('Twin', 'twin', '11'),
      ],
      calendars: [
        { id: 'default', name: '', color: 'green', visible: true },
        { id: 'work', name: 'Work', color: 'blue', visible: true },
        { id: 'twin', name: 'First', color: 'rose', visible: true },
        { id: 'twin', name: 'Second', color: 'purple', visible: true },
      ],
    })
    const rows = () =>
      wrapper
        .findAll('.cal-agenda__row')
        .map((row) => [
          row.get('.cal-agenda__title').text(),
          row.get('.cal-agenda__calendar').text(),
          row.classes().find((c) => c.startsWith('cal-tint-')),
        ])
    expect(rows()).toEqual([
      ['Mine', 'Personal', 'cal-tint-green'],
      ['Job', 'Work', 'cal-tint-blue'],
      ['Lost', 'Personal', 'cal-tint-orange'],
      ['Twin', 'First', 'cal-tint-rose'],
    ])
    await loadLocaleMessages('ko')
    i18n.global.locale.value = 'ko'
    await wrapper.vm.$nextTick()
    expect(rows().map((row) => row[1])).toEqual(['개인', 'Work', '개인', 'First'])
  })

  it('draws the agenda in start order, or says there is nothing', async () => {
    const wrapper = grid({
      view: 'agenda',
      items: [
        item('2026-09-08T09:00', '2026-09-08T10:00', 'Later'),
        item('2026-09-07', '2026-09-08', 'Trip'),
      ],
    })
    expect(wrapper.findAll('.cal-agenda__title').map((e) => e.text())).toEqual(['Trip', 'Later'])
    expect(wrapper.findAll('.cal-agenda__time').map((e) => e.text())).toEqual(['All day', '09:00'])
    expect(wrapper.findAll('.cal-agenda__date').map((e) => e.text())).toEqual([
      'Mon, Sep 7',
      'Tue, Sep 8',
    ])
    await wrapper.setProps({ items: [] })
    expect(wrapper.text()).toBe('No events in this range')
  })
})

// The agenda's window: a list of a thousand rows, 44 px apart, in a scroller 440 px high.
describe('the agenda window', { timeout: 30_000 }, () => {
  const STEP = 44
  const COUNT = 1000
  const minute = (i: number) =>
    `2026-09-07T${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`
  const many = Array.from({ length: COUNT }, (_, i) => item(minute(i), minute(i + 1), `row ${i}`))

  function agenda() {
    const scroller = document.createElement('div')
    scroller.style.overflowY = 'auto'
    Object.defineProperty(scroller, 'clientHeight', { value: 10 * STEP })
    document.body.append(scroller)
    const wrapper = mount(CalendarGrid, {
      attachTo: scroller,
      global: { plugins: [i18n] },
      props: {
        view: 'agenda',
        day: '2026-09-07',
        items: many,
        calendars: [{ id: 'default', name: '', color: 'green', visible: true }],
        zone: 'UTC',
        busy: false,
        creating: false,
      },
    })
    mounted.push(wrapper)
    return { wrapper, scroller }
  }

  const drawn = (wrapper: VueWrapper) =>
    wrapper.findAll('.cal-agenda__row').map((row) => Number(row.attributes('data-index')))
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i)
  const focused = () => Number(document.activeElement?.getAttribute('data-index'))

  afterEach(() => {
    document.body.replaceChildren()
  })

  it.each([
    // scrollTop, the rows drawn: the window with 8 rows either side, and the active first row
    [0, range(0, 18)],
    [500 * STEP, [0, ...range(492, 518)]],
    [500 * STEP + 20, [0, ...range(492, 519)]],
    [COUNT * STEP, [0, ...range(992, 1000)]],
  ])('at scrollTop %i draws only the rows in view and a margin', async (top, rows) => {
    const { wrapper, scroller } = agenda()
    await wrapper.vm.$nextTick()
    scroller.scrollTop = top
    scroller.dispatchEvent(new Event('scroll'))
    await wrapper.vm.$nextTick()
    expect(drawn(wrapper)).toEqual(rows)
    const list = wrapper.get('.cal-agenda__list')
    expect(list.attributes('role')).toBe('list')
    expect(list.attributes('style')).toContain(`height: ${COUNT * STEP - 4}px`)
    const last = wrapper.findAll('.cal-agenda__item').at(-1)!
    expect(last.attributes('style')).toContain(`top: ${rows.at(-1)! * STEP}px`)
    expect(last.attributes('aria-posinset')).toBe(String(rows.at(-1)! + 1))
    expect(last.attributes('aria-setsize')).toBe(String(COUNT))
    expect(last.get('.cal-agenda__title').text()).toBe(`row ${rows.at(-1)}`)
  })

  it('moves the focus by keys across the window edge, one row taking Tab', async () => {
    const { wrapper, scroller } = agenda()
    await wrapper.vm.$nextTick()
    const first = wrapper.get<HTMLElement>('.cal-agenda__row[data-index="0"]')
    first.element.focus()
    // Each key, the row focused after it and the scroller's top.
    const keys: [string, number, number][] = [
      ...range(1, 21).map((i): [string, number, number] => [
        'ArrowDown',
        i,
        Math.max(0, (i + 1) * STEP - 10 * STEP),
      ]),
      ['ArrowUp', 19, 11 * STEP],
      ['End', COUNT - 1, COUNT * STEP - 10 * STEP],
      ['ArrowUp', COUNT - 2, COUNT * STEP - 10 * STEP],
      ['PageUp', COUNT - 11, (COUNT - 11) * STEP],
      ['Home', 0, 0],
      ['ArrowUp', 0, 0],
      ['PageDown', 9, 0],
      ['PageDown', 18, 9 * STEP],
    ]
    for (const [key, row, top] of keys) {
      const target = document.activeElement as HTMLElement
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
      await wrapper.vm.$nextTick()
      await wrapper.vm.$nextTick()
      expect([key, focused()]).toEqual([key, row])
      expect([key, scroller.scrollTop]).toEqual([key, top])
      expect(wrapper.findAll('.cal-agenda__row[tabindex="0"]').map((r) => r.text())).toHaveLength(1)
      expect(document.activeElement?.getAttribute('tabindex')).toBe('0')
    }
    // The focused row stays drawn when scrolled far away.
    scroller.scrollTop = 0
    scroller.dispatchEvent(new Event('scroll'))
    await wrapper.vm.$nextTick()
    expect(drawn(wrapper)).toEqual([...range(0, 18), 18].filter((v, i, a) => a.indexOf(v) === i))
    expect(focused()).toBe(18)
  })

  it('a click on a drawn row opens its item', async () => {
    const { wrapper, scroller } = agenda()
    await wrapper.vm.$nextTick()
    scroller.scrollTop = 700 * STEP
    scroller.dispatchEvent(new Event('scroll'))
    await wrapper.vm.$nextTick()
    await wrapper.get('.cal-agenda__row[data-index="703"]').trigger('click')
    expect(wrapper.emitted('inspect')).toEqual([[many[703]]])
  })
})
