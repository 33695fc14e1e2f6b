import { describe, expect, it } from 'vitest'
import { windowKindOfLabel } from '../windowKind'

describe('windowKindOfLabel', () => {
  const cases: Array<[string, string | null]> = [
    ['main', 'main'],
    ['companion', 'companion'],
    ['companion-menu', 'companion'],
    ['companion-list', 'companion'],
    ['companionship', 'companion'],
    ['memo-8f2c', 'memo'],
    ['timer-12', 'timer'],
    ['reminder-abc-def', 'reminder'],
    ['focus', 'focus'],
    ['calendar', 'calendar'],
    ['memo', 'memo'],
    ['timer', 'timer'],
    ['', null],
    ['settings', null],
    ['main2', null],
    ['-memo', null],
    ['Memo-1', null],
  ]
  it.each(cases)('%j gives %j', (label, kind) => {
    expect(windowKindOfLabel(label)).toBe(kind)
  })
})
