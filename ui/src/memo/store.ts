// The memo list of this window in display order, kept current from the "memo:changed" notices.
// Each window that uses it (the dashboard, the companion's quick list) has its own copy.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { rejectionText } from '../bridge'
import { useEventBus } from '../shell/eventBus'
import { settleListRead } from '../stores/listRead'
import { memoCommands } from './commands'
import { isMemoChangeNotice, type Memo } from './types'

/**
 * Pinned memos first, then each group newest first by `updatedAt` (compared as text, which orders
 * the fixed timestamp form by time). Stable: equal stamps keep their order.
 */
export function sortMemos(memos: readonly Memo[]): Memo[] {
  return [...memos].sort((a, b) => {
    if (a.pinned !== b.pinned) return a.pinned ? -1 : 1
    if (a.updatedAt === b.updatedAt) return 0
    return a.updatedAt < b.updatedAt ? 1 : -1
  })
}

export const useMemoStore = defineStore('memo', () => {
  const memos = ref<Memo[]>([])
  const loading = ref(false)
  const error = ref<string | null>(null)

  // The newest notice per memo: an answer to an older notice's get_memo is stale once a newer
  // notice came (above all a deletion, which must not be undone by a late read).
  const latestNotice = new Map<string, number>()
  let notices = 0
  // Memos whose newest notice was a deletion, so a list read before it cannot bring them back.
  const deleted = new Set<string>()

  async function load(): Promise<void> {
    loading.value = true
    error.value = null
    // A notice that comes while the list is read is newer than the list: what it settled wins.
    const before = notices
    try {
      const list = await memoCommands.listMemos()
      const noticed = (id: string) => (latestNotice.get(id) ?? 0) > before
      memos.value = sortMemos(settleListRead(list, memos.value, noticed, deleted))
    } catch (failure) {
      error.value = rejectionText(failure)
    } finally {
      loading.value = false
    }
  }

  async function create(title: string): Promise<Memo | null> {
    error.value = null
    try {
      return await memoCommands.createMemo(title)
    } catch (failure) {
      error.value = rejectionText(failure)
      return null
    }
  }

  async function remove(id: string): Promise<void> {
    error.value = null
    try {
      await memoCommands.deleteMemo(id)
    } catch (failure) {
      error.value = rejectionText(failure)
    }
  }

  async function onChanged(payload: unknown): Promise<void> {
    if (!isMemoChangeNotice(payload)) return
    const { id, kind } = payload
    notices += 1
    const mine = notices
    latestNotice.set(id, mine)
    if (kind === 'deleted') {
      deleted.add(id)
      memos.value = memos.value.filter((memo) => memo.id !== id)
      return
    }
    deleted.delete(id)
    let fresh: Memo
    try {
      fresh = await memoCommands.getMemo(id)
    } catch {
      return
    }
    if (latestNotice.get(id) !== mine) return
    memos.value = sortMemos([fresh, ...memos.value.filter((memo) => memo.id !== id)])
  }

  const bus = useEventBus()
  bus
    .on('memo:changed', ({ payload }) => void onChanged(payload))
    .catch((failure) => console.error('메모 변경 구독 실패', failure))

  return { memos, loading, error, load, create, remove }
})
