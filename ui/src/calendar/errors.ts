// What the window shows for a failure: the catalogue text of the rejection code, or the generic
// storage text for anything it does not know.
import { rejectionText } from '../bridge'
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

export function errorKey(failure: unknown): MessageKey {
  const code = rejectionText(failure)
  return (knownCodes as readonly string[]).includes(code)
    ? (`calendar.errors.${code}` as MessageKey)
    : 'calendar.errors.storage'
}
