import { describe, expect, it } from 'vitest'
import { newEventData } from '../dates'
import {
  endDate,
  ruleEnd,
  startDate,
  changeOf,
  withAllDay,
  withChange,
  withEndDate,
  withEndTime,
  withRepeat,
  withRuleEnd,
  withStartDate,
  withStartTime,
  withWeekday,
} from '../editorModel'
import type { DisplayItem, EventData } from '../types'

const day = newEventData('2026-09-07', 'default', 'Asia/Seoul')

function timed(start: string, end: string): EventData {
  return { ...day, allDay: false, start, end }
}

describe('the editor’s fields', () => {
  it('shows the last day of an all-day event and stores the day after', () => {
    expect([startDate(day), endDate(day), day.end]).toEqual([
      '2026-09-07',
      '2026-09-07',
      '2026-09-08',
    ])
    expect(withEndDate(day, '2026-09-09').end).toBe('2026-09-10')
    expect(withEndDate(day, '').end).toBe('2026-09-08')
  })

  it.each([
    ['untick a one-day event', day, false, '2026-09-07T09:00', '2026-09-07T10:00'],
    [
      'tick it again',
      timed('2026-09-07T09:00', '2026-09-07T10:00'),
      true,
      '2026-09-07',
      '2026-09-08',
    ],
    [
      'tick one that ends at midnight',
      timed('2026-09-07T22:00', '2026-09-08T00:00'),
      true,
      '2026-09-07',
      '2026-09-08',
    ],
    [
      'untick three days',
      { ...day, end: '2026-09-10' },
      false,
      '2026-09-07T09:00',
      '2026-09-09T10:00',
    ],
  ])('all-day: %s', (_, data, allDay, start, end) => {
    const next = withAllDay(data, allDay)
    expect([next.allDay, next.start, next.end]).toEqual([allDay, start, end])
  })

  it('keeps the time part when a date changes, and the date when a time changes', () => {
    const meeting = timed('2026-09-07T09:00', '2026-09-07T10:00')
    expect(withStartDate(meeting, '2026-09-08').start).toBe('2026-09-08T09:00')
    expect(withEndDate(meeting, '2026-09-08').end).toBe('2026-09-08T10:00')
    expect(withStartTime(meeting, '13:30').start).toBe('2026-09-07T13:30')
    expect(withEndTime(meeting, '14:45').end).toBe('2026-09-07T14:45')
    expect(withStartTime(meeting, '')).toBe(meeting)
  })

  it.each([
    [
      'a one-day all-day event moved to a later date',
      day,
      '2026-12-17',
      '2026-12-17',
      '2026-12-18',
    ],
    [
      'a three-day all-day event moved earlier',
      { ...day, end: '2026-09-10' },
      '2026-09-01',
      '2026-09-01',
      '2026-09-04',
    ],
    [
      'a timed event moved a day earlier',
      timed('2026-09-07T09:00', '2026-09-07T10:30'),
      '2026-09-06',
      '2026-09-06T09:00',
      '2026-09-06T10:30',
    ],
    [
      'a night event moved across a month end',
      timed('2026-09-07T23:00', '2026-09-08T01:00'),
      '2026-09-30',
      '2026-09-30T23:00',
      '2026-10-01T01:00',
    ],
  ])('a new start date keeps the length: %s', (_, data, date, start, end) => {
    const next = withStartDate(data, date)
    expect([next.start, next.end]).toEqual([start, end])
  })

  it.each([
    ['later', '13:30', '2026-09-07T13:30', '2026-09-07T15:00'],
    ['earlier', '08:15', '2026-09-07T08:15', '2026-09-07T09:45'],
    ['past midnight', '23:30', '2026-09-07T23:30', '2026-09-08T01:00'],
  ])('a new start time keeps the length: %s', (_, time, start, end) => {
    const next = withStartTime(timed('2026-09-07T09:00', '2026-09-07T10:30'), time)
    expect([next.start, next.end]).toEqual([start, end])
  })

  it('changes the length only through the end fields', () => {
    const meeting = timed('2026-09-07T09:00', '2026-09-07T10:00')
    expect(withEndTime(withStartTime(meeting, '11:00'), '11:15').end).toBe('2026-09-07T11:15')
    expect(withEndDate(withStartDate(day, '2026-09-10'), '2026-09-12').end).toBe('2026-09-13')
  })

  it('builds rules: weekly on the start’s weekday, growing as the start moves', () => {
    const wednesday = withRepeat({ ...day, start: '2026-09-09', end: '2026-09-10' }, 'weekly')
    expect(wednesday.recurrence).toEqual({
      frequency: 'weekly',
      interval: 1,
      weekdays: [2],
      until: null,
      count: null,
    })
    expect(withStartDate(wednesday, '2026-09-11').recurrence?.weekdays).toEqual([2, 4])
    expect(withStartDate(wednesday, '2026-09-16').recurrence?.weekdays).toEqual([2])
    expect(withWeekday(wednesday, 0, true).recurrence?.weekdays).toEqual([2, 0])
    expect(withWeekday(withWeekday(wednesday, 0, true), 0, false).recurrence?.weekdays).toEqual([2])
    expect(withRepeat(wednesday, 'none').recurrence).toBeNull()
    expect(withRepeat(wednesday, 'monthly').recurrence?.frequency).toBe('monthly')
  })

  it.each([
    ['until', '2026-10-07', null],
    ['count', null, 10],
    ['never', null, null],
  ] as const)('the rule end "%s" sets until %s and count %s', (end, until, count) => {
    const rule = withRuleEnd(withRepeat(day, 'daily'), end)
    expect([rule.recurrence?.until, rule.recurrence?.count, ruleEnd(rule)]).toEqual([
      until,
      count,
      end,
    ])
  })
})

describe('a drag’s change for the whole series', () => {
  function shown(data: EventData, start: string, end: string): DisplayItem {
    return {
      eventId: 'e',
      originalStart: start,
      data,
      startMs: data.allDay ? null : 1,
      endMs: data.allDay ? null : 2,
      displayStart: start,
      displayEnd: end,
    }
  }
  const weekly = {
    frequency: 'weekly',
    interval: 1,
    weekdays: [0, 2],
    until: null,
    count: null,
  } as const
  const series: EventData = {
    ...timed('2026-09-07T09:00', '2026-09-07T10:00'),
    recurrence: { ...weekly, weekdays: [0, 2] },
  }
  // The Wednesday occurrence as the window shows it.
  const wednesday = shown(series, '2026-09-09T09:00', '2026-09-09T10:00')

  it.each([
    [
      'dragged 2 h later',
      '2026-09-09T11:00',
      '2026-09-09T12:00',
      '2026-09-07T11:00',
      '2026-09-07T12:00',
      [0, 2],
    ],
    [
      'resized by 30 min',
      '2026-09-09T09:00',
      '2026-09-09T10:30',
      '2026-09-07T09:00',
      '2026-09-07T10:30',
      [0, 2],
    ],
    [
      'dragged a day on',
      '2026-09-10T09:00',
      '2026-09-10T10:00',
      '2026-09-08T09:00',
      '2026-09-08T10:00',
      [1, 3],
    ],
    [
      'dragged back past Monday',
      '2026-09-08T08:00',
      '2026-09-08T09:00',
      '2026-09-06T08:00',
      '2026-09-06T09:00',
      [6, 1],
    ],
  ])(
    'an occurrence %s moves the series the same way',
    (_, start, end, seriesStart, seriesEnd, days) => {
      const change = changeOf(wednesday, { ...series, start, end })
      const next = withChange(series, change)
      expect([next.start, next.end, next.recurrence?.weekdays]).toEqual([
        seriesStart,
        seriesEnd,
        days,
      ])
      expect(series.recurrence?.weekdays).toEqual([0, 2])
    },
  )

  it('moves an all-day series by whole days', () => {
    const allDay: EventData = { ...day, recurrence: { ...weekly, weekdays: [0] } }
    const item = shown(allDay, '2026-09-14', '2026-09-15')
    const change = changeOf(item, { ...allDay, start: '2026-09-16', end: '2026-09-17' })
    const next = withChange(allDay, change)
    expect([next.start, next.end, next.recurrence?.weekdays]).toEqual([
      '2026-09-09',
      '2026-09-10',
      [2],
    ])
  })

  it('leaves the series alone for no change', () => {
    expect(withChange(series, { start: 0, end: 0 })).toBe(series)
  })
})
