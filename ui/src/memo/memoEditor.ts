// The model behind one memo window: it loads the memo, holds its title and blocks with the
// operations the editor view changes them through, and saves them 1500 ms after the last edit, at
// most 5 s after the first unsaved one (continuous typing is saved too), and whenever the window
// closes, the program exits or an update is prepared. One save pass runs at a time; a save asked
// for meanwhile waits for it and then saves what is still unsaved. A failed pass is tried again
// after a growing pause for as long as the memo holds unsaved edits.
//
// A memo is never overwritten by what the window does not hold: after a failed load the window is
// read-only, and once the memo is deleted (the user did so from the dashboard) it stops saving and
// closes at once: there is nothing left in it to keep.
import { computed, ref, type ComputedRef, type Ref } from 'vue'
import { rejectionText, type BusEventName, type BusEvents } from '../bridge'
import type { CloseRequest } from '../bridge/window'
import type { KeysArrival, KeysBudget } from '../shell/keysInFlight'
import {
  editorBlocksOf,
  editorKeys,
  toBlockInput,
  type EditorBlock,
  type EditorKeys,
} from './editorBlocks'
import { createMemoEdits, type ChecklistToggle, type MemoEdits } from './memoEdits'
import type { MemoCommands } from './commands'
import { isMemoChangeNotice } from './types'

export type { ChecklistToggle } from './memoEdits'

export const SAVE_DELAY_MS = 1500
/** The longest an edit waits for its save while typing goes on. */
export const SAVE_MAX_WAIT_MS = 5000
/** The pauses before each retry of a failed save; the last one repeats. */
export const SAVE_RETRY_DELAYS_MS = [2000, 5000, 15000, 30000] as const
/**
 * Leaving (close, exit, update) saves again what was typed during its save, up to this many
 * passes and while less than this budget has gone by: the exit waits 5 s for an answer, so the
 * answer comes before that.
 */
export const LEAVING_SAVE_PASSES = 3

/** When edits made from `firstAt` to `lastAt` are saved: after the pause, at most the longest wait after the first. */
export function saveDueAt(firstAt: number, lastAt: number): number {
  return Math.min(lastAt + SAVE_DELAY_MS, firstAt + SAVE_MAX_WAIT_MS)
}
export const LEAVING_BUDGET_MS = 4000
/** A session end waits this long at most for the keys typed before it, leaving time to save. */
export const SESSION_END_KEYS_MS = 3000
/** An update's save waits this long at most for them: the update's own wait is bounded too. */
export const UPDATE_KEYS_MS = 3000
export const TYPING_SIGNAL_INTERVAL_MS = 150

type TimerHandle = ReturnType<typeof setTimeout>

export interface MemoEditorDeps {
  services: Pick<MemoCommands, 'getMemo' | 'updateMemoMeta' | 'saveMemoContent'>
  /** Sends a bus event to every window. */
  send<E extends BusEventName>(event: E, payload: BusEvents[E]): Promise<void>
  /** Wall clock, epoch ms. */
  now(): number
  setTimer(run: () => void, ms: number): TimerHandle
  clearTimer(handle: TimerHandle): void
  /** This window's label. */
  label: string
  /** Lets an update preparation wait for a save pass that is in flight. */
  track<T>(operation: Promise<T>): Promise<T>
  /** Destroys this window. */
  closeWindow(): Promise<void>
  /**
   * Resolves once every key the shell had handed the window when asked has been handled (so a
   * save that follows holds every key typed before it), or, when they did not all come within
   * the budget, with the reason. `progress` is called while the wait goes on.
   */
  awaitKeys?(budget: KeysBudget, progress?: () => void): Promise<KeysArrival>
  /** What the window shows when keys are missing (the log's reason by default). */
  missingKeysText?(missing: number, total: number): string
  keys?: EditorKeys
}

/** The model of one memo window; its edits are those of `MemoEdits`. */
export interface MemoEditor extends MemoEdits {
  title: Ref<string>
  blocks: Ref<EditorBlock[]>
  loading: Ref<boolean>
  saving: Ref<boolean>
  dirty: Ref<boolean>
  /** The last save pass failed and no later one succeeded: what the window holds is not stored. */
  unsaved: Ref<boolean>
  error: Ref<string | null>
  /** The load failed: the window shows the error with a retry and takes no edits. */
  loadFailed: Ref<boolean>
  /** The memo was deleted elsewhere: the window takes no edits and closes at once. */
  deleted: Ref<boolean>
  /** Edits are taken (and saved). */
  editable: ComputedRef<boolean>
  load(): Promise<void>
  /** Loads again after a failed load; nothing otherwise. */
  retryLoad(): Promise<void>
  onEdit(): void
  onChecklistToggle(toggle: ChecklistToggle): void
  save(): Promise<boolean>
  /**
   * Whether everything the window holds is stored, saving first (close, exit, update): only
   * once every key delivered before it was asked has arrived, within the budget (patient by
   * default). When not, the reason stands in `error`.
   */
  saveForLeaving(budget?: KeysBudget, progress?: () => void): Promise<boolean>
  onCloseRequest(request: CloseRequest): Promise<void>
  onPrepareExit(payload: unknown): Promise<void>
  onUpdateSave(): Promise<boolean>
  onMemoChanged(payload: unknown): void
  dispose(): void
}

export function createMemoEditor(id: string, deps: MemoEditorDeps): MemoEditor {
  const keys = deps.keys ?? editorKeys
  const awaitKeys =
    deps.awaitKeys ?? ((): Promise<KeysArrival> => Promise.resolve({ arrived: true }))
  const title = ref('')
  const blocks = ref<EditorBlock[]>([])
  const loading = ref(false)
  const saving = ref(false)
  const dirty = ref(false)
  const unsaved = ref(false)
  const error = ref<string | null>(null)
  const loadFailed = ref(false)
  const deleted = ref(false)
  const loaded = ref(false)
  const editable = computed(() => loaded.value && !deleted.value)

  let pinned = false
  let savedTitle = ''
  // The body as the last successful content save (or the load) left it in the database.
  let savedBody = ''
  let delay: TimerHandle | null = null
  // The first and the last edit that no pass has taken up yet (epoch ms), or null.
  let firstEditAt: number | null = null
  let lastEditAt = 0
  let retry: TimerHandle | null = null
  let failures = 0
  let inFlight: Promise<boolean> | null = null
  // Counts the ends of passes and the change notices: a meta read that one of them overtook may
  // hold a title older than the window's.
  let metaGeneration = 0
  let lastTypingAt = 0
  let disposed = false
  const notFound = `memo not found: ${id}`

  function send<E extends BusEventName>(event: E, payload: BusEvents[E]): void {
    deps.send(event, payload).catch((failure) => console.error('메모 이벤트 전송 실패', failure))
  }

  function clear(handle: TimerHandle | null): null {
    if (handle !== null) deps.clearTimer(handle)
    return null
  }

  function cancelTimers(): void {
    delay = clear(delay)
    retry = clear(retry)
  }

  // One timer, for when the unsaved edits are due: a timer the page runs late (a busy or
  // throttled page) is caught by the next edit, which saves at once once that time has passed.
  function scheduleSave(): void {
    const at = deps.now()
    firstEditAt ??= at
    lastEditAt = at
    armSave()
  }

  function armSave(): void {
    delay = clear(delay)
    if (firstEditAt === null) return
    const wait = saveDueAt(firstEditAt, lastEditAt) - deps.now()
    if (wait <= 0) {
      void save()
      return
    }
    // Its firing saves without asking the clock again, which may have been set back meanwhile.
    delay = deps.setTimer(() => {
      delay = null
      void save()
    }, wait)
  }

  function scheduleRetry(): void {
    retry = clear(retry)
    const pause = SAVE_RETRY_DELAYS_MS[Math.min(failures, SAVE_RETRY_DELAYS_MS.length) - 1]
    retry = deps.setTimer(() => {
      retry = null
      if (dirty.value) void save()
    }, pause)
  }

  function markEdited(): void {
    if (!editable.value) return
    dirty.value = true
    scheduleSave()
  }

  const bodyText = () => JSON.stringify(toBlockInput(blocks.value))

  function noteTyping(): void {
    const at = deps.now()
    if (at - lastTypingAt < TYPING_SIGNAL_INTERVAL_MS) return
    lastTypingAt = at
    send('memo:typing', { at })
  }

  function markDeleted(): void {
    if (deleted.value) return
    deleted.value = true
    dirty.value = false
    unsaved.value = false
    error.value = null
    cancelTimers()
    if (disposed) return
    deps.closeWindow().catch((failure) => console.error('메모 창 닫기 실패', failure))
  }

  async function load(): Promise<void> {
    loading.value = true
    error.value = null
    loadFailed.value = false
    try {
      const memo = await deps.services.getMemo(id)
      title.value = memo.title
      savedTitle = memo.title
      pinned = memo.pinned
      blocks.value = editorBlocksOf(memo, keys)
      savedBody = bodyText()
      edits.resetHistory()
      loaded.value = true
    } catch (failure) {
      error.value = rejectionText(failure)
      loadFailed.value = true
    } finally {
      loading.value = false
    }
  }

  async function retryLoad(): Promise<void> {
    if (loadFailed.value && !loading.value && !deleted.value) await load()
  }

  async function performSave(): Promise<boolean> {
    cancelTimers()
    firstEditAt = null
    if (!dirty.value || !editable.value) return true
    saving.value = true
    error.value = null
    dirty.value = false
    const sentTitle = title.value
    const body = toBlockInput(blocks.value)
    try {
      if (sentTitle !== savedTitle) {
        await deps.services.updateMemoMeta(id, sentTitle, pinned)
        savedTitle = sentTitle
      }
      await deps.services.saveMemoContent(id, body)
      savedBody = JSON.stringify(body)
      failures = 0
      unsaved.value = false
      send('memo:saved', { at: deps.now() })
      return true
    } catch (failure) {
      const text = rejectionText(failure)
      if (text === notFound) {
        markDeleted()
      } else {
        dirty.value = true
        unsaved.value = true
        error.value = text
        failures += 1
        if (!disposed) scheduleRetry()
      }
      return false
    } finally {
      metaGeneration += 1
      saving.value = false
    }
  }

  async function save(): Promise<boolean> {
    while (inFlight) {
      if (!(await inFlight)) return false
    }
    const pass = deps.track(performSave())
    inFlight = pass
    try {
      return await pass
    } finally {
      if (inFlight === pass) inFlight = null
    }
  }

  // Why the last leaving save could not hold every key typed before it, or null; and what the
  // window shows for it.
  let keysMissing: string | null = null
  let keysMissingText: string | null = null

  // Waits for the keys in flight, showing the window as saving meanwhile.
  async function takeKeys(budget: KeysBudget, progress?: () => void): Promise<boolean> {
    if (!editable.value) return true
    const wasSaving = saving.value
    saving.value = true
    try {
      const arrival = await awaitKeys(budget, progress)
      keysMissing = arrival.arrived ? null : arrival.reason
      keysMissingText = arrival.arrived
        ? null
        : (deps.missingKeysText?.(arrival.missing, arrival.total) ?? arrival.reason)
      return arrival.arrived
    } finally {
      if (!wasSaving) saving.value = inFlight !== null
    }
  }

  async function saveForLeaving(
    budget: KeysBudget = { patient: true },
    progress?: () => void,
  ): Promise<boolean> {
    const started = deps.now()
    let saved = true
    // Saved even when keys are missing: what did arrive is kept.
    const arrived = await takeKeys(budget, progress)
    // Keys typed during a pass are saved by the next one, within the bounds.
    // A pass that its own delay started meanwhile holds edits too: it is waited for.
    const settled = () => inFlight === null && !dirty.value
    for (let pass = 0; pass < LEAVING_SAVE_PASSES; pass += 1) {
      saved = await save()
      if (!saved || settled() || deps.now() - started >= LEAVING_BUDGET_MS) break
    }
    // A window that could not load, or whose memo is gone, holds nothing left to store.
    if (loadFailed.value || deleted.value) return true
    const stored = title.value === savedTitle && bodyText() === savedBody
    const complete = saved && inFlight === null && (!dirty.value || stored)
    if (complete && !arrived) {
      // Stored, but not all that was typed: the window says so instead of "Saved".
      unsaved.value = true
      error.value = keysMissingText
    }
    return complete && arrived
  }

  // A close ends in closing, or in the window showing "Not saved" and why: never in a window
  // that stays open as if nothing were asked.
  async function onCloseRequest(request: CloseRequest): Promise<void> {
    for (;;) {
      // Keys still on their way to the page make it dirty too.
      const arrived = await takeKeys({ patient: true })
      if (arrived && !dirty.value && inFlight === null) return
      if (await saveForLeaving()) return
      if (unsaved.value) {
        request.preventDefault()
        return
      }
      // Typed into while it saved: that is saved too before the window goes.
    }
  }

  async function onPrepareExit(payload: unknown): Promise<void> {
    const request = payload as { requestId?: unknown; sessionEnd?: unknown } | null
    const requestId = request?.requestId
    if (typeof requestId !== 'number') return
    const sessionEnd = request?.sessionEnd === true
    const budget: KeysBudget = sessionEnd ? { limitMs: SESSION_END_KEYS_MS } : { patient: true }
    // A Quit waits as long as keys come: the exit hears that this window still takes them.
    const progress = sessionEnd
      ? undefined
      : () => send('app:prepare-exit-progress', { requestId, label: deps.label })
    keysMissing = null
    const saved = await saveForLeaving(budget, progress)
    const reason = saved ? undefined : (keysMissing ?? error.value ?? undefined)
    if (!saved) console.error('메모 창 종료 저장 실패', reason)
    send('app:prepare-exit-result', {
      requestId,
      label: deps.label,
      saved,
      ...(reason === undefined ? {} : { reason }),
    })
  }

  async function onUpdateSave(): Promise<boolean> {
    if (loading.value) return false
    return saveForLeaving({ limitMs: UPDATE_KEYS_MS })
  }

  // A pin or a rename made elsewhere: the window takes the stored meta, the title only while it
  // holds no title edit of its own, so its next title save does not undo them.
  async function takeStoredMeta(): Promise<void> {
    metaGeneration += 1
    const generation = metaGeneration
    let memo: Awaited<ReturnType<typeof deps.services.getMemo>>
    try {
      memo = await deps.services.getMemo(id)
    } catch {
      return
    }
    if (generation !== metaGeneration || saving.value || !editable.value) return
    pinned = memo.pinned
    if (title.value !== savedTitle) return
    savedTitle = memo.title
    title.value = memo.title
  }

  function onMemoChanged(payload: unknown): void {
    if (!isMemoChangeNotice(payload) || payload.id !== id) return
    if (payload.kind === 'deleted') markDeleted()
    // The notices of this window's own writes come while its pass runs (the native side sends
    // them before it answers): there is nothing to read back, and what a read answered while a
    // pass runs is not taken anyway.
    else if (payload.kind === 'upserted' && loaded.value && !deleted.value && !saving.value)
      void takeStoredMeta()
  }

  function onEdit(): void {
    if (!editable.value) return
    markEdited()
    noteTyping()
  }

  function onChecklistToggle({ checked, allChecked }: ChecklistToggle): void {
    if (!editable.value) return
    markEdited()
    if (checked)
      send(allChecked ? 'checklist:completed' : 'checklist:item_completed', { at: deps.now() })
  }

  const edits = createMemoEdits({
    title,
    blocks,
    keys,
    editable: () => editable.value,
    edited: (typed) => (typed ? onEdit() : markEdited()),
    toggled: onChecklistToggle,
    now: () => deps.now(),
  })

  function dispose(): void {
    disposed = true
    cancelTimers()
  }

  return {
    title,
    blocks,
    loading,
    saving,
    dirty,
    unsaved,
    error,
    loadFailed,
    deleted,
    editable,
    load,
    retryLoad,
    onEdit,
    onChecklistToggle,
    ...edits,
    save,
    saveForLeaving,
    onCloseRequest,
    onPrepareExit,
    onUpdateSave,
    onMemoChanged,
    dispose,
  }
}
