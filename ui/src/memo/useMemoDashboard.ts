// The model of the dashboard's memo tab: the store's list as entries with the age of their last
// change, and opening, creating and deleting memos.
import { storeToRefs } from 'pinia'
import { computed, onMounted, ref, type ComputedRef, type Ref } from 'vue'
import type { DashboardEntry } from '../components/types'
import { i18n, text } from '../i18n'
import { useNow } from '../shell/useNow'
import { openWindow, openWindowShown } from '../windows/windowManager'
import { formatUpdatedAt } from './formatUpdatedAt'
import { useMemoStore } from './store'
import type { Memo } from './types'

/** How often the ages in the list are brought up to date. */
export const CLOCK_REFRESH_MS = 30_000

export interface MemoDashboardOptions {
  /** The clock (default `Date.now`). */
  now?: () => number
}

export interface MemoDashboard {
  memos: Ref<Memo[]>
  loading: Ref<boolean>
  error: Ref<string | null>
  entries: ComputedRef<DashboardEntry[]>
  /** From the press of "New memo" until the new memo's window is shown or the creation failed. */
  creating: Ref<boolean>
  openMemo(id: string): Promise<void>
  /** Ignored while a creation runs: one memo per press. */
  createMemo(): Promise<void>
  deleteMemo(id: string): Promise<void>
}

export function memoEntry(memo: Memo, now: number): DashboardEntry {
  const entry: DashboardEntry = {
    id: memo.id,
    title: memo.title === '' ? text('memo.untitled') : memo.title,
  }
  const meta = formatUpdatedAt(memo.updatedAt, now, i18n.global.locale.value)
  if (meta !== null) entry.meta = meta
  return entry
}

/** Call during the tab's setup: it loads the list when mounted and runs the clock until disposed. */
export function useMemoDashboard(options: MemoDashboardOptions = {}): MemoDashboard {
  const readClock = options.now ?? Date.now
  const store = useMemoStore()
  const { memos, loading, error } = storeToRefs(store)
  const { now } = useNow(CLOCK_REFRESH_MS, { now: readClock })

  // The locale is read inside, so a language change rewrites the ages too.
  const entries = computed(() => memos.value.map((memo) => memoEntry(memo, now.value)))
  const creating = ref(false)

  async function openMemo(id: string): Promise<void> {
    try {
      await openWindow('memo', { entityId: id })
    } catch (failure) {
      console.error('메모 창 열기 실패', failure)
    }
  }

  async function createMemo(): Promise<void> {
    if (creating.value) return
    creating.value = true
    try {
      const memo = await store.create('')
      if (memo) await openWindowShown('memo', { entityId: memo.id })
    } catch (failure) {
      console.error('메모 창 열기 실패', failure)
    } finally {
      creating.value = false
    }
  }

  async function deleteMemo(id: string): Promise<void> {
    await store.remove(id)
  }

  onMounted(() => {
    now.value = readClock()
    void store.load()
  })

  return { memos, loading, error, entries, creating, openMemo, createMemo, deleteMemo }
}
