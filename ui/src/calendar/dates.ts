// Date arithmetic of the calendar window on the texts of the records ("YYYY-MM-DD" and
// "YYYY-MM-DDTHH:MM"), done through the UTC calendar so the computer's own zone never shifts a
// date. Only `localDateTime` and `todayIn` look at a zone, and only to read an instant.
import type { DisplayItem, EventData, CalendarView } from './types'

const DAY_MS = 86_400_000

function pad(value: number, width = 2): string {
  return String(value).padStart(width, '0')
}

/** Midnight UTC of the date in the first ten characters, or null when they name no day. */
function dateMs(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text)
  if (!match) return null
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])]
  const d = new Date(0)
  d.setUTCFullYear(year, month - 1, day)
  if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day) {
    return null
  }
  return d.getTime()
}

function dateText(ms: number): string {
  const d = new Date(ms)
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`
}

/** The date n days after the given one; "" when the text is not a date. */
export function addDays(date: string, n: number): string {
  const ms = dateMs(date)
  return ms === null ? '' : dateText(ms + n * DAY_MS)
}

/** Whole days from `a` to `b` (negative when `b` is earlier); NaN when either is not a date. */
export function daysBetween(a: string, b: string): number {
  const from = dateMs(a)
  const to = dateMs(b)
  return from === null || to === null ? NaN : Math.round((to - from) / DAY_MS)
}

/** 0 for Monday up to 6 for Sunday; -1 when the text is not a date. */
export function weekdayIndex(date: string): number {
  const ms = dateMs(date)
  return ms === null ? -1 : (new Date(ms).getUTCDay() + 6) % 7
}

/** The Monday on or before the date. */
export function weekStart(date: string): string {
  const index = weekdayIndex(date)
  return index < 0 ? '' : addDays(date, -index)
}

/** The 42 days from the Monday on or before the first day of the date's month. */
export function monthGrid(date: string): string[] {
  const first = weekStart(`${date.slice(0, 7)}-01`)
  if (!first) return []
  return Array.from({ length: 42 }, (_, i) => addDays(first, i))
}

function daysInMonth(year: number, month: number): number {
  const d = new Date(0)
  d.setUTCFullYear(year, month, 0)
  return d.getUTCDate()
}

/** The same day n months later, limited to the last day of that month. */
export function addMonths(date: string, n: number): string {
  if (dateMs(date) === null) return ''
  const total = Number(date.slice(0, 4)) * 12 + Number(date.slice(5, 7)) - 1 + n
  const year = Math.floor(total / 12)
  const month = total - year * 12 + 1
  const day = Math.min(Number(date.slice(8, 10)), daysInMonth(year, month))
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`
}

export interface DateRange {
  /** The first day. */
  from: string
  /** The day after the last. */
  to: string
}

/** The half-open range of dates that a view of the day shows. */
export function visibleRange(day: string, view: CalendarView): DateRange {
  switch (view) {
    case 'month': {
      const grid = monthGrid(day)
      return { from: grid[0] ?? '', to: grid.length ? addDays(grid[41], 1) : '' }
    }
    case 'week': {
      const from = weekStart(day)
      return { from, to: addDays(from, 7) }
    }
    case 'agenda':
      return { from: day.slice(0, 10), to: addDays(day, 30) }
    case 'day':
      return { from: day.slice(0, 10), to: addDays(day, 1) }
  }
}

const wallClocks = new Map<string, Intl.DateTimeFormat>()

function wallClock(zone: string): Intl.DateTimeFormat {
  let format = wallClocks.get(zone)
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
      hourCycle: 'h23',
    })
    wallClocks.set(zone, format)
  }
  return format
}

/** The wall clock of the zone at the instant, to the second, read as if it were UTC. */
function wallMs(instant: number, zone: string): number {
  const parts: Record<string, string> = {}
  for (const part of wallClock(zone).formatToParts(instant)) parts[part.type] = part.value
  const d = new Date(0)
  d.setUTCFullYear(Number(parts.year), Number(parts.month) - 1, Number(parts.day))
  d.setUTCHours(
    parts.hour === '24' ? 0 : Number(parts.hour),
    Number(parts.minute),
    Number(parts.second),
  )
  return d.getTime()
}

const HOUR_MS = 3_600_000
const MAX_HOURS = 100_000
// The zone's offset at the start of each UTC hour asked about, by zone and hour number.
const hourOffsets = new Map<string, Map<number, number>>()

function offsetAtHour(hour: number, zone: string): number {
  let offsets = hourOffsets.get(zone)
  if (!offsets || offsets.size > MAX_HOURS) {
    offsets = new Map()
    hourOffsets.set(zone, offsets)
  }
  let offset = offsets.get(hour)
  if (offset === undefined) {
    offset = wallMs(hour * HOUR_MS, zone) - hour * HOUR_MS
    offsets.set(hour, offset)
  }
  return offset
}

/**
 * The instant as a local date-time in the zone, with a 24-hour clock. The zone's rules are read
 * once per hour: a zone never changes its offset twice within one, so an hour that starts and
 * ends on the same offset keeps it throughout; an hour with a change reads the instant itself.
 */
export function localDateTime(instant: number, zone: string): string {
  const hour = Math.floor(instant / HOUR_MS)
  const offset = offsetAtHour(hour, zone)
  const second = Math.floor(instant / 1000) * 1000
  const wall = offset === offsetAtHour(hour + 1, zone) ? second + offset : wallMs(instant, zone)
  return wallText(wall)
}

const MINUTE_MS = 60_000
const TWO_DIGITS = Array.from({ length: 60 }, (_, i) => pad(i))
const MAX_DAYS = 100_000
// The dates of the wall-clock days written so far, by day number: an answer of thousands of
// occurrences meets a few dozen days, and each is written once rather than per instant.
const dayTexts = new Map<number, string>()

/** A wall-clock time in milliseconds (read as UTC) as "YYYY-MM-DDTHH:MM". */
function wallText(wall: number): string {
  const day = Math.floor(wall / DAY_MS)
  let date = dayTexts.get(day)
  if (date === undefined) {
    if (dayTexts.size > MAX_DAYS) dayTexts.clear()
    date = dateText(day * DAY_MS)
    dayTexts.set(day, date)
  }
  const minutes = Math.floor((wall - day * DAY_MS) / MINUTE_MS)
  return `${date}T${TWO_DIGITS[Math.floor(minutes / 60)]}:${TWO_DIGITS[minutes % 60]}`
}

/** Today's date in the zone. */
export function todayIn(zone: string, now: number = Date.now()): string {
  return localDateTime(now, zone).slice(0, 10)
}

/** The system's IANA zone, or "UTC" when it names none. */
export function systemZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC'
  } catch {
    return 'UTC'
  }
}

/** Whether the item shows on a day of the range (all-day ends and midnight ends are exclusive). */
export function overlapsRange(item: DisplayItem, range: DateRange): boolean {
  if (item.data.allDay) return item.displayStart < range.to && item.displayEnd > range.from
  return item.displayStart < `${range.to}T00:00` && item.displayEnd > `${range.from}T00:00`
}

/** Whether the item shows on the day. */
export function overlapsDay(item: DisplayItem, day: string): boolean {
  return overlapsRange(item, { from: day, to: addDays(day, 1) })
}

/** Hours times 60 plus minutes of a local date-time. */
export function minuteOfDay(dateTime: string): number {
  return Number(dateTime.slice(11, 13)) * 60 + Number(dateTime.slice(14, 16))
}

/** The local date-time that many minutes after the start of the date (1440 and more: a later day). */
export function dateTimeAt(date: string, minutes: number): string {
  const days = Math.floor(minutes / 1440)
  const rest = minutes - days * 1440
  return `${addDays(date, days)}T${pad(Math.floor(rest / 60))}:${pad(rest % 60)}`
}

/** Wall-clock minutes from one local date-time to another. */
export function minutesBetween(a: string, b: string): number {
  return daysBetween(a, b) * 1440 + minuteOfDay(b) - minuteOfDay(a)
}

/**
 * A new event of the day: all-day for one day without minutes, else from the start minute to the
 * end minute of the day.
 */
export function newEventData(
  day: string,
  calendarId: string,
  zone: string,
  startMinute?: number,
  endMinute?: number,
): EventData {
  const timed = startMinute !== undefined && endMinute !== undefined
  return {
    calendarId,
    title: '',
    description: '',
    location: '',
    start: timed ? dateTimeAt(day, startMinute) : day,
    end: timed ? dateTimeAt(day, endMinute) : addDays(day, 1),
    allDay: !timed,
    timeZone: zone,
    recurrence: null,
  }
}
