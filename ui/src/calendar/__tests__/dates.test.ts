import { describe, expect, it } from 'vitest'
import {
  addDays,
  addMonths,
  dateTimeAt,
  localDateTime,
  minuteOfDay,
  minutesBetween,
  monthGrid,
  newEventData,
  overlapsDay,
  todayIn,
  visibleRange,
  weekdayIndex,
  weekStart,
} from '../dates'
import type { DisplayItem } from '../types'

function item(displayStart: string, displayEnd: string, allDay = false): DisplayItem {
  return {
    eventId: 'e',
    originalStart: displayStart,
    startMs: allDay ? null : 0,
    endMs: allDay ? null : 0,
    displayStart,
    displayEnd,
    data: {
      calendarId: 'default',
      title: 't',
      description: '',
      location: '',
      start: displayStart,
      end: displayEnd,
      allDay,
      timeZone: 'UTC',
      recurrence: null,
    },
  }
}

describe('date texts', () => {
  it.each([
    ['2024-02-28', 1, '2024-02-29'],
    ['2023-02-28', 1, '2023-03-01'],
    ['2024-01-01', -1, '2023-12-31'],
    ['2024-01-05T09:30', 2, '2024-01-07'],
    ['1900-01-01', 0, '1900-01-01'],
    ['2200-12-31', 1, '2201-01-01'],
    ['2023-02-29', 1, ''],
    ['soon', 1, ''],
  ])('addDays(%s, %i) = %s', (date, n, expected) => {
    expect(addDays(date, n)).toBe(expected)
  })

  it.each([
    ['2024-01-31', 1, '2024-02-29'],
    ['2023-01-31', 1, '2023-02-28'],
    ['2024-03-31', -1, '2024-02-29'],
    ['2024-12-15', 1, '2025-01-15'],
    ['2024-01-15', -13, '2022-12-15'],
    ['2199-11-15', 1, '2199-12-15'],
  ])('addMonths(%s, %i) = %s', (date, n, expected) => {
    expect(addMonths(date, n)).toBe(expected)
  })

  it('numbers weekdays from Monday and finds the week and the month grid', () => {
    expect(['2026-09-07', '2026-09-09', '2026-09-13'].map(weekdayIndex)).toEqual([0, 2, 6])
    expect(weekStart('2026-09-13')).toBe('2026-09-07')
    expect(weekStart('2026-09-07')).toBe('2026-09-07')
    const grid = monthGrid('2026-09-20')
    expect(grid).toHaveLength(42)
    expect([grid[0], grid[1], grid[41]]).toEqual(['2026-08-31', '2026-09-01', '2026-10-11'])
    // A month that starts on a Monday starts its grid on its first day.
    expect(monthGrid('2026-06-10')[0]).toBe('2026-06-01')
  })

  it.each([
    ['month', '2026-09-20', '2026-08-31', '2026-10-12'],
    ['week', '2026-09-10', '2026-09-07', '2026-09-14'],
    ['day', '2026-09-10', '2026-09-10', '2026-09-11'],
    ['agenda', '2026-09-10', '2026-09-10', '2026-10-10'],
  ] as const)('visibleRange of %s around %s', (view, day, from, to) => {
    expect(visibleRange(day, view)).toEqual({ from, to })
  })

  it('writes instants on the wall clock of a zone, across its changes', () => {
    // 2024-03-10 in New York: 01:59 EST is followed by 03:00 EDT.
    expect(localDateTime(Date.UTC(2024, 2, 10, 6, 59), 'America/New_York')).toBe('2024-03-10T01:59')
    expect(localDateTime(Date.UTC(2024, 2, 10, 7, 0), 'America/New_York')).toBe('2024-03-10T03:00')
    expect(localDateTime(Date.UTC(2024, 0, 5, 15, 0), 'Asia/Seoul')).toBe('2024-01-06T00:00')
    expect(todayIn('Asia/Seoul', Date.UTC(2024, 0, 5, 15, 0))).toBe('2024-01-06')
    expect(todayIn('UTC', Date.UTC(2024, 0, 5, 15, 0))).toBe('2024-01-05')
  })

  // Every few minutes around zones' changes, the wall clock read once per instant is the truth:
  // half-hour and 45-minute offsets, a half-hour change, a skipped day, a mean solar time of
  // seconds, instants before 1970, and the new year at both ends of the calendar's days.
  it.each([
    ['Europe/Berlin', '2026-03-29T00:00', '2026-03-29T04:00'],
    ['Europe/Berlin', '2026-10-24T22:00', '2026-10-25T03:00'],
    ['Europe/Berlin', '1893-03-31T22:00', '1893-04-01T01:00'],
    ['Australia/Lord_Howe', '2026-04-04T13:00', '2026-04-04T17:00'],
    ['Asia/Kathmandu', '1985-12-31T17:00', '1986-01-01T00:00'],
    ['America/St_Johns', '2026-11-01T02:00', '2026-11-01T05:00'],
    ['Pacific/Apia', '2011-12-30T08:00', '2011-12-30T12:00'],
    ['America/New_York', '1965-04-25T05:00', '1965-04-25T09:00'],
    ['Asia/Seoul', '2199-12-31T12:00', '2199-12-31T17:00'],
    ['America/Los_Angeles', '1901-01-01T05:00', '1901-01-01T10:00'],
  ])('reads %s from %s to %s (UTC) as its own clock does', (zone, from, to) => {
    const truth = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
    })
    const wall = (instant: number) => {
      const p = Object.fromEntries(truth.formatToParts(instant).map((x) => [x.type, x.value]))
      return `${p.year}-${p.month}-${p.day}T${p.hour}:${p.minute}`
    }
    const instants: number[] = []
    for (let t = Date.parse(`${from}Z`); t <= Date.parse(`${to}Z`); t += 7 * 60_000 + 13_017) {
      instants.push(t)
    }
    expect(instants.map((t) => localDateTime(t, zone))).toEqual(instants.map(wall))
  })

  it.each([
    [item('2024-01-05T23:00', '2024-01-06T00:00'), '2024-01-05', true],
    [item('2024-01-05T23:00', '2024-01-06T00:00'), '2024-01-06', false],
    [item('2024-01-05T22:00', '2024-01-06T02:00'), '2024-01-06', true],
    [item('2024-01-05', '2024-01-06', true), '2024-01-05', true],
    [item('2024-01-05', '2024-01-06', true), '2024-01-06', false],
    [item('2024-01-01', '2024-01-10', true), '2024-01-09', true],
    [item('2024-01-01', '2024-01-10', true), '2023-12-31', false],
  ])('overlapsDay(%j, %s) = %s', (it_, day, expected) => {
    expect(overlapsDay(it_, day)).toBe(expected)
  })

  it('counts minutes of the day and runs past midnight into the next day', () => {
    expect(minuteOfDay('2024-01-05T14:15')).toBe(855)
    expect(dateTimeAt('2024-01-05', 855)).toBe('2024-01-05T14:15')
    expect(dateTimeAt('2024-01-05', 1440)).toBe('2024-01-06T00:00')
    expect(dateTimeAt('2024-12-31', 1425 + 30)).toBe('2025-01-01T00:15')
    expect(minutesBetween('2024-01-05T22:00', '2024-01-06T02:00')).toBe(240)
  })

  it('makes new events: one all-day day, or the span of a selection', () => {
    expect(newEventData('2026-09-07', 'default', 'Asia/Seoul')).toEqual({
      calendarId: 'default',
      title: '',
      description: '',
      location: '',
      start: '2026-09-07',
      end: '2026-09-08',
      allDay: true,
      timeZone: 'Asia/Seoul',
      recurrence: null,
    })
    const timed = newEventData('2026-09-07', 'work', 'UTC', 1425, 1455)
    expect([timed.start, timed.end, timed.allDay]).toEqual([
      '2026-09-07T23:45',
      '2026-09-08T00:15',
      false,
    ])
  })
})
