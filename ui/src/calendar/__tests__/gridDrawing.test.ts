// The week's blocks and the agenda's rows over random answers, drawn as the layout and the texts
// say, and left alone by a new answer that holds the same occurrences.
import { mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import CalendarGrid from '../CalendarGrid.vue'
import { addDays, dateTimeAt } from '../dates'
import { formatDate } from '../format'
import { dayItems, layoutDay, meetsSpan, PX_PER_MINUTE, type MinuteSpan } from '../grid'
import type { Calendar, CalendarView, DisplayItem } from '../types'

const WEEK = '2026-09-07'
const CALENDARS: Calendar[] = [
  { id: 'default', name: '', color: 'green', visible: true },
  { id: 'work', name: 'Work', color: 'blue', visible: true },
]

function random(seed: number): () => number {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

/** Occurrences around the week: crowded mornings, nights across midnight, all-day trips. */
function answer(seed: number, count: number): DisplayItem[] {
  const next = random(seed)
  const pick = (n: number) => Math.floor(next() * n)
  return Array.from({ length: count }, (_, i) => {
    const day = addDays(WEEK, pick(9) - 1)
    const allDay = pick(12) === 0
    const start = allDay ? day : dateTimeAt(day, pick(96) * 15)
    const end = allDay
      ? addDays(day, 1 + pick(3))
      : dateTimeAt(day, pick(96) * 15 + 15 * (1 + pick(pick(4) === 0 ? 40 : 8)))
    return {
      eventId: `e${pick(count)}`,
      originalStart: `${start}#${i}`,
      startMs: allDay ? null : i,
      endMs: allDay ? null : i + 1,
      displayStart: start,
      displayEnd: end,
      data: {
        calendarId: pick(3) === 0 ? 'work' : pick(5) === 0 ? 'gone' : 'default',
        title: `T${i}`,
        description: '',
        location: '',
        start,
        end,
        allDay,
        timeZone: 'UTC',
        recurrence: null,
      },
    }
  })
}

const mounted: VueWrapper[] = []

function grid(view: CalendarView, items: DisplayItem[], height = 100_000) {
  // By default a scroller tall enough for the agenda to draw every row of these answers.
  const scroller = document.createElement('div')
  scroller.style.overflowY = 'auto'
  Object.defineProperty(scroller, 'clientHeight', { value: height })
  document.body.append(scroller)
  const wrapper = mount(CalendarGrid, {
    attachTo: scroller,
    global: { plugins: [i18n] },
    props: {
      view,
      day: WEEK,
      items,
      calendars: CALENDARS,
      zone: 'UTC',
      busy: false,
      creating: false,
    },
  })
  mounted.push(wrapper)
  return wrapper
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe(): void {}
      disconnect(): void {}
    },
  )
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  document.body.replaceChildren()
  vi.unstubAllGlobals()
})

const hhmm = (dateTime: string) => dateTime.slice(11, 16)
const calendarName = (item: DisplayItem) => (item.data.calendarId === 'work' ? 'Work' : 'Personal')
const tintOf = (item: DisplayItem) =>
  `cal-tint-${item.data.calendarId === 'work' ? 'blue' : item.data.calendarId === 'gone' ? 'orange' : 'green'}`

/** Each column's blocks as the layout places them, in the column's order; within `span` only. */
function expectedBlocks(items: DisplayItem[], span: MinuteSpan = { from: 0, to: 1440 }) {
  return Array.from({ length: 7 }, (_, i) => {
    const day = addDays(WEEK, i)
    const blocks = layoutDay(dayItems(items, day), day)
    return blocks
      .filter((b) => meetsSpan(b, span))
      .map((b) => {
        const px = Math.max(12, (b.end - b.start) * PX_PER_MINUTE)
        return [
          day,
          b.item.data.title,
          `${hhmm(b.item.displayStart)} – ${hhmm(b.item.displayEnd)}`,
          `${b.item.data.title} · ${calendarName(b.item)}`,
          `${b.start * PX_PER_MINUTE}px`,
          `${px}px`,
          `${(b.column / b.columns) * 100}%`,
          `${100 / b.columns}%`,
          (b.end - b.start) * PX_PER_MINUTE < 34,
          px < 24,
          tintOf(b.item),
        ]
      })
  }).flat()
}

function drawnBlocks(wrapper: VueWrapper) {
  return wrapper.findAll('.cal-time__column').flatMap((column) =>
    column.findAll('.cal-block').map((block) => {
      const style = (block.element as HTMLElement).style
      const open = block.get('.cal-block__open')
      return [
        column.attributes('data-day'),
        block.get('.cal-block__title').text(),
        block.get('.cal-block__time').text(),
        open.attributes('title'),
        style.top,
        style.height,
        style.left,
        style.width,
        open.classes().includes('cal-block__open--short'),
        block.get('.cal-block__handle').classes().includes('cal-block__handle--thin'),
        // The tint alone: a class that set the item's colour as a property of its own would have
        // each block mix its fills again.
        block
          .classes()
          .filter((c) => c.startsWith('cal-tint-') || c.startsWith('cal-color-'))
          .join(' '),
      ]
    }),
  )
}

function expectedRows(items: DisplayItem[]) {
  return [...items]
    .sort((a, b) =>
      a.displayStart < b.displayStart ? -1 : a.displayStart > b.displayStart ? 1 : 0,
    )
    .map((item) => [
      formatDate(item.displayStart.slice(0, 10), 'en', {
        month: 'short',
        day: 'numeric',
        weekday: 'short',
      }),
      item.data.allDay ? 'All day' : hhmm(item.displayStart),
      item.data.title,
      calendarName(item),
      tintOf(item),
    ])
}

function drawnRows(wrapper: VueWrapper) {
  return wrapper
    .findAll('.cal-agenda__row')
    .map((row) => [
      row.get('.cal-agenda__date').text(),
      row.get('.cal-agenda__time').text(),
      row.get('.cal-agenda__title').text(),
      row.get('.cal-agenda__calendar').text(),
      row.classes().find((c) => c.startsWith('cal-tint-')),
    ])
}

/** The same occurrences in new objects, as a reload brings them. */
const reloaded = (items: DisplayItem[]) => structuredClone(items)

async function changesOnReload(wrapper: VueWrapper, items: DisplayItem[]): Promise<number> {
  const changes: MutationRecord[] = []
  const watcher = new MutationObserver((records) => changes.push(...records))
  watcher.observe(wrapper.element, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  })
  await wrapper.setProps({ items: reloaded(items) })
  changes.push(...watcher.takeRecords())
  watcher.disconnect()
  return changes.length
}

const CASES = [
  [1, 0],
  [2, 1],
  [3, 12],
  [4, 60],
  [5, 150],
  [6, 400],
] as const

// Each view, with what it draws of an answer and what the layout says it should draw.
const VIEWS = [
  ['week', 'every block where the layout puts it', drawnBlocks, expectedBlocks],
  ['agenda', 'every agenda row in start order', drawnRows, expectedRows],
] as const

describe('the drawn week and agenda', { timeout: 30_000 }, () => {
  describe.each(VIEWS)('%s', (view, what, drawn, expected) => {
    it.each(CASES)(`seed %i, %i occurrences: ${what}`, async (seed, count) => {
      const items = answer(seed, count)
      const wrapper = grid(view, items)
      // The agenda draws the rows its scroller shows once it has read it.
      await wrapper.vm.$nextTick()
      expect(drawn(wrapper)).toEqual(expected(items))
      expect(await changesOnReload(wrapper, items)).toBe(0)
      // A new answer with other occurrences is drawn from it, not from the last.
      const other = answer(seed + 100, count)
      await wrapper.setProps({ items: other })
      expect(drawn(wrapper)).toEqual(expected(other))
    })
  })
})

describe('a busy week', { timeout: 30_000 }, () => {
  // Over 300 blocks in the week, and 240 px in view from the top of the day: 300 minutes, half as
  // much again above and below.
  const items = answer(7, 600)
  const body = (wrapper: VueWrapper) => wrapper.get('.cal-time__body').element as HTMLElement
  const scrollTo = async (wrapper: VueWrapper, top: number) => {
    // The columns' top, seen from the scroller's (happy-dom lays nothing out).
    body(wrapper).getBoundingClientRect = () => new DOMRect(0, -top, 800, 1152)
    wrapper.element.parentElement!.dispatchEvent(new Event('scroll'))
    await wrapper.vm.$nextTick()
  }

  it('draws the blocks near the hours in view, each where the layout of all puts it', async () => {
    const wrapper = grid('week', items, 240)
    await wrapper.vm.$nextTick()
    const all = expectedBlocks(items)
    expect(all.length).toBeGreaterThan(300)
    expect(drawnBlocks(wrapper)).toEqual(expectedBlocks(items, { from: 0, to: 480 }))
    // Scrolled to 10:00, the window follows: 07:00 to 18:00.
    await scrollTo(wrapper, 600 * PX_PER_MINUTE)
    expect(drawnBlocks(wrapper)).toEqual(expectedBlocks(items, { from: 420, to: 1080 }))
    // A scroll within the same hours changes no element.
    const changes: MutationRecord[] = []
    const watcher = new MutationObserver((records) => changes.push(...records))
    watcher.observe(wrapper.element, { subtree: true, childList: true, attributes: true })
    await scrollTo(wrapper, 610 * PX_PER_MINUTE)
    changes.push(...watcher.takeRecords())
    watcher.disconnect()
    expect(changes).toHaveLength(0)
  })

  const transfer = { setData: () => {}, setDragImage: () => {}, effectAllowed: '', dropEffect: '' }
  type Held = Omit<DOMWrapper<HTMLButtonElement>, 'exists'>
  it.each([
    [
      'the focus',
      (button: Held) => button.element.focus(),
      (button: Held) => button.element.blur(),
    ],
    [
      'a drag',
      (button: Held) => button.trigger('dragstart', { dataTransfer: transfer }),
      (button: Held) => button.trigger('dragend'),
    ],
  ])(
    'keeps the block that holds %s drawn when the hours in view leave it',
    async (_, hold, release) => {
      const wrapper = grid('week', items, 240)
      await wrapper.vm.$nextTick()
      const button = wrapper.get<HTMLButtonElement>('.cal-block__open')
      const title = button.get('.cal-block__title').text()
      await hold(button)
      await scrollTo(wrapper, 1200 * PX_PER_MINUTE)
      expect(wrapper.findAll('.cal-block__title').map((t) => t.text())).toContain(title)
      expect(wrapper.get('.cal-block__open').element).toBe(button.element)
      // Once it lets go, the block goes with the hours it stands in.
      await release(button)
      await wrapper.vm.$nextTick()
      expect(wrapper.findAll('.cal-block__title').map((t) => t.text())).not.toContain(title)
    },
  )
})
