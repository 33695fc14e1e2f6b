// What the quick list shows: at most four memos or timers, as rows of a title and a meta text.

export const QUICK_LIST_LIMIT = 4

export interface QuickListEntry {
  id: string
  title: string
  /** The timer's remaining time; null for memos. */
  meta: string | null
}

/** The first memos of the store's order (pinned first, newest first); empty titles named. */
export function memoListEntries(
  memos: readonly { id: string; title: string }[],
  untitled: string,
): QuickListEntry[] {
  return memos.slice(0, QUICK_LIST_LIMIT).map((memo) => ({
    id: memo.id,
    title: memo.title === '' ? untitled : memo.title,
    meta: null,
  }))
}

/**
 * Running and paused timers first, then the others, each group in store order; `meta` gives a
 * timer's clock text.
 */
export function timerListEntries<T extends { id: string; name: string; status: string }>(
  timers: readonly T[],
  meta: (timer: T) => string,
): QuickListEntry[] {
  const active = (timer: T) => timer.status === 'running' || timer.status === 'paused'
  return [...timers.filter(active), ...timers.filter((timer) => !active(timer))]
    .slice(0, QUICK_LIST_LIMIT)
    .map((timer) => ({ id: timer.id, title: timer.name, meta: meta(timer) }))
}
