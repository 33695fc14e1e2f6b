import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { EditorKeys, type EditorBlock } from '../editorBlocks'
import { createMemoEditor, type MemoEditor } from '../memoEditor'
import { TYPING_STEP_PAUSE_MS } from '../editHistory'
import type { Caret } from '../memoEdits'
import type { Memo, MemoBlock } from '../types'

// The key rules of the memo editor on the model alone: a memo, a caret and the keys a person
// presses; after them, the memo and the caret. A key the model does not take does to the field what
// a text box does with it (a one-line view of the field is enough here), and the field's text then
// comes back to the model as an input.

type Spec = string | { bullet: string[] } | { checklist: string[] }

const ID = '7d1c0a42-5b8e-4f4c-9b7e-2f0d9c3a1e55'

function memoOf(specs: Spec[]): Memo {
  const blocks = specs.map((spec, position): MemoBlock => {
    const id = position + 1
    if (typeof spec === 'string')
      return { id, memoId: ID, type: 'text', content: spec, position, items: [] }
    const [type, texts] = 'bullet' in spec ? ['bullet', spec.bullet] : ['checklist', spec.checklist]
    return {
      id,
      memoId: ID,
      type: type as 'bullet' | 'checklist',
      content: null,
      position,
      items: texts.map((text, index) => ({
        id: id * 100 + index,
        blockId: id,
        text,
        checked: false,
        position: index,
      })),
    }
  })
  const at = '2024-05-01 08:00:00'
  return { id: ID, title: '', pinned: false, createdAt: at, updatedAt: at, blocks }
}

function specsOf(blocks: readonly EditorBlock[]): Spec[] {
  return blocks.map((block) => {
    if (block.type === 'text') return block.content ?? ''
    // A checked item reads "x:text".
    const texts = block.items.map((item) => (item.checked ? `x:${item.text}` : item.text))
    return block.type === 'bullet' ? { bullet: texts } : { checklist: texts }
  })
}

/** "1@3": block 1 at 3; "0.2@3": item 2 of block 0 at 3; "@end" is the end of the field. */
function caretOf(editor: MemoEditor, text: string): Caret {
  const [where, at] = text.split('@')
  const [b, i] = where.split('.').map(Number)
  const block = editor.blocks.value[b]
  const item = i === undefined ? null : block.items[i]
  const length = (item ? item.text : (block.content ?? '')).length
  return { block: block.key, item: item?.key ?? null, offset: at === 'end' ? length : Number(at) }
}

function caretText(editor: MemoEditor, caret: Caret): string {
  const b = editor.blocks.value.findIndex((block) => block.key === caret.block)
  if (caret.item === null) return `${b}@${caret.offset}`
  const i = editor.blocks.value[b].items.findIndex((item) => item.key === caret.item)
  return `${b}.${i}@${caret.offset}`
}

/** "ab{Enter}c" is a, b, Enter, c. */
function keysOf(text: string): string[] {
  return [...text.matchAll(/\{([\w+]+)\}|([^{])/gu)].map((m) => m[1] ?? m[2])
}

interface Run {
  editor: MemoEditor
  caret: Caret
}

async function loaded(blocks: Spec[]) {
  const editor = createMemoEditor(ID, {
    services: {
      getMemo: async () => memoOf(blocks),
      updateMemoMeta: async () => {},
      saveMemoContent: async () => {},
    },
    send: async () => {},
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (handle) => clearTimeout(handle),
    label: `memo-${ID}`,
    track: (operation) => operation,
    closeWindow: async () => {},
    keys: new EditorKeys(),
  })
  await editor.load()
  return editor
}

async function run(blocks: Spec[], caret: string, keys: string, range?: [number, number]) {
  const editor = await loaded(blocks)
  const state: Run = { editor, caret: caretOf(editor, caret) }
  let selected = range
  const blockOfCaret = () => editor.blocks.value.find((b) => b.key === state.caret.block)!
  for (const key of keysOf(keys)) {
    if (selected && (key === 'Delete' || key === 'Backspace' || key === 'Ctrl+X')) {
      editor.deleteBlocks(editor.blocks.value.slice(selected[0], selected[1] + 1).map((b) => b.key))
      selected = undefined
    } else if (key === 'Ctrl+A') {
      // Twice over a field's text: the first selects the text, the second every block.
      editor.keydown(state.caret, { key: 'a', ctrl: true })
      selected = [0, editor.blocks.value.length - 1]
    } else if (key === 'Ctrl+Z') {
      editor.undo()
    } else if (key === 'Ctrl+Shift+Z' || key === 'Ctrl+Y') {
      editor.redo()
    } else if (key === 'Remove') {
      editor.deleteBlock(blockOfCaret().key)
    } else if (key === 'Toggle') {
      const item = blockOfCaret().items.find((each) => each.key === state.caret.item)!
      editor.toggleItem(state.caret.block, item.key, !item.checked)
    } else if (key === 'MoveDown') {
      const from = editor.blocks.value.indexOf(blockOfCaret())
      editor.moveBlock(from, from + 1)
    } else if (key === 'Pause') {
      vi.advanceTimersByTime(TYPING_STEP_PAUSE_MS)
    } else {
      press(state, key)
    }
    if (editor.caret.value) {
      state.caret = editor.caret.value
      editor.caret.value = null
    }
  }
  const menu = editor.typeMenu.value
  return {
    blocks: specsOf(editor.blocks.value),
    caret: caretText(editor, state.caret),
    menu: menu ? `${menu.source} ${menu.active}` : null,
  }
}

/** One key into the field under the caret: the model's, or the field's own. */
function press({ editor, caret }: Run, key: string): void {
  if (editor.keydown(caret, { key })) return
  const block = editor.blocks.value.find((b) => b.key === caret.block)!
  const item = block.items.find((each) => each.key === caret.item)
  const text = item ? item.text : (block.content ?? '')
  const at = caret.offset
  let next = text
  if (key === 'ArrowLeft') caret.offset = Math.max(0, at - 1)
  else if (key === 'ArrowRight') caret.offset = Math.min(text.length, at + 1)
  else if (key === 'Backspace' && at > 0) next = text.slice(0, at - 1) + text.slice(at)
  else if (key === 'Delete') next = text.slice(0, at) + text.slice(at + 1)
  else if (key === 'Enter' && !item) next = `${text.slice(0, at)}\n${text.slice(at)}`
  else if (key.length === 1) next = text.slice(0, at) + key + text.slice(at)
  if (next === text) return
  caret.offset = key === 'Backspace' ? at - 1 : key === 'Delete' ? at : at + 1
  if (item) editor.setItemText(block.key, item.key, next)
  else editor.setText(block.key, next, caret.offset)
}

beforeEach(() => {
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
})

describe('the slash menu', () => {
  const cases = [
    {
      what: 'typing goes on into the text after a "/" at the start of a line',
      blocks: [''],
      keys: '/usr/share is where{Enter}second line',
      want: { blocks: ['/usr/share is where\nsecond line'], caret: '0@31', menu: null },
    },
    {
      what: 'a blank after the "/" closes it',
      blocks: [''],
      keys: '/ ',
      want: { blocks: ['/ '], caret: '0@2', menu: null },
    },
    {
      what: 'Backspace takes the "/" and the menu with it',
      blocks: ['x\n'],
      caret: '0@end',
      keys: '/{Backspace}y',
      want: { blocks: ['x\ny'], caret: '0@3', menu: null },
    },
    {
      what: 'the arrows move its highlight while the text ends at the "/"',
      blocks: [''],
      keys: '/{ArrowDown}{ArrowDown}{ArrowDown}{ArrowUp}',
      want: { blocks: ['/'], caret: '0@1', menu: 'slash 2' },
    },
    {
      what: 'Enter chooses there: Checklist replaces the block',
      blocks: [''],
      keys: '/{ArrowUp}{Enter}todo',
      want: { blocks: [{ checklist: ['todo'] }], caret: '0.0@4', menu: null },
    },
    {
      what: 'after a line of text, Text leaves that line and adds a text block',
      blocks: [''],
      keys: 'x{Enter}/{Enter}y',
      want: { blocks: ['x', 'y'], caret: '1@1', menu: null },
    },
    {
      what: 'Enter with the caret before the "/" is a line break',
      blocks: [''],
      keys: '/{ArrowLeft}{Enter}',
      want: { blocks: ['\n/'], caret: '0@1', menu: 'slash 0' },
    },
    {
      what: 'Escape closes it and leaves the "/"; Enter is then a line break',
      blocks: [''],
      keys: '/{Escape}{Enter}x',
      want: { blocks: ['/\nx'], caret: '0@3', menu: null },
    },
    {
      what: 'a "/" inside a line opens nothing',
      blocks: [''],
      keys: 'a/{Enter}',
      want: { blocks: ['a/\n'], caret: '0@3', menu: null },
    },
  ]
  it.each(cases)('$what', async ({ blocks, caret, keys, want }) => {
    expect(await run(blocks, caret ?? '0@0', keys)).toEqual(want)
  })
})

describe('typed shortcuts and list keys', () => {
  const cases = [
    {
      what: '"- " turns an empty text block into a bullet list',
      blocks: [''],
      keys: '- milk{Enter}eggs',
      want: { blocks: [{ bullet: ['milk', 'eggs'] }], caret: '0.1@4' },
    },
    {
      what: '"[ ] " on a new last line adds a checklist after the text',
      blocks: ['Trip'],
      caret: '0@end',
      keys: '{Enter}[ ] tickets',
      want: { blocks: ['Trip', { checklist: ['tickets'] }], caret: '1.0@7' },
    },
    {
      what: 'Enter in an item with text adds an empty item after it',
      blocks: [{ bullet: ['a', 'b'] }],
      caret: '0.0@1',
      keys: '{Enter}',
      want: { blocks: [{ bullet: ['a', '', 'b'] }], caret: '0.1@0' },
    },
    {
      what: 'Enter in the empty last item leaves the list for a text block',
      blocks: [{ checklist: ['a'] }],
      caret: '0.0@end',
      keys: '{Enter}{Enter}after',
      want: { blocks: [{ checklist: ['a'] }, 'after'], caret: '1@5' },
    },
    {
      what: 'Enter in the only, empty item turns the list into text',
      blocks: [{ bullet: [''] }],
      caret: '0.0@0',
      keys: '{Enter}',
      want: { blocks: [''], caret: '0@0' },
    },
    {
      what: 'Backspace in an empty item goes to the end of the item before',
      blocks: [{ bullet: ['ab', ''] }],
      caret: '0.1@0',
      keys: '{Backspace}{Backspace}',
      want: { blocks: [{ bullet: ['a'] }], caret: '0.0@1' },
    },
    {
      what: 'Backspace in the empty first item goes to the start of the next',
      blocks: [{ bullet: ['', 'b', 'c'] }],
      caret: '0.0@0',
      keys: '{Backspace}',
      want: { blocks: [{ bullet: ['b', 'c'] }], caret: '0.0@0' },
    },
    {
      what: 'Backspace at the start of an item with text is the field’s own',
      blocks: [{ bullet: ['a'] }],
      caret: '0.0@0',
      keys: '{Backspace}',
      want: { blocks: [{ bullet: ['a'] }], caret: '0.0@0' },
    },
  ]
  it.each(cases)('$what', async ({ blocks, caret, keys, want }) => {
    const { menu, ...got } = await run(blocks, caret ?? '0@0', keys)
    expect(got).toEqual(want)
    expect(menu).toBeNull()
  })
})

describe('deleting blocks', () => {
  const list: Spec = { bullet: ['a', 'banana', 'cherry'] }
  const cases = [
    {
      what: 'Backspace through an empty block edits the last item of the list above',
      blocks: [list, ''],
      caret: '1@0',
      keys: '{Backspace}{Backspace}{Backspace}',
      want: { blocks: [{ bullet: ['a', 'banana', 'cher'] }], caret: '0.2@4' },
    },
    {
      what: 'Backspace in the only item of a list goes to the end of the text above',
      blocks: ['abc', { checklist: [''] }],
      caret: '1.0@0',
      keys: '{Backspace}',
      want: { blocks: ['abc'], caret: '0@3' },
    },
    {
      what: 'the first block gone, the caret starts the block after',
      blocks: ['', list],
      caret: '0@0',
      keys: '{Backspace}x',
      want: { blocks: [{ bullet: ['xa', 'banana', 'cherry'] }], caret: '0.0@1' },
    },
    {
      what: 'the only block stays',
      blocks: [''],
      caret: '0@0',
      keys: '{Backspace}',
      want: { blocks: [''], caret: '0@0' },
    },
    {
      what: 'Delete on a range goes to the end of the list before it',
      blocks: ['x', list, 'y', 'z', 'w'],
      range: [2, 3] as [number, number],
      keys: '{Delete}',
      want: { blocks: ['x', list, 'w'], caret: '1.2@6' },
    },
    {
      what: 'Delete on a range that starts the memo goes to the start of the block after',
      blocks: ['x', 'y', 'zz'],
      range: [0, 1] as [number, number],
      keys: '{Delete}',
      want: { blocks: ['zz'], caret: '0@0' },
    },
    {
      what: 'Delete on every block leaves one empty text block with the caret',
      blocks: ['x', list],
      range: [0, 1] as [number, number],
      keys: '{Delete}',
      want: { blocks: [''], caret: '0@0' },
    },
  ]
  it.each(cases)('$what', async ({ blocks, caret, keys, range, want }) => {
    const { menu, ...got } = await run(blocks, caret ?? '0@0', keys, range)
    expect(got).toEqual(want)
    expect(menu).toBeNull()
  })
})

describe('Enter in the title', () => {
  const cases: Array<{ blocks: Spec[]; caret: string }> = [
    { blocks: ['ab', 'c'], caret: '0@2' },
    { blocks: [{ checklist: ['one', 'three'] }, 'c'], caret: '0.0@3' },
  ]
  it.each(cases)('goes on to the end of the first field: $caret', async ({ blocks, caret }) => {
    const editor = await loaded(blocks)
    editor.leaveTitle()
    expect(caretText(editor, editor.caret.value!)).toBe(caret)
  })
})

describe('undo and redo', () => {
  const memo: Spec[] = ['intro', { bullet: ['milk', 'eggs'] }, 'outro']
  const cases = [
    {
      what: 'Ctrl+A, Ctrl+A, Delete, Ctrl+Z brings every block back, caret where it was',
      blocks: memo,
      caret: '2@3',
      keys: '{Ctrl+A}{Ctrl+A}{Delete}{Ctrl+Z}',
      want: { blocks: memo, caret: '2@3' },
    },
    {
      what: 'Backspace on every block, undone and redone',
      blocks: memo,
      caret: '0@0',
      keys: '{Ctrl+A}{Ctrl+A}{Backspace}{Ctrl+Z}{Ctrl+Shift+Z}',
      want: { blocks: [''], caret: '0@0' },
    },
    {
      what: 'a cut range comes back',
      blocks: memo,
      caret: '1.1@2',
      keys: '{Ctrl+A}{Ctrl+A}{Ctrl+X}x{Ctrl+Z}{Ctrl+Z}',
      want: { blocks: memo, caret: '1.1@2' },
    },
    {
      what: '✕ on the list, undone, redone with Ctrl+Y',
      blocks: memo,
      caret: '1.0@4',
      keys: '{Remove}{Ctrl+Z}{Ctrl+Y}',
      want: { blocks: ['intro', 'outro'], caret: '0@5' },
    },
    {
      what: 'the list ✕ removed comes back with its items and checks',
      blocks: ['a', { checklist: ['one', 'two'] }],
      caret: '1.0@0',
      keys: '{Toggle}{Remove}{Ctrl+Z}',
      want: { blocks: ['a', { checklist: ['x:one', 'two'] }], caret: '1.0@3' },
    },
    {
      what: 'a check is undone on its own',
      blocks: [{ checklist: ['one', 'two'] }],
      caret: '0.1@0',
      keys: '{Toggle}{Ctrl+Z}',
      want: { blocks: [{ checklist: ['one', 'two'] }], caret: '0.1@3' },
    },
    {
      what: 'a "- " conversion is undone to the marker, then the marker itself',
      blocks: memo,
      caret: '2@end',
      keys: '{Enter}- {Ctrl+Z}',
      want: { blocks: ['intro', { bullet: ['milk', 'eggs'] }, 'outro\n- '], caret: '2@8' },
    },
    {
      what: 'undoing the "- " conversion and then the typing gives the block back as it was',
      blocks: [''],
      keys: '- milk{Ctrl+Z}{Ctrl+Z}{Ctrl+Z}',
      want: { blocks: [''], caret: '0@0' },
    },
    {
      what: 'a conversion redone gives the list again',
      blocks: [''],
      keys: '- {Ctrl+Z}{Ctrl+Shift+Z}',
      want: { blocks: [{ bullet: [''] }], caret: '0.0@0' },
    },
    {
      what: 'a "/" choice is undone to the "/"',
      blocks: [''],
      keys: '/{ArrowUp}{Enter}todo{Ctrl+Z}{Ctrl+Z}',
      want: { blocks: ['/'], caret: '0@1' },
    },
    {
      what: 'a block dragged down goes back up',
      blocks: memo,
      caret: '0@2',
      keys: '{MoveDown}{MoveDown}{Ctrl+Z}',
      want: { blocks: [{ bullet: ['milk', 'eggs'] }, 'intro', 'outro'], caret: '0.0@0' },
    },
    {
      what: 'typing undoes a word at a time: a blank ends a step',
      blocks: [''],
      keys: 'milk and eggs{Ctrl+Z}',
      want: { blocks: ['milk and '], caret: '0@9' },
    },
    {
      what: 'a pause ends a step',
      blocks: [''],
      keys: 'mi{Pause}lk{Ctrl+Z}',
      want: { blocks: ['mi'], caret: '0@2' },
    },
    {
      what: 'erasing is a step of its own, after the typing',
      blocks: ['milk'],
      caret: '0@end',
      keys: 's{Backspace}{Backspace}{Backspace}{Ctrl+Z}',
      want: { blocks: ['milks'], caret: '0@5' },
    },
    {
      what: 'a line break ends a step too',
      blocks: [''],
      keys: 'one{Enter}two{Ctrl+Z}{Ctrl+Z}',
      want: { blocks: [''], caret: '0@0' },
    },
    {
      what: 'typing and a block operation undo in the order they happened',
      blocks: memo,
      caret: '0@end',
      keys: 'X{Ctrl+A}{Ctrl+A}{Delete}Y{Ctrl+Z}{Ctrl+Z}{Ctrl+Z}',
      want: { blocks: memo, caret: '0@5' },
    },
    {
      what: 'an item added by Enter goes, and the caret returns to the item before',
      blocks: [{ bullet: ['milk'] }],
      caret: '0.0@end',
      keys: '{Enter}eggs{Ctrl+Z}{Ctrl+Z}',
      want: { blocks: [{ bullet: ['milk'] }], caret: '0.0@4' },
    },
    {
      what: 'redo after undo gives every step back; a new edit ends what redo can do',
      blocks: [''],
      keys: 'a b{Ctrl+Z}{Ctrl+Z}{Ctrl+Y}{Ctrl+Y}{Ctrl+Z}c{Ctrl+Y}',
      want: { blocks: ['a c'], caret: '0@3' },
    },
    {
      what: 'nothing to undo changes nothing',
      blocks: memo,
      caret: '1.1@1',
      keys: '{Ctrl+Z}{Ctrl+Shift+Z}',
      want: { blocks: memo, caret: '1.1@1' },
    },
  ]
  it.each(cases)('$what', async ({ blocks, caret, keys, want }) => {
    const { menu, ...got } = await run(blocks, caret ?? '0@0', keys)
    expect(got).toEqual(want)
    expect(menu).toBeNull()
  })

  it('saves the state an undo restores like any other edit', async () => {
    const saved: unknown[] = []
    const editor = createMemoEditor(ID, {
      services: {
        getMemo: async () => memoOf(memo),
        updateMemoMeta: async () => {},
        saveMemoContent: async (_id, body) => {
          saved.push(body.map((block) => block.content ?? block.items.map((i) => i.text)))
        },
      },
      send: async () => {},
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (handle) => clearTimeout(handle),
      label: `memo-${ID}`,
      track: (operation) => operation,
      closeWindow: async () => {},
      keys: new EditorKeys(),
    })
    await editor.load()
    editor.deleteBlocks(editor.blocks.value.map((block) => block.key))
    await vi.advanceTimersByTimeAsync(1500)
    expect(editor.undo()).toBe(true)
    expect(editor.dirty.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1500)
    expect(saved).toEqual([[''], ['intro', ['milk', 'eggs'], 'outro']])
    expect(editor.dirty.value).toBe(false)
  })
})
