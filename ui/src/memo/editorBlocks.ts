// The memo body as the editor holds it: blocks and items with client keys, made from a loaded
// memo and turned back into the body a content save sends.
import type { BlockInput, Memo, MemoBlockType } from './types'

export interface EditorItem {
  key: string
  text: string
  checked: boolean
}

export interface EditorBlock {
  key: string
  type: MemoBlockType
  /** The paragraph of a text block (never null there); null for a list block. */
  content: string | null
  /** The items of a list block; empty for a text block. */
  items: EditorItem[]
}

/** Client keys for rendering, focus, selection and drag; never sent to the native side. */
export class EditorKeys {
  private counter = 0

  next(prefix: 'b' | 'i'): string {
    this.counter += 1
    return `${prefix}-${this.counter}`
  }
}

/** One counter per window. */
export const editorKeys = new EditorKeys()

export function createEditorItem(keys: EditorKeys = editorKeys): EditorItem {
  return { key: keys.next('i'), text: '', checked: false }
}

export function createEditorBlock(type: MemoBlockType, keys: EditorKeys = editorKeys): EditorBlock {
  if (type === 'text') return { key: keys.next('b'), type, content: '', items: [] }
  return { key: keys.next('b'), type, content: null, items: [createEditorItem(keys)] }
}

export function editorBlocksOf(memo: Memo, keys: EditorKeys = editorKeys): EditorBlock[] {
  return memo.blocks.map((block) => ({
    key: keys.next('b'),
    type: block.type,
    content: block.type === 'text' ? (block.content ?? '') : null,
    items: block.items.map((item) => ({
      key: keys.next('i'),
      text: item.text,
      checked: item.checked,
    })),
  }))
}

/** The whole body, with the list indexes as positions. */
export function toBlockInput(blocks: readonly EditorBlock[]): BlockInput[] {
  return blocks.map((block, position) => {
    if (block.type === 'text') {
      return { type: block.type, content: block.content ?? '', position, items: [] }
    }
    return {
      type: block.type,
      content: null,
      position,
      items: block.items.map((item, index) => ({
        text: item.text,
        checked: item.checked,
        position: index,
      })),
    }
  })
}
