import { describe, expect, it } from 'vitest'
import { newEventData } from '../dates'
import {
  endDate,
  ruleEnd,
  startDate,
  withAllDay,
  withEndDate,
  withEndTime,
  withRepeat,
  withRuleEnd,
  withStartDate,
  withStartTime,
  withWeekday,
} from '../editorModel'
import type { EventData } from '../types'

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
