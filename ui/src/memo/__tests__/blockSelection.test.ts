import type { VueWrapper } from '@vue/test-utils'
import { effectScope, ref } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flush, removeFakeBridge } from '../../testing/fakeBridge'
import { blocksToPlainText, setClipboardAccess } from '../clipboard'
import type { EditorBlock } from '../editorBlocks'
import { contextEnabled } from '../useBlockContextMenu'
import { rangeOf, rowUnder, useBlockSelection } from '../useBlockSelection'
import {
  bridgeFor,
  key,
  mountMemoWindow,
  storedMemo,
  unmountAll,
  type BlockSpec,
} from './memoWindowPage'

/** A clipboard that records writes and can be told to fail. */
function fakeClipboard() {
  const clipboard = {
    text: '',
    writes: [] as string[],
    fail: false,
    async writeText(text: string) {
      if (clipboard.fail) throw new Error('denied')
      clipboard.writes.push(text)
      clipboard.text = text
    },
    async readText() {
      if (clipboard.fail) throw new Error('denied')
      return clipboard.text
    },
  }
  return clipboard
}

let clipboard: ReturnType<typeof fakeClipboard>

async function page(...specs: BlockSpec[]) {
  const { w } = await mountMemoWindow(bridgeFor({ get_memo: () => storedMemo('Memo', specs) }))
  return w
}

const EXAMPLE: BlockSpec[] = [
  'A',
  {
    checklist: [
      ['B', true],
      ['C', false],
    ],
  },
  { bullet: ['D'] },
]

const selectedRows = (w: VueWrapper) =>
  w.findAll('.memo-row').map((row) => row.classes('memo-row--selected'))
const textArea = (w: VueWrapper, index = 0) =>
  w.findAll('.memo-row textarea')[index].element as HTMLTextAreaElement
const rows = (w: VueWrapper) => w.findAll('.memo-row').length

async function chord(target: Element, name: string, init: KeyboardEventInit = { ctrlKey: true }) {
  const event = key(target, name, init)
  await flush()
  return event
}

async function rightClick(target: Element) {
  target.dispatchEvent(
    new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 60 }),
  )
  await flush()
}

const menuItems = (w: VueWrapper) =>
  w.findAll('.context-menu__item').map((b) => [b.text(), b.attributes('disabled') === undefined])

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  clipboard = fakeClipboard()
  setClipboardAccess(clipboard)
})

afterEach(() => {
  vi.useRealTimers()
  unmountAll()
  removeFakeBridge()
  setClipboardAccess(null)
  vi.restoreAllMocks()
})

describe('the text form of blocks', () => {
  it('writes checklists with marks, bullets with dashes and blocks apart by a blank line', () => {
    const blocks: EditorBlock[] = [
      { key: 'b-1', type: 'text', content: 'A', items: [] },
      {
        key: 'b-2',
        type: 'checklist',
        content: null,
        items: [
          { key: 'i-1', text: 'B', checked: true },
          { key: 'i-2', text: 'C', checked: false },
        ],
      },
      {
        key: 'b-3',
        type: 'bullet',
        content: null,
        items: [{ key: 'i-3', text: 'D', checked: true }],
      },
      { key: 'b-4', type: 'text', content: null, items: [] },
    ]
    expect(blocksToPlainText(blocks.slice(0, 3))).toBe('A\n\n- [x] B\n- [ ] C\n\n- D')
    expect(blocksToPlainText(blocks.slice(3))).toBe('')
  })
})

describe('the block range', () => {
  it('takes the order of its ends and finds the row under the pointer', () => {
    expect(rangeOf(3, 1)).toEqual({ start: 1, end: 3 })
    expect(rangeOf(null, 1)).toBeNull()
    expect([5, 25, 26, 100].map((y) => rowUnder([20, 60, 90], y))).toEqual([0, 1, 1, 2])
  })

  it("Ctrl+A selects a field's text first, then every block; Ctrl+C copies them", async () => {
    const w = await page(...EXAMPLE)
    const area = textArea(w)
    area.focus()
    area.setSelectionRange(1, 1)
    expect((await chord(area, 'a')).defaultPrevented).toBe(false)
    expect(selectedRows(w)).toEqual([false, false, false])
    area.setSelectionRange(0, 1)
    expect((await chord(area, 'A')).defaultPrevented).toBe(true)
    expect(selectedRows(w)).toEqual([true, true, true])
    expect(document.activeElement).not.toBe(area)
    await chord(document.body, 'c')
    expect(clipboard.writes).toEqual(['A\n\n- [x] B\n- [ ] C\n\n- D'])
    await chord(document.body, 'Escape', {})
    expect(selectedRows(w)).toEqual([false, false, false])
  })

  it('selects every block from an empty field, and a deletion of all leaves one empty text block', async () => {
    const w = await page('', 'b', { bullet: ['c'] })
    // The clock stands still from here, so no save lands before the header is read.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const still = async (target: Element, name: string, init: KeyboardEventInit) => {
      key(target, name, init)
      for (let i = 0; i < 10; i += 1) await vi.advanceTimersByTimeAsync(0)
    }
    textArea(w).focus()
    await still(textArea(w), 'a', { metaKey: true })
    expect(selectedRows(w)).toEqual([true, true, true])
    await still(document.body, 'Delete', {})
    expect(rows(w)).toBe(1)
    expect(textArea(w).value).toBe('')
    expect(document.activeElement).toBe(textArea(w))
    expect(w.find('.memo-header__state').text()).toBe('Edited')
  })

  it('cuts blocks whose text form is empty without touching the clipboard', async () => {
    clipboard.text = 'before'
    const w = await page('')
    const before = w.find('.memo-row').attributes('data-block-key')
    await chord(document.body, 'a')
    await chord(document.body, 'x')
    expect(rows(w)).toBe(1)
    expect(w.find('.memo-row').attributes('data-block-key')).not.toBe(before)
    expect(clipboard.writes).toEqual([])
    expect(clipboard.text).toBe('before')
  })

  it('keeps the blocks of a cut whose copy failed', async () => {
    clipboard.fail = true
    const w = await page('a', 'b')
    await chord(document.body, 'a')
    await chord(document.body, 'x')
    expect(rows(w)).toBe(2)
    expect(console.error).toHaveBeenCalledWith('클립보드 쓰기 실패', expect.any(Error))
  })

  it('clears the range on a primary press anywhere, and when Tab moves the focus on', async () => {
    const w = await page('a', 'b')
    await chord(document.body, 'a')
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 2 }))
    expect(selectedRows(w)).toEqual([true, true])
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }))
    await flush()
    expect(selectedRows(w)).toEqual([false, false])
    await chord(document.body, 'a')
    expect((await chord(document.body, 'Tab', {})).defaultPrevented).toBe(false)
    textArea(w, 1).focus()
    expect(selectedRows(w)).toEqual([false, false])
    // Backspace then edits the field, not the blocks.
    await chord(textArea(w, 1), 'Backspace', {})
    expect(rows(w)).toBe(2)
  })
})

describe('the context menu', () => {
  const cases = [
    {
      what: 'blocks selected',
      blocks: 2,
      target: { start: 0, end: 0 },
      enabled: { copy: true, cut: true, paste: false, emoji: false },
    },
    {
      what: 'a caret in a field',
      blocks: 0,
      target: { start: 3, end: 3 },
      enabled: { copy: false, cut: false, paste: true, emoji: true },
    },
    {
      what: 'text selected in a field',
      blocks: 0,
      target: { start: 1, end: 3 },
      enabled: { copy: true, cut: true, paste: true, emoji: true },
    },
    {
      what: 'nothing',
      blocks: 0,
      target: null,
      enabled: { copy: false, cut: false, paste: false, emoji: false },
    },
  ]
  it.each(cases)('offers what fits $what', ({ blocks, target, enabled }) => {
    expect(contextEnabled(blocks, target)).toEqual(enabled)
  })

  it('offers only copy and cut on selected blocks, and copies what it recorded', async () => {
    const w = await page(...EXAMPLE)
    await chord(document.body, 'a')
    await rightClick(w.find('.memo-blocks').element)
    expect(menuItems(w)).toEqual([
      ['CopyCtrl+C', true],
      ['CutCtrl+X', true],
      ['Paste as textCtrl+V', false],
      ['Insert emoji', false],
    ])
    expect(w.find('[role="menu"]').attributes('aria-label')).toBe('Choose a memo action')
    // The press on the item clears the live range first; the menu keeps what it recorded.
    const cut = w.findAll('.context-menu__item')[1]
    cut.element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }))
    await flush()
    expect(selectedRows(w)).toEqual([false, false, false])
    await cut.trigger('click')
    await flush()
    expect(w.find('.context-menu').exists()).toBe(false)
    expect(clipboard.writes).toEqual(['A\n\n- [x] B\n- [ ] C\n\n- D'])
    expect(rows(w)).toBe(1)
  })

  it('pastes the clipboard as text at the caret, as typed input', async () => {
    clipboard.text = ' and honey'
    const w = await page('milk')
    const area = textArea(w)
    area.focus()
    area.setSelectionRange(4, 4)
    await rightClick(area)
    expect(menuItems(w).map(([, on]) => on)).toEqual([false, false, true, true])
    await w.findAll('.context-menu__item')[2].trigger('click')
    await flush()
    expect(area.value).toBe('milk and honey')
    expect(area.selectionStart).toBe(14)
    expect(w.find('.memo-header__state').text()).toBe('Edited')
  })

  it("cuts a field's selected text", async () => {
    const w = await page('hello world')
    const area = textArea(w)
    area.focus()
    area.setSelectionRange(0, 5)
    await rightClick(area)
    await w.findAll('.context-menu__item')[1].trigger('click')
    await flush()
    expect(clipboard.writes).toEqual(['hello'])
    expect(area.value).toBe(' world')
  })

  it('moves through the items with the keys and closes on Escape, giving the focus back', async () => {
    const w = await page('hello')
    const area = textArea(w)
    area.focus()
    area.setSelectionRange(1, 3)
    await rightClick(area)
    const root = w.find('.context-menu').element
    expect(document.activeElement).toBe(root)
    const active = () => w.find('.memo-menu__item--active').text()
    expect(active()).toBe('CopyCtrl+C')
    await chord(root, 'ArrowUp', {})
    expect(active()).toBe('Insert emoji')
    await chord(root, 'ArrowDown', {})
    await chord(root, 'ArrowDown', {})
    expect(active()).toBe('CutCtrl+X')
    await chord(root, 'Escape', {})
    expect(w.find('.context-menu').exists()).toBe(false)
    expect(document.activeElement).toBe(area)
  })

  const moves = [
    { from: 7, key: 'ArrowRight', to: 8 },
    { from: 8, key: 'ArrowLeft', to: 7 },
    { from: 0, key: 'ArrowLeft', to: 0 },
    { from: 3, key: 'ArrowDown', to: 11 },
    { from: 44, key: 'ArrowDown', to: 44 },
    { from: 2, key: 'ArrowUp', to: 2 },
    { from: 47, key: 'ArrowRight', to: 47 },
  ]
  it.each(moves)(
    '$key on cell $from of the emoji grid goes to $to',
    async ({ from, key: name, to }) => {
      const w = await page('')
      textArea(w).focus()
      await rightClick(textArea(w))
      await w.findAll('.context-menu__item')[3].trigger('click')
      await flush()
      const root = w.find('.context-menu').element
      for (let i = 0; i < from; i += 1) key(root, 'ArrowRight')
      await chord(root, name, {})
      const cells = w.findAll('.context-menu__cell')
      expect(cells.findIndex((cell) => cell.classes('context-menu__cell--active'))).toBe(to)
    },
  )

  it('inserts the emoji with its presentation selector, and goes back with Backspace', async () => {
    const w = await page('hi ')
    const area = textArea(w)
    area.focus()
    area.setSelectionRange(3, 3)
    await rightClick(area)
    await w.findAll('.context-menu__item')[3].trigger('click')
    await flush()
    const grid = w.find('[role="grid"]')
    expect(grid.attributes('aria-label')).toBe('Choose an emoji')
    const labels = grid.findAll('.context-menu__cell').map((c) => c.attributes('aria-label'))
    expect(labels).toHaveLength(48)
    expect([labels[21], labels[24], labels[39]]).toEqual([
      '\u270C\uFE0F',
      '\u2764\uFE0F',
      '\u2600\uFE0F',
    ])
    await chord(w.find('.context-menu').element, 'Backspace', {})
    expect(w.find('[role="grid"]').exists()).toBe(false)
    expect(w.find('.memo-menu__item--active').text()).toBe('Paste as textCtrl+V')
    await w.findAll('.context-menu__item')[3].trigger('click')
    await flush()
    await w.findAll('.context-menu__cell')[24].trigger('click')
    await flush()
    expect(area.value).toBe('hi \u2764\uFE0F')
    expect(w.find('.context-menu').exists()).toBe(false)
  })

  it('closes on a press outside it', async () => {
    const w = await page('hi')
    textArea(w).focus()
    await rightClick(textArea(w))
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }))
    await flush()
    expect(w.find('.context-menu').exists()).toBe(false)
  })
})

describe('the pointer gesture across blocks', () => {
  // Three rows of 40 px, each holding a text area.
  function area() {
    const root = document.createElement('section')
    ;['b-1', 'b-2', 'b-3'].forEach((blockKey, index) => {
      const row = document.createElement('div')
      row.dataset.blockKey = blockKey
      row.getBoundingClientRect = () => ({ bottom: (index + 1) * 40 }) as DOMRect
      row.append(document.createElement('textarea'))
      root.append(row)
    })
    document.body.append(root)
    return root
  }

  it('keeps the text focus away while the press goes on, however the field takes it back', () => {
    const root = area()
    const fields = [...root.querySelectorAll('textarea')]
    const blocks = ref(
      ['b-1', 'b-2', 'b-3'].map((k): EditorBlock => ({
        key: k,
        type: 'text',
        content: k,
        items: [],
      })),
    )
    const scope = effectScope()
    const selection = scope.run(() => useBlockSelection(ref(root), blocks, () => {}))!
    const pointer = (type: string, y: number) =>
      window.dispatchEvent(new PointerEvent(type, { clientY: y, pointerId: 1, button: 0 }))
    try {
      fields[0].focus()
      selection.onBodyPointerDown(0, new PointerEvent('pointerdown', { pointerId: 1, button: 0 }))
      pointer('pointermove', 20)
      expect(document.activeElement).toBe(fields[0])
      pointer('pointermove', 100)
      expect(selection.range.value).toEqual({ start: 0, end: 2 })
      expect(document.activeElement).toBe(document.body)
      // WebKit's own text selection, begun by the press, focuses the pressed field again.
      fields[0].focus()
      expect(document.activeElement).toBe(document.body)
      pointer('pointerup', 100)
      fields[2].focus()
      expect(document.activeElement).toBe(fields[2])
    } finally {
      scope.stop()
      root.remove()
    }
  })
})
