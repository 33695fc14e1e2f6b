import { effectScope, ref } from 'vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  dropSlot,
  edgeScrollStep,
  effectiveDrop,
  moveTarget,
  passesThreshold,
  useBlockDrag,
} from '../useBlockDrag'

// Three rows of 40 px with 12 px between them.
const ROWS = [
  { top: 0, bottom: 40 },
  { top: 52, bottom: 92 },
  { top: 104, bottom: 144 },
]

/** Where a drop of `from` at `y` moves it: the new order of a, b, c, or null for no move. */
function dropped(from: number, y: number): string | null {
  const drop = effectiveDrop(dropSlot(ROWS, from, y), from)
  if (drop === null) return null
  const order = ['a', 'b', 'c']
  const [block] = order.splice(from, 1)
  order.splice(moveTarget(from, drop), 0, block)
  return order.join('')
}

describe('dropping a block', () => {
  const cases = [
    { what: 'the first of three below the last', from: 0, y: 200, order: 'bca' },
    { what: 'the last above the first', from: 2, y: 5, order: 'cab' },
    { what: 'the first between the others', from: 0, y: 100, order: 'bac' },
    { what: 'the middle just above itself', from: 1, y: 30, order: null },
    { what: 'the middle just below itself', from: 1, y: 110, order: null },
    { what: 'the first on its own place', from: 0, y: 10, order: null },
  ]
  it.each(cases)('$what gives $order', ({ from, y, order }) => {
    expect(dropped(from, y)).toBe(order)
  })

  it('starts only after 4 px of movement', () => {
    expect(passesThreshold(3.9, 0)).toBe(false)
    expect(passesThreshold(0, -3.9)).toBe(false)
    expect(passesThreshold(2.8, 2.8)).toBe(false)
    expect(passesThreshold(4, 0)).toBe(true)
    expect(passesThreshold(3, 3)).toBe(true)
  })

  const edges = [
    { y: 0, step: -8 },
    { y: 23, step: -8 },
    { y: 24, step: 0 },
    { y: 300, step: 0 },
    { y: 537, step: 8 },
    { y: 560, step: 8 },
  ]
  it.each(edges)('scrolls $step px per frame with the pointer at $y of 560', ({ y, step }) => {
    expect(edgeScrollStep(y, 560)).toBe(step)
  })

  it('does not scroll where the two edge zones overlap', () => {
    expect(edgeScrollStep(20, 40)).toBe(0)
  })
})

describe('the drag gesture', () => {
  afterEach(() => vi.restoreAllMocks())

  function gesture() {
    const added: string[] = []
    const removed: string[] = []
    const add = window.addEventListener.bind(window)
    const remove = window.removeEventListener.bind(window)
    vi.spyOn(window, 'addEventListener').mockImplementation((type, ...rest) => {
      added.push(type)
      add(type, ...(rest as [EventListener]))
    })
    vi.spyOn(window, 'removeEventListener').mockImplementation((type, ...rest) => {
      removed.push(type)
      remove(type, ...(rest as [EventListener]))
    })
    const moves: Array<[number, number]> = []
    const scope = effectScope()
    const drag = scope.run(() =>
      useBlockDrag(ref(document.createElement('div')), (from, to) => moves.push([from, to])),
    )!
    return { drag, moves, added, removed, scope }
  }

  const pointer = (type: string, x: number, y: number, pointerId = 1) =>
    window.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, pointerId, button: 0 }))

  it('moves nothing for a press that moves less than 4 px', () => {
    const { drag, moves } = gesture()
    const press = new PointerEvent('pointerdown', {
      clientX: 10,
      clientY: 10,
      pointerId: 1,
      button: 0,
      cancelable: true,
    })
    drag.onGripPointerDown(0, press)
    expect(press.defaultPrevented).toBe(true)
    pointer('pointermove', 13.9, 10)
    expect(drag.dragIndex.value).toBeNull()
    pointer('pointermove', 40, 200, 2)
    expect(drag.dragIndex.value).toBeNull()
    pointer('pointerup', 13.9, 10)
    expect(moves).toEqual([])
  })

  const endings = [
    {
      what: 'Escape',
      end: () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })),
    },
    { what: 'a pointer cancel', end: () => pointer('pointercancel', 10, 300) },
    { what: 'the view going away', end: (scope: { stop(): void }) => scope.stop() },
  ]
  it.each(endings)('ends without a move on $what, removing every listener', ({ end }) => {
    const { drag, moves, added, removed, scope } = gesture()
    drag.onGripPointerDown(
      0,
      new PointerEvent('pointerdown', { clientX: 10, clientY: 10, pointerId: 1, button: 0 }),
    )
    pointer('pointermove', 10, 30)
    expect(drag.dragIndex.value).toBe(0)
    end(scope)
    expect(drag.dragIndex.value).toBeNull()
    expect(drag.liftOffset.value).toEqual({ x: 0, y: 0 })
    expect(added.sort()).toEqual(['keydown', 'pointercancel', 'pointermove', 'pointerup'])
    expect(removed.sort()).toEqual(added)
    pointer('pointerup', 10, 300)
    expect(moves).toEqual([])
  })

  it('ignores other buttons and a second press while one is pending', () => {
    const { drag, added } = gesture()
    drag.onGripPointerDown(0, new PointerEvent('pointerdown', { button: 2 }))
    expect(added).toEqual([])
    drag.onGripPointerDown(0, new PointerEvent('pointerdown', { button: 0, pointerId: 1 }))
    drag.onGripPointerDown(1, new PointerEvent('pointerdown', { button: 0, pointerId: 1 }))
    expect(added).toHaveLength(4)
  })
})
