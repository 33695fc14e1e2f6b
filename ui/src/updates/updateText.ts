// Pure helpers of the update settings page: what it shows for a snapshot.
import type { UpdaterSnapshot } from '../updates/useUpdateState'

/** Error codes with a text of their own; any other code shows `updater.errors.failed`. */
export const updateErrorCodes = [
  'network',
  'timeout',
  'signature',
  'platform',
  'manifest',
  'timerActive',
  'focusActive',
  'save',
  'saveTimeout',
  'windowsChanged',
  'stale',
  'install',
  'busy',
  'unsupported',
] as const

export type UpdateErrorKey = (typeof updateErrorCodes)[number] | 'failed'

export const updatePhases = [
  'idle',
  'unsupported',
  'store',
  'checking',
  'upToDate',
  'available',
  'downloading',
  'ready',
  'preparing',
  'installing',
] as const

export type UpdatePhase = (typeof updatePhases)[number]

export function isUpdatePhase(phase: string): phase is UpdatePhase {
  return (updatePhases as readonly string[]).includes(phase)
}

/** The catalogue key of the error group for a code, or null when there is no error. */
export function updateErrorKey(
  requestError: string | null,
  snapshot: UpdaterSnapshot | null,
): UpdateErrorKey | null {
  const code = requestError ?? snapshot?.error ?? null
  if (code === null || code === '') return null
  return (updateErrorCodes as readonly string[]).includes(code)
    ? (code as UpdateErrorKey)
    : 'failed'
}

/**
 * What the page says of where things stand, each on a line of its own: when the last check ran
 * (hidden in the store copy, where the store checks), the one phase of the snapshot, and the
 * failure when there is one.
 */
export interface UpdatePageLines {
  /** The time of the last check, null for none yet; undefined when the line is hidden. */
  checkedAt: number | null | undefined
  /** The snapshot's phase; null without a snapshot or for a phase the page does not know. */
  phase: UpdatePhase | null
  error: UpdateErrorKey | null
}

export function updatePageLines(
  requestError: string | null,
  snapshot: UpdaterSnapshot | null,
): UpdatePageLines {
  const phase = snapshot && isUpdatePhase(snapshot.phase) ? snapshot.phase : null
  const checkedAt = snapshot?.checkedAt
  return {
    checkedAt: phase === 'store' ? undefined : typeof checkedAt === 'number' ? checkedAt : null,
    phase,
    error: updateErrorKey(requestError, snapshot),
  }
}

/** Percent of the download (halves upward, at most 100), or null when the size is unknown. */
export function downloadPercent(snapshot: UpdaterSnapshot | null): number | null {
  const total = snapshot?.totalBytes
  if (typeof total !== 'number' || total <= 0) return null
  return Math.min(100, Math.round(((snapshot?.downloadedBytes ?? 0) / total) * 100))
}

/** Received mebibytes with exactly one decimal and a point. */
export function receivedMiB(snapshot: UpdaterSnapshot | null): string {
  return ((snapshot?.downloadedBytes ?? 0) / 1048576).toFixed(1)
}

/** A short date and a short time in `locale` and the computer's time zone. */
export function formatCheckedAt(checkedAt: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: 'short', timeStyle: 'short' }).format(
    new Date(checkedAt),
  )
}
