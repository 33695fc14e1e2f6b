import { describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import {
  sizeAdjustment,
  useCompanionWindowSize,
  type CompanionWindowOps,
  type PhysicalRect,
} from '../windowSize'

describe('companion window size', () => {
  const cases: Array<[string, PhysicalRect, number, PhysicalRect | null]> = [
    ['150 % stays 240 × 270', { x: 100, y: 100, width: 240, height: 270 }, 1.5, null],
    [
      'a resize to 200 × 200 keeps the bottom centre',
      { x: 100, y: 100, width: 200, height: 200 },
      1.5,
      { x: 80, y: 30, width: 240, height: 270 },
    ],
    ['within a pixel is left alone', { x: 0, y: 0, width: 161, height: 179 }, 1, null],
    [
      '2 px off is corrected',
      { x: 0, y: 0, width: 162, height: 180 },
      1,
      { x: 1, y: 0, width: 160, height: 180 },
    ],
    [
      '125 % rounds each side',
      { x: 10, y: 10, width: 160, height: 180 },
      1.25,
      { x: -10, y: -35, width: 200, height: 225 },
    ],
  ]
  it.each(cases)('%s', (_label, outer, scale, expected) => {
    expect(sizeAdjustment(outer, scale)).toEqual(expected)
  })

  it('runs one adjustment at a time and one more for a call during a run', async () => {
    let rect: PhysicalRect = { x: 100, y: 100, width: 200, height: 200 }
    const calls: string[] = []
    let release: () => void = () => {}
    const ops: CompanionWindowOps = {
      outerRect: async () => {
        calls.push('read')
        await new Promise<void>((resolve) => (release = resolve))
        return { ...rect }
      },
      scaleFactor: () => 1.5,
      setSize: async (width, height) => {
        calls.push(`size ${width}×${height}`)
        rect = { ...rect, width, height }
      },
      setPosition: async (x, y) => {
        calls.push(`move ${x},${y}`)
        rect = { ...rect, x, y }
      },
    }
    const scope = effectScope()
    const keeper = scope.run(() => useCompanionWindowSize({ ops, followResizes: false }))!
    const first = keeper.ensureSize()
    const second = keeper.ensureSize()
    await vi.waitFor(() => expect(calls).toEqual(['read']))
    release()
    await vi.waitFor(() => expect(calls).toHaveLength(4))
    release()
    await Promise.all([first, second])
    expect(calls).toEqual(['read', 'size 240×270', 'move 80,30', 'read'])
    scope.stop()
  })
})
