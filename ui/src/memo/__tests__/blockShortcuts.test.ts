import { describe, expect, it } from 'vitest'
import { detectShortcut, withoutTrailingSlash } from '../blockShortcuts'

describe('detectShortcut', () => {
  const cases = [
    { text: '- ', caret: 2, match: { kind: 'type', type: 'bullet', mode: 'convert', rest: '' } },
    {
      text: '[ ] ',
      caret: 4,
      match: { kind: 'type', type: 'checklist', mode: 'convert', rest: '' },
    },
    {
      text: '[] ',
      caret: 3,
      match: { kind: 'type', type: 'checklist', mode: 'convert', rest: '' },
    },
    { text: 'x\n- ', caret: 4, match: { kind: 'type', type: 'bullet', mode: 'after', rest: 'x' } },
    {
      text: 'a\n\nb\n[ ] ',
      caret: 9,
      match: { kind: 'type', type: 'checklist', mode: 'after', rest: 'a\n\nb' },
    },
    {
      text: 'x\n\n- ',
      caret: 5,
      match: { kind: 'type', type: 'bullet', mode: 'after', rest: 'x\n' },
    },
    { text: '/', caret: 1, match: { kind: 'slash', mode: 'convert' } },
    { text: 'x\n/', caret: 3, match: { kind: 'slash', mode: 'after' } },
    // A marker on a line that is not the last one, or not the whole line, does nothing.
    { text: '- \nx', caret: 2, match: null },
    { text: '- \n', caret: 2, match: null },
    { text: 'x- ', caret: 3, match: null },
    { text: '-  ', caret: 3, match: null },
    { text: '/x', caret: 1, match: null },
    { text: '', caret: 0, match: null },
    // The caret's line decides: the caret before the marker's line finds another line.
    { text: 'x\n- ', caret: 1, match: null },
  ]
  it.each(cases)('$text with the caret at $caret', ({ text, caret, match }) => {
    expect(detectShortcut(text, caret)).toEqual(match)
  })
})

describe('withoutTrailingSlash', () => {
  it.each([
    ['x\n/', 'x'],
    ['/', ''],
    ['x/', 'x'],
    ['x', 'x'],
  ])('%j keeps %j', (content, kept) => {
    expect(withoutTrailingSlash(content)).toBe(kept)
  })
})
