import { describe, expect, it, vi } from 'vitest'
import { followInputRegion, type RegionRect } from '../inputRegion'

function element(rect: RegionRect): Element & { rect: RegionRect } {
  const e = {
    rect,
    getBoundingClientRect: () => ({
      left: e.rect.x,
      top: e.rect.y,
      width: e.rect.width,
      height: e.rect.height,
    }),
  }
  return e as unknown as Element & { rect: RegionRect }
}

function harness(sendImpl?: (rects: RegionRect[]) => Promise<void>) {
  const sent: RegionRect[][] = []
  let changed: () => void = () => {}
  const unobserve = vi.fn()
  const port = {
    send: vi.fn(async (rects: RegionRect[]) => {
      sent.push(rects)
      if (sendImpl) await sendImpl(rects)
    }),
    observe: (_: Element[], onChange: () => void) => {
      changed = onChange
      return unobserve
    },
  }
  return { sent, port, unobserve, change: () => changed() }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('followInputRegion', () => {
  it('sends the areas at once, again after a layout change, and never a repeat', async () => {
    const hit = element({ x: 17, y: 57, width: 126, height: 108 })
    const pet = element({ x: 34, y: 57, width: 92, height: 52 })
    const h = harness()
    const follower = followInputRegion([hit, pet], h.port)
    await flush()
    expect(h.sent).toEqual([[hit.rect, pet.rect]])
    h.change()
    await flush()
    expect(h.sent).toHaveLength(1)
    hit.rect = { x: 14, y: 40, width: 126, height: 108 }
    h.change()
    await flush()
    expect(h.sent).toHaveLength(2)
    expect(h.sent[1][0]).toEqual(hit.rect)
    follower.stop()
    expect(h.unobserve).toHaveBeenCalledOnce()
    hit.rect = { x: 0, y: 0, width: 1, height: 1 }
    follower.refresh()
    await flush()
    expect(h.sent).toHaveLength(2)
  })

  it('sends the latest place once the earlier send has answered', async () => {
    let answer: () => void = () => {}
    const hit = element({ x: 0, y: 0, width: 10, height: 10 })
    const h = harness(() => new Promise<void>((resolve) => (answer = resolve)))
    followInputRegion([hit], h.port)
    hit.rect = { x: 5, y: 0, width: 10, height: 10 }
    h.change()
    hit.rect = { x: 9, y: 0, width: 10, height: 10 }
    h.change()
    expect(h.sent).toHaveLength(1)
    answer()
    await flush()
    expect(h.sent.map((r) => r[0].x)).toEqual([0, 9])
    answer()
    await flush()
  })

  it('stops after the shell refuses, leaving the window as it was', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const hit = element({ x: 0, y: 0, width: 10, height: 10 })
    const h = harness(() => Promise.reject('this window cannot be shaped'))
    followInputRegion([hit], h.port)
    await flush()
    expect(h.unobserve).toHaveBeenCalledOnce()
    hit.rect = { x: 5, y: 0, width: 10, height: 10 }
    h.change()
    await flush()
    expect(h.sent).toHaveLength(1)
    expect(warn).toHaveBeenCalledOnce()
    warn.mockRestore()
  })
})
