// The focus goal and stage as the native side stores them, with today's completed focus, kept
// current by "focus:changed". Each window has its own copy, agreeing with the others only through
// the commands' replies and the notices.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { rejectionText } from '../bridge'
import { useEventBus } from '../shell/eventBus'
import { focusCommands } from './commands'
import type {
  FocusState,
  FocusTodaySummary,
  StartFocusInput,
  FocusChangeNotice,
} from '../protocol/focus'
export type {
  FocusMode,
  FocusStageStatus,
  FocusGoal,
  FocusRuntime,
  FocusState,
  FocusTodaySummary,
  StartFocusInput,
  FocusChangeNotice,
} from '../protocol/focus'

export const useFocusStore = defineStore('focus', () => {
  const state = ref<FocusState>({ goal: null, runtime: null })
  const summary = ref<FocusTodaySummary>({ completedFocusCount: 0, completedFocusSeconds: 0 })
  const initialized = ref(false)
  const loading = ref(false)
  const error = ref<string | null>(null)
  // Requests are numbered as they are sent; a reply older than the state shown is dropped, so a
  // slow read never puts back what a newer reply or notice replaced.
  let issued = 0
  let shown = 0

  function accept(issue: number, next: FocusState): void {
    if (issue < shown) return
    shown = issue
    state.value = next
  }

  async function guarded(run: () => Promise<FocusState>): Promise<FocusState | null> {
    const issue = ++issued
    error.value = null
    try {
      const next = await run()
      accept(issue, next)
      return next
    } catch (failure) {
      error.value = rejectionText(failure)
      return null
    }
  }

  async function load(): Promise<FocusState | null> {
    const issue = ++issued
    loading.value = true
    error.value = null
    try {
      const [next, today] = await Promise.all([focusCommands.state(), focusCommands.today()])
      accept(issue, next)
      summary.value = today
      return next
    } catch (failure) {
      error.value = rejectionText(failure)
      return null
    } finally {
      initialized.value = true
      loading.value = false
    }
  }

  async function loadState(): Promise<FocusState | null> {
    try {
      return await guarded(focusCommands.state)
    } finally {
      initialized.value = true
    }
  }

  const start = (input: StartFocusInput) => guarded(() => focusCommands.start(input))
  const pause = () => guarded(focusCommands.pause)
  const resume = () => guarded(focusCommands.resume)
  const succeeded = async (run: () => Promise<FocusState>) => (await guarded(run)) !== null
  const cancel = () => succeeded(focusCommands.cancel)
  const clearCompleted = () => succeeded(focusCommands.clear)
  const finishGoal = () => succeeded(focusCommands.finish)
  const continueGoal = (input: { additionalFocusSeconds: number }) =>
    succeeded(() => focusCommands.continue(input.additionalFocusSeconds))

  async function onNotice(notice: FocusChangeNotice | null): Promise<void> {
    await loadState()
    if (notice?.kind !== 'completed' && notice?.kind !== 'restored') return
    try {
      summary.value = await focusCommands.today()
    } catch {
      // The summary shown stays; the next completion reads it again.
    }
  }

  const bus = useEventBus()
  bus
    .on('focus:changed', (event) => void onNotice(event.payload))
    .catch((failure) => console.error('집중 변경 알림 구독 실패', failure))

  return {
    state,
    summary,
    initialized,
    loading,
    error,
    load,
    loadState,
    start,
    pause,
    resume,
    cancel,
    clearCompleted,
    finishGoal,
    continueGoal,
  }
})
