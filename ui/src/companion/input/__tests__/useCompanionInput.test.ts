import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, ref, type EffectScope } from 'vue'
import type { PhysicalPoint } from '../../../protocol/windows'
import { ManualClock } from '../../../testing/manualClock'
import type { CurrentBehavior } from '../../behaviour/types'
import {
  POLL_OUTSIDE_MS,
  useCompanionInput,
  type CompanionInput,
  type CompanionInputPort,
} from '../useCompanionInput'

// The companion window sits at (1000, 100) at scale 1; its character box is 154 × 160 at (3, 12),
// so Nello's centre is at (1080, 192) on the screen.
const CENTRE = { x: 1080, y: 192 }

interface Harness {
  clock: ManualClock
  input: CompanionInput
  heard: string[]
  points: Array<{ x: number; y: number }>
  cursor: PhysicalPoint
  moved: ((at: PhysicalPoint) => void) | null
  drags: Array<{ resolve: () => void; reject: (e: unknown) => void }>
  cursorReads: () => number
  behavior: ReturnType<typeof ref<CurrentBehavior | null>>
  alerting: ReturnType<typeof ref<boolean>>
  disabled: ReturnType<typeof ref<boolean>>
  port: CompanionInputPort
  hit: HTMLElement
  pet: HTMLElement
}

let h: Harness
let scope: EffectScope

async function settle(): Promise<void> {
  for (let i = 0; i < 6; i += 1) await Promise.resolve()
}

/** Moves the clock on, letting the promises of each poll settle on the way. */
async function pass(ms: number, step = 10): Promise<void> {
  for (let done = 0; done < ms; done += step) {
    h.clock.advance(Math.min(step, ms - done))
    await settle()
  }
}

function harness(overrides: Partial<CompanionInputPort> = {}): Harness {
  const clock = new ManualClock()
  const heard: string[] = []
  const points: Array<{ x: number; y: number }> = []
  const behavior = ref<CurrentBehavior | null>(null)
  const alerting = ref(false)
  const disabled = ref(false)
  let reads = 0
  const partial: Partial<Harness> = { cursor: { x: 0, y: 0 }, moved: null, drags: [] }
  const port: CompanionInputPort = {
    outerPosition: async () => ({ x: 1000, y: 100 }),
    scaleFactor: async () => 1,
    cursorPosition: async () => {
      reads += 1
      return { ...partial.cursor! }
    },
    onMoved: async (handler) => {
      partial.moved = handler
      return () => (partial.moved = null)
    },
    onScaleChanged: async () => () => {},
    startDrag: () =>
      new Promise<void>((resolve, reject) => partial.drags!.push({ resolve, reject })),
    ...overrides,
  }
  const input = scope.run(() =>
    useCompanionInput({
      onReaction: (r) => heard.push(r.kind),
      onContextMenu: (p) => points.push(p),
      behavior,
      alerting,
      disabled,
      clock,
      port,
      frames: {
        request: (cb) => clock.setTimeout(cb, 16),
        cancel: (handle) => clock.clearTimeout(handle),
      },
    }),
  )!
  const hit = document.createElement('div')
  const pet = document.createElement('div')
  hit.appendChild(pet)
  document.body.appendChild(hit)
  for (const [type, listener] of Object.entries(input.rootListeners))
    hit.addEventListener(type, listener)
  for (const [type, listener] of Object.entries(input.petListeners))
    pet.addEventListener(type, listener)
  pet.setPointerCapture = () => {}
  pet.releasePointerCapture = () => {}
  return Object.assign(partial, {
    clock,
    input,
    heard,
    points,
    behavior,
    alerting,
    disabled,
    port,
    hit,
    pet,
    cursorReads: () => reads,
  }) as Harness
}

function box(): HTMLElement {
  const el = document.createElement('div')
  el.getBoundingClientRect = () =>
    ({ left: 3, top: 12, width: 154, height: 160, right: 157, bottom: 172 }) as DOMRect
  return el
}

function pointer(type: string, x: number, y: number, extra: PointerEventInit = {}): PointerEvent {
  return new PointerEvent(type, {
    clientX: x,
    clientY: y,
    button: 0,
    pointerId: 1,
    isPrimary: true,
    bubbles: true,
    cancelable: true,
    ...extra,
  })
}

/** A press on `target` at the first "x,y" of `path`, moves to the others, the release and its click. */
function gesture(target: HTMLElement, path: string, gapMs = 0): void {
  const points = path.split(' ').map((p) => p.split(',').map(Number))
  const [x0, y0] = points[0]
  target.dispatchEvent(pointer('pointerdown', x0, y0))
  for (const [x, y] of points.slice(1)) {
    if (gapMs) h.clock.advance(gapMs)
    const move = pointer('pointermove', x, y)
    if (target === h.pet) h.pet.dispatchEvent(move)
    else document.dispatchEvent(move)
  }
  const [xe, ye] = points[points.length - 1]
  document.dispatchEvent(pointer('pointerup', xe, ye))
  target.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: xe, clientY: ye }))
}

beforeEach(() => {
  scope = effectScope()
  h = harness()
})

afterEach(() => {
  scope.stop()
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('clicks and drags', () => {
  it.each([
    ['a press that moves 5 px counts as a click', '50,80 55,80', ['click']],
    ['6 px starts a drag and swallows the click', '50,80 56,80', ['dragStart']],
  ] as const)('%s', async (_name, path, expected) => {
    gesture(h.hit, path)
    h.drags[0]?.resolve()
    await pass(500)
    expect(h.heard).toEqual(expected)
  })

  it('lifts Nello for the drag and sets him down 160 ms after the command ends', async () => {
    h.hit.dispatchEvent(pointer('pointerdown', 50, 80))
    expect(h.input.feedback.pressed).toBe(true)
    document.dispatchEvent(pointer('pointermove', 60, 80))
    expect(h.input.pointerState.value).toBe('dragging')
    expect(h.input.feedback).toMatchObject({ dragging: true, dragLift: 'lifted', pressed: false })
    expect(h.drags).toHaveLength(1)
    h.drags[0].resolve()
    await settle()
    expect(h.input.pointerState.value).toBe('recovering')
    expect(h.input.feedback).toMatchObject({ dragging: false, dragLift: 'recovering' })
    h.clock.advance(159)
    expect(h.input.feedback.dragLift).toBe('recovering')
    h.clock.advance(1)
    expect(h.input.pointerState.value).toBe('idle')
    expect(h.input.feedback.dragLift).toBe('idle')
  })

  it('starts no drag while the last drag command is still out', async () => {
    gesture(h.hit, '50,80 70,80')
    h.clock.advance(160)
    expect(h.input.feedback.dragLift).toBe('idle')
    gesture(h.hit, '50,80 70,80')
    expect(h.input.pointerState.value).toBe('idle')
    expect(h.drags).toHaveLength(1)
    h.drags[0].resolve()
    await pass(500)
    // The ignored press leaves its click unsuppressed.
    expect(h.heard).toEqual(['dragStart', 'click'])
    expect(h.input.feedback.dragLift).toBe('idle')
  })

  it('ends a refused drag as a release does, logging it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    h.hit.dispatchEvent(pointer('pointerdown', 50, 80))
    document.dispatchEvent(pointer('pointermove', 70, 80))
    h.drags[0].reject('게임 모드에서는 캐릭터를 이동할 수 없습니다')
    await settle()
    expect(log).toHaveBeenCalledWith(
      '컴패니언 창 드래그 실패',
      '게임 모드에서는 캐릭터를 이동할 수 없습니다',
    )
    expect(h.input.feedback.dragLift).toBe('recovering')
  })

  it('tilts with the window moves and settles after the drag', async () => {
    h.input.setRootElement(box())
    await pass(20)
    h.hit.dispatchEvent(pointer('pointerdown', 50, 80))
    document.dispatchEvent(pointer('pointermove', 70, 80))
    for (let i = 1; i <= 30; i += 1) {
      h.moved!({ x: 1000 + 24 * i, y: 100 })
      h.clock.advance(16)
    }
    expect(h.input.feedback.dragTiltDeg).toBeGreaterThan(1)
    expect(h.input.feedback.dragSpeedFactor).toBeGreaterThan(0)
    h.drags[0].resolve()
    await settle()
    h.clock.advance(10_000)
    expect(h.input.feedback).toMatchObject({ dragTiltDeg: 0, dragLagPx: 0, dragSpeedFactor: 0 })
  })

  it('resets at once when input is disabled during a drag; the late completion changes nothing', async () => {
    h.hit.dispatchEvent(pointer('pointerdown', 50, 80))
    document.dispatchEvent(pointer('pointermove', 70, 80))
    h.disabled.value = true
    expect(h.input.feedback).toMatchObject({ dragging: false, dragLift: 'idle', pressed: false })
    expect(h.input.pointerState.value).toBe('idle')
    h.drags[0].resolve()
    await pass(500)
    expect(h.input.feedback.dragLift).toBe('idle')
    // While disabled nothing is heard.
    gesture(h.hit, '50,80')
    h.hit.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
    await pass(500)
    expect(h.heard).toEqual(['dragStart'])
  })

  it('prevents the default menu always, and asks for the quick menu when enabled', () => {
    const menu = new MouseEvent('contextmenu', {
      bubbles: true,
      cancelable: true,
      clientX: 9,
      clientY: 7,
    })
    h.hit.dispatchEvent(menu)
    expect(menu.defaultPrevented).toBe(true)
    expect(h.heard).toEqual(['contextMenu'])
    expect(h.points).toEqual([{ x: 9, y: 7 }])
    h.disabled.value = true
    const blocked = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    h.hit.dispatchEvent(blocked)
    expect(blocked.defaultPrevented).toBe(true)
    expect(h.points).toHaveLength(1)
  })
})

describe('petting', () => {
  it.each([
    ['12 px left, right and left within 1200 ms', ['pet'], '60,20 48,20 60,20 48,20', 200],
    ['the same with 1.3 s before the last stroke', [], '60,20 48,20 60,20 48,20', 1300],
    ['a stroke drifting 21 px down', [], '60,20 48,20 60,41 48,41 60,41', 100],
    ['a tap under 6 px', ['click'], '60,20 64,22', 0],
    ['a press moved 6 px', [], '60,20 66,20', 0],
  ] as const)('%s gives %j', async (_name, expected, path, gap) => {
    gesture(h.pet, path, gap)
    await pass(400)
    expect(h.heard).toEqual(expected)
  })

  it('shows the petting while the press goes on and cancels a drifting stroke until release', () => {
    h.pet.dispatchEvent(pointer('pointerdown', 60, 20))
    for (const x of [48, 60, 48]) h.pet.dispatchEvent(pointer('pointermove', x, 20))
    expect(h.input.feedback).toMatchObject({ petting: true, pressed: true })
    document.dispatchEvent(pointer('pointerup', 48, 20))
    expect(h.input.feedback).toMatchObject({ petting: false, pressed: false })

    h.pet.dispatchEvent(pointer('pointerdown', 60, 20))
    h.pet.dispatchEvent(pointer('pointermove', 60, 43))
    expect(h.input.pointerState.value).toBe('petCancelled')
    for (const x of [48, 60, 48, 60]) h.pet.dispatchEvent(pointer('pointermove', x, 20))
    expect(h.input.pointerState.value).toBe('petCancelled')
    document.dispatchEvent(pointer('pointerup', 60, 20))
    expect(h.input.pointerState.value).toBe('idle')
    expect(h.heard).toEqual(['pet'])
  })

  it.each([
    ['pulled 25 px down', ['dragStart'], '60,20 60,45'],
    ['pulled 25 px up', ['dragStart'], '60,20 60,-5'],
    ['pulled 24 px down, still in the stroke band', [], '60,20 60,44 60,20'],
    ['drifting out of the stroke, then on out of the band', ['dragStart'], '60,20 60,42 60,46'],
    ['pulled away after a pet', ['pet', 'dragStart'], '60,20 48,20 60,20 48,20 48,60'],
  ] as const)('a press on the head %s gives %j', async (_name, expected, path) => {
    gesture(h.pet, path, 100)
    h.drags[0]?.resolve()
    await pass(500)
    expect(h.heard).toEqual(expected)
    expect(h.drags).toHaveLength((expected as readonly string[]).includes('dragStart') ? 1 : 0)
    expect(h.input.pointerState.value).toBe('idle')
  })

  it('lets a pull out of the stroke band move Nello until the release', async () => {
    h.pet.dispatchEvent(pointer('pointerdown', 60, 20))
    for (const x of [48, 60, 48]) h.pet.dispatchEvent(pointer('pointermove', x, 20))
    h.pet.dispatchEvent(pointer('pointermove', 48, 50))
    expect(h.input.pointerState.value).toBe('dragging')
    expect(h.input.feedback).toMatchObject({
      petting: false,
      pressed: false,
      dragging: true,
      dragLift: 'lifted',
    })
    // The stroke is over: moving back onto the head pets no more.
    for (const x of [60, 48, 60]) h.pet.dispatchEvent(pointer('pointermove', x, 20))
    document.dispatchEvent(pointer('pointerup', 60, 20))
    expect(h.input.feedback.dragLift).toBe('recovering')
    h.drags[0].resolve()
    await pass(500)
    expect(h.heard).toEqual(['pet', 'dragStart'])
  })

  it("keeps the head's presses and clicks away from the hit area", async () => {
    const down = pointer('pointerdown', 60, 20)
    h.pet.dispatchEvent(down)
    expect(h.input.pointerState.value).toBe('petCandidate')
    document.dispatchEvent(pointer('pointerup', 90, 20))
    // The release's click lands on the body of the character, not the head: it is swallowed.
    h.hit.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await pass(400)
    expect(h.heard).toEqual([])
  })
})

describe('cursor awareness', () => {
  async function tracking() {
    h.input.setRootElement(box())
    await pass(20)
  }

  function cursorAt(dx: number, dy = 0) {
    h.cursor = { x: CENTRE.x + dx, y: CENTRE.y + dy }
  }

  it('announces an approach once and follows the cursor with its gaze', async () => {
    cursorAt(600)
    await tracking()
    expect(h.input.feedback.aware).toBe(false)
    const outside = h.cursorReads()
    await pass(400)
    expect(h.cursorReads() - outside).toBe(2) // every 200 ms outside
    cursorAt(400)
    await pass(200)
    expect(h.heard).toEqual(['cursorApproach'])
    expect(h.input.feedback.aware).toBe(true)
    expect(h.input.feedback.look).toEqual({ x: 1, y: 0 })
    const inside = h.cursorReads()
    await pass(200)
    expect(h.cursorReads() - inside).toBe(4) // every 50 ms inside
    cursorAt(-38.5, 40)
    await pass(50)
    expect(h.input.feedback.look).toEqual({ x: -0.5, y: 0.5 })
    expect(h.heard).toEqual(['cursorApproach'])
  })

  it('loses interest after 10 s of stillness and turns again once the cursor moves 10 px', async () => {
    cursorAt(100)
    await tracking()
    expect(h.heard).toEqual(['cursorApproach'])
    cursorAt(105)
    await pass(9950, 50)
    expect(h.input.feedback.aware).toBe(true)
    await pass(100, 50)
    expect(h.input.feedback.aware).toBe(false)
    expect(h.input.feedback.look).toEqual({ x: 0, y: 0 })
    cursorAt(114)
    await pass(500, 50)
    expect(h.heard).toEqual(['cursorApproach'])
    cursorAt(115)
    await pass(50)
    expect(h.heard).toEqual(['cursorApproach', 'cursorApproach'])
  })

  it('looks away during a reaction, without polling, and is not drawn back by a still cursor', async () => {
    cursorAt(100)
    await tracking()
    h.behavior.value = { id: 'greetWave', phase: 'prepare', key: 1, source: 'direct' }
    expect(h.input.feedback.aware).toBe(false)
    const reads = h.cursorReads()
    await pass(2000, 50)
    expect(h.cursorReads()).toBe(reads)
    h.behavior.value = null
    await pass(1000, 50)
    expect(h.cursorReads()).toBeGreaterThan(reads)
    expect(h.heard).toEqual(['cursorApproach'])
    expect(h.input.feedback.aware).toBe(false)
  })

  it.each([
    ['an autonomous move', 2, { id: 'idlePosture', source: 'autonomous' }, false],
    ['an alert', 1, null, true],
    ['its own glance', 1, { id: 'lookAtCursor', source: 'direct' }, false],
  ] as const)('after %s, a still cursor is announced %i time(s)', async (_n, n, b, alert) => {
    cursorAt(100)
    await tracking()
    if (b) h.behavior.value = { ...b, phase: 'react', key: 2 }
    h.alerting.value = alert
    await pass(500, 50)
    h.behavior.value = null
    h.alerting.value = false
    await pass(500, 50)
    expect(h.heard.filter((k) => k === 'cursorApproach')).toHaveLength(n)
  })

  it('pauses polling while pressed and resumes after the release', async () => {
    cursorAt(700)
    await tracking()
    h.hit.dispatchEvent(pointer('pointerdown', 50, 80))
    const reads = h.cursorReads()
    await pass(1000, 50)
    expect(h.cursorReads()).toBe(reads)
    document.dispatchEvent(pointer('pointerup', 50, 80))
    await pass(50)
    expect(h.cursorReads()).toBe(reads + 1)
  })

  it.each([
    ['refused', () => Promise.reject('no pointer'), 'no pointer'],
    ['answered with null', async () => null, 'no position: null'],
    ['answered with no number', async () => ({ x: 'left', y: 3 }), 'no position: [object Object]'],
  ] as Array<[string, () => Promise<unknown>, string]>)(
    'logs a cursor read %s once until one succeeds, and polls at the outside rate',
    async (_n, failed, logged) => {
      const log = vi.spyOn(console, 'error').mockImplementation(() => {})
      let failing = true
      let reads = 0
      scope.stop()
      scope = effectScope()
      h = harness({
        cursorPosition: async () => {
          reads += 1
          if (failing) return (await failed()) as PhysicalPoint
          return { x: CENTRE.x, y: CENTRE.y }
        },
      })
      await tracking()
      reads = 0
      await pass(1000, 50)
      expect(reads).toBe(5)
      expect(log.mock.calls).toEqual([['컴패니언 전역 커서 위치 확인 실패', logged]])
      failing = false
      await pass(250, 50)
      expect(h.input.feedback.aware).toBe(true)
    },
  )

  it('logs a failed set-up and sets up again when input is enabled again', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    let refuse = true
    scope.stop()
    scope = effectScope()
    h = harness({
      scaleFactor: async () => {
        if (refuse) throw 'no window'
        return 1
      },
    })
    cursorAt(100)
    await tracking()
    expect(log).toHaveBeenCalledWith('컴패니언 커서 추적 초기화 실패', 'no window')
    expect(h.cursorReads()).toBe(0)
    refuse = false
    h.disabled.value = true
    h.disabled.value = false
    await pass(100)
    expect(h.heard).toEqual(['cursorApproach'])
  })

  it('stops everything with its scope', async () => {
    cursorAt(100)
    await tracking()
    scope.stop()
    const reads = h.cursorReads()
    await pass(1000, 50)
    expect(h.cursorReads()).toBe(reads)
    expect(h.moved).toBeNull()
  })
})

describe('resting while the cursor is still', () => {
  interface Watch {
    arms: number
    /** Where the pointer goes between the last poll and the watch's own reading. */
    slip: PhysicalPoint | null
    moved: (() => void) | null
    scaled: ((factor: number) => void) | null
  }
  let watch: Watch

  /** A harness whose shell says when the pointer moves (or, with `refuse`, cannot). */
  async function watching(dx: number, refuse = false, nowhere = false) {
    scope.stop()
    scope = effectScope()
    watch = { arms: 0, slip: null, moved: null, scaled: null }
    h = harness({
      watchPointerMotion: async () => {
        watch.arms += 1
        if (refuse) throw 'the pointer cannot be watched'
        if (nowhere) return null as unknown as PhysicalPoint
        if (watch.slip) h.cursor = watch.slip
        watch.slip = null
        return h.port.cursorPosition()
      },
      onPointerMoved: async (handler) => {
        watch.moved = handler
        return () => (watch.moved = null)
      },
      onScaleChanged: async (handler) => {
        watch.scaled = handler
        return () => (watch.scaled = null)
      },
    })
    cursorAt(dx)
    h.input.setRootElement(box())
    await pass(20)
  }

  function cursorAt(dx: number, dy = 0) {
    h.cursor = { x: CENTRE.x + dx, y: CENTRE.y + dy }
  }

  /** The reads (polls and the watch's own reading) during `ms`. */
  async function readsDuring(ms: number): Promise<number> {
    const before = h.cursorReads()
    await pass(ms, 10)
    return h.cursorReads() - before
  }

  it.each([
    // The first sample is new, the second finds nothing new, the third arms the watch.
    ['outside the radius', 700, 400, 1],
    // Aware, then bored 10 s after the first sample, which arms it once more.
    ['inside, once interest is lost', 100, 10_200, 2],
  ] as const)('stops polling %s once a sample saw nothing new', async (_n, dx, settleMs, arms) => {
    await watching(dx)
    await pass(settleMs, 10)
    expect(watch.arms).toBe(arms)
    expect(await readsDuring(5000)).toBe(0)
    expect(watch.arms).toBe(arms)
  })

  it('polls at once on the first motion and at the model’s rates while the cursor moves', async () => {
    await watching(700)
    await pass(400)
    expect(await readsDuring(1000)).toBe(0)
    cursorAt(400)
    watch.moved!()
    expect(await readsDuring(10)).toBe(1)
    expect(h.heard).toEqual(['cursorApproach'])
    // Moving inside the radius: every 50 ms, the watch left alone.
    let reads = 0
    for (let i = 1; i <= 10; i += 1) {
      cursorAt(400 - 20 * i)
      reads += await readsDuring(50)
    }
    expect(reads).toBe(10)
    expect(watch.arms).toBe(1)
    expect(h.input.feedback.look.x).toBe(1)
    // A motion report while polling adds no poll.
    watch.moved!()
    expect(await readsDuring(50)).toBe(1)
  })

  it('polls once when the interest of a still cursor runs out, and rests bored', async () => {
    await watching(100)
    expect(h.heard).toEqual(['cursorApproach'])
    await pass(200)
    expect(watch.arms).toBe(1)
    expect(h.input.feedback.aware).toBe(true)
    // Set at the first sample (20 ms in): the interest ends 10 s after it.
    expect(await readsDuring(9790)).toBe(0)
    expect(h.input.feedback.aware).toBe(true)
    expect(await readsDuring(20)).toBe(1)
    expect(h.input.feedback.aware).toBe(false)
    await pass(200)
    expect(watch.arms).toBe(2)
    expect(await readsDuring(20_000)).toBe(0)
    expect(h.heard).toEqual(['cursorApproach'])
  })

  it('takes a motion that the watch’s own reading shows as a sample and polls on', async () => {
    await watching(700)
    watch.slip = { x: CENTRE.x + 400, y: CENTRE.y }
    await pass(400)
    expect(watch.arms).toBe(1)
    expect(h.heard).toEqual(['cursorApproach'])
    expect(await readsDuring(50)).toBe(1)
    await pass(100)
    expect(watch.arms).toBe(2)
    expect(await readsDuring(5000)).toBe(0)
  })

  it.each([
    ['the window moves', () => h.moved!({ x: 1010, y: 100 })],
    ['the scale changes', () => watch.scaled!(2)],
    [
      'a press ends',
      () => {
        h.hit.dispatchEvent(pointer('pointerdown', 50, 80))
        document.dispatchEvent(pointer('pointerup', 50, 80))
      },
    ],
    [
      'a reaction ends',
      () => {
        h.behavior.value = { id: 'greetWave', phase: 'react', key: 1, source: 'direct' }
        h.behavior.value = null
      },
    ],
    [
      'input is enabled again',
      () => {
        h.disabled.value = true
        h.disabled.value = false
      },
    ],
    [
      'the page is shown again',
      () => {
        const state = (v: string) =>
          Object.defineProperty(document, 'visibilityState', { value: v, configurable: true })
        state('hidden')
        document.dispatchEvent(new Event('visibilitychange'))
        state('visible')
        document.dispatchEvent(new Event('visibilitychange'))
      },
    ],
  ])('polls again at once when %s, and rests again', async (_n, act) => {
    await watching(700)
    await pass(400)
    expect(await readsDuring(1000)).toBe(0)
    act()
    expect(await readsDuring(10)).toBe(1)
    await pass(600)
    expect(await readsDuring(5000)).toBe(0)
  })

  it('keeps following the cursor when the watch answers with no place', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    await watching(700, false, true)
    await pass(400)
    expect(watch.arms).toBe(1)
    expect(await readsDuring(1000)).toBeGreaterThanOrEqual(4)
    cursorAt(100)
    // Each reading of the watch is a failed one, and the next poll reads the cursor.
    await pass(2 * POLL_OUTSIDE_MS + 50)
    expect(h.heard).toEqual(['cursorApproach'])
    expect(h.input.feedback.aware).toBe(true)
    expect(log).toHaveBeenCalledWith('컴패니언 전역 커서 위치 확인 실패', 'no position: null')
  })

  it('polls at the model’s rates for ever where the shell cannot watch the pointer', async () => {
    await watching(700, true)
    await pass(400)
    expect(watch.arms).toBe(1)
    expect(await readsDuring(2000)).toBe(10)
    cursorAt(100)
    await pass(200)
    expect(await readsDuring(2000)).toBe(40)
    expect(watch.arms).toBe(1)
  })
})
