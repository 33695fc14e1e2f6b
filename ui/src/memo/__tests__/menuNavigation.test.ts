import { describe, expect, it } from 'vitest'
import { menuStep } from '../menuNavigation'

describe('menuStep', () => {
  it.each([
    // index, length, key, next
    [0, 3, 'ArrowDown', 1],
    [2, 3, 'ArrowDown', 0],
    [0, 3, 'ArrowUp', 2],
    [1, 3, 'ArrowUp', 0],
    [0, 1, 'ArrowDown', 0],
    [-1, 4, 'ArrowDown', 0],
    [-1, 4, 'ArrowUp', 3],
    [7, 4, 'ArrowUp', 3],
    [0, 0, 'ArrowDown', null],
    [1, 3, 'ArrowLeft', null],
    [1, 3, 'Enter', null],
  ])('from %i of %i rows, %s gives %s', (index, length, key, next) => {
    expect(menuStep(index, length, key)).toBe(next)
  })
})
