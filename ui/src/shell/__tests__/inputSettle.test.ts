import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { INPUT_QUIET_MS, INPUT_SETTLE_LIMIT_MS, watchInput } from '../inputSettle'

const FRAME_MS = 16

/** The listeners by event name, as a window keeps them for the capture phase. */
class Target {
  readonly listeners = new Map<string, Set<EventListener>>()
  addEventListener(name: string, listener: EventListener, capture: boolean): void {
    expect(capture).toBe(true)
    if (!this.listeners.has(name)) this.listeners.set(name, new Set())
    this.listeners.get(name)!.add(listener)
  }
  removeEventListener(name: string, listener: EventListener, capture: boolean): void {
    expect(capture).toBe(true)
    this.listeners.get(name)?.delete(listener)
  }
  dispatchEvent(event: Event): void {
    for (const listener of this.listeners.get(event.type) ?? []) listener(event)
  }
}

/** A watch over a bare event target, with frames every 16 ms on the fake clock. */
function watched() {
  const target = new Target()
  const watch = watchInput({
    target,
    now: () => Date.now(),
    frame: () => new Promise((resolve) => setTimeout(resolve, FRAME_MS)),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  })
  return { target, watch }
}

/** When `settle` resolves, in ms after it was asked, with events fired at the given times. */
async function settledAfter(events: Array<[number, string]>): Promise<number> {
  const { target, watch } = watched()
  for (const [at, name] of events) setTimeout(() => target.dispatchEvent(new Event(name)), at)
  const start = Date.now()
  let done: number | null = null
  void watch.settle().then(() => (done = Date.now() - start))
  await vi.advanceTimersByTimeAsync(INPUT_SETTLE_LIMIT_MS + 1000)
  watch.stop()
  return done!
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2024-06-01T09:00:00Z') })
})

afterEach(() => {
  vi.useRealTimers()
})

describe('letting queued input in', () => {
  const cases = [
    { what: 'no input at all', events: [] as Array<[number, string]>, settled: INPUT_QUIET_MS },
    {
      what: 'keys 40 ms apart, until the last one',
      events: [40, 80, 120, 160].map((at): [number, string] => [at, 'keydown']),
      // Each stretch that saw a key is followed by another; the first without one ends it.
      settled: 3 * INPUT_QUIET_MS,
    },
    {
      what: 'a composition and a paste count as input',
      events: [
        [30, 'compositionupdate'],
        [130, 'paste'],
      ] as Array<[number, string]>,
      settled: 3 * INPUT_QUIET_MS,
    },
    {
      what: 'events that are not input (focus, scrolling)',
      events: [
        [30, 'focus'],
        [60, 'scroll'],
      ] as Array<[number, string]>,
      settled: INPUT_QUIET_MS,
    },
    {
      what: 'input that never stops, up to the limit',
      events: Array.from({ length: 200 }, (_, n): [number, string] => [n * 20, 'input']),
      settled: INPUT_SETTLE_LIMIT_MS,
    },
  ]
  it.each(cases)('settles after $what', async ({ events, settled }) => {
    expect(await settledAfter(events)).toBe(settled)
  })

  it('waits a whole frame even when the frame comes later than the quiet stretch', async () => {
    const target = new Target()
    const watch = watchInput({
      target,
      now: () => Date.now(),
      frame: () => new Promise((resolve) => setTimeout(resolve, INPUT_QUIET_MS + 50)),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    })
    setTimeout(() => target.dispatchEvent(new Event('keydown')), INPUT_QUIET_MS + 20)
    const start = Date.now()
    let done: number | null = null
    void watch.settle().then(() => (done = Date.now() - start))
    await vi.advanceTimersByTimeAsync(1000)
    expect(done).toBe(2 * (INPUT_QUIET_MS + 50))
  })

  it('hears nothing once stopped', async () => {
    const { target, watch } = watched()
    watch.stop()
    setTimeout(() => target.dispatchEvent(new Event('keydown')), 20)
    const start = Date.now()
    let done: number | null = null
    void watch.settle().then(() => (done = Date.now() - start))
    await vi.advanceTimersByTimeAsync(1000)
    expect(done).toBe(INPUT_QUIET_MS)
  })
})
