import { describe, expect, it } from 'vitest'
import { directionFrameOf } from '../directionFrame'

const at = (degrees: number, length = 1) => ({
  x: length * Math.cos((degrees * Math.PI) / 180),
  y: length * Math.sin((degrees * Math.PI) / 180),
})

describe('directionFrameOf', () => {
  it.each([
    [{ x: 0, y: 0 }, 4],
    [{ x: 0.22, y: 0 }, 4],
    [{ x: NaN, y: 1 }, 4],
    [{ x: 1, y: 0 }, 5],
    [{ x: 1, y: 1 }, 8],
    [{ x: 0, y: 1 }, 7],
    [{ x: -1, y: 1 }, 6],
    [{ x: -1, y: 0 }, 3],
    [{ x: -1, y: -1 }, 0],
    [{ x: 0, y: -1 }, 1],
    [{ x: 1, y: -1 }, 2],
  ])('%j from the centre is frame %i', (look, frame) => {
    expect(directionFrameOf(look)).toBe(frame)
  })

  it.each([
    // angle, previous frame, expected
    [22.5, 4, 8], // a half octant rounds upward
    [22.4, 4, 5],
    [30, 5, 5], // held within 22.5° + 8° of the previous frame's centre
    [30.5, 5, 5],
    [31, 5, 8],
    [-170, 3, 3], // across the wrap at 180°
    [150, 3, 3],
    [149, 3, 6],
    [180, 0, 3],
  ])('at %f° after frame %i gives %i', (degrees, previous, frame) => {
    expect(directionFrameOf(at(degrees), previous)).toBe(frame)
  })

  it('takes its dead zone and hysteresis as options', () => {
    expect(directionFrameOf(at(0, 0.3), 4, { deadzone: 0.5 })).toBe(4)
    expect(directionFrameOf(at(30), 5, { hysteresisDegrees: 0 })).toBe(8)
  })
})
