import { describe, expect, it } from 'vitest'
import { createMotionClock, type MotionClockOptions, type MotionRequest } from '../clock'
import type { MotionPose, MotionPresetName } from '../pose'
import { ease } from '../curves'
import { presetPose, sustainedIntensity, type PresetContext } from '../presets'

const FRAME_MS = 1000 / 60

/** A 60 Hz display with timers, all on one hand-driven clock. */
function fakeDisplay() {
  let now = 0
  let hidden = false
  let nextId = 1
  const frames = new Map<number, () => void>()
  const timers = new Map<number, { at: number; run: () => void }>()
  let visibility: (() => void) | null = null
  const drawn: Array<{ at: number; pose: MotionPose }> = []
  let frameCount = 0
  // A display that presents no frame before this time, as a web engine building a new kind of
  // drawing holds them back; its timers run meanwhile.
  let framesFrom = 0

  const options = {
    now: () => now,
    requestFrame: (run: () => void) => {
      frames.set(nextId, run)
      return nextId++
    },
    cancelFrame: (id: number) => void frames.delete(id),
    setTimer: (run: () => void, ms: number) => {
      timers.set(nextId, { at: now + Math.max(0, ms), run })
      return nextId++
    },
    clearTimer: (id: number) => void timers.delete(id),
    isHidden: () => hidden,
    onVisibilityChange: (listener: () => void) => {
      visibility = listener
      return () => (visibility = null)
    },
    onFrame: (pose: MotionPose) => drawn.push({ at: now, pose }),
  }

  /** Runs the display up to `ms`: timers when due, frame callbacks at every display frame. */
  function runTo(ms: number) {
    while (true) {
      const nextFrame = Math.max(framesFrom, (Math.floor(now / FRAME_MS + 1e-9) + 1) * FRAME_MS)
      const due = [...timers.entries()].sort((a, b) => a[1].at - b[1].at)[0]
      const nextAt = Math.min(nextFrame, due ? due[1].at : Infinity)
      if (nextAt > ms + 1e-9) break
      now = nextAt
      if (due && due[1].at <= now) {
        timers.delete(due[0])
        due[1].run()
        continue
      }
      const pending = [...frames.values()]
      frames.clear()
      if (pending.length) frameCount += 1
      for (const run of pending) run()
    }
    now = ms
  }

  return {
    options,
    drawn,
    runTo,
    get frameCount() {
      return frameCount
    },
    get pendingFrames() {
      return frames.size
    },
    get pendingTimers() {
      return timers.size
    },
    holdFramesUntil(ms: number) {
      framesFrom = ms
    },
    setHidden(value: boolean) {
      hidden = value
      visibility?.()
    },
    last: () => drawn[drawn.length - 1].pose,
  }
}

const PRESETS: Record<string, MotionPresetName> = {
  idle: 'idle-breathe',
  'look-directions': 'idle-breathe',
  typing: 'typing',
  rest: 'rest',
  'pet-relax': 'pet-relax',
  'click-greet': 'click-greet',
  'timer-watch': 'timer-watch',
  'memo-write': 'memo-write',
  'memo-read': 'memo-read',
  'memo-saved-nod': 'memo-saved-nod',
  'item-complete': 'item-complete',
}

function setup(extra: Partial<MotionClockOptions> = {}) {
  const display = fakeDisplay()
  const clock = createMotionClock({
    presetOf: (id) => PRESETS[id] ?? 'idle-breathe',
    ...display.options,
    ...extra,
  })
  const show = (animationId: string, key: string, phase?: MotionRequest['phase']) =>
    clock.update({ animationId, key, phase, reduceMotion: false })
  return { display, clock, show }
}

const ctxAt = (over: Partial<PresetContext>): PresetContext => ({
  t: 0,
  s: 0,
  p: 0,
  phase: 'react',
  neckDy: 99,
  blinkAge: null,
  dragAge: 0,
  drag: { tiltDeg: 0, lagPx: 0, speedFactor: 0 },
  memoAge: 0,
  memoArm: { x: 0, y: 0 },
  easeOuts: [],
  ...over,
})

describe('motion clock', () => {
  it('blinks once, 260 ms long, for an idle posture and never for the plain idle state', () => {
    const { display, show } = setup()
    show('idle', 'state:idle')
    display.runTo(1000)
    expect(display.drawn.every((d) => d.pose.eyeScale === 1)).toBe(true)
    show('idle', 'behavior:7', 'react')
    display.runTo(1100)
    expect(display.last().eyeScale).toBeCloseTo(0.28, 6)
    display.runTo(1300)
    expect(display.last().eyeScale).toBe(1)
    const closedFor = display.drawn.filter((d) => d.pose.eyeScale < 1).map((d) => d.at)
    expect(Math.max(...closedFor) - Math.min(...closedFor)).toBeLessThan(260)
    show('idle', 'state:idle')
    display.runTo(2000)
    expect(display.last().eyeScale).toBe(1)
  })

  it('blends the paws from typing to rest over 0.15 s when Nello goes idle', () => {
    const { display, show } = setup()
    show('typing', 'behavior:1', 'react')
    display.runTo(1000)
    const left = sustainedIntensity('typing', 1).handLeft
    show('idle', 'state:idle')
    display.runTo(1000 + 100)
    const blending = display.drawn.filter((d) => d.at >= 1000)
    expect(blending.length).toBeGreaterThan(1)
    for (const { at, pose } of blending) {
      expect(pose.handLeft.x).toBeCloseTo(left.x * (1 - ease((at - 1000) / 150)), 6)
    }
    display.runTo(1000 + 160)
    expect(Math.hypot(display.last().handLeft.x, display.last().handLeft.y)).toBeLessThan(1e-9)
  })

  it('cuts from typing to rest without a blend', () => {
    const { display, show } = setup()
    show('typing', 'behavior:1', 'react')
    display.runTo(1000)
    show('rest', 'behavior:2', 'react')
    display.runTo(1000 + 3 * FRAME_MS)
    const { at, pose } = display.drawn[display.drawn.length - 1]
    const own = presetPose('rest', ctxAt({ t: at / 1000, s: at / 1000 - 1 }))
    expect(pose.handLeft.x).toBeCloseTo(own.handLeft.x, 6)
  })

  it('goes on with the petting motion when only the key changes', () => {
    const { display, show } = setup()
    show('pet-relax', 'feedback:petting', 'react')
    display.runTo(500)
    show('pet-relax', 'behavior:9', 'react')
    display.runTo(700)
    expect(display.last().petEyeOpacity).toBeCloseTo(
      presetPose('pet-relax', ctxAt({ t: 0.7, s: 0.7 })).petEyeOpacity,
      6,
    )
  })

  it('restarts a reaction on a new key', () => {
    const { display, show } = setup()
    show('item-complete', 'behavior:1', 'react')
    display.runTo(260)
    expect(display.last().rootY).toBeLessThan(-70)
    show('item-complete', 'behavior:2', 'react')
    display.runTo(260 + FRAME_MS)
    expect(display.last().rootY).toBeGreaterThan(-5)
  })

  // The engine times the hop on its own: react ends at 520 ms, and the request goes back to the
  // state pose at once; frames held back meanwhile must not eat the hop.
  it.each([
    { held: 0, then: 'idle', peakAfter: 0, playsOut: false },
    { held: 450, then: 'idle', peakAfter: 450, playsOut: true },
    { held: 700, then: 'idle', peakAfter: 700, playsOut: true },
    { held: 450, then: 'click-greet', peakAfter: null, playsOut: false },
  ])(
    'a hop with frames held back $held ms, then $then: played out $playsOut',
    ({ held, then, peakAfter, playsOut }) => {
      const { display, clock, show } = setup()
      show('idle', 'state:idle')
      display.runTo(1000)
      display.holdFramesUntil(1000 + held)
      show('item-complete', 'behavior:1', 'prepare')
      show('item-complete', 'behavior:1', 'react')
      display.runTo(1520)
      show('item-complete', 'behavior:1', 'recover')
      if (then === 'idle') show('idle', 'state:idle')
      else show(then, 'behavior:2', 'prepare')
      expect(clock.playingOut()).toBe(playsOut)
      display.runTo(3000)
      const hop = display.drawn.filter((d) => d.at >= 1000 && d.at <= 1000 + held + 600)
      const peak = Math.min(...hop.map((d) => d.pose.rootY))
      if (peakAfter === null) {
        expect(peak).toBeGreaterThan(-10)
      } else {
        expect(peak).toBeLessThan(-75)
        const at = hop.find((d) => d.pose.rootY === peak)!.at
        expect(at).toBeGreaterThan(1000 + peakAfter + 200)
      }
      expect(clock.playingOut()).toBe(false)
      expect(display.last().rootY).toBe(0)
    },
  )

  it('resumes where it stopped after 10 s hidden', () => {
    const { display, show } = setup()
    show('timer-watch', 'state:timer-watch')
    display.runTo(1200)
    expect(display.last().timerHandDeg).toBeCloseTo(36.5, 6)
    const drawnBefore = display.drawn.length
    display.setHidden(true)
    expect(display.pendingFrames + display.pendingTimers).toBe(0)
    display.runTo(11200)
    expect(display.drawn.length).toBe(drawnBefore)
    display.setHidden(false)
    display.runTo(11200 + FRAME_MS)
    expect(display.last().timerHandDeg).toBeCloseTo(36.5, 1)
  })

  it('draws continuous presets at most 30 times a second and reactions at every frame', () => {
    const { display, show } = setup()
    show('idle', 'state:idle')
    display.runTo(1000)
    const idle = display.drawn.map((d) => d.at)
    for (let i = 1; i < idle.length; i += 1) {
      expect(idle[i] - idle[i - 1]).toBeGreaterThanOrEqual(1000 / 30 - 1)
    }
    expect(idle.length).toBeGreaterThan(25)
    show('click-greet', 'behavior:3', 'prepare')
    const before = display.drawn.length
    display.runTo(2000)
    expect(display.drawn.length - before).toBeGreaterThan(55)
  })

  it('sleeps until the next visible change', () => {
    // A change is visible here only when the tail has moved by a whole degree.
    const { display, show } = setup({
      isVisibleChange: (a, b) => Math.abs(a.tailAngleDeg - b.tailAngleDeg) >= 1,
    })
    show('idle', 'state:idle')
    display.runTo(3200)
    const tails = display.drawn.map((d) => d.pose.tailAngleDeg)
    for (let i = 1; i < tails.length; i += 1) {
      expect(Math.abs(tails[i] - tails[i - 1])).toBeGreaterThanOrEqual(1)
      expect(Math.abs(tails[i] - tails[i - 1])).toBeLessThan(1.6)
    }
    // About 4 × 2.6 degrees of travel a breath, a frame per degree.
    expect(display.drawn.length).toBeLessThanOrEqual(14)
    expect(display.frameCount).toBeLessThan(30)
  })

  it('draws a slow motion as a steady 15 pictures a second, and a still pose once', () => {
    // A clear step is a whole degree of the tail; any hundredth of one still shows.
    const { display, show } = setup({
      isVisibleChange: (a, b, degree) =>
        Math.abs(a.tailAngleDeg - b.tailAngleDeg) >= (degree === 'clear' ? 1 : 0.01),
    })
    show('idle', 'state:idle')
    display.runTo(3200)
    const at = display.drawn.map((d) => d.at)
    for (let i = 1; i < at.length; i += 1) expect(at[i] - at[i - 1]).toBeGreaterThan(1000 / 15 - 2)
    expect(at.length / 3.2).toBeGreaterThanOrEqual(12)

    const still = setup({ isVisibleChange: () => false })
    still.show('idle', 'state:idle')
    still.display.runTo(3200)
    expect(still.display.drawn).toHaveLength(1)
    expect(still.display.frameCount).toBeLessThanOrEqual(1)
  })

  it('holds one static pose under reduced motion and asks for no frames', () => {
    const { display, clock } = setup()
    clock.update({ animationId: 'timer-watch', key: 'a', reduceMotion: true })
    expect(display.drawn).toHaveLength(1)
    expect(display.last().timerHandDeg).toBe(51.5)
    display.runTo(2000)
    expect(display.drawn).toHaveLength(1)
    expect(display.pendingFrames + display.pendingTimers).toBe(0)
  })

  it('resumes the writing stroke after a saved nod', () => {
    const { display, show } = setup()
    show('memo-write', 'state:memo-write')
    display.runTo(700)
    const before = display.last().memoArm
    show('memo-saved-nod', 'behavior:4', 'prepare')
    display.runTo(900)
    const nodding = display.drawn.filter((d) => d.pose.memoNod).map((d) => d.pose.memoArm)
    expect(nodding.length).toBeGreaterThan(3)
    expect(new Set(nodding.map((a) => JSON.stringify(a))).size).toBe(1)
    show('memo-write', 'state:memo-write')
    display.runTo(900 + FRAME_MS)
    const after = display.last().memoArm
    expect(Math.hypot(after.x - before.x, after.y - before.y)).toBeLessThan(2)
  })

  it('eases the pen arm from its offset when reading takes over', () => {
    const { display, show } = setup()
    show('memo-write', 'state:memo-write')
    display.runTo(700)
    const writing = display.last().memoArm
    show('memo-read', 'state:memo-read')
    display.runTo(700 + 2 * FRAME_MS)
    const easing = display.last().memoArm
    expect(Math.abs(easing.x)).toBeGreaterThan(0)
    expect(Math.abs(easing.x)).toBeLessThanOrEqual(Math.abs(writing.x) + 1e-9)
    display.runTo(1000)
    expect(display.last().memoArm).toEqual({ x: 0, y: 0 })
  })

  it('ends for good on stop', () => {
    const { display, clock, show } = setup()
    show('idle', 'state:idle')
    display.runTo(100)
    clock.stop()
    const count = display.drawn.length
    show('click-greet', 'behavior:1', 'react')
    display.runTo(1000)
    expect(display.drawn.length).toBe(count)
    expect(display.pendingFrames + display.pendingTimers).toBe(0)
  })
})
