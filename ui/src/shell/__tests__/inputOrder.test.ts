import { describe, expect, it } from 'vitest'
import { countKeys } from '../keysInFlight'
import { answerInputOrder, INPUT_PROGRESS_MS, type InputCounts } from '../inputOrder'

/** What happens to the page: DOM events at the window, the shell's asks, time passing. */
type Step = { fire: string; pointerType?: string } | { ask: unknown } | { wait: number }

interface Page {
  target: EventTarget
  told: string[]
  ask(payload: unknown): void
  asksHeard(): number
  advance(ms: number): void
  stop(): Promise<void>
}

async function page(): Promise<Page> {
  const target = new EventTarget()
  const counter = countKeys(target)
  const told: string[] = []
  let now = 1000
  const handlers = new Set<(want: unknown) => void>()
  const answers = await answerInputOrder({
    counter,
    tell: (c: InputCounts) => told.push(`${c.keys}/${c.presses}`),
    onWanted: async (handler) => {
      handlers.add(handler)
      return () => handlers.delete(handler)
    },
    now: () => now,
  })
  return {
    target,
    told,
    ask: (payload) => handlers.forEach((h) => h(payload)),
    asksHeard: () => handlers.size,
    advance: (ms) => (now += ms),
    async stop() {
      await answers.stop()
      counter.stop()
    },
  }
}

function run(p: Page, steps: Step[]): void {
  for (const step of steps) {
    if ('fire' in step) {
      const event = new Event(step.fire)
      if (step.pointerType !== undefined)
        Object.defineProperty(event, 'pointerType', { value: step.pointerType })
      p.target.dispatchEvent(event)
    } else if ('ask' in step) {
      p.ask(step.ask)
    } else {
      p.advance(step.wait)
    }
  }
}

const click: Step[] = [{ fire: 'pointerdown', pointerType: 'mouse' }, { fire: 'mousedown' }]
const key: Step[] = [{ fire: 'keydown' }, { fire: 'keyup' }]

describe('telling the shell what the page has handled', () => {
  const cases: Array<{ what: string; steps: Step[]; told: string[] }> = [
    {
      what: 'it says once that it counts, and keys alone tell nothing',
      steps: [...key, ...key],
      told: ['0/0'],
    },
    {
      what: 'each click is told once',
      steps: [...click, ...key, ...click],
      told: ['0/0', '0/1', '1/2'],
    },
    {
      what: 'a second button pressed while one is held is a press of its own',
      steps: [...click, { fire: 'mousedown' }],
      told: ['0/0', '0/1', '0/2'],
    },
    {
      what: 'a touch is no press',
      steps: [{ fire: 'pointerdown', pointerType: 'touch' }, { fire: 'mousedown' }],
      told: ['0/0'],
    },
    {
      what: 'an ask already reached is answered at once',
      steps: [...key, { ask: { keys: 1, presses: 0 } }],
      told: ['0/0', '1/0'],
    },
    {
      what: 'an ask is answered when the keys it waits for arrive',
      steps: [{ ask: { keys: 2, presses: 0 } }, ...key, ...key, ...key],
      told: ['0/0', '2/0'],
    },
    {
      what: 'a slow page tells of its progress meanwhile',
      steps: [
        { ask: { keys: 3, presses: 0 } },
        { wait: INPUT_PROGRESS_MS - 1 },
        ...key,
        { wait: 1 },
        ...key,
        ...key,
      ],
      told: ['0/0', '2/0', '3/0'],
    },
    {
      what: 'an ask for keys and presses waits for both',
      steps: [{ ask: { keys: 1, presses: 1 } }, ...key, ...click, ...key],
      told: ['0/0', '1/1'],
    },
    {
      what: 'an ask it cannot read is ignored',
      steps: [
        { ask: null },
        { ask: { keys: '1', presses: 0 } },
        { ask: { keys: NaN, presses: 0 } },
        ...key,
      ],
      told: ['0/0'],
    },
  ]
  it.each(cases)('$what', async ({ steps, told }) => {
    const p = await page()
    run(p, steps)
    expect(p.told).toEqual(told)
    await p.stop()
  })

  it('leaves nothing listening once stopped', async () => {
    const p = await page()
    run(p, [{ ask: { keys: 1, presses: 0 } }])
    await p.stop()
    expect(p.asksHeard()).toBe(0)
    run(p, [...key, ...click])
    expect(p.told).toEqual(['0/0'])
  })
})
