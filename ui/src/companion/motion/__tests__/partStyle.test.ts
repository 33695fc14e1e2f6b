import { describe, expect, it } from 'vitest'
import { applyMatrix, partSteps, partStyle, stepsMatrix } from '../partStyle'
import { restPose, type MotionPose } from '../pose'

const PIVOT = { x: 192, y: 363 }
const HEAD = { x: 151, y: 264 }

function pose(over: Partial<MotionPose>): MotionPose {
  return { ...restPose(), ...over }
}

function moved(name: string, p: MotionPose, point: { x: number; y: number }, pivot = PIVOT) {
  return applyMatrix(stepsMatrix(partSteps(name, p, pivot).steps, pivot), point)
}

describe('part style rule', () => {
  it('draws the rest pose without transforms, with the idle parts shown', () => {
    const rest = restPose()
    const shown = ['tail', 'body', 'head', 'eye-left', 'arm-left', 'leg-right']
    const hidden = ['head-typing', 'mouth-open', 'wave-paw-left', 'timer-pose', 'memo-pose']
    for (const name of shown)
      expect(partStyle(name, rest, HEAD)).toEqual({ transform: 'none', opacity: 1 })
    for (const name of hidden) expect(partStyle(name, rest, HEAD).opacity).toBe(0)
  })

  const opacities: Array<[string, string, Partial<MotionPose>, number]> = [
    ['a whole-figure pose fades the rig', 'body', { timerPoseOpacity: 0.4 }, 0.6],
    ['but not the overlay parts', 'timer-pose', { timerPoseOpacity: 0.4 }, 0.4],
    ['the fluster image hides the rig', 'arm-right', { fullPoseOpacity: 1 }, 0],
    ['the wave hides the left arm', 'arm-left', { waveVisible: true }, 0],
    ['closed eyes hide the open eyes', 'eye-right', { petEyeOpacity: 0.75 }, 0.25],
    ['the bowed head hides the eyes', 'eye-left', { savedHeadSwap: 1 }, 0],
    ['the bowed head hides the head', 'head', { savedHeadSwap: 0.5 }, 0],
    ['the concentration head replaces the head', 'head', { headSwap: 1 }, 0],
    ['the concentration head fades in', 'head-typing', { headSwap: 0.5 }, 0.5],
    ['the open mouth', 'mouth-cover', { mouthOpenOpacity: 0.45 }, 0.45],
    [
      'the memo figure yields to the nod',
      'memo-pose',
      { memoPoseOpacity: 1, memoNod: { x: 0, y: 0, scale: 1, bowedX: 0, bowedY: 0 } },
      0,
    ],
    [
      'the nod body',
      'memo-nod-body',
      { memoPoseOpacity: 1, memoNod: { x: 0, y: 0, scale: 1, bowedX: 0, bowedY: 0 } },
      1,
    ],
    [
      'the nod closes the memo eyes',
      'memo-pose-eye-left',
      {
        memoPoseOpacity: 1,
        petEyeOpacity: 1,
        memoNod: { x: 0, y: 0, scale: 1, bowedX: 0, bowedY: 0 },
      },
      0,
    ],
    [
      'the calendar figure',
      'calendar-eye',
      { calendar: { angle: 36, x: 0, y: 0, eyeX: 0, eyeY: 0, eye: 1 } },
      1,
    ],
    [
      'the checklist pencil',
      'focus-window-pencil',
      { focusWindow: { headX: 0, headY: 0, headAngle: 0, pencilAngle: 2 } },
      1,
    ],
    [
      'a leg under a whole-figure pose',
      'leg-left',
      { calendar: { angle: 36, x: 0, y: 0, eyeX: 0, eyeY: 0, eye: 1 } },
      0,
    ],
  ]
  it.each(opacities)('%s', (_label, name, over, expected) => {
    expect(partStyle(name, pose(over), PIVOT).opacity).toBeCloseTo(expected, 9)
  })

  it('turns the timer hand about the dial centre and the eyes about their points', () => {
    const dial = { x: 207.4, y: 262.5 }
    const at = moved('timer-pose-hand', pose({ timerPoseOpacity: 1, timerHandDeg: 90 }), dial)
    expect(at.x).toBeCloseTo(dial.x, 9)
    expect(at.y).toBeCloseTo(dial.y, 9)
    const tip = moved('timer-pose-hand', pose({ timerPoseOpacity: 1, timerHandDeg: 90 }), {
      x: 207.4,
      y: 234.6,
    })
    expect(tip.x).toBeCloseTo(207.4 + 27.9, 9)
    const eye = { x: 138.8, y: 182.8 }
    const blinked = moved('timer-pose-eye-left', pose({ timerPoseOpacity: 1, eyeScale: 0.28 }), eye)
    expect(blinked.y).toBeCloseTo(eye.y, 9)
    const memoEye = { x: 198.3, y: 199.8 }
    const m = moved('memo-pose-eye-right', pose({ memoPoseOpacity: 1, eyeScale: 0.5 }), memoEye)
    expect(m.y).toBeCloseTo(memoEye.y, 9)
  })

  it('moves the eyes with the concentration head and writes CSS about the pivot', () => {
    const style = partStyle('eye-left', pose({ headSwap: 1, eyeScale: 0.5 }), { x: 113, y: 212 })
    expect(style.transform).toBe('translate(3.64px, 16.83px) scale(1, 0.5)')
    expect(partStyle('tail', pose({ tailAngleDeg: -1.23456 }), HEAD).transform).toBe(
      'rotate(-1.2346deg)',
    )
    const raised = partStyle(
      'raised-paw-right',
      pose({ raisedHandOpacity: 1, raisedRightAngleDeg: -20 }),
      HEAD,
    )
    expect(raised.transform).toBe('translate(92px, 0px) rotate(-20deg) scale(-1, 1)')
  })

  it('carries the calendar eye with the head before scaling it about its own point', () => {
    const pivot = { x: 142.5, y: 211.66 }
    const c = { angle: 0, x: 5.8, y: -23.2, eyeX: 1.16, eyeY: 1.16, eye: 0 }
    const eye = { x: pivot.x + (287.03 - 225) * 0.58, y: pivot.y + (202.25 - 327) * 0.58 }
    const at = moved('calendar-eye', pose({ calendar: c }), { x: eye.x, y: eye.y + 10 }, pivot)
    expect(at.x).toBeCloseTo(eye.x + 5.8 + 1.16, 9)
    expect(at.y).toBeCloseTo(eye.y - 23.2 + 1.16, 9)
  })
})
