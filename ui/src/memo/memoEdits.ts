// Every edit of a memo's title and body, as the editor view asks for it: typing into a field, the
// keys that add and remove items and blocks, the typed shortcuts, the block-type menu and the
// block operations. The view renders what this holds and puts the caret where `caret` says after
// the next render, so the rules can be tried on the model alone.
//
// A field's own text is never written back while it already holds it. Every edit is a step of the
// window's one undo history (editHistory.ts): Ctrl+Z takes back typing and block operations alike,
// in the order they happened.
import { ref, type Ref } from 'vue'
import { detectShortcut, matchMarker, SLASH_MARKER, withoutTrailingSlash } from './blockShortcuts'
import type { ShortcutMode } from './blockShortcuts'
import {
  createEditorBlock,
  createEditorItem,
  type EditorBlock,
  type EditorItem,
  type EditorKeys,
} from './editorBlocks'
import {
  caretAfterJump,
  cloneBlocks,
  EditHistory,
  sameMemo,
  textChange,
  TITLE_FIELD,
  type Caret,
  type MemoState,
} from './editHistory'
import { menuStep } from './menuNavigation'
import type { MemoBlockType } from './types'

export type { Caret } from './editHistory'
export { TITLE_FIELD } from './editHistory'

/** Where a key was pressed: the field and its selection (`end` defaults to the caret itself). */
export interface KeyTarget extends Caret {
  end?: number
}

export interface KeyPress {
  key: string
  shift?: boolean
  ctrl?: boolean
  alt?: boolean
  meta?: boolean
  /** An input method is composing: the key is its own. */
  composing?: boolean
}

/** The block types in the order the type menu shows them. */
export const TYPE_MENU_TYPES: readonly MemoBlockType[] = ['text', 'bullet', 'checklist']

/**
 * The open block-type menu: from the add-block button (it holds the keyboard focus), or from a "/"
 * typed in a text block (the text keeps the focus, and typing goes on into the text).
 */
export type TypeMenu =
  | { source: 'button'; active: number }
  | { source: 'slash'; key: string; mode: ShortcutMode; active: number }

export interface ChecklistToggle {
  checked: boolean
  allChecked: boolean
}

export interface MemoEdits {
  /** Where the view puts the caret after the next render; a new object for each move. */
  caret: Ref<Caret | null>
  typeMenu: Ref<TypeMenu | null>
  setTitle(text: string): void
  /** An input in a text block, with the caret where the field has it. */
  setText(block: string, text: string, caret: number): void
  setItemText(block: string, item: string, text: string): void
  toggleItem(block: string, item: string, checked: boolean): void
  /** Enter in an item: a new item after it, or out of the list from its empty last item. */
  enterItem(block: string, item: string): void
  /** Backspace in an empty item: the item goes, or the block when it was the only one. */
  backspaceItem(block: string, item: string): void
  /** Enter in the title: on into the memo's first block. */
  leaveTitle(): void
  /** A key in a block's field; true when the model took it (the field must not act on it too). */
  keydown(at: KeyTarget, press: KeyPress): boolean
  openTypeMenu(): void
  /** A key on the button's menu, which holds the focus; true when taken. */
  typeMenuKey(press: KeyPress): boolean
  hoverType(index: number): void
  /** The text block lost the focus to another field: its slash menu closes. */
  leaveText(block: string): void
  chooseType(type: MemoBlockType): void
  cancelTypeMenu(): void
  addBlock(type: MemoBlockType, afterKey?: string): EditorBlock | null
  convertBlock(key: string, type: MemoBlockType): EditorBlock | null
  removeBlock(key: string): void
  removeBlocks(keys: readonly string[]): void
  /** Removes a block (✕, Backspace in an empty block) and moves the caret next to where it stood. */
  deleteBlock(key: string): void
  /** Removes a range of blocks (Delete, cut) and moves the caret next to where they stood. */
  deleteBlocks(keys: readonly string[]): void
  moveBlock(from: number, to: number): void
  /** Ctrl+Z: the memo as it was before the last step; false when there is none. */
  undo(): boolean
  /** Ctrl+Shift+Z or Ctrl+Y: the step the last undo took back; false when there is none. */
  redo(): boolean
  /** The memo was (re)loaded: nothing before it can be undone. */
  resetHistory(): void
}

export interface MemoEditsDeps {
  title: Ref<string>
  blocks: Ref<EditorBlock[]>
  keys: EditorKeys
  /** Whether edits are taken now. */
  editable(): boolean
  /** After an edit; `typed` when it came from typing (a text, an item added or removed). */
  edited(typed: boolean): void
  toggled(change: ChecklistToggle): void
  /** Wall clock, epoch ms: a pause in typing ends an undo step. */
  now(): number
}

export function createMemoEdits(deps: MemoEditsDeps): MemoEdits {
  const { title, blocks, keys } = deps
  const caret = ref<Caret | null>(null)
  const typeMenu = ref<TypeMenu | null>(null)
  const history = new EditHistory()
  // Where the person's caret was last known to be: the key they pressed, the input, or where the
  // model put it. An undo step keeps it, so undoing puts the caret back too.
  let lastCaret: Caret | null = null
  // Nesting of block operations: one made of others is one step.
  let depth = 0

  function moveCaret(at: Caret): void {
    caret.value = at
    lastCaret = at
  }

  function state(): MemoState {
    return { title: title.value, blocks: cloneBlocks(blocks.value), caret: lastCaret }
  }

  /** Runs a block operation as one undo step; one that changes nothing leaves no step. */
  function step<T>(operation: () => T): T {
    if (depth > 0) return operation()
    const before = state()
    depth += 1
    try {
      return operation()
    } finally {
      depth -= 1
      if (!sameMemo(before, state())) history.record(before)
    }
  }

  function jump(target: MemoState | null, from: MemoState): boolean {
    if (!target) return false
    typeMenu.value = null
    title.value = target.title
    blocks.value = cloneBlocks(target.blocks)
    const at = caretAfterJump(from, target)
    if (at) moveCaret(at)
    // Saved like any other edit.
    deps.edited(false)
    return true
  }

  function undo(): boolean {
    if (!deps.editable()) return false
    const current = state()
    return jump(history.undo(current), current)
  }

  function redo(): boolean {
    if (!deps.editable()) return false
    const current = state()
    return jump(history.redo(current), current)
  }

  function resetHistory(): void {
    history.clear()
    lastCaret = null
  }

  function indexOf(key: string): number {
    return blocks.value.findIndex((block) => block.key === key)
  }

  function blockOf(key: string): EditorBlock | undefined {
    return blocks.value.find((block) => block.key === key)
  }

  function itemOf(block: EditorBlock | undefined, key: string): EditorItem | undefined {
    return block?.items.find((item) => item.key === key)
  }

  function placeAt(block: EditorBlock | null | undefined, edge: 'start' | 'end'): void {
    if (!block) return
    if (block.type === 'text') {
      const offset = edge === 'start' ? 0 : (block.content ?? '').length
      moveCaret({ block: block.key, item: null, offset })
      return
    }
    const item = edge === 'start' ? block.items[0] : block.items.at(-1)
    if (!item) return
    moveCaret({ block: block.key, item: item.key, offset: edge === 'start' ? 0 : item.text.length })
  }

  function slashMenuOf(key: string): Extract<TypeMenu, { source: 'slash' }> | null {
    const menu = typeMenu.value
    return menu?.source === 'slash' && menu.key === key ? menu : null
  }

  // ---- the block operations ----

  function addBlock(type: MemoBlockType, afterKey?: string): EditorBlock | null {
    if (!deps.editable()) return null
    const block = createEditorBlock(type, keys)
    const after = afterKey === undefined ? -1 : indexOf(afterKey)
    if (after < 0) blocks.value.push(block)
    else blocks.value.splice(after + 1, 0, block)
    deps.edited(false)
    return blockOf(block.key) ?? null
  }

  function convertBlock(key: string, type: MemoBlockType): EditorBlock | null {
    if (!deps.editable()) return null
    const index = indexOf(key)
    if (index < 0) return null
    blocks.value.splice(index, 1, createEditorBlock(type, keys))
    deps.edited(false)
    return blocks.value[index]
  }

  function removeBlock(key: string): void {
    if (!deps.editable() || blocks.value.length <= 1) return
    const index = indexOf(key)
    if (index < 0) return
    blocks.value.splice(index, 1)
    deps.edited(false)
  }

  function removeBlocks(removed: readonly string[]): void {
    if (!deps.editable() || removed.length === 0) return
    const gone = new Set(removed)
    const kept = blocks.value.filter((block) => !gone.has(block.key))
    if (kept.length === blocks.value.length) return
    blocks.value = kept.length > 0 ? kept : [createEditorBlock('text', keys)]
    deps.edited(false)
  }

  function moveBlock(from: number, to: number): void {
    const count = blocks.value.length
    if (!deps.editable() || from === to) return
    if (from < 0 || to < 0 || from >= count || to >= count) return
    const [block] = blocks.value.splice(from, 1)
    blocks.value.splice(to, 0, block)
    deps.edited(false)
  }

  // The caret goes where the person was writing: the end of the block before the deleted ones (a
  // list's last item), or, when they stood first, the start of the block that now stands first.
  function deleteBlocks(removed: readonly string[]): void {
    const gone = new Set(removed)
    const first = blocks.value.findIndex((block) => gone.has(block.key))
    if (first < 0) return
    const before = blocks.value[first - 1]
    const count = blocks.value.length
    removeBlocks(removed)
    if (blocks.value.length === count) return
    if (before) placeAt(blockOf(before.key), 'end')
    else placeAt(blocks.value[0], 'start')
  }

  function deleteBlock(key: string): void {
    if (blocks.value.length <= 1) return
    deleteBlocks([key])
  }

  // ---- typing ----

  function typed(field: string, before: string, after: string): void {
    if (depth === 0) history.typed(field, before, after, deps.now(), state)
  }

  /** The caret after a change from `before` to `after`: the end of what it put in. */
  function changeEnd(before: string, after: string): number {
    const change = textChange(before, after)
    return change.start + change.inserted.length
  }

  function setTitle(text: string): void {
    if (!deps.editable()) return
    if (title.value !== text) {
      typed(TITLE_FIELD, title.value, text)
      lastCaret = { block: TITLE_FIELD, item: null, offset: changeEnd(title.value, text) }
      title.value = text
    }
    deps.edited(true)
  }

  function setText(key: string, text: string, at: number): void {
    const block = blockOf(key)
    if (!deps.editable() || block?.type !== 'text') return
    if (block.content !== text) {
      typed(key, block.content ?? '', text)
      block.content = text
    }
    lastCaret = { block: key, item: null, offset: at }
    deps.edited(true)
    const shortcut = detectShortcut(text, at)
    if (shortcut?.kind === 'type') {
      // The conversion is a step of its own: undoing it gives back the marker as typed.
      step(() => {
        block.content = shortcut.rest
        if (slashMenuOf(key)) typeMenu.value = null
        const made =
          shortcut.mode === 'convert'
            ? convertBlock(key, shortcut.type)
            : addBlock(shortcut.type, key)
        placeAt(made, 'start')
      })
    } else if (shortcut?.kind === 'slash') {
      const open = slashMenuOf(key)
      if (!open) typeMenu.value = { source: 'slash', key, mode: shortcut.mode, active: 0 }
      else if (open.mode !== shortcut.mode) open.mode = shortcut.mode
    } else if (slashMenuOf(key)) {
      typeMenu.value = null
    }
  }

  function setItemText(key: string, itemKey: string, text: string): void {
    const item = itemOf(blockOf(key), itemKey)
    if (!deps.editable() || !item) return
    if (item.text !== text) {
      typed(`${key} ${itemKey}`, item.text, text)
      lastCaret = { block: key, item: itemKey, offset: changeEnd(item.text, text) }
      item.text = text
    }
    deps.edited(true)
  }

  function toggleItem(key: string, itemKey: string, checked: boolean): void {
    const block = blockOf(key)
    const item = itemOf(block, itemKey)
    if (!deps.editable() || !block || !item) return
    item.checked = checked
    deps.toggled({ checked, allChecked: block.items.every((each) => each.checked) })
  }

  function enterItem(key: string, itemKey: string): void {
    const block = blockOf(key)
    const index = block?.items.findIndex((item) => item.key === itemKey) ?? -1
    if (!deps.editable() || !block || index < 0) return
    const items = block.items
    if (items[index].text === '' && index === items.length - 1) {
      if (items.length === 1) {
        placeAt(convertBlock(key, 'text'), 'start')
        return
      }
      items.splice(index, 1)
      deps.edited(true)
      placeAt(addBlock('text', key), 'start')
      return
    }
    const added = createEditorItem(keys)
    items.splice(index + 1, 0, added)
    deps.edited(true)
    moveCaret({ block: key, item: added.key, offset: 0 })
  }

  function backspaceItem(key: string, itemKey: string): void {
    const block = blockOf(key)
    const index = block?.items.findIndex((item) => item.key === itemKey) ?? -1
    if (!deps.editable() || !block || index < 0 || block.items[index].text !== '') return
    const items = block.items
    if (items.length === 1) {
      deleteBlock(key)
      return
    }
    items.splice(index, 1)
    deps.edited(true)
    const next = items[Math.max(0, index - 1)]
    moveCaret({ block: key, item: next.key, offset: index === 0 ? 0 : next.text.length })
  }

  function leaveTitle(): void {
    const first = blocks.value[0]
    if (!deps.editable() || !first) return
    const item = first.items[0]
    if (first.type === 'text') placeAt(first, 'end')
    else if (item) moveCaret({ block: first.key, item: item.key, offset: item.text.length })
  }

  // ---- the block-type menu ----

  function openTypeMenu(): void {
    if (deps.editable()) typeMenu.value = { source: 'button', active: 0 }
  }

  function hoverType(index: number): void {
    if (typeMenu.value && index >= 0 && index < TYPE_MENU_TYPES.length)
      typeMenu.value.active = index
  }

  function chooseType(type: MemoBlockType): void {
    const menu = typeMenu.value
    typeMenu.value = null
    if (!menu) return
    if (menu.source === 'button') {
      placeAt(addBlock(type), 'start')
    } else if (menu.mode === 'convert') {
      placeAt(convertBlock(menu.key, type), 'start')
    } else {
      const block = blockOf(menu.key)
      if (block?.type === 'text' && deps.editable())
        block.content = withoutTrailingSlash(block.content ?? '')
      placeAt(addBlock(type, menu.key), 'start')
    }
  }

  function cancelTypeMenu(): void {
    typeMenu.value = null
  }

  function leaveText(key: string): void {
    if (slashMenuOf(key)) typeMenu.value = null
  }

  /** The keys every type menu answers to; true when taken. */
  function menuKey(menu: TypeMenu, press: KeyPress): boolean {
    const next = menuStep(menu.active, TYPE_MENU_TYPES.length, press.key)
    if (next !== null) {
      menu.active = next
      return true
    }
    if (press.key === 'Enter') {
      chooseType(TYPE_MENU_TYPES[menu.active])
      return true
    }
    if (press.key === 'Escape') {
      cancelTypeMenu()
      return true
    }
    return false
  }

  function typeMenuKey(press: KeyPress): boolean {
    const menu = typeMenu.value
    if (menu?.source !== 'button' || press.composing) return false
    if (press.key === 'Backspace') {
      cancelTypeMenu()
      return true
    }
    return menuKey(menu, press)
  }

  // ---- keys in the fields ----

  /** The slash menu chooses only while the text still ends at its "/", with the caret after it. */
  function endsAtSlash(text: string, at: KeyTarget): boolean {
    const end = at.end ?? at.offset
    if (at.offset !== text.length || end !== at.offset) return false
    return matchMarker(text, at.offset, SLASH_MARKER) !== null
  }

  function textKey(block: EditorBlock, at: KeyTarget, press: KeyPress): boolean {
    const text = block.content ?? ''
    const menu = slashMenuOf(block.key)
    if (menu && press.key === 'Escape') {
      cancelTypeMenu()
      return true
    }
    const choosing = press.key === 'Enter' || press.key === 'ArrowUp' || press.key === 'ArrowDown'
    if (menu && choosing && endsAtSlash(text, at)) return menuKey(menu, press)
    if (press.key === 'Backspace' && text === '') {
      deleteBlock(block.key)
      return true
    }
    return false
  }

  function itemKey(block: EditorBlock, item: EditorItem, press: KeyPress): boolean {
    if (press.key === 'Enter') {
      enterItem(block.key, item.key)
      return true
    }
    if (press.key === 'Backspace' && item.text === '') {
      backspaceItem(block.key, item.key)
      return true
    }
    return false
  }

  function keydown(at: KeyTarget, press: KeyPress): boolean {
    if (press.composing || !deps.editable()) return false
    const block = blockOf(at.block)
    if (!block) return false
    if (at.item === null) return block.type === 'text' && textKey(block, at, press)
    const item = itemOf(block, at.item)
    return item !== undefined && itemKey(block, item, press)
  }

  return {
    caret,
    typeMenu,
    setTitle,
    setText,
    setItemText,
    toggleItem: (key, item, checked) => {
      // A check is made with the pointer: undoing it shows the item it changed.
      const text = itemOf(blockOf(key), item)?.text
      if (text !== undefined) lastCaret = { block: key, item, offset: text.length }
      step(() => toggleItem(key, item, checked))
    },
    enterItem: (key, item) => step(() => enterItem(key, item)),
    backspaceItem: (key, item) => step(() => backspaceItem(key, item)),
    leaveTitle,
    keydown: (at, press) => {
      // An input method's keys are its own; the text they make comes in as typing.
      if (press.composing) return false
      lastCaret = { block: at.block, item: at.item, offset: at.offset }
      return step(() => keydown(at, press))
    },
    openTypeMenu,
    typeMenuKey: (press) => step(() => typeMenuKey(press)),
    hoverType,
    leaveText,
    chooseType: (type) => step(() => chooseType(type)),
    cancelTypeMenu,
    addBlock: (type, afterKey) => step(() => addBlock(type, afterKey)),
    convertBlock: (key, type) => step(() => convertBlock(key, type)),
    removeBlock: (key) => step(() => removeBlock(key)),
    removeBlocks: (keys) => step(() => removeBlocks(keys)),
    deleteBlock: (key) => step(() => deleteBlock(key)),
    deleteBlocks: (keys) => step(() => deleteBlocks(keys)),
    moveBlock: (from, to) => step(() => moveBlock(from, to)),
    undo,
    redo,
    resetHistory,
  }
}
