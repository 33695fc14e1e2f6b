// Wires the memo editor model into its window: the exit and update handshakes, the close request,
// the change notices, the window's title and its reveal after loading.
import { nextTick, onMounted, onScopeDispose, watch } from 'vue'
import { currentLabel } from '../bridge'
import { AppWindow } from '../bridge/window'
import { i18n, text } from '../i18n'
import { useEventBus } from '../shell/eventBus'
import { awaitWindowKeys } from '../shell/keysInFlight'
import { useSubscriptions } from '../shell/subscriptions'
import { registerUpdateSaveHandler, trackPendingOperation } from '../shell/updatePreparation'
import { destroyCurrentWindow, revealCurrentWindow } from '../windows/windowManager'
import { createMemoEditor, type MemoEditor, type MemoEditorDeps } from './memoEditor'
import { memoCommands } from './commands'

export type { MemoEditor } from './memoEditor'

/** The window title for a memo title: trimmed, or the catalogue's "Untitled" when empty. */
export function memoWindowTitle(title: string): string {
  return title.trim() || text('memo.untitled')
}

/**
 * Call once during the memo window's setup, with the id of its route. `deps` replaces the parts
 * that reach outside the page (tests).
 */
export function useMemoEditor(id: string, deps: Partial<MemoEditorDeps> = {}): MemoEditor {
  const bus = useEventBus()
  const editor = createMemoEditor(id, {
    services: memoCommands,
    send: (event, payload) => bus.send(event, payload),
    now: Date.now,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle),
    label: currentLabel(),
    track: trackPendingOperation,
    closeWindow: destroyCurrentWindow,
    awaitKeys: awaitWindowKeys,
    missingKeysText: (missing, total) => text('memo.keysMissing', { missing, total }),
    ...deps,
  })

  const logFailure = (what: string) => (failure: unknown) => console.error(what, failure)
  bus
    .on('app:prepare-exit', ({ payload }) => void editor.onPrepareExit(payload))
    .catch(logFailure('메모 창 종료 준비 구독 실패'))
  bus
    .on('memo:changed', ({ payload }) => editor.onMemoChanged(payload))
    .catch(logFailure('메모 변경 구독 실패'))
  const unregisterUpdateSave = registerUpdateSaveHandler(() => editor.onUpdateSave())

  const closeGuard = useSubscriptions()
  closeGuard
    .hold(AppWindow.current().onCloseRequested((request) => editor.onCloseRequest(request)))
    .catch(logFailure('메모 창 닫기 구독 실패'))

  // Not at once: until the title or the locale changes, the window keeps its creation title.
  watch([editor.title, i18n.global.locale], () => {
    AppWindow.current()
      .setTitle(memoWindowTitle(editor.title.value))
      .catch(logFailure('메모 창 제목 설정 실패'))
  })

  onMounted(async () => {
    await editor.load()
    await nextTick()
    try {
      await revealCurrentWindow()
    } catch (failure) {
      console.error('메모 창 표시 실패', failure)
    }
  })

  onScopeDispose(() => {
    editor.dispose()
    unregisterUpdateSave()
  })

  return editor
}
