/**
 * A list read while change notices came is older than what they settled. Merges `list` with the
 * entries already on screen: an entry noticed during the read keeps its settled state, or stays
 * gone when its latest notice was a deletion; one noticed but missing from the list (made after
 * the read) is kept at the end.
 */
export function settleListRead<T extends { id: string }>(
  list: readonly T[],
  onScreen: readonly T[],
  noticedDuringRead: (id: string) => boolean,
  deleted: ReadonlySet<string>,
): T[] {
  const settled = new Map(onScreen.map((entry) => [entry.id, entry]))
  const next = list.flatMap((entry) => {
    if (!noticedDuringRead(entry.id)) return [entry]
    const mine = settled.get(entry.id)
    if (mine) return [mine]
    return deleted.has(entry.id) ? [] : [entry]
  })
  const listed = new Set(next.map((entry) => entry.id))
  for (const entry of onScreen) {
    if (noticedDuringRead(entry.id) && !listed.has(entry.id)) next.push(entry)
  }
  return next
}
