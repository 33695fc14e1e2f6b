import { describe, expect, it } from 'vitest'
import { blink, ease, keyed } from '../curves'
import { restPose } from '../pose'
import { presetPose, staticPose, writingStroke, type PresetContext } from '../presets'

function at(over: Partial<PresetContext>): PresetContext {
  return {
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
  }
}

describe('motion presets', () => {
  const cases: Array<[string, () => number, number]> = [
    ['idle squashX at t=0', () => presetPose('idle-breathe', at({})).squashX, 1],
    ['idle squashY at t=0', () => presetPose('idle-breathe', at({})).squashY, 1],
    [
      'idle tail at t=0',
      () => presetPose('idle-breathe', at({})).tailAngleDeg,
      -2.6 * Math.sin((2 * Math.PI * 0.35) / 3.2),
    ],
    ['idle eyes open without a blink', () => presetPose('idle-breathe', at({})).eyeScale, 1],
    [
      'idle head dy at t=0.92',
      () => presetPose('idle-breathe', at({ t: 0.92 })).headDy,
      -99 * 0.018,
    ],
    ['timer hand at s=1.0', () => presetPose('timer-watch', at({ s: 1 })).timerHandDeg, 29.5],
    ['timer hand at s=1.2', () => presetPose('timer-watch', at({ s: 1.2 })).timerHandDeg, 36.5],
    ['timer hand at s=12', () => presetPose('timer-watch', at({ s: 12 })).timerHandDeg, -0.5],
    ['timer hand at s=12.12', () => presetPose('timer-watch', at({ s: 12.12 })).timerHandDeg, 6.5],
    ['timer hand, reduced motion', () => staticPose('timer-watch').timerHandDeg, 51.5],
    ['timer figure, reduced motion', () => staticPose('timer-watch').timerScaleY, 1],
    ['timer figure pops in from 0.84', () => presetPose('timer-watch', at({})).timerScaleY, 0.84],
    ['item-complete top of hop', () => presetPose('item-complete', at({ s: 0.26 })).rootY, -78],
    ['item-complete at rest', () => presetPose('item-complete', at({ s: 0.52 })).rootY, 0],
    ['item-complete stays at rest', () => presetPose('item-complete', at({ s: 3 })).rootY, 0],
    [
      'item-complete clasps',
      () => presetPose('item-complete', at({ s: 0.26 })).claspHandOpacity,
      1,
    ],
    ['all-complete top of jump', () => presetPose('all-complete', at({ s: 0.24 })).rootY, -72],
    ['blink before start', () => blink(-0.01), 1],
    ['blink at start', () => blink(0), 1],
    ['blink halfway down', () => blink(0.04), 0.64],
    ['blink closed', () => blink(0.08), 0.28],
    ['blink holds', () => blink(0.12), 0.28],
    ['blink halfway up', () => blink(0.19), 0.64],
    ['blink open again', () => blink(0.26), 1],
    ['blink over', () => blink(0.3), 1],
    ['greet waves twice', () => presetPose('click-greet', at({ p: 0.24 })).waveAngleDeg, 10],
    ['greet blinks 0.52 s in', () => presetPose('click-greet', at({ p: 0.6 })).eyeScale, 0.28],
    ['double greet squints', () => presetPose('double-click-greet', at({ p: 0.6 })).eyeScale, 0.28],
    [
      'double greet at 10°',
      () => presetPose('double-click-greet', at({ p: 0.16 })).waveAngleDeg,
      10,
    ],
    [
      'fluster hides the face',
      () => presetPose('rapid-click-fluster', at({ p: 0.2 })).fullPoseOpacity,
      1,
    ],
    ['fluster paws', () => presetPose('rapid-click-fluster', at({ p: 0.2 })).handLeft.y, -45],
    [
      'fluster recovered',
      () => presetPose('rapid-click-fluster', at({ p: 0.18, phase: 'recover' })).handLeft.y,
      0,
    ],
    ['nod fully bowed drop', () => presetPose('saved-nod', at({ p: 0.3 })).savedHeadY, 6.68],
    [
      'nod depth in head',
      () =>
        presetPose('saved-nod', at({ p: 0.3 })).headDy - presetPose('idle-breathe', at({})).headDy,
      27.32,
    ],
    [
      'nod lift in prepare',
      () => presetPose('saved-nod', at({ p: 0.12, phase: 'prepare' })).headScaleX,
      1.04,
    ],
    ['nod, reduced motion', () => staticPose('saved-nod').savedHeadSwap, 1],
    ['drag hangs low at first', () => presetPose('drag-lifted', at({ p: 0 })).poseTranslateY, 36],
    [
      'drag lifted scale',
      () => presetPose('drag-lifted', at({ p: 0.16, dragAge: 0.16 })).poseScaleY,
      1,
    ],
    [
      'drag swing quarter cycle',
      () => presetPose('drag-lifted', at({ p: 1, dragAge: 0.16 + 1.3 / 4 })).poseRotateDeg,
      2,
    ],
    ['drag, reduced motion', () => staticPose('drag-lifted').poseRotateDeg, 0],
    ['pet eyes closed at depth 1', () => staticPose('pet-relax').petEyeOpacity, 1],
    ['pet paw, reduced motion', () => staticPose('pet-relax').handLeft.x, -9],
    ['typing frame 1 paw, reduced motion', () => staticPose('typing').handLeft.y, 322.7 - 304.79],
    [
      'typing frame 0 at u=0.5',
      () => presetPose('typing', at({ s: 0.06 })).handRight.x,
      197.5 - 195.4,
    ],
    [
      'typing frame 3 one step in',
      () => presetPose('typing', at({ s: 0.3 })).handLeft.x,
      115.4 - 105.38,
    ],
    ['typing concentration head', () => presetPose('typing', at({ s: 1 })).headSwap, 1],
    ['focus-working head x, reduced motion', () => staticPose('focus-working').headX, 0],
    ['waiting lean, reduced motion', () => staticPose('waiting').movingX, 10],
    ['reminder paw, reduced motion', () => staticPose('reminder-alert').handLeft.y, -14.5],
    ['rest eyes, reduced motion', () => staticPose('rest').eyeScale, 0.28],
    ['memo pops in', () => presetPose('memo-read', at({ t: 0 })).memoScaleY, 0.84],
    ['memo nod, reduced motion', () => staticPose('memo-saved-nod').memoNod?.scale ?? 0, 1],
    [
      'calendar first key, reduced motion',
      () => staticPose('calendar-look').calendar?.angle ?? 0,
      36,
    ],
    [
      'calendar eye leads',
      () => presetPose('calendar-look', at({ s: 1.7 })).calendar?.eyeX ?? 0,
      3 * 0.58,
    ],
    ['calendar blink', () => presetPose('calendar-look', at({ s: 3.93 })).calendar?.eye ?? 0, 0.22],
    [
      'checklist head',
      () => presetPose('focus-checklist', at({ s: 1.9 })).focusWindow?.headY ?? 0,
      11 * 0.624954685587573,
    ],
    [
      'checklist pencil',
      () => presetPose('focus-checklist', at({ s: 1.6 })).focusWindow?.pencilAngle ?? 0,
      -2,
    ],
    [
      'item-complete, reduced motion, closed eyes',
      () => staticPose('item-complete').completeEyeOpacity,
      1,
    ],
    ['all-complete, reduced motion, root scale', () => staticPose('all-complete').rootScaleY, 1],
    ['greet, reduced motion, wave', () => staticPose('click-greet').waveAngleDeg, 1],
    ['writing stroke at rest', () => writingStroke(0).x, 0],
    ['writing stroke returns', () => writingStroke(1.52).x, 0],
    ['keyed holds', () => keyed(1, [0, 1.8], [36, 40], [1.1, 0]), 36],
    ['keyed smoothstep half', () => keyed(1.45, [0, 1.8], [36, 40], [1.1, 0]), 38],
    ['ease half', () => ease(0.5), 0.5],
  ]
  it.each(cases)('%s', (_label, value, expected) => {
    expect(Math.abs(value() - expected)).toBeLessThanOrEqual(1e-6)
  })

  it('rests without motion under reduced motion for idle', () => {
    expect(staticPose('idle-breathe')).toEqual(restPose())
  })
})
