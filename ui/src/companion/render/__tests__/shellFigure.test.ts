import { describe, expect, it } from 'vitest'
import type { PaintedImage } from '../layeredFrame'
import { figureMessage, imageKeyOf } from '../shellFigure'

const image = (opacity: number, matrix: PaintedImage['matrix'] = [0.375, 0, 0, 0.375, 0, 0]) => ({
  matrix,
  opacity,
  outline: [],
})

describe('the frame the shell paints', () => {
  it('names each image by its path in the bundle', () => {
    const base = 'quillet://app/#/companion'
    expect(imageKeyOf('/assets/head-AbCd.png', base)).toBe('/assets/head-AbCd.png')
    expect(imageKeyOf('quillet://app/assets/head-AbCd.png', base)).toBe('/assets/head-AbCd.png')
    expect(imageKeyOf('', base)).toBeNull()
  })

  it('keeps the seen images back to front, placed in the window', () => {
    const message = figureMessage(
      [image(1), image(0), image(0.5, [0.3, 0.1, -0.1, 0.3, 2, 3])],
      ['/a.png', '/b.png', '/c.svg'],
      0.75,
      // The box's corner in device px and a pressed box's shrink.
      { x: 6, y: 24, scale: 0.96 },
    )
    expect(message.scale).toBe(0.75)
    expect(message.images).toEqual(
      [
        ['/a.png', 0.36, 0, 0, 0.36, 6, 24],
        ['/c.svg', 0.288, 0.096, -0.096, 0.288, 7.92, 26.88],
      ].map((row, i) => [...row, i === 0 ? 1 : 0.5]),
    )
  })

  it('leaves out an image it cannot name', () => {
    const message = figureMessage([image(1), image(1)], ['', '/b.png'], 1, { x: 0, y: 0, scale: 1 })
    expect(message.images.map((row) => row[0])).toEqual(['/b.png'])
  })
})
