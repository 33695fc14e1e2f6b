// How the event editor's fields read and write its working copy of an event's data. Each writer
// gives new data and leaves its argument alone; an empty field value changes nothing.
import { addDays, weekdayIndex } from './dates'
import { cloneData, type EventData, type Frequency } from './types'

export type RepeatChoice = 'none' | Frequency
export type RuleEnd = 'never' | 'until' | 'count'

export function startDate(data: EventData): string {
  return data.start.slice(0, 10)
}

/** The last day of an all-day event (its end is exclusive), or the date of a timed end. */
export function endDate(data: EventData): string {
  return data.allDay ? addDays(data.end, -1) : data.end.slice(0, 10)
}

export function startTime(data: EventData): string {
  return data.start.slice(11, 16)
}

export function endTime(data: EventData): string {
  return data.end.slice(11, 16)
}

export function withStartDate(data: EventData, date: string): EventData {
  if (!date) return data
  const next = cloneData(data)
  next.start = data.allDay ? date : `${date}${data.start.slice(10)}`
  const rule = next.recurrence
  const weekday = weekdayIndex(date)
  if (rule?.frequency === 'weekly' && weekday >= 0 && !rule.weekdays.includes(weekday)) {
    rule.weekdays.push(weekday)
  }
  return next
}

export function withEndDate(data: EventData, date: string): EventData {
  if (!date) return data
  const next = cloneData(data)
  next.end = data.allDay ? addDays(date, 1) : `${date}${data.end.slice(10)}`
  return next
}

export function withStartTime(data: EventData, time: string): EventData {
  if (!time) return data
  return { ...cloneData(data), start: `${startDate(data)}T${time}` }
}

export function withEndTime(data: EventData, time: string): EventData {
  if (!time) return data
  return { ...cloneData(data), end: `${endDate(data)}T${time}` }
}

/** Ticking all-day keeps the days; unticking gives 09:00 to 10:00 of the first and last day. */
export function withAllDay(data: EventData, allDay: boolean): EventData {
  if (allDay === data.allDay) return data
  const next = cloneData(data)
  next.allDay = allDay
  if (allDay) {
    const endDay = data.end.slice(0, 10)
    next.start = data.start.slice(0, 10)
    next.end = data.end.endsWith('T00:00') ? endDay : addDays(endDay, 1)
  } else {
    next.start = `${data.start.slice(0, 10)}T09:00`
    next.end = `${addDays(data.end, -1)}T10:00`
  }
  return next
}

export function repeatChoice(data: EventData): RepeatChoice {
  return data.recurrence?.frequency ?? 'none'
}

/** A fresh rule of the frequency, every time, on the start's weekday; or none. */
export function withRepeat(data: EventData, choice: RepeatChoice): EventData {
  const next = cloneData(data)
  next.recurrence =
    choice === 'none'
      ? null
      : {
          frequency: choice,
          interval: 1,
          weekdays: [weekdayIndex(startDate(data))],
          until: null,
          count: null,
        }
  return next
}

export function ruleEnd(data: EventData): RuleEnd {
  const rule = data.recurrence
  if (rule?.until != null) return 'until'
  if (rule?.count != null) return 'count'
  return 'never'
}

export function withRuleEnd(data: EventData, end: RuleEnd): EventData {
  const next = cloneData(data)
  const rule = next.recurrence
  if (!rule) return next
  rule.until = end === 'until' ? addDays(startDate(data), 30) : null
  rule.count = end === 'count' ? 10 : null
  return next
}

export function withWeekday(data: EventData, weekday: number, on: boolean): EventData {
  const next = cloneData(data)
  const rule = next.recurrence
  if (!rule) return next
  const has = rule.weekdays.includes(weekday)
  if (on && !has) rule.weekdays.push(weekday)
  if (!on && has) rule.weekdays = rule.weekdays.filter((d) => d !== weekday)
  return next
}
