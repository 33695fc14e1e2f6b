// Dates as the window shows them, in the user-interface locale. A date text is read as a UTC day
// and formatted in UTC, so no zone shifts it.
import { addDays, daysBetween, type DateRange } from './dates'
import type { CalendarView } from './types'

const formats = new Map<string, Intl.DateTimeFormat>()

function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`
  let format = formats.get(key)
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { ...options, timeZone: 'UTC' })
    formats.set(key, format)
  }
  return format
}

function utc(date: string): Date {
  const d = new Date(0)
  d.setUTCFullYear(
    Number(date.slice(0, 4)),
    Number(date.slice(5, 7)) - 1,
    Number(date.slice(8, 10)),
  )
  return d
}

export function formatDate(date: string, locale: string, options: Intl.DateTimeFormatOptions) {
  if (!/^\d{4}-\d{2}-\d{2}/.test(date)) return date
  return formatter(locale, options).format(utc(date))
}

/** Year, long month name and day. */
export function fullDate(date: string, locale: string): string {
  return formatDate(date, locale, { year: 'numeric', month: 'long', day: 'numeric' })
}

/** Long month name and year. */
export function monthTitle(date: string, locale: string): string {
  return formatDate(date, locale, { year: 'numeric', month: 'long' })
}

/** Short month name and year (the mini month). */
export function shortMonthTitle(date: string, locale: string): string {
  return formatDate(date, locale, { year: 'numeric', month: 'short' })
}

/** The names of the seven weekdays starting at the date, Monday first for a Monday. */
export function weekdayNames(
  firstDay: string,
  locale: string,
  width: 'narrow' | 'short' | 'long',
): string[] {
  return Array.from({ length: 7 }, (_, i) =>
    formatDate(addDays(firstDay, i), locale, { weekday: width }),
  )
}

// 7 September 2026 is a Monday.
const A_MONDAY = '2026-09-07'

/** Monday to Sunday in the locale. */
export function mondayFirstWeekdays(locale: string, width: 'narrow' | 'short'): string[] {
  return weekdayNames(A_MONDAY, locale, width)
}

/** The toolbar's heading for the view of the day and its query range. */
export function heading(view: CalendarView, day: string, range: DateRange, locale: string) {
  if (view === 'month') return monthTitle(day, locale)
  if (view === 'day') return fullDate(range.from, locale)
  const last = addDays(range.to, -1)
  if (!last || daysBetween(range.from, last) < 0) return formatDate(range.from, locale, shortDay)
  return `${formatDate(range.from, locale, shortDay)} – ${formatDate(last, locale, {
    year: 'numeric',
    ...shortDay,
  })}`
}

const shortDay: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' }

/** The HH:MM of a local date-time. */
export function timeOf(dateTime: string): string {
  return dateTime.slice(11, 16)
}
