// The undo history of one memo window: one list of steps in the order they happened, typing and
// block operations alike. A step is the memo as it stood before it (title, blocks with their keys,
// items and checks, and the caret of that moment), so undoing puts back exactly what was there.
//
// Typing is grouped into word-sized steps, as text editors do: keys typed one after another into
// one field make one step until a pause, a blank or line break, a jump of the caret, a switch
// between typing and erasing, or another field. A paste or a replaced selection is a step of its own.
import type { EditorBlock } from './editorBlocks'

/** A place in one field: a text block's text, one item's text in a list block, or the title. */
export interface Caret {
  /** The block's key, or `TITLE_FIELD` for the memo's title. */
  block: string
  /** The item of a list block; null in a text block and in the title. */
  item: string | null
  /** 0 is the start of the field's text. */
  offset: number
}

/** The caret's `block` while it stands in the title (no block key looks like it). */
export const TITLE_FIELD = '@title'

/** A pause this long between two keys ends a typing step. */
export const TYPING_STEP_PAUSE_MS = 1000
/** The oldest steps are forgotten beyond this many. */
export const HISTORY_LIMIT = 500

export interface MemoState {
  title: string
  blocks: EditorBlock[]
  caret: Caret | null
}

export interface TextChange {
  /** Where the two texts begin to differ. */
  start: number
  removed: string
  inserted: string
}

/** What an edit did to a text: the span it removed and what it put there instead. */
export function textChange(before: string, after: string): TextChange {
  const shorter = Math.min(before.length, after.length)
  let start = 0
  while (start < shorter && before[start] === after[start]) start += 1
  let tail = 0
  while (
    tail < shorter - start &&
    before[before.length - 1 - tail] === after[after.length - 1 - tail]
  )
    tail += 1
  return {
    start,
    removed: before.slice(start, before.length - tail),
    inserted: after.slice(start, after.length - tail),
  }
}

export function cloneBlocks(blocks: readonly EditorBlock[]): EditorBlock[] {
  return blocks.map((block) => ({
    key: block.key,
    type: block.type,
    content: block.content,
    items: block.items.map((item) => ({ key: item.key, text: item.text, checked: item.checked })),
  }))
}

/** Whether two states hold the same memo (the caret aside). */
export function sameMemo(a: MemoState, b: MemoState): boolean {
  return a.title === b.title && JSON.stringify(a.blocks) === JSON.stringify(b.blocks)
}

type StepKind = 'insert' | 'delete'

// Typing one character, or an input method replacing the character it is composing with one or
// two; erasing one character. Anything larger is a step of its own.
function kindOf(change: TextChange): StepKind | null {
  const { removed, inserted } = change
  if (inserted === '' && removed.length === 1) return 'delete'
  if (inserted.length >= 1 && inserted.length <= 2 && removed.length <= 1) return 'insert'
  return null
}

interface OpenStep {
  field: string
  kind: StepKind
  /** Where the caret stood after the step's last change. */
  end: number
  at: number
}

export class EditHistory {
  private past: MemoState[] = []
  private future: MemoState[] = []
  private open: OpenStep | null = null

  clear(): void {
    this.past = []
    this.future = []
    this.open = null
  }

  /** Before a change that is a step of its own; `before` is the memo as it stands. */
  record(before: MemoState): void {
    this.past.push(before)
    if (this.past.length > HISTORY_LIMIT) this.past.shift()
    this.future = []
    this.open = null
  }

  /**
   * Before a field's text changes from `before` to `after` by typing: begins a step, with the memo
   * as `state()` gives it now, or goes on with the step being typed.
   */
  typed(field: string, before: string, after: string, now: number, state: () => MemoState): void {
    const change = textChange(before, after)
    const kind = kindOf(change)
    const open = this.open
    const goesOn =
      open !== null &&
      kind === open.kind &&
      field === open.field &&
      now - open.at < TYPING_STEP_PAUSE_MS &&
      (kind === 'insert'
        ? change.start + change.removed.length === open.end
        : change.start === open.end || change.start + 1 === open.end)
    if (!goesOn) this.record(state())
    const endsWord = kind === 'insert' && /\s$/u.test(change.inserted)
    this.open =
      kind === null || endsWord
        ? null
        : { field, kind, end: change.start + change.inserted.length, at: now }
  }

  /** The typing step being made ends here (the caret moved away, a menu took a key). */
  endStep(): void {
    this.open = null
  }

  /** The state before the last step, or null; `current` becomes what redo brings back. */
  undo(current: MemoState): MemoState | null {
    const target = this.past.pop()
    if (!target) return null
    this.future.push(current)
    this.open = null
    return target
  }

  /** The state the last undo left, or null; `current` becomes what undo brings back. */
  redo(current: MemoState): MemoState | null {
    const target = this.future.pop()
    if (!target) return null
    this.past.push(current)
    this.open = null
    return target
  }
}

function fieldsOf(state: MemoState): Map<string, string> {
  const fields = new Map<string, string>([[TITLE_FIELD, state.title]])
  for (const block of state.blocks) {
    if (block.type === 'text') fields.set(block.key, block.content ?? '')
    else for (const item of block.items) fields.set(`${block.key} ${item.key}`, item.text)
  }
  return fields
}

function holds(state: MemoState, caret: Caret): boolean {
  if (caret.block === TITLE_FIELD) return true
  const block = state.blocks.find((each) => each.key === caret.block)
  if (!block) return false
  return caret.item === null ? block.type === 'text' : block.items.some((i) => i.key === caret.item)
}

/**
 * Where the caret goes when the memo goes from `from` to `to` by undo or redo: at the end of the
 * change when one field's text is all that differs; else where it stood in `to`; else at the start.
 */
export function caretAfterJump(from: MemoState, to: MemoState): Caret | null {
  const before = fieldsOf(from)
  const after = fieldsOf(to)
  const sameFields = before.size === after.size && [...after.keys()].every((k) => before.has(k))
  if (sameFields) {
    const changed = [...after.entries()].filter(([key, text]) => before.get(key) !== text)
    if (changed.length === 1) {
      const [[key, text]] = changed
      const change = textChange(before.get(key) ?? '', text)
      const offset = change.start + change.inserted.length
      if (key === TITLE_FIELD) return { block: TITLE_FIELD, item: null, offset }
      const [block, item] = key.split(' ')
      return { block, item: item ?? null, offset }
    }
  }
  if (to.caret && holds(to, to.caret)) return to.caret
  const first = to.blocks[0]
  if (!first) return null
  const item = first.items[0]
  return { block: first.key, item: first.type === 'text' ? null : (item?.key ?? null), offset: 0 }
}
