import { describe, expect, it } from 'vitest'
import { addDays, monthGrid, overlapsDay } from '../dates'
import {
  chipsPerCell,
  dayItems,
  itemsByDay,
  layoutDay,
  meetsSpan,
  movedEventData,
  resizedEventData,
  orderedSelection,
  quarterAt,
  timeWindow,
  type TimedBlock,
} from '../grid'
import { displayItem } from '../store'
import type { DisplayItem } from '../types'

function item(start: string, end: string, id = start): DisplayItem {
  const allDay = start.length === 10
  return {
    eventId: id,
    originalStart: start,
    startMs: allDay ? null : 1,
    endMs: allDay ? null : 2,
    displayStart: start,
    displayEnd: end,
    data: {
      calendarId: 'default',
      title: id,
      description: '',
      location: '',
      start,
      end,
      allDay,
      timeZone: 'America/New_York',
      recurrence: null,
    },
  }
}

describe('month cells', () => {
  it.each([
    [700, 2],
    [30, 1],
    [1500, 6],
    [0, 1],
  ])('a month grid %i px high holds %i chips per cell', (height, chips) => {
    expect(chipsPerCell(height)).toBe(chips)
  })

  it('puts a day’s all-day items first, then by start, and skips an exclusive end date', () => {
    const items = [
      item('2026-09-07T10:00', '2026-09-07T11:00', 'late'),
      item('2026-09-07T08:00', '2026-09-07T09:00', 'early'),
      item('2026-09-05', '2026-09-08', 'trip'),
      item('2026-09-06', '2026-09-07', 'ended'),
    ]
    expect(dayItems(items, '2026-09-07').map((i) => i.eventId)).toEqual(['trip', 'early', 'late'])
  })
})

describe('itemsByDay', () => {
  // The definition, day by day: what overlapsDay admits, all-day items first, then by start.
  function oneByOne(items: DisplayItem[], day: string): string[] {
    const shown = items.filter((i) => overlapsDay(i, day))
    const allDay = shown.filter((i) => i.data.allDay)
    const timed = shown.filter((i) => !i.data.allDay)
    const byStart = (a: DisplayItem, b: DisplayItem) =>
      a.displayStart < b.displayStart ? -1 : a.displayStart > b.displayStart ? 1 : 0
    return [...allDay.sort(byStart), ...timed.sort(byStart)].map((i) => i.eventId)
  }

  it('places every item on the days it overlaps, in the order a day shows them', () => {
    const items = [
      item('2026-08-20', '2026-08-31', 'before the grid'),
      item('2026-08-30', '2026-09-02', 'into the grid'),
      item('2026-09-07T22:00', '2026-09-08T02:00', 'past midnight'),
      item('2026-09-08T23:00', '2026-09-09T00:00', 'to midnight'),
      item('2026-09-07', '2026-09-08', 'one day'),
      item('2026-09-07T08:00', '2026-09-07T08:15', 'early'),
      item('2026-09-07T08:00', '2026-09-07T09:00', 'early too'),
      item('2026-09-05', '2026-09-20', 'long trip'),
      item('2026-10-11T23:30', '2026-10-12T01:00', 'the last night'),
      item('2026-10-12', '2026-10-13', 'after the grid'),
      item('2026-09-30T10:00', '2026-09-30T10:00', 'no length'),
    ]
    const days = monthGrid('2026-09-15')
    const shown = itemsByDay(items, days)
    expect([...shown.keys()]).toEqual(days)
    for (const day of days) {
      expect([day, shown.get(day)!.map((i) => i.eventId)]).toEqual([day, oneByOne(items, day)])
    }
    expect(shown.get('2026-09-07')!.map((i) => i.eventId)).toEqual([
      'long trip',
      'one day',
      'early',
      'early too',
      'past midnight',
    ])
  })

  // Occurrences read in Berlin around its clock changes (29 March 2026: 02:00 CET is 03:00 CEST;
  // 25 October 2026: 03:00 CEST is 02:00 CET), with the days each shows on.
  const berlin = 'Europe/Berlin'
  const utc = (text: string) => Date.parse(`${text}Z`)
  function at(id: string, startUtc: string, endUtc: string): DisplayItem {
    const data = { ...item('2026-01-01T00:00', '2026-01-01T00:00', id).data, timeZone: berlin }
    return displayItem(
      { eventId: id, originalStart: startUtc, data, startMs: utc(startUtc), endMs: utc(endUtc) },
      berlin,
    )
  }
  const allDay = (id: string, start: string, end: string) => item(start, end, id)
  const springWeek = Array.from({ length: 7 }, (_, i) => addDays('2026-03-26', i))
  const autumnWeek = Array.from({ length: 7 }, (_, i) => addDays('2026-10-22', i))
  it.each([
    [
      'across the spring gap',
      at('gap', '2026-03-29T00:30', '2026-03-29T01:30'),
      springWeek,
      ['2026-03-29'],
    ],
    [
      'into the short day',
      at('eve', '2026-03-28T22:00', '2026-03-29T01:00'),
      springWeek,
      ['2026-03-28', '2026-03-29'],
    ],
    [
      'to the short day’s midnight',
      at('late', '2026-03-29T20:00', '2026-03-29T22:00'),
      springWeek,
      ['2026-03-29'],
    ],
    [
      'after the short day',
      at('next', '2026-03-29T22:00', '2026-03-29T23:00'),
      springWeek,
      ['2026-03-30'],
    ],
    [
      'through the repeated hour',
      at('twice', '2026-10-25T00:30', '2026-10-25T01:30'),
      autumnWeek,
      ['2026-10-25'],
    ],
    [
      'to the long day’s midnight',
      at('eve', '2026-10-24T21:00', '2026-10-24T22:00'),
      autumnWeek,
      ['2026-10-24'],
    ],
    [
      'over the long day',
      at('long', '2026-10-24T22:00', '2026-10-25T23:00'),
      autumnWeek,
      ['2026-10-25'],
    ],
    [
      'past midnight',
      at('night', '2026-10-26T21:00', '2026-10-27T01:00'),
      autumnWeek,
      ['2026-10-26', '2026-10-27'],
    ],
    [
      'of no length at midnight',
      at('none', '2026-10-26T23:00', '2026-10-26T23:00'),
      autumnWeek,
      [],
    ],
    [
      'all day on the short day',
      allDay('day', '2026-03-29', '2026-03-30'),
      springWeek,
      ['2026-03-29'],
    ],
    [
      'all day over three days',
      allDay('trip', '2026-10-24', '2026-10-27'),
      autumnWeek,
      ['2026-10-24', '2026-10-25', '2026-10-26'],
    ],
    ['all day before the days', allDay('gone', '2026-10-20', '2026-10-22'), autumnWeek, []],
    ['all day after the days', allDay('later', '2026-10-29', '2026-10-30'), autumnWeek, []],
  ])('places an event %s on its days only', (_, shown, days, expected) => {
    const byDay = itemsByDay([shown], days)
    expect(days.filter((day) => byDay.get(day)!.length > 0)).toEqual(expected)
    for (const day of days)
      expect(byDay.get(day)!.map((i) => i.eventId)).toEqual(oneByOne([shown], day))
  })

  it('keeps each day of a week around a clock change in the order it shows them', () => {
    const items = [
      at('night', '2026-10-26T21:00', '2026-10-27T01:00'),
      at('long', '2026-10-24T22:00', '2026-10-25T23:00'),
      allDay('trip', '2026-10-24', '2026-10-27'),
      at('twice', '2026-10-25T00:30', '2026-10-25T01:30'),
      at('eve', '2026-10-24T21:00', '2026-10-24T22:00'),
    ]
    const byDay = itemsByDay(items, autumnWeek)
    expect(autumnWeek.map((day) => [day, byDay.get(day)!.map((i) => i.eventId)])).toEqual([
      ['2026-10-22', []],
      ['2026-10-23', []],
      ['2026-10-24', ['trip', 'eve']],
      ['2026-10-25', ['trip', 'long', 'twice']],
      ['2026-10-26', ['trip', 'night']],
      ['2026-10-27', ['night']],
      ['2026-10-28', []],
    ])
  })
})

describe('layoutDay', () => {
  it('places overlapping items side by side, reusing a column once it has ended', () => {
    const blocks = layoutDay(
      [
        item('2026-09-07T10:00', '2026-09-07T10:30', 'c'),
        item('2026-09-07T09:00', '2026-09-07T10:00', 'a'),
        item('2026-09-07T09:30', '2026-09-07T11:00', 'b'),
        item('2026-09-07T12:00', '2026-09-07T13:00', 'd'),
        item('2026-09-07', '2026-09-08', 'all-day'),
      ],
      '2026-09-07',
    )
    expect(blocks.map((b) => [b.item.eventId, b.start, b.end, b.column, b.columns])).toEqual([
      ['a', 540, 600, 0, 2],
      ['b', 570, 660, 1, 2],
      ['c', 600, 630, 0, 2],
      ['d', 720, 780, 0, 1],
    ])
  })

  it('splits an item that runs past midnight between its days', () => {
    const night = [item('2026-09-07T22:00', '2026-09-08T02:00')]
    expect(layoutDay(night, '2026-09-07').map((b) => [b.start, b.end])).toEqual([[1320, 1440]])
    expect(layoutDay(night, '2026-09-08').map((b) => [b.start, b.end])).toEqual([[0, 120]])
    expect(layoutDay(night, '2026-09-09')).toEqual([])
    const toMidnight = [item('2026-09-07T23:00', '2026-09-08T00:00')]
    expect(layoutDay(toMidnight, '2026-09-07').map((b) => b.end)).toEqual([1440])
    expect(layoutDay(toMidnight, '2026-09-08')).toEqual([])
  })
})

describe('pointer positions', () => {
  it.each([
    [0, 0],
    [11.9, 0],
    [12, 15],
    [684, 855],
    [1151, 1425],
    [5000, 1425],
    [-30, 0],
  ])('%f px below the top is the quarter at minute %i', (y, minute) => {
    expect(quarterAt(y)).toBe(minute)
  })

  it.each([
    [
      { start: 540, end: 570 },
      { start: 540, end: 570 },
    ],
    [
      { start: 540, end: 615 },
      { start: 540, end: 615 },
    ],
    [
      { start: 540, end: 495 },
      { start: 480, end: 555 },
    ],
    [
      { start: 540, end: 555 },
      { start: 540, end: 555 },
    ],
    [
      { start: 1425, end: 1455 },
      { start: 1425, end: 1455 },
    ],
  ])('a selection %j stands for %j', (raw, ordered) => {
    expect(orderedSelection({ day: 'd', ...raw })).toEqual({ day: 'd', ...ordered })
  })
})

describe('movedEventData', () => {
  const meeting = item('2026-09-07T09:00', '2026-09-07T10:30')
  // Grabbed 38 px below the block's top (09:00 is 432 px down the column).
  const grab = { day: '2026-09-07', y: 470 }

  it.each([
    ['96 px lower', { day: '2026-09-07', y: 566 }, '2026-09-07T11:00', '2026-09-07T12:30'],
    [
      '5 px lower: no quarter yet',
      { day: '2026-09-07', y: 475 },
      '2026-09-07T09:00',
      '2026-09-07T10:30',
    ],
    [
      '7 px higher: a quarter earlier',
      { day: '2026-09-07', y: 463 },
      '2026-09-07T08:45',
      '2026-09-07T10:15',
    ],
    [
      'two days on, same height',
      { day: '2026-09-09', y: 470 },
      '2026-09-09T09:00',
      '2026-09-09T10:30',
    ],
    [
      'a day back and 3 h higher',
      { day: '2026-09-06', y: 326 },
      '2026-09-06T06:00',
      '2026-09-06T07:30',
    ],
    [
      'onto a month cell or a day head',
      { day: '2026-09-20' },
      '2026-09-20T09:00',
      '2026-09-20T10:30',
    ],
    [
      'late in the day, into the next',
      { day: '2026-09-07', y: 1150 },
      '2026-09-07T23:15',
      '2026-09-08T00:45',
    ],
    [
      'above midnight, into the day before',
      { day: '2026-09-07', y: 0 },
      '2026-09-06T23:15',
      '2026-09-07T00:45',
    ],
  ] as const)('a 90-minute item grabbed by its middle and dropped %s', (_, to, start, end) => {
    const moved = movedEventData(meeting, grab, to, 'Asia/Seoul')
    expect([moved.start, moved.end, moved.timeZone, moved.allDay]).toEqual([
      start,
      end,
      'Asia/Seoul',
      false,
    ])
  })

  it('moves a multi-day item by the days between grab and drop, not to the drop day', () => {
    const night = item('2026-09-07T22:00', '2026-09-08T02:00')
    const moved = movedEventData(
      night,
      { day: '2026-09-08', y: 48 },
      { day: '2026-09-09', y: 48 },
      'UTC',
    )
    expect([moved.start, moved.end]).toEqual(['2026-09-08T22:00', '2026-09-09T02:00'])
  })

  it('keeps an all-day item all-day with its length, moving by whole days', () => {
    const trip = item('2026-09-05', '2026-09-08')
    const moved = movedEventData(
      trip,
      { day: '2026-09-06' },
      { day: '2026-09-20', y: 600 },
      'Asia/Seoul',
    )
    expect([moved.start, moved.end, moved.allDay, moved.timeZone]).toEqual([
      '2026-09-19',
      '2026-09-22',
      true,
      'America/New_York',
    ])
  })

  it.each([
    ['to the 11:45 quarter', 720, '2026-09-07T12:00'],
    ['before its start', 540, '2026-09-07T09:00'],
  ])('a resize %s', (_, minute, end) => {
    const resized = resizedEventData(meeting, '2026-09-07', minute, 'Asia/Seoul')
    expect([resized.start, resized.end, resized.timeZone]).toEqual([
      '2026-09-07T09:00',
      end,
      'Asia/Seoul',
    ])
  })
})

describe('the hours a busy time grid draws', () => {
  // Pixels in view from `top`, `height` of them: 48 px an hour.
  it.each([
    ['the morning in view', 324, 260, 240, 900],
    ['midnight at the top', 0, 480, 0, 900],
    ['the evening', 960, 480, 900, 1440],
    ['a view taller than the day', -100, 3000, 0, 1440],
    ['nothing in view', 500, 0, 600, 660],
    ['no number: the whole day', NaN, NaN, 0, 1440],
  ])('%s', (_, top, height, from, to) => {
    expect(timeWindow(top, height)).toEqual({ from, to })
  })

  const block = (start: number, end: number): TimedBlock => ({
    item: item('2026-09-07T00:00', '2026-09-07T01:00'),
    start,
    end,
    column: 0,
    columns: 1,
  })
  it.each([
    ['inside', 600, 660, true],
    ['ending where the span starts', 480, 540, false],
    ['starting where the span ends', 720, 780, false],
    ['running through it', 0, 1440, true],
    ['a zero-length block drawn a quarter hour tall', 530, 530, true],
    ['a zero-length block a quarter hour before', 525, 525, false],
  ])('a block %s', (_, start, end, meets) => {
    expect(meetsSpan(block(start, end), { from: 540, to: 720 })).toBe(meets)
  })
})
