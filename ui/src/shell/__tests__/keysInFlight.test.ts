import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  countKeys,
  KEYS_STALL_MS,
  waitForKeys,
  type KeysArrival,
  type KeysBudget,
} from '../keysInFlight'

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2024-06-01T09:00:00Z') })
})

afterEach(() => {
  vi.useRealTimers()
})

describe('counting the keys a page handled', () => {
  function fire(target: EventTarget, name: string, inputType?: string): void {
    const event = new Event(name)
    if (inputType !== undefined) Object.defineProperty(event, 'inputType', { value: inputType })
    target.dispatchEvent(event)
  }

  const cases: Array<{ what: string; events: Array<[string, string?]>; handled: number }> = [
    { what: 'a key', events: [['keydown'], ['beforeinput', 'insertText'], ['keyup']], handled: 1 },
    {
      what: 'a shifted letter is two presses, its text none more',
      events: [['keydown'], ['keydown'], ['beforeinput', 'insertText'], ['keyup'], ['keyup']],
      handled: 2,
    },
    {
      what: 'a held key repeats',
      events: [
        ['keydown'],
        ['beforeinput', 'insertText'],
        ['keydown'],
        ['beforeinput', 'insertText'],
        ['keyup'],
      ],
      handled: 2,
    },
    {
      what: 'an input method commits on its own',
      events: [['keydown'], ['keyup'], ['beforeinput', 'insertFromComposition']],
      handled: 2,
    },
    {
      what: 'a paste or drop from the pointer is no key',
      events: [
        ['beforeinput', 'insertFromPaste'],
        ['beforeinput', 'insertFromDrop'],
        ['beforeinput', 'historyUndo'],
      ],
      handled: 0,
    },
  ]
  it.each(cases)('$what', ({ events, handled }) => {
    const target = new EventTarget()
    const counter = countKeys(target)
    for (const [name, type] of events) fire(target, name, type)
    expect(counter.handled()).toBe(handled)
    counter.stop()
    fire(target, 'keydown')
    expect(counter.handled()).toBe(handled)
  })
})

/** A wait over a count that the test moves at given times; when it ended, and how. */
async function waited(options: {
  budget: KeysBudget
  delivered: number
  /** ms after the ask at which one more key is handled */
  keysAt: number[]
  /** ms the page is held busy before it answers the shell's count */
  askTakes?: number
  runFor: number
}): Promise<{ at: number | null; arrival: KeysArrival | null; told: number }> {
  let handled = 0
  for (const at of options.keysAt) setTimeout(() => (handled += 1), at)
  const start = Date.now()
  let at: number | null = null
  let arrival: KeysArrival | null = null
  let told = 0
  void waitForKeys(options.budget, {
    delivered: () =>
      new Promise((resolve) => setTimeout(() => resolve(options.delivered), options.askTakes ?? 1)),
    handled: () => handled,
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    progress: () => (told += 1),
  }).then((result) => {
    at = Date.now() - start
    arrival = result
  })
  await vi.advanceTimersByTimeAsync(options.runFor)
  return { at, arrival, told }
}

describe('waiting for the keys handed to the window', () => {
  it('ends at once when every key is in', async () => {
    const r = await waited({ budget: { patient: true }, delivered: 0, keysAt: [], runFor: 100 })
    expect(r.arrival).toEqual({ arrived: true })
    expect(r.at).toBeLessThan(30)
  })

  it('waits for keys that arrive after the ask, however late while they come', async () => {
    // A page 9 s behind: one key every 900 ms.
    const keysAt = Array.from({ length: 10 }, (_, i) => 900 * (i + 1))
    const r = await waited({ budget: { patient: true }, delivered: 10, keysAt, runFor: 12_000 })
    expect(r.arrival).toEqual({ arrived: true })
    expect(r.at).toBeGreaterThanOrEqual(9000)
    expect(r.at).toBeLessThan(9100)
    // The exit hears about once a second that the window still waits.
    expect(r.told).toBeGreaterThanOrEqual(8)
    expect(r.told).toBeLessThanOrEqual(9)
  })

  it('counts keys handled while the shell was asked', async () => {
    const r = await waited({
      budget: { limitMs: 3000 },
      delivered: 2,
      keysAt: [5, 10],
      askTakes: 20,
      runFor: 100,
    })
    expect(r.arrival).toEqual({ arrived: true })
    expect(r.at).toBeLessThan(50)
  })

  it('gives up on keys that never arrive and says how many', async () => {
    const r = await waited({
      budget: { patient: true },
      delivered: 3,
      keysAt: [100],
      runFor: KEYS_STALL_MS + 1000,
    })
    expect(r.arrival).toMatchObject({ arrived: false, missing: 2, total: 3 })
    expect(r.at).toBeGreaterThanOrEqual(KEYS_STALL_MS + 100)
    expect(r.at).toBeLessThan(KEYS_STALL_MS + 200)
  })

  it('ends at its limit when the keys come after it', async () => {
    const r = await waited({
      budget: { limitMs: 3000 },
      delivered: 4,
      keysAt: [1000, 2000, 3500, 4000],
      runFor: 5000,
    })
    expect(r.arrival).toMatchObject({ arrived: false, missing: 2, total: 4 })
    expect(r.at).toBeGreaterThanOrEqual(3000)
    expect(r.at).toBeLessThan(3050)
  })

  it('takes a page held busy for no stall', async () => {
    let handled = 0
    let busyUntil = 0
    const start = Date.now()
    let arrival: KeysArrival | null = null
    // The page's timers fire only once a long task (7 s, past the stall limit) is over.
    void waitForKeys(
      { patient: true },
      {
        delivered: async () => 1,
        handled: () => handled,
        now: () => Date.now(),
        sleep: (ms) =>
          new Promise((resolve) => {
            const due = Math.max(Date.now() + ms, busyUntil)
            setTimeout(resolve, due - Date.now())
          }),
      },
    ).then((result) => (arrival = result))
    await vi.advanceTimersByTimeAsync(50)
    busyUntil = start + 7050
    await vi.advanceTimersByTimeAsync(7000)
    setTimeout(() => (handled = 1), 10)
    await vi.advanceTimersByTimeAsync(100)
    expect(arrival).toEqual({ arrived: true })
  })

  it('reports a shell that cannot tell', async () => {
    const arrival = await waitForKeys(
      { limitMs: 3000 },
      {
        delivered: () => Promise.reject('unknown shell operation: window.deliveredKeys'),
        handled: () => 0,
        now: () => Date.now(),
        sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      },
    )
    expect(arrival).toMatchObject({ arrived: false })
  })
})
