import type { VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flush, removeFakeBridge } from '../../testing/fakeBridge'
import {
  bridgeFor,
  key,
  mountMemoWindow,
  storedMemo,
  typeInto,
  unmountAll,
  type BlockSpec,
} from './memoWindowPage'
import { historyCommandOf } from '../useUndoKeys'

async function page(...specs: BlockSpec[]) {
  const { w } = await mountMemoWindow(bridgeFor({ get_memo: () => storedMemo('Memo', specs) }))
  return w
}

/** The blocks as the view shows them: a text block's value, a list's items. */
function shown(w: VueWrapper): unknown[] {
  return w.findAll('.memo-row').map((row) => {
    const area = row.find('textarea')
    if (area.exists()) return (area.element as HTMLTextAreaElement).value
    const items = row.findAll('.memo-list__text').map((i) => (i.element as HTMLInputElement).value)
    return row.find('.memo-list--checklist').exists() ? { checklist: items } : { bullet: items }
  })
}

const focused = () => document.activeElement
const textArea = (w: VueWrapper, index = 0) =>
  w.findAll('.memo-row textarea')[index].element as HTMLTextAreaElement
const titleField = (w: VueWrapper) => w.find('.memo-header__title').element as HTMLInputElement
const item = (w: VueWrapper, index: number) => w.findAll('.memo-list__text')[index].element
const menu = (w: VueWrapper) => w.find('[role="menu"]')

async function type(w: VueWrapper, field: Element, value: string, caret?: number) {
  typeInto(field, value, caret)
  await flush()
}

async function pressKey(target: Element, name: string) {
  const event = key(target, name)
  await flush()
  return event
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  unmountAll()
  removeFakeBridge()
  vi.restoreAllMocks()
})

describe('typed shortcuts', () => {
  const cases = [
    { typed: '- ', blocks: [{ bullet: [''] }], focus: 'item' },
    { typed: '[ ] ', blocks: [{ checklist: [''] }], focus: 'item' },
    { typed: '[] ', blocks: [{ checklist: [''] }], focus: 'item' },
    { typed: 'x\n- ', blocks: ['x', { bullet: [''] }], focus: 'item' },
    { typed: '- \nx', caret: 2, blocks: ['- \nx'], focus: 'text' },
  ]
  it.each(cases)('$typed in an empty text block', async ({ typed, caret, blocks, focus }) => {
    const w = await page('')
    await type(w, textArea(w), typed, caret)
    expect(shown(w)).toEqual(blocks)
    if (focus === 'item') expect(focused()).toBe(w.find('.memo-list__text').element)
  })

  it('"/" opens the type menu under the block, the text keeping the keys; Checklist replaces it', async () => {
    const w = await page('')
    textArea(w).focus()
    await type(w, textArea(w), '/')
    expect(menu(w).exists()).toBe(true)
    expect(w.find('.memo-row .memo-row__menu [role="menu"]').exists()).toBe(true)
    expect(focused()).toBe(textArea(w))
    expect(
      menu(w)
        .findAll('[role="menuitem"]')
        .map((i) => i.text()),
    ).toEqual(['📝 Text', '• Bullet list', '☑️ Checklist'])
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true })
    menu(w).find('[role="menuitem"]').element.dispatchEvent(press)
    expect(press.defaultPrevented).toBe(true)
    expect((await pressKey(textArea(w), 'ArrowDown')).defaultPrevented).toBe(true)
    await pressKey(textArea(w), 'ArrowDown')
    expect(menu(w).find('.memo-menu__item--active').text()).toBe('☑️ Checklist')
    expect((await pressKey(textArea(w), 'Enter')).defaultPrevented).toBe(true)
    expect(menu(w).exists()).toBe(false)
    expect(shown(w)).toEqual([{ checklist: [''] }])
    expect(focused()).toBe(item(w, 0))
  })

  it('after a line of text, "/" with Text keeps the text and adds an empty text block', async () => {
    const w = await page('')
    await type(w, textArea(w), 'x\n/')
    await menu(w).findAll('[role="menuitem"]')[0].trigger('click')
    await flush()
    expect(shown(w)).toEqual(['x', ''])
    expect(focused()).toBe(textArea(w, 1))
  })

  it('Escape leaves the "/" in the text; typing on or leaving the text closes the menu', async () => {
    const w = await page('')
    await type(w, textArea(w), '/')
    expect((await pressKey(textArea(w), 'Escape')).defaultPrevented).toBe(true)
    expect(menu(w).exists()).toBe(false)
    expect(shown(w)).toEqual(['/'])
    expect((await pressKey(textArea(w), 'Enter')).defaultPrevented).toBe(false)
    await type(w, textArea(w), '/')
    expect(menu(w).exists()).toBe(true)
    await type(w, textArea(w), '/x')
    expect(menu(w).exists()).toBe(false)
    textArea(w).focus()
    await type(w, textArea(w), '/')
    titleField(w).focus()
    await flush()
    expect(menu(w).exists()).toBe(false)
  })

  it('the add-block button opens a menu that takes the keys and appends the chosen type', async () => {
    const w = await page('a', 'b')
    await w.find('.memo-add__button').trigger('click')
    await flush()
    expect(focused()).toBe(menu(w).element)
    await pressKey(menu(w).element, 'ArrowUp')
    await pressKey(menu(w).element, 'ArrowUp')
    await pressKey(menu(w).element, 'Enter')
    expect(shown(w)).toEqual(['a', 'b', { bullet: [''] }])
    expect(focused()).toBe(item(w, 0))
    await w.find('.memo-add__button').trigger('click')
    await flush()
    await menu(w).findAll('[role="menuitem"]')[0].trigger('click')
    await flush()
    expect(shown(w)).toEqual(['a', 'b', { bullet: [''] }, ''])
    expect(focused()).toBe(textArea(w, 2))
  })
})

describe('typing', () => {
  // A field whose value is written by script loses its undo history: Ctrl+Z must keep working.
  it('never writes back the text a field already holds, in the title, a text block or an item', async () => {
    const w = await page('milk', { bullet: ['eggs'] })
    const fields = [titleField(w), textArea(w), item(w, 0)]
    const writes: string[] = []
    for (const field of fields) {
      const own = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value')!
      Object.defineProperty(field, 'value', {
        get: () => own.get!.call(field),
        set: (value: string) => {
          writes.push(value)
          own.set!.call(field, value)
        },
      })
      own.set!.call(field, `${own.get!.call(field)}!`)
      field.dispatchEvent(new Event('input', { bubbles: true }))
      await flush()
    }
    expect(shown(w)).toEqual(['milk!', { bullet: ['eggs!'] }])
    expect(titleField(w).value).toBe('Memo!')
    expect(writes).toEqual([])
  })
})

describe('undo in the fields', () => {
  const cases: Array<[KeyboardEventInit, string | null]> = [
    [{ key: 'z', ctrlKey: true }, 'undo'],
    [{ key: 'Z', ctrlKey: true, shiftKey: true }, 'redo'],
    [{ key: 'y', ctrlKey: true }, 'redo'],
    [{ key: 'z', metaKey: true }, 'undo'],
    [{ key: 'ㅋ', code: 'KeyZ', ctrlKey: true }, 'undo'],
    [{ key: 'z' }, null],
    [{ key: 'z', ctrlKey: true, altKey: true }, null],
    [{ key: 'Y', ctrlKey: true, shiftKey: true }, null],
  ]
  it.each(cases)('%o gives %s', (init, command) => {
    expect(historyCommandOf(new KeyboardEvent('keydown', init))).toBe(command)
  })

  it('takes Ctrl+Z and Ctrl+Shift+Z anywhere in the window to the memo’s one history', async () => {
    const w = await page('milk', { bullet: ['eggs'] })
    await type(w, textArea(w), 'milk!')
    await type(w, titleField(w), 'Memo!')
    expect(key(document.body, 'z', { ctrlKey: true }).defaultPrevented).toBe(true)
    await flush()
    expect(titleField(w).value).toBe('Memo')
    expect(focused()).toBe(titleField(w))
    w.findAll('.memo-row__delete')[1].element.dispatchEvent(new MouseEvent('click'))
    await flush()
    expect(shown(w)).toEqual(['milk!'])
    key(textArea(w), 'z', { ctrlKey: true })
    await flush()
    expect(shown(w)).toEqual(['milk!', { bullet: ['eggs'] }])
    key(textArea(w), 'z', { ctrlKey: true })
    await flush()
    expect(shown(w)).toEqual(['milk', { bullet: ['eggs'] }])
    expect([focused(), textArea(w).selectionStart]).toEqual([textArea(w), 4])
    expect(key(textArea(w), 'Z', { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true)
    await flush()
    expect(shown(w)).toEqual(['milk!', { bullet: ['eggs'] }])
    expect(key(textArea(w), 'z').defaultPrevented).toBe(false)
  })
})

describe('keys in a list block', () => {
  const cases = [
    {
      what: 'Enter in the only, empty item',
      start: [{ bullet: [''] }],
      at: 0,
      key: 'Enter',
      blocks: [''],
      focus: 'text 0',
    },
    {
      what: 'Enter in the empty last item of a longer list',
      start: [
        {
          checklist: [
            ['a', false],
            ['', false],
          ],
        },
      ],
      at: 1,
      key: 'Enter',
      blocks: [{ checklist: ['a'] }, ''],
      focus: 'text 0',
    },
    {
      what: 'Enter in an item with text',
      start: [{ bullet: ['a', 'b'] }],
      at: 0,
      key: 'Enter',
      blocks: [{ bullet: ['a', '', 'b'] }],
      focus: 'item 1',
    },
    {
      what: 'Backspace in the empty first of three',
      start: [{ bullet: ['', 'b', 'c'] }],
      at: 0,
      key: 'Backspace',
      blocks: [{ bullet: ['b', 'c'] }],
      focus: 'item 0',
    },
    {
      what: 'Backspace in an empty later item',
      start: [{ bullet: ['a', ''] }],
      at: 1,
      key: 'Backspace',
      blocks: [{ bullet: ['a'] }],
      focus: 'item 0',
    },
    {
      what: 'Backspace in an item with text',
      start: [{ bullet: ['a'] }],
      at: 0,
      key: 'Backspace',
      blocks: [{ bullet: ['a'] }],
      focus: null,
    },
    {
      what: 'Backspace in the only empty item, with a block before',
      start: ['x', { bullet: [''] }],
      at: 0,
      key: 'Backspace',
      blocks: ['x'],
      focus: 'text 0',
    },
  ] as const
  it.each(cases)('$what', async ({ start, at, key: name, blocks, focus }) => {
    const w = await page(...(start as unknown as BlockSpec[]))
    item(w, at).dispatchEvent(new FocusEvent('focus'))
    const event = await pressKey(item(w, at), name)
    expect(shown(w)).toEqual(blocks)
    if (focus) {
      const [kind, index] = focus.split(' ')
      expect(focused()).toBe(kind === 'text' ? textArea(w, Number(index)) : item(w, Number(index)))
      expect(event.defaultPrevented).toBe(true)
    }
  })

  it('leaves Enter alone while an input method composes', async () => {
    const w = await page({ bullet: ['가'] })
    const event = key(item(w, 0), 'Enter', { isComposing: true })
    await flush()
    expect(event.defaultPrevented).toBe(false)
    expect(shown(w)).toEqual([{ bullet: ['가'] }])
  })
})

describe('deleting blocks', () => {
  it('keeps the only block: ✕ is disabled and Backspace does nothing', async () => {
    const w = await page('')
    expect(w.find('.memo-row__delete').attributes('disabled')).toBeDefined()
    await pressKey(textArea(w), 'Backspace')
    expect(shown(w)).toEqual([''])
  })

  it("puts the caret at the end of the block before (a list's last item), or at the start of the one after", async () => {
    const w = await page({ bullet: ['a', 'banana', 'cherry'] }, '', 'c')
    await pressKey(textArea(w, 0), 'Backspace')
    expect(shown(w)).toEqual([{ bullet: ['a', 'banana', 'cherry'] }, 'c'])
    expect(focused()).toBe(item(w, 2))
    expect((item(w, 2) as HTMLInputElement).selectionStart).toBe(6)
    await w.findAll('.memo-row__delete')[0].trigger('click')
    await flush()
    expect(shown(w)).toEqual(['c'])
    expect(focused()).toBe(textArea(w, 0))
    expect(textArea(w, 0).selectionStart).toBe(0)
  })
})
