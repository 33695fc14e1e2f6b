// The timers of this window, in the native list's order, kept current by "timer:changed". Each
// window has its own copy; the copies agree through the notices alone.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { rejectionText } from '../bridge'
import { useEventBus } from '../shell/eventBus'
import { settleListRead } from '../stores/listRead'
import { timerCommands } from './commands'
import type { TimerChangeNotice, TimerView } from './timerDisplay'

export const useTimerStore = defineStore('timer', () => {
  const timers = ref<TimerView[]>([])
  const loading = ref(false)
  const error = ref<string | null>(null)
  // Bumped per id by every notice, so a re-read that an older notice started never overwrites
  // what a newer notice settles (a timer read just before its deletion, answered just after).
  const noticeSeq = new Map<string, number>()
  // Re-reads run at once but settle in the order their notices came: the commands answer from a
  // worker pool in any order, and a timer created after another must still be appended after it.
  let settled: Promise<void> = Promise.resolve()
  // Ids whose latest notice was a deletion, so a list read before it cannot bring them back.
  const deleted = new Set<string>()

  function upsert(timer: TimerView): void {
    const index = timers.value.findIndex((entry) => entry.id === timer.id)
    if (index >= 0) timers.value.splice(index, 1, timer)
    else timers.value.push(timer)
  }

  function drop(id: string): void {
    const index = timers.value.findIndex((entry) => entry.id === id)
    if (index >= 0) timers.value.splice(index, 1)
  }

  async function guarded<T>(run: () => Promise<T>): Promise<T | null> {
    error.value = null
    try {
      return await run()
    } catch (failure) {
      error.value = rejectionText(failure)
      return null
    }
  }

  async function load(): Promise<void> {
    loading.value = true
    error.value = null
    // A notice that comes while the list is read is newer than the list: what it settled wins.
    const seenSeq = new Map(noticeSeq)
    try {
      const list = await timerCommands.list()
      const noticed = (id: string) => noticeSeq.get(id) !== seenSeq.get(id)
      timers.value = settleListRead(list, timers.value, noticed, deleted)
    } catch (failure) {
      error.value = rejectionText(failure)
    } finally {
      loading.value = false
    }
  }

  async function fetchOne(id: string): Promise<TimerView | null> {
    let missing = false
    const timer = await guarded(async () => {
      const found = await timerCommands.get(id)
      missing = found === null
      return found
    })
    if (timer) {
      upsert(timer)
      return timer
    }
    if (missing) drop(id)
    return null
  }

  async function upserted(run: () => Promise<TimerView>): Promise<TimerView | null> {
    const timer = await guarded(run)
    if (timer) upsert(timer)
    return timer
  }

  function create(name: string, durationSeconds: number): Promise<TimerView | null> {
    const id = crypto.randomUUID()
    return upserted(() => timerCommands.create(id, name, durationSeconds))
  }

  function update(id: string, name: string, durationSeconds: number): Promise<TimerView | null> {
    return upserted(() => timerCommands.update(id, name, durationSeconds))
  }

  async function discard(id: string): Promise<boolean> {
    error.value = null
    try {
      await timerCommands.remove(id)
    } catch (failure) {
      error.value = rejectionText(failure)
      return false
    }
    drop(id)
    return true
  }

  const start = (id: string) => upserted(() => timerCommands.start(id))
  const pause = (id: string) => upserted(() => timerCommands.pause(id))
  const resume = (id: string) => upserted(() => timerCommands.resume(id))
  const reset = (id: string) => upserted(() => timerCommands.reset(id))

  async function onNotice(notice: TimerChangeNotice | null): Promise<void> {
    if (!notice || typeof notice.id !== 'string') return
    const { id } = notice
    const seq = (noticeSeq.get(id) ?? 0) + 1
    noticeSeq.set(id, seq)
    if (notice.kind === 'deleted') {
      deleted.add(id)
      drop(id)
      return
    }
    deleted.delete(id)
    const read = timerCommands.get(id).then(
      (timer) => ({ timer }),
      // The last known state stays on screen.
      () => null,
    )
    const previous = settled
    const mine = (async () => {
      await previous
      const answer = await read
      if (!answer || noticeSeq.get(id) !== seq) return
      if (answer.timer) upsert(answer.timer)
      else drop(id)
    })()
    settled = mine
    await mine
  }

  const bus = useEventBus()
  bus
    .on('timer:changed', (event) => void onNotice(event.payload))
    .catch((failure) => console.error('타이머 변경 알림 구독 실패', failure))

  return {
    timers,
    loading,
    error,
    load,
    fetchOne,
    create,
    update,
    discard,
    start,
    pause,
    resume,
    reset,
  }
})
