import { describe, expect, it } from 'vitest'
import { scrollToShow } from '../keepInView'

describe('scrollToShow', () => {
  // The view runs from 60 (below the header) to 540.
  const cases: Array<[string, number, number, number]> = [
    ['a field in view stays', 100, 130, 0],
    ['a field under the bottom edge comes up to it', 530, 560, 20],
    ['an item added well below comes up to the edge', 900, 930, 390],
    ['a field under the header comes down below it', 40, 70, -20],
    ['a span taller than the view shows its top', 100, 800, 40],
    ['a tall span whose top is already at the edge stays', 60, 800, 0],
  ]
  it.each(cases)('%s', (_what, top, bottom, by) => {
    expect(scrollToShow(top, bottom, 60, 540)).toBe(by)
  })
})
