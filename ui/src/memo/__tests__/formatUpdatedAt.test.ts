import { describe, expect, it } from 'vitest'
import { formatUpdatedAt, localDayNumber, parseStoredTimestamp } from '../formatUpdatedAt'

/** The database's UTC form of a local instant. */
function stamp(instant: Date): string {
  return instant.toISOString().slice(0, 19).replace('T', ' ')
}

const minutes = (n: number) => n * 60_000
const hours = (n: number) => n * 3_600_000

describe('parseStoredTimestamp', () => {
  const cases = [
    { text: '2024-05-01 08:09:10', ms: Date.UTC(2024, 4, 1, 8, 9, 10) },
    { text: '2024-05-01T08:09:10.123Z', ms: Date.UTC(2024, 4, 1, 8, 9, 10) },
    { text: '2024-5-01 08:09:10', ms: null },
    { text: 'yesterday', ms: null },
    { text: '', ms: null },
    { text: '2024-05-01 08:09', ms: null },
  ]
  it.each(cases)('reads "$text"', ({ text, ms }) => {
    expect(parseStoredTimestamp(text)).toBe(ms)
  })
})

describe('formatUpdatedAt', () => {
  // Local noon, so the day arithmetic below stays inside the local calendar.
  const now = new Date(2024, 5, 15, 12, 0, 0).getTime()
  const lateNow = new Date(2024, 5, 15, 23, 0, 0).getTime()
  const earlyNow = new Date(2024, 5, 15, 3, 0, 0).getTime()
  const cases = [
    { what: '59 s ago', at: now - 59_000, now, text: 'now' },
    { what: '61 s ago', at: now - 61_000, now, text: '1 minute ago' },
    { what: '59 min ago', at: now - minutes(59), now, text: '59 minutes ago' },
    { what: '23 h 59 min ago', at: now - hours(23) - minutes(59), now, text: '23 hours ago' },
    {
      what: '30 h ago on the previous day',
      at: lateNow - hours(30),
      now: lateNow,
      text: 'yesterday',
    },
    { what: '30 h ago two days back', at: earlyNow - hours(30), now: earlyNow, text: 'Jun 13' },
    { what: 'a future stamp', at: now + hours(5), now, text: 'now' },
    {
      what: 'an earlier year',
      at: new Date(2023, 11, 30, 12).getTime(),
      now,
      text: 'Dec 30, 2023',
    },
  ]
  it.each(cases)('reads $what as "$text" in English', ({ at, now, text }) => {
    expect(formatUpdatedAt(stamp(new Date(at)), now, 'en')).toBe(text)
  })

  it('gives no meta for a stamp of another form', () => {
    expect(formatUpdatedAt('soon', now, 'en')).toBeNull()
  })

  const locales = [
    { locale: 'ko', at: now - minutes(5), text: '5분 전' },
    { locale: 'ja', at: lateNow - hours(30), now: lateNow, text: '昨日' },
    { locale: 'zh-Hans', at: now - 10_000, text: '现在' },
  ] as const
  it.each(locales)('speaks $locale', ({ locale, at, text, ...rest }) => {
    const clock = 'now' in rest ? rest.now : now
    expect(formatUpdatedAt(stamp(new Date(at)), clock, locale)).toBe(text)
  })

  it('keeps each language and form its own words when they alternate', () => {
    const older = stamp(new Date(2024, 5, 13, 12))
    const lastYear = stamp(new Date(2023, 11, 30, 12))
    const fresh = stamp(new Date(now - minutes(5)))
    const asked = [
      { text: older, locale: 'en', want: 'Jun 13' },
      { text: older, locale: 'ko', want: '6월 13일' },
      { text: lastYear, locale: 'en', want: 'Dec 30, 2023' },
      { text: older, locale: 'en', want: 'Jun 13' },
      { text: lastYear, locale: 'ko', want: '2023년 12월 30일' },
      { text: fresh, locale: 'ko', want: '5분 전' },
      { text: fresh, locale: 'en', want: '5 minutes ago' },
    ] as const
    expect(asked.map(({ text, locale }) => formatUpdatedAt(text, now, locale))).toEqual(
      asked.map(({ want }) => want),
    )
  })

  it('numbers local days one apart across a midnight', () => {
    const beforeMidnight = new Date(2024, 5, 14, 23, 59).getTime()
    const afterMidnight = new Date(2024, 5, 15, 0, 1).getTime()
    expect(localDayNumber(afterMidnight) - localDayNumber(beforeMidnight)).toBe(1)
  })
})
