// The age of a memo's last change as the dashboard shows it: "now", "5 minutes ago", "yesterday",
// or a short date, in the app's locale.
import type { Locale } from '../i18n'

export const MINUTE_MS = 60_000
export const HOUR_MS = 60 * MINUTE_MS
export const DAY_MS = 24 * HOUR_MS

const STORED_TIMESTAMP = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/

/** The database's UTC timestamp text as epoch ms, or null when the text has another form. */
export function parseStoredTimestamp(text: string): number | null {
  const match = STORED_TIMESTAMP.exec(text)
  if (!match) return null
  const [year, month, day, hour, minute, second] = match.slice(1).map(Number)
  const ms = Date.UTC(year, month - 1, day, hour, minute, second)
  return Number.isNaN(ms) ? null : ms
}

/** The number of the local day holding the instant: its local midnight in epoch days, floored. */
export function localDayNumber(instant: number): number {
  const date = new Date(instant)
  const midnight = new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime()
  return Math.floor(midnight / DAY_MS)
}

// Making a formatter costs far more than using one, and the list formats every entry again at
// each clock refresh: one formatter per locale and form, made when first needed.
const relativeFormats = new Map<Locale, Intl.RelativeTimeFormat>()
const dateFormats = new Map<string, Intl.DateTimeFormat>()

function relativeFormat(locale: Locale): Intl.RelativeTimeFormat {
  let format = relativeFormats.get(locale)
  if (!format) {
    format = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' })
    relativeFormats.set(locale, format)
  }
  return format
}

function dateFormat(locale: Locale, withYear: boolean): Intl.DateTimeFormat {
  const key = `${locale} ${withYear}`
  let format = dateFormats.get(key)
  if (!format) {
    const options: Intl.DateTimeFormatOptions = withYear
      ? { year: 'numeric', month: 'short', day: 'numeric' }
      : { month: 'short', day: 'numeric' }
    format = new Intl.DateTimeFormat(locale, options)
    dateFormats.set(key, format)
  }
  return format
}

export function formatUpdatedAt(text: string, now: number, locale: Locale): string | null {
  const instant = parseStoredTimestamp(text)
  if (instant === null) return null
  const age = Math.max(0, now - instant)
  const relative = relativeFormat(locale)
  if (age < MINUTE_MS) return relative.format(0, 'second')
  if (age < HOUR_MS) return relative.format(-Math.floor(age / MINUTE_MS), 'minute')
  if (age < DAY_MS) return relative.format(-Math.floor(age / HOUR_MS), 'hour')
  if (localDayNumber(now) - localDayNumber(instant) === 1) return relative.format(-1, 'day')
  const sameYear = new Date(instant).getFullYear() === new Date(now).getFullYear()
  return dateFormat(locale, !sameYear).format(instant)
}
