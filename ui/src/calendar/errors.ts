// What the window shows for a failure: the catalogue text of the rejection code, or the generic
// storage text for anything it does not know.
import type { MessageKey } from '../i18n'

const knownCodes = [
  'invalidDate',
  'invalidText',
  'invalidRange',
  'invalidTimeZone',
  'invalidRecurrence',
  'nonexistentTime',
  'invalidCalendar',
  'notFound',
  'conflict',
  'invalidOccurrence',
  'tooMany',
] as const

/** The failure's text: an error's message, else the rejection itself. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message
  return typeof failure === 'string' ? failure : String(failure)
}

export function errorKey(failure: unknown): MessageKey {
  const code = failureText(failure)
  return (knownCodes as readonly string[]).includes(code)
    ? (`calendar.errors.${code}` as MessageKey)
    : 'calendar.errors.storage'
}
