// How the event editor's fields read and write its working copy of an event's data. Each writer
// gives new data and leaves its argument alone; an empty field value changes nothing.
import {
  addDays,
  dateTimeAt,
  daysBetween,
  minuteOfDay,
  minutesBetween,
  weekdayIndex,
} from './dates'
import {
  cloneData,
  type DisplayItem,
  type EventChange,
  type EventData,
  type Frequency,
} from './types'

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

/** The local date-time (or date, for all-day data) that many minutes (whole days) later. */
function shifted(point: string, minutes: number, allDay: boolean): string {
  if (allDay) return addDays(point, Math.round(minutes / 1440))
  return dateTimeAt(point.slice(0, 10), minuteOfDay(point) + minutes)
}

/** A new start date moves the end with it: the event keeps its length. */
export function withStartDate(data: EventData, date: string): EventData {
  if (!date) return data
  const days = daysBetween(data.start, date)
  if (!Number.isFinite(days)) return data
  const next = cloneData(data)
  next.start = data.allDay ? date : `${date}${data.start.slice(10)}`
  next.end = shifted(data.end, days * 1440, data.allDay)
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

/** A new start time moves the end with it: the event keeps its length. */
export function withStartTime(data: EventData, time: string): EventData {
  if (!time || data.allDay) return data
  const start = `${startDate(data)}T${time}`
  const minutes = minutesBetween(data.start, start)
  if (!Number.isFinite(minutes)) return data
  return { ...cloneData(data), start, end: shifted(data.end, minutes, false) }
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

/**
 * What a drag or a resize did to an occurrence: how far its start and its end moved, in minutes
 * (whole days for an all-day item), read from the times the grid showed.
 */
export function changeOf(item: DisplayItem, moved: EventData): EventChange {
  if (item.data.allDay && moved.allDay) {
    return {
      start: daysBetween(item.displayStart, moved.start) * 1440,
      end: daysBetween(item.displayEnd, moved.end) * 1440,
    }
  }
  return {
    start: minutesBetween(item.displayStart, moved.start),
    end: minutesBetween(item.displayEnd, moved.end),
  }
}

/**
 * The data with a drag's change applied: its start and end moved by the change's amounts, and a
 * weekly rule's weekdays moved by the days its start moved.
 */
export function withChange(data: EventData, change: EventChange): EventData {
  if (!Number.isFinite(change.start) || !Number.isFinite(change.end)) return data
  if (change.start === 0 && change.end === 0) return data
  const next = cloneData(data)
  next.start = shifted(data.start, change.start, data.allDay)
  next.end = shifted(data.end, change.end, data.allDay)
  const rule = next.recurrence
  const days = daysBetween(data.start, next.start)
  if (rule?.frequency === 'weekly' && days % 7 !== 0) {
    rule.weekdays = rule.weekdays.map((d) => (((d + days) % 7) + 7) % 7)
  }
  return next
}
