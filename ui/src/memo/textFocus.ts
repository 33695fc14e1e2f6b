// The text fields of the memo window: a text area or a one-line text input.

export type TextField = HTMLTextAreaElement | HTMLInputElement

export function isTextField(element: Element | null): element is TextField {
  if (element instanceof HTMLTextAreaElement) return true
  return element instanceof HTMLInputElement && element.type === 'text'
}

/** The focused text field, if any. */
export function focusedTextField(): TextField | null {
  const active = document.activeElement
  return isTextField(active) ? active : null
}

/** Collapses the focused field's selection to its start, takes the focus away, clears the page's selection. */
export function dropTextFocus(): void {
  const field = focusedTextField()
  if (field) {
    const start = field.selectionStart ?? 0
    field.setSelectionRange(start, start)
    field.blur()
  } else if (document.activeElement instanceof HTMLElement) {
    document.activeElement.blur()
  }
  window.getSelection()?.removeAllRanges()
}

/**
 * Puts `text` in place of the field's characters from `start` to `end`, with the caret after it,
 * and tells the field's editor as typed input does.
 */
export function replaceFieldText(field: TextField, start: number, end: number, text: string): void {
  if (!field.isConnected) return
  field.focus()
  // Inserted as typing is, so the field's own undo takes it back; the input event follows by itself.
  field.setSelectionRange(start, end)
  if (insertAsTyped(text)) return
  const value = field.value
  field.value = value.slice(0, start) + text + value.slice(end)
  // A one-line field drops line breaks from its value: the caret goes where the text really ends.
  const caret = Math.min(start + text.length, field.value.length - (value.length - end))
  field.setSelectionRange(caret, caret)
  field.dispatchEvent(new Event('input', { bubbles: true }))
}

function insertAsTyped(text: string): boolean {
  try {
    // Deprecated, but still the one way to edit a field through its own undo history.
    if (typeof document.execCommand !== 'function') return false
    return text === ''
      ? document.execCommand('delete')
      : document.execCommand('insertText', false, text)
  } catch {
    return false
  }
}
