// The memo window's own context menu: copy and cut of the selected blocks or of a field's
// selected text, paste as plain text and an emoji palette, working on what it recorded when it
// opened.
import { computed, onScopeDispose, ref, type ComputedRef, type Ref } from 'vue'
import { blocksToPlainText, readClipboardText, writeClipboardText } from './clipboard'
import type { EditorBlock } from './editorBlocks'
import { focusedTextField, replaceFieldText, type TextField } from './textFocus'

export type ContextAction = 'copy' | 'cut' | 'paste' | 'emoji'

export const CONTEXT_ACTIONS: ReadonlyArray<{ action: ContextAction; hint: string | null }> = [
  { action: 'copy', hint: 'Ctrl+C' },
  { action: 'cut', hint: 'Ctrl+X' },
  { action: 'paste', hint: 'Ctrl+V' },
  { action: 'emoji', hint: null },
]

export type ContextEnabled = Record<ContextAction, boolean>

interface TextTarget {
  field: TextField
  start: number
  end: number
}

export interface BlockContextMenu {
  position: Ref<{ x: number; y: number } | null>
  emojiOpen: Ref<boolean>
  enabled: ComputedRef<ContextEnabled>
  open(event: MouseEvent): void
  close(): void
  /** Closes the menu and gives the focus back to the field it was opened over. */
  cancel(): void
  back(): void
  run(action: ContextAction): Promise<void>
  insertEmoji(emoji: string): void
}

export interface BlockContextMenuOptions {
  /** Whether the memo takes edits (default: always); cut, paste and emoji need it. */
  editable?: () => boolean
}

/** What the menu offers for what it recorded. */
export function contextEnabled(
  recordedBlocks: number,
  target: { start: number; end: number } | null,
  editable = true,
): ContextEnabled {
  const copy = recordedBlocks > 0 || (target !== null && target.start !== target.end)
  const intoField = recordedBlocks === 0 && target !== null && editable
  return { copy, cut: copy && editable, paste: intoField, emoji: intoField }
}

export function useBlockContextMenu(
  blocks: Ref<EditorBlock[]>,
  rangeKeys: () => string[],
  deleteBlocks: (keys: readonly string[]) => void,
  clearSelection: () => void,
  options: BlockContextMenuOptions = {},
): BlockContextMenu {
  const editable = options.editable ?? (() => true)
  const position = ref<{ x: number; y: number } | null>(null)
  const emojiOpen = ref(false)
  const target = ref<TextTarget | null>(null)
  const recordedKeys = ref<string[]>([])
  const enabled = computed(() =>
    contextEnabled(recordedKeys.value.length, target.value, editable()),
  )

  function onOutsidePress(event: PointerEvent): void {
    const menu = (event.target as Element | null)?.closest?.('[data-memo-context-menu]')
    if (!menu) close()
  }

  function open(event: MouseEvent): void {
    event.preventDefault()
    const field = focusedTextField()
    target.value = field
      ? {
          field,
          start: field.selectionStart ?? field.value.length,
          end: field.selectionEnd ?? field.value.length,
        }
      : null
    recordedKeys.value = rangeKeys()
    emojiOpen.value = false
    if (position.value === null) document.addEventListener('pointerdown', onOutsidePress, true)
    position.value = { x: event.clientX, y: event.clientY }
  }

  function close(): void {
    if (position.value === null) return
    document.removeEventListener('pointerdown', onOutsidePress, true)
    position.value = null
    emojiOpen.value = false
  }

  function cancel(): void {
    const field = target.value?.field
    close()
    if (field?.isConnected) field.focus()
  }

  function back(): void {
    emojiOpen.value = false
  }

  function recordedBlocks(): EditorBlock[] {
    const keys = new Set(recordedKeys.value)
    return blocks.value.filter((block) => keys.has(block.key))
  }

  function selectedText(t: TextTarget): string {
    return t.field.value.slice(t.start, t.end)
  }

  async function run(action: ContextAction): Promise<void> {
    if (position.value === null || !enabled.value[action]) return
    if (action === 'emoji') {
      emojiOpen.value = true
      return
    }
    const t = target.value
    const recorded = recordedBlocks()
    close()
    if (action === 'copy') {
      await writeClipboardText(recorded.length > 0 ? blocksToPlainText(recorded) : selectedText(t!))
    } else if (action === 'cut' && recorded.length > 0) {
      if (!(await writeClipboardText(blocksToPlainText(recorded)))) return
      clearSelection()
      deleteBlocks(recorded.map((block) => block.key))
    } else if (action === 'cut') {
      if (await writeClipboardText(selectedText(t!)))
        replaceFieldText(t!.field, t!.start, t!.end, '')
    } else if (action === 'paste') {
      const text = await readClipboardText()
      if (text !== null) replaceFieldText(t!.field, t!.start, t!.end, text)
    }
  }

  function insertEmoji(emoji: string): void {
    const t = target.value
    if (position.value === null || !t) return
    close()
    replaceFieldText(t.field, t.start, t.end, emoji)
  }

  onScopeDispose(close)

  return { position, emojiOpen, enabled, open, close, cancel, back, run, insertEmoji }
}
