import { describe, expect, it } from 'vitest'
import { rejectionCode, rejectionText } from '..'

/** A coded refusal as the injected bridge throws it: an Error of its text carrying the code. */
function coded(text: string, code: unknown): Error {
  return Object.assign(new Error(text), { code })
}

describe('a rejection', () => {
  it.each([
    { what: 'a bare refusal', failure: 'memo not found: a', text: 'memo not found: a', code: null },
    {
      what: 'a coded refusal',
      failure: coded('memo not found: a', 'memo-not-found'),
      text: 'memo not found: a',
      code: 'memo-not-found',
    },
    { what: 'an Error without a code', failure: new Error('boom'), text: 'boom', code: null },
    {
      what: 'an Error with a code not a text',
      failure: coded('boom', 7),
      text: 'boom',
      code: null,
    },
    {
      what: 'an object that only looks coded',
      failure: { message: 'memo not found: a', code: 'memo-not-found' },
      text: '[object Object]',
      code: null,
    },
    { what: 'nothing', failure: undefined, text: 'undefined', code: null },
  ])('reads $what as its text and its code', ({ failure, text, code }) => {
    expect(rejectionText(failure)).toBe(text)
    expect(rejectionCode(failure)).toBe(code)
  })
})
