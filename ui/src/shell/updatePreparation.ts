// The window's side of an update preparation: before an update is installed every window saves its
// work, stops taking input and answers once with whether it saved.
import { nextTick } from 'vue'
import { currentLabel, hasBridge, invoke, listen } from '../bridge'

/** Saves what it guards; resolves true once all of it is written. */
export type UpdateSaveHandler = (requestId: number) => Promise<boolean>

let preparationBlocked = false
const updateSaveHandlers = new Set<UpdateSaveHandler>()
const pendingOperations = new Set<Promise<unknown>>()
let activeUpdateRequestId: number | null = null
let runningUpdateRequestId: number | null = null
let lastResumedRequestId = 0
let imeComposing = false
let hookStarted = false

export function registerUpdateSaveHandler(handler: UpdateSaveHandler): () => void {
  updateSaveHandlers.add(handler)
  return () => {
    updateSaveHandlers.delete(handler)
  }
}

/** The request whose save handlers are running; their writes carry it to the native guard. */
export function currentUpdateRequestId(): number | null {
  return runningUpdateRequestId
}

/** Lets an update preparation wait for this write before the window answers. */
export function trackPendingOperation<T>(operation: Promise<T>): Promise<T> {
  pendingOperations.add(operation)
  const settle = () => {
    pendingOperations.delete(operation)
  }
  operation.then(settle, settle)
  return operation
}

/** Throws "updatePreparing" while the window is blocked for an update. */
export function assertNotPreparingUpdate(): void {
  if (preparationBlocked) throw new Error('updatePreparing')
}

function setUpdateBlocked(blocked: boolean): void {
  preparationBlocked = blocked
  const root = document.getElementById('app')
  if (root) root.inert = blocked
}

function requestIdOf(payload: unknown): number | null {
  return typeof payload === 'number' && Number.isSafeInteger(payload) && payload > 0
    ? payload
    : null
}

async function prepareForUpdate(id: number): Promise<void> {
  if (id === activeUpdateRequestId || id <= lastResumedRequestId) return
  activeUpdateRequestId = id
  let saved = false
  try {
    if (imeComposing) throw new Error('compositionActive')
    const focused = document.activeElement
    if (focused instanceof HTMLElement) focused.blur()
    setUpdateBlocked(true)
    await nextTick()
    const settled = await Promise.allSettled([...pendingOperations])
    const failed = settled.find((result) => result.status === 'rejected')
    if (failed) throw (failed as PromiseRejectedResult).reason
    // A newer request took over: this one is never answered.
    if (activeUpdateRequestId !== id) return
    const handlers = [...updateSaveHandlers]
    if (currentLabel().startsWith('memo-') && handlers.length === 0) {
      throw new Error('editorNotReady')
    }
    runningUpdateRequestId = id
    const results = await Promise.all(handlers.map((handler) => handler(id)))
    saved = results.every((result) => result === true)
  } catch (error) {
    // saved stays false.
    console.error('업데이트 저장 준비 실패', error)
  } finally {
    if (runningUpdateRequestId === id) runningUpdateRequestId = null
  }
  if (activeUpdateRequestId !== id) return
  try {
    await invoke('acknowledge_update_preparation', { requestId: id, saved })
  } catch (error) {
    console.error('업데이트 저장 결과 전달 실패', error)
  }
}

function onResume(payload: unknown): void {
  const id = requestIdOf(payload)
  if (id === null) return
  lastResumedRequestId = Math.max(lastResumedRequestId, id)
  if (id === activeUpdateRequestId) {
    activeUpdateRequestId = null
    runningUpdateRequestId = null
    setUpdateBlocked(false)
  }
}

/** Started once by the window's start-up, after mounting. */
export async function startUpdatePreparationHook(): Promise<void> {
  if (!hasBridge() || hookStarted) return
  hookStarted = true
  document.addEventListener('compositionstart', () => (imeComposing = true), true)
  document.addEventListener('compositionend', () => (imeComposing = false), true)
  await listen('updater:prepare', ({ payload }) => {
    const id = requestIdOf(payload)
    if (id !== null) void prepareForUpdate(id)
  })
  await listen('updater:resume', ({ payload }) => onResume(payload))
  // Joins a preparation that began before this page listened (or while it loaded again).
  const running = await invoke('get_update_preparation')
  const id = requestIdOf(running)
  if (id !== null) await prepareForUpdate(id)
}
