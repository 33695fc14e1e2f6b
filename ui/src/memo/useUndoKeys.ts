// Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) anywhere in the memo window. They run the window's one
// history, which holds the block operations as well as the typing, rather than a field's own:
// WebKitGTK binds no key to its undo, and a field's history knows nothing of the blocks around it.
import { onScopeDispose } from 'vue'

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
export function useUndoKeys(run: (command: HistoryCommand) => void): void {
  function onKeyDown(event: KeyboardEvent): void {
    const command = historyCommandOf(event)
    if (command === null) return
    event.preventDefault()
    run(command)
  }
  window.addEventListener('keydown', onKeyDown)
  onScopeDispose(() => window.removeEventListener('keydown', onKeyDown))
}
