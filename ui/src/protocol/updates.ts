// The updater's state as its commands and "updater:changed" carry it.

/** The update state as the front end sees it. */
export interface UpdaterSnapshot {
  revision: number
  phase: string
  version: string | null
  currentVersion?: string
  notes?: string | null
  checkedAt?: number | null
  downloadedBytes?: number
  totalBytes?: number | null
  error?: string | null
}
