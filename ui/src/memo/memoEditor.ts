// The model behind one memo window: it loads the memo, holds its title and blocks with the
// operations the editor view changes them through, and saves them 1500 ms after the last edit and
// whenever the window closes, the program exits or an update is prepared. One save pass runs at a
// time; a save asked for meanwhile waits for it and then saves what is still unsaved.
//
// A memo is never overwritten by what the window does not hold: after a failed load the window is
// read-only, and once the memo is deleted (the user did so from the dashboard) it stops saving and
// closes at once: there is nothing left in it to keep.
import { computed, ref, type ComputedRef, type Ref } from 'vue'
import type { BusEventName, BusEvents } from '../bridge'
import type { CloseRequest } from '../bridge/window'
import {
  editorBlocksOf,
  editorKeys,
  toBlockInput,
  type EditorBlock,
  type EditorKeys,
} from './editorBlocks'
import { createMemoEdits, type ChecklistToggle, type MemoEdits } from './memoEdits'
import type { MemoServices } from './services'
import { failureText, isMemoChangeNotice } from './types'

export type { ChecklistToggle } from './memoEdits'

export const SAVE_DELAY_MS = 1500
export const TYPING_SIGNAL_INTERVAL_MS = 150

type TimerHandle = ReturnType<typeof setTimeout>

export interface MemoEditorDeps {
  services: Pick<MemoServices, 'getMemo' | 'updateMemoMeta' | 'saveMemoContent'>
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
  keys?: EditorKeys
}

/** The model of one memo window; its edits are those of `MemoEdits`. */
export interface MemoEditor extends MemoEdits {
  title: Ref<string>
  blocks: Ref<EditorBlock[]>
  loading: Ref<boolean>
  saving: Ref<boolean>
  dirty: Ref<boolean>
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
  /** Whether everything the window holds is stored, saving first (close, exit, update). */
  saveForLeaving(): Promise<boolean>
  onCloseRequest(request: CloseRequest): Promise<void>
  onPrepareExit(payload: unknown): Promise<void>
  onUpdateSave(): Promise<boolean>
  onMemoChanged(payload: unknown): void
  dispose(): void
}

export function createMemoEditor(id: string, deps: MemoEditorDeps): MemoEditor {
  const keys = deps.keys ?? editorKeys
  const title = ref('')
  const blocks = ref<EditorBlock[]>([])
  const loading = ref(false)
  const saving = ref(false)
  const dirty = ref(false)
  const error = ref<string | null>(null)
  const loadFailed = ref(false)
  const deleted = ref(false)
  const loaded = ref(false)
  const editable = computed(() => loaded.value && !deleted.value)

  let pinned = false
  let savedTitle = ''
  let delay: TimerHandle | null = null
  let inFlight: Promise<boolean> | null = null
  let lastTypingAt = 0
  let disposed = false
  const notFound = `memo not found: ${id}`

  function send<E extends BusEventName>(event: E, payload: BusEvents[E]): void {
    deps.send(event, payload).catch((failure) => console.error('메모 이벤트 전송 실패', failure))
  }

  function cancelDelay(): void {
    if (delay === null) return
    deps.clearTimer(delay)
    delay = null
  }

  function scheduleSave(): void {
    cancelDelay()
    delay = deps.setTimer(() => {
      delay = null
      void save()
    }, SAVE_DELAY_MS)
  }

  function markEdited(): void {
    if (!editable.value) return
    dirty.value = true
    scheduleSave()
  }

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
    error.value = null
    cancelDelay()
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
      loaded.value = true
    } catch (failure) {
      error.value = failureText(failure)
      loadFailed.value = true
    } finally {
      loading.value = false
    }
  }

  async function retryLoad(): Promise<void> {
    if (loadFailed.value && !loading.value && !deleted.value) await load()
  }

  async function performSave(): Promise<boolean> {
    cancelDelay()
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
      send('memo:saved', { at: deps.now() })
      return true
    } catch (failure) {
      const text = failureText(failure)
      if (text === notFound) {
        markDeleted()
      } else {
        dirty.value = true
        error.value = text
      }
      return false
    } finally {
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

  async function saveForLeaving(): Promise<boolean> {
    let saved = await save()
    // Edits typed during that pass are saved too before the answer.
    if (saved && dirty.value) saved = await save()
    // A window that could not load, or whose memo is gone, holds nothing left to store.
    if (loadFailed.value || deleted.value) return true
    return saved && !dirty.value
  }

  async function onCloseRequest(request: CloseRequest): Promise<void> {
    if (!dirty.value && inFlight === null) return
    if (!(await saveForLeaving())) request.preventDefault()
  }

  async function onPrepareExit(payload: unknown): Promise<void> {
    const requestId = (payload as { requestId?: unknown } | null)?.requestId
    if (typeof requestId !== 'number') return
    const saved = await saveForLeaving()
    send('app:prepare-exit-result', { requestId, label: deps.label, saved })
  }

  async function onUpdateSave(): Promise<boolean> {
    if (loading.value) return false
    return saveForLeaving()
  }

  function onMemoChanged(payload: unknown): void {
    if (isMemoChangeNotice(payload) && payload.id === id && payload.kind === 'deleted')
      markDeleted()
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
  })

  function dispose(): void {
    disposed = true
    cancelDelay()
  }

  return {
    title,
    blocks,
    loading,
    saving,
    dirty,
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
