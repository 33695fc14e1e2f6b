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
const textArea = (w: VueWrapper, index = 0) => w.findAll('.memo-row textarea')[index].element
const item = (w: VueWrapper, index: number) => w.findAll('.memo-list__text')[index].element
const menu = (w: VueWrapper) => w.find('[role="menu"]')

async function type(w: VueWrapper, field: Element, value: string, caret?: number) {
  typeInto(field, value, caret)
  await flush()
}

async function press(target: Element, name: string) {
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

  it('"/" opens the type menu under the block; Checklist replaces the block', async () => {
    const w = await page('')
    await type(w, textArea(w), '/')
    expect(menu(w).exists()).toBe(true)
    expect(w.find('.memo-row .memo-row__menu [role="menu"]').exists()).toBe(true)
    expect(focused()).toBe(menu(w).element)
    expect(
      menu(w)
        .findAll('[role="menuitem"]')
        .map((i) => i.text()),
    ).toEqual(['📝 Text', '• Bullet list', '☑️ Checklist'])
    await press(menu(w).element, 'ArrowDown')
    await press(menu(w).element, 'ArrowDown')
    await press(menu(w).element, 'Enter')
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

  it('Escape leaves the "/" and gives the focus back; going on typing closes the menu', async () => {
    const w = await page('')
    await type(w, textArea(w), '/')
    await press(menu(w).element, 'ArrowUp')
    expect(menu(w).find('.memo-menu__item--active').text()).toBe('☑️ Checklist')
    await press(menu(w).element, 'Escape')
    expect(menu(w).exists()).toBe(false)
    expect(shown(w)).toEqual(['/'])
    expect(focused()).toBe(textArea(w))
    await type(w, textArea(w), '/')
    expect(menu(w).exists()).toBe(true)
    await type(w, textArea(w), '/x')
    expect(menu(w).exists()).toBe(false)
  })

  it('the add-block button appends the chosen type at the end and focuses it', async () => {
    const w = await page('a', 'b')
    await w.find('.memo-add__button').trigger('click')
    await flush()
    await menu(w).findAll('[role="menuitem"]')[1].trigger('click')
    await flush()
    expect(shown(w)).toEqual(['a', 'b', { bullet: [''] }])
    expect(focused()).toBe(item(w, 0))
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
    const event = await press(item(w, at), name)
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
    await press(textArea(w), 'Backspace')
    expect(shown(w)).toEqual([''])
  })

  it('moves the focus to the block before, or after for the first', async () => {
    const w = await page('a', '', 'c')
    await press(textArea(w, 1), 'Backspace')
    expect(shown(w)).toEqual(['a', 'c'])
    expect(focused()).toBe(textArea(w, 0))
    await w.findAll('.memo-row__delete')[0].trigger('click')
    await flush()
    expect(shown(w)).toEqual(['c'])
    expect(focused()).toBe(textArea(w, 0))
  })
})
