// Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) in the memo's text fields. WebKitGTK binds no key to its
// undo: the application embedding it has to run the command, or a field has no undo at all. The
// command works on the page's own history, as typing built it, and the field then reports the
// change as an input like any other.
import { onScopeDispose } from 'vue'
import { isTextField } from './textFocus'

export type HistoryCommand = 'undo' | 'redo'

/** The letter a shortcut names, on any keyboard layout (the physical key when the layout's is not Latin). */
function letterOf(event: KeyboardEvent): string {
  if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase()
  return /^Key[A-Z]$/.test(event.code) ? event.code.slice(3).toLowerCase() : ''
}

export function historyCommandOf(event: KeyboardEvent): HistoryCommand | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.isComposing) return null
  const letter = letterOf(event)
  if (letter === 'z') return event.shiftKey ? 'redo' : 'undo'
  if (letter === 'y' && !event.shiftKey) return 'redo'
  return null
}

/** Call during the view's setup; the listener ends with the view. */
export function useFieldUndo(): void {
  function onKeyDown(event: KeyboardEvent): void {
    const command = historyCommandOf(event)
    if (command === null || !isTextField(event.target as Element | null)) return
    event.preventDefault()
    document.execCommand(command)
  }
  window.addEventListener('keydown', onKeyDown)
  onScopeDispose(() => window.removeEventListener('keydown', onKeyDown))
}
