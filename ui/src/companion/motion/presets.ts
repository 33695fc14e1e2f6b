// The motion presets: pure functions of the clock's times that give one pose each. Every layered
// preset starts from the idle breathing pose ("the base") and changes a few fields of it.
import { alternate, blink, breath, clamp, ease, keyed, lerp, pop, wrap } from './curves'
import { restPose, type MotionPose, type MotionPresetName, type Point } from './pose'

export type MotionPhase = 'prepare' | 'react' | 'recover'

export interface DragValues {
  tiltDeg: number
  lagPx: number
  speedFactor: number
}

/** What a preset reads: the clock's times in seconds and the live values it needs. */
export interface PresetContext {
  /** Clock time, which drives the breathing. */
  t: number
  /** Time since the preset started. */
  s: number
  /** Time since the phase started. */
  p: number
  phase: MotionPhase
  /** Body pivot y − head pivot y. */
  neckDy: number
  /** Time since the idle blink started, or null when none has. */
  blinkAge: number | null
  /** Time since "drag-lifted" was entered. */
  dragAge: number
  drag: DragValues
  /** Time since the memo presets were entered from outside. */
  memoAge: number
  /** The pen arm's current offset. */
  memoArm: Point
  /** The sustained presets still easing out, in the order they are looked at. */
  easeOuts: readonly EaseOut[]
}

/** How strongly a sustained preset holds its pose, noted when it is left for the idle pose. */
export interface Intensity {
  strength: number
  depth: number
  headX: number
  handLeft: Point
  handRight: Point
}

export type SustainedPreset = 'typing' | 'pet-relax' | 'focus-working' | 'rest'

export interface EaseOut {
  preset: SustainedPreset
  /** Clock time at which the preset was left. */
  start: number
  intensity: Intensity
}

/** Ease-out lengths in the order they are looked at. */
export const EASE_OUT_SECONDS: ReadonlyArray<readonly [SustainedPreset, number]> = [
  ['typing', 0.15],
  ['pet-relax', 0.28],
  ['focus-working', 0.24],
  ['rest', 0.5],
]

const point = (x: number, y: number): Point => ({ x, y })
const ZERO: Point = { x: 0, y: 0 }

// ---- the base -----------------------------------------------------------------------------------

function idleBase(t: number, neckDy: number, blinkAge: number | null): MotionPose {
  const pose = restPose()
  const w = breath(t)
  pose.squashX = 1 - 0.0099 * w
  pose.squashY = 1 + 0.018 * w
  pose.headTiltDeg = 0.5 * Math.sin((2 * Math.PI * t) / 8.64)
  pose.headDy = -neckDy * 0.018 * breath(t - 0.12)
  pose.tailAngleDeg = 2.6 * breath(t - 0.35)
  pose.pawAngleDeg = 1.6 * breath(t - 0.2)
  pose.eyeScale = blinkAge === null ? 1 : blink(blinkAge)
  return pose
}

function base(ctx: PresetContext): MotionPose {
  return idleBase(ctx.t, ctx.neckDy, null)
}

// ---- sustained presets, as an intensity laid over a base ----------------------------------------

function applyTyping(pose: MotionPose, k: Intensity): MotionPose {
  const h = ease((k.strength - 0.4) / 0.2)
  pose.headDy += 7 * h
  pose.headSwap = h
  pose.idleWobbleScale = 1 - k.strength
  pose.handLeft = k.handLeft
  pose.handRight = k.handRight
  return pose
}

function applyPet(pose: MotionPose, k: Intensity): MotionPose {
  const { strength, depth } = k
  const e = ease((depth - 0.18) / 0.62) * strength
  pose.squashX *= 1 + 0.021 * depth
  pose.squashY *= 1 - 0.072 * depth
  pose.headDy += 2.5 * depth
  pose.tailAngleDeg *= 1 - 0.72 * strength
  pose.eyeScale = Math.min(pose.eyeScale, 1 - 0.72 * e)
  pose.petEyeOpacity = e
  pose.headSwap = strength >= 0.72 ? 1 : 0
  pose.handLeft = k.handLeft
  pose.handRight = k.handRight
  pose.idleWobbleScale = 1 - strength
  return pose
}

function applyFocusWorking(pose: MotionPose, k: Intensity): MotionPose {
  const { strength, depth } = k
  pose.squashX *= 1 - 0.003 * depth
  pose.squashY *= 1 - 0.015 * depth
  pose.headX = k.headX
  pose.headSwap = strength >= 0.62 ? 1 : 0
  pose.handLeft = k.handLeft
  pose.handRight = k.handRight
  pose.tailAngleDeg *= 1 - 0.82 * strength
  pose.idleWobbleScale = 1 - strength
  return pose
}

function applyRest(pose: MotionPose, k: Intensity): MotionPose {
  const { strength, depth } = k
  const e = ease((depth - 0.12) / 0.66) * strength
  pose.squashX *= 1 + 0.018 * depth
  pose.squashY *= 1 - 0.055 * depth
  pose.headDy += 14 * depth
  pose.headTiltDeg -= 0.8 * depth
  pose.tailAngleDeg -= 2 * depth
  pose.handLeft = k.handLeft
  pose.handRight = k.handRight
  pose.eyeScale = Math.min(pose.eyeScale, 1 - 0.72 * e)
  pose.petEyeOpacity = e
  pose.idleWobbleScale = 1 - strength
  return pose
}

const APPLY: Record<SustainedPreset, (pose: MotionPose, k: Intensity) => MotionPose> = {
  typing: applyTyping,
  'pet-relax': applyPet,
  'focus-working': applyFocusWorking,
  rest: applyRest,
}

// Rest paws and the typing hand frames, as canvas points; the poses use offsets from rest.
const REST_LEFT = point(105.38, 304.79)
const REST_RIGHT = point(195.4, 304.79)
const offsetFrom = (rest: Point, x: number, y: number): Point => point(x - rest.x, y - rest.y)
const TYPING_FRAMES = {
  0: [offsetFrom(REST_LEFT, 104.3, 297.4), offsetFrom(REST_RIGHT, 197.5, 295.6)],
  1: [offsetFrom(REST_LEFT, 109.8, 322.7), offsetFrom(REST_RIGHT, 189.7, 290.2)],
  3: [offsetFrom(REST_LEFT, 115.4, 291.8), offsetFrom(REST_RIGHT, 194, 323)],
} as const

const mix = (a: Point, b: Point, u: number): Point => point(lerp(a.x, b.x, u), lerp(a.y, b.y, u))
const scaled = (a: Point, f: number): Point => point(a.x * f, a.y * f)

function typingIntensity(s: number): Intensity {
  const [f0l, f0r] = TYPING_FRAMES[0]
  const [f1l, f1r] = TYPING_FRAMES[1]
  const [f3l, f3r] = TYPING_FRAMES[3]
  if (s < 0.12) {
    const u = s / 0.12
    const toFirst = u < 0.5
    const w = toFirst ? ease(u / 0.5) : ease((u - 0.5) / 0.5)
    return {
      strength: ease(u),
      depth: 0,
      headX: 0,
      handLeft: toFirst ? mix(ZERO, f0l, w) : mix(f0l, f1l, w),
      handRight: toFirst ? mix(ZERO, f0r, w) : mix(f0r, f1r, w),
    }
  }
  const q = (s - 0.12) / 0.18
  const k = Math.floor(q)
  const u = ease(q - k)
  const fromFirst = k % 2 === 0
  return {
    strength: 1,
    depth: 0,
    headX: 0,
    handLeft: fromFirst ? mix(f1l, f3l, u) : mix(f3l, f1l, u),
    handRight: fromFirst ? mix(f1r, f3r, u) : mix(f3r, f1r, u),
  }
}

function petIntensity(s: number): Intensity {
  const strength = s < 0.36 ? ease(s / 0.36) : 1
  const depth = s < 0.36 ? 0.8 * strength : alternate(s - 0.36, 0.26, 0.8, 1)
  return petFromDepth(strength, depth)
}

function petFromDepth(strength: number, depth: number): Intensity {
  return {
    strength,
    depth,
    headX: 0,
    handLeft: point(-9 * depth, 7 * depth),
    handRight: point(9 * depth, 7 * depth),
  }
}

function focusIntensity(s: number): Intensity {
  const strength = ease(s / 0.28)
  const q = s - 0.28
  const factor = q < 0 ? 0.88 : alternate(q, 0.18, 0.88, 1)
  const hx = q < 0 ? -0.5 : alternate(q, 0.18, -0.5, 0.5)
  const depth = factor * strength
  return {
    strength,
    depth,
    headX: hx * strength,
    handLeft: point(20 * depth, 0),
    handRight: point(-21 * depth, 0),
  }
}

function restIntensity(s: number): Intensity {
  const strength = s < 0.6 ? ease(s / 0.6) : 1
  const depth = s < 0.6 ? 0.78 * strength : alternate(s - 0.6, 0.3, 0.78, 1)
  return restFromDepth(strength, depth)
}

function restFromDepth(strength: number, depth: number): Intensity {
  return {
    strength,
    depth,
    headX: 0,
    handLeft: point(-4 * depth, 6 * depth),
    handRight: point(4 * depth, 6 * depth),
  }
}

/** The intensity a sustained preset holds s seconds after it started. */
export function sustainedIntensity(preset: SustainedPreset, s: number): Intensity {
  switch (preset) {
    case 'typing':
      return typingIntensity(s)
    case 'pet-relax':
      return petIntensity(s)
    case 'focus-working':
      return focusIntensity(s)
    case 'rest':
      return restIntensity(s)
  }
}

export function isSustainedPreset(preset: MotionPresetName): preset is SustainedPreset {
  return (
    preset === 'typing' || preset === 'pet-relax' || preset === 'focus-working' || preset === 'rest'
  )
}

// ---- each preset --------------------------------------------------------------------------------

function idleBreathe(ctx: PresetContext): MotionPose {
  const pose = idleBase(ctx.t, ctx.neckDy, ctx.blinkAge)
  for (const [preset, seconds] of EASE_OUT_SECONDS) {
    const out = ctx.easeOuts.find((e) => e.preset === preset)
    if (!out) continue
    const u = (ctx.t - out.start) / seconds
    if (u < 0 || u >= 1) continue
    const f = 1 - ease(u)
    const k = out.intensity
    return APPLY[preset](pose, {
      strength: k.strength * f,
      depth: k.depth * f,
      headX: k.headX * f,
      handLeft: scaled(k.handLeft, f),
      handRight: scaled(k.handRight, f),
    })
  }
  return pose
}

function greetRaise(phase: MotionPhase, p: number): number {
  if (phase === 'prepare') return ease(p / 0.48)
  if (phase === 'recover') return 1 - ease(p / 0.48)
  return 1
}

function clickGreet(ctx: PresetContext): MotionPose {
  const pose = base(ctx)
  const raise = greetRaise(ctx.phase, ctx.p)
  pose.headTiltDeg += 1.2 * raise
  if (ctx.phase !== 'react') {
    pose.waveVisible = raise >= 0.5
    pose.waveAngleDeg = -8
    return pose
  }
  const r = (1 - Math.cos((4 * Math.PI * Math.min(ctx.p, 0.96)) / 0.96)) / 2
  pose.waveVisible = true
  pose.waveAngleDeg = -8 + 18 * r
  pose.mouthOpen = r >= 0.45
  pose.mouthOpenOpacity = pose.mouthOpen ? 1 : 0
  pose.eyeScale = blink(ctx.p - 0.52)
  return pose
}

const DOUBLE_WAVE = [-8, 10, -8, 10, -8, 10, -8]

function doubleClickGreet(ctx: PresetContext): MotionPose {
  const pose = base(ctx)
  const raise = greetRaise(ctx.phase, ctx.p)
  if (ctx.phase !== 'react') {
    pose.headTiltDeg += -0.7 * raise
    pose.waveVisible = raise >= 0.5
    pose.waveAngleDeg = -8
    return pose
  }
  const { p } = ctx
  const k = Math.min(Math.floor(p / 0.16), DOUBLE_WAVE.length - 2)
  const angle = p >= 0.96 ? -8 : lerp(DOUBLE_WAVE[k], DOUBLE_WAVE[k + 1], ease(p / 0.16 - k))
  pose.waveVisible = true
  pose.waveAngleDeg = angle
  if (p >= 0.48 && p <= 0.82) pose.eyeScale = 0.28
  pose.headTiltDeg += -0.05 * angle + 0.25 * Math.sin((Math.PI * Math.min(p, 0.96)) / 0.96)
  return pose
}

function flusterAt(pose: MotionPose, r: number): MotionPose {
  pose.squashY *= 1 - 0.116 * r
  pose.eyeScale = 1 - 0.14 * r
  pose.handLeft = point(24 * r, -45 * r)
  pose.handRight = point(-24 * r, -45 * r)
  pose.idleWobbleScale = 0
  return pose
}

function rapidClickFluster(ctx: PresetContext): MotionPose {
  const { p, phase } = ctx
  const r = phase === 'recover' ? 1 - ease(p / 0.18) : ease(p / 0.095)
  const envelope = ease(Math.min(p / 0.18, 1))
  const l = phase === 'react' ? 1.25 * Math.sin((2 * Math.PI * p) / 0.12) * envelope : 0
  const pose = flusterAt(base(ctx), r)
  if (phase !== 'react') return pose
  if (p < 0.095) {
    pose.headX = l
    pose.headTiltDeg += 0.45 * l
  } else {
    pose.fullPoseOpacity = 1
    pose.fullPoseX = l
    pose.fullPoseY = 0.35 * Math.sin((2 * Math.PI * p) / 0.08) * envelope
    pose.fullPoseRotateDeg = 0.18 * l
  }
  return pose
}

// Under reduced motion the clock draws the static pose, which has no swing, tilt or lag.
function dragLifted(ctx: PresetContext): MotionPose {
  const { p, phase } = ctx
  const progress = phase === 'recover' ? 1 - ease(p / 0.12) : phase === 'react' ? ease(p / 0.16) : 0
  const phi = (ctx.dragAge - 0.16) / 1.3
  const amplitude = 2 - 1.5 * clamp(ctx.drag.speedFactor, 0, 1)
  const tilt = ctx.drag.tiltDeg
  const lag = ctx.drag.lagPx
  const swing = Math.sin(2 * Math.PI * phi)
  const pose = base(ctx)
  pose.squashX = 1
  pose.squashY = 1
  pose.poseRotateDeg = (amplitude * swing + tilt) * progress
  pose.poseTranslateY =
    36 * (1 - progress) + (10 / 6) * amplitude * Math.abs(swing) * progress + lag * progress
  pose.poseScaleY = 0.904 + 0.096 * progress
  return pose
}

interface SavedNodCurve {
  /** Lift before the nod. */
  r: number
  /** Nod depth. */
  i: number
  /** Closed-eye weight. */
  d: number
  headDy: number
  headScale: number
  savedHeadSwap: number
  savedHeadY: number
}

function savedNodCurve(phase: MotionPhase, p: number): SavedNodCurve {
  let r = 0
  let i = 0
  if (phase === 'prepare') {
    r = ease(p / 0.12)
  } else if (phase === 'react') {
    r = p < 0.14 ? 1 - ease(p / 0.14) : 0
    i = p < 0.14 ? 0.68 * ease(p / 0.14) : p < 0.2 ? 0.68 + 0.32 * ease((p - 0.14) / 0.06) : 1
  } else {
    i = 1 - ease(p / 0.15)
  }
  return nodAt(r, i)
}

function nodAt(r: number, i: number): SavedNodCurve {
  const bowed = i >= 0.9
  return {
    r,
    i,
    d: ease((i - 0.48) / 0.42),
    headDy: -4 * r + 27.32 * i,
    headScale: 1 + 0.04 * r,
    savedHeadSwap: bowed ? 1 : 0,
    savedHeadY: bowed ? 6.68 * clamp((i - 0.9) / 0.1, 0, 1) : 0,
  }
}

function applySavedNod(pose: MotionPose, nod: SavedNodCurve): MotionPose {
  pose.headDy += nod.headDy
  pose.headScaleX = nod.headScale
  pose.headScaleY = nod.headScale
  pose.eyeScale = 1 - 0.68 * nod.d
  pose.petEyeOpacity = nod.d
  pose.savedHeadSwap = nod.savedHeadSwap
  pose.savedHeadY = nod.savedHeadY
  pose.idleWobbleScale = 0
  return pose
}

interface HopKeys {
  step: number
  keys: ReadonlyArray<readonly number[]>
}

// The hops show one set of paws at a time: the clasped or raised paws while their weight is at
// least a half, else the resting ones, so no frame shows both sets, fading through each other.

// (rootY, root scale x, y, head y, tail, clasped paws, clasp angle, happy eyes)
const ITEM_COMPLETE: HopKeys = {
  step: 0.13,
  keys: [
    [0, 1, 1, 0, 0, 0, 12, 0],
    [0, 0.997, 1, 1, -2, 1, 12, 0.18],
    [-78, 0.95, 0.94, 2, 4, 1, 12, 1],
    [-33, 0.973, 0.958, 1, 1, 0.65, 12, 0.35],
    [0, 1, 1, 0, 0, 0, 12, 0],
  ],
}

// (rootY, root scale x, y, head y, tail, raised paws, their outward turn, happy eyes, mouth). The
// raised paws are drawn at the top of the jump, high above the head; on the way up and down they
// are turned out and down from there, never in over the face.
const ALL_COMPLETE: HopKeys = {
  step: 0.12,
  keys: [
    [0, 1, 1, 0, 0, 0, 0, 0, 0],
    [0, 1, 0.982, 0, -3, 1, 6, 0, 1],
    [-72, 0.944, 0.986, -2, 6, 1, 0, 1, 1],
    [-38, 0.944, 0.95, 0, 2, 0.65, 4, 0.2, 0.45],
    [0, 1, 1, 0, 0, 0, 0, 0, 0],
  ],
}

const shownAbove = (weight: number) => (weight >= 0.5 ? 1 : 0)

/** How long a hop plays, in seconds; null for a preset that is not one. */
export function hopSeconds(preset: MotionPresetName): number | null {
  const hop =
    preset === 'item-complete' ? ITEM_COMPLETE : preset === 'all-complete' ? ALL_COMPLETE : null
  return hop ? hop.step * (hop.keys.length - 1) : null
}

function hopValues(hop: HopKeys, s: number): number[] {
  const last = hop.keys.length - 1
  const k = Math.floor(s / hop.step)
  if (k >= last) return [...hop.keys[last]]
  const u = ease(s / hop.step - k)
  const a = hop.keys[k]
  const b = hop.keys[k + 1]
  return a.map((v, n) => lerp(v, b[n], u))
}

function applyItemComplete(pose: MotionPose, v: readonly number[]): MotionPose {
  pose.rootY = v[0]
  pose.rootScaleX = v[1]
  pose.rootScaleY = v[2]
  pose.headDy += v[3]
  pose.tailAngleDeg += v[4]
  pose.claspHandOpacity = shownAbove(v[5])
  pose.baseHandOpacity = 1 - pose.claspHandOpacity
  pose.claspLeftAngleDeg = v[6]
  pose.claspRightAngleDeg = -v[6]
  pose.completeEyeOpacity = v[7]
  pose.idleWobbleScale = 0
  return pose
}

function applyAllComplete(pose: MotionPose, v: readonly number[]): MotionPose {
  pose.rootY = v[0]
  pose.rootScaleX = v[1]
  pose.rootScaleY = v[2]
  pose.headDy += v[3]
  pose.tailAngleDeg += v[4]
  pose.raisedHandOpacity = shownAbove(v[5])
  pose.baseHandOpacity = 1 - pose.raisedHandOpacity
  // Out is to the left for the left paw, to the right for the mirrored right one.
  pose.raisedLeftAngleDeg = -v[6]
  pose.raisedRightAngleDeg = v[6]
  pose.completeEyeOpacity = v[7]
  pose.mouthOpenOpacity = v[8]
  pose.mouthOpen = v[8] > 0
  return pose
}

function waitingAt(pose: MotionPose, r: number, l: number): MotionPose {
  const c = l * r
  pose.movingX = (3 + 7 * l) * r
  pose.squashX *= 1 - 0.004 * r
  pose.squashY *= 1 + 0.012 * (1 - l) * r
  pose.headTiltDeg -= 2.4 * c
  pose.headX = -2 * c
  pose.headDy += (-8 + 4 * l) * r
  pose.handLeft = point(0, 4 * r)
  pose.handRight = point(0, 4 * r)
  pose.tailAngleDeg = pose.tailAngleDeg * (1 - 0.7 * r) + 1.2 * c
  pose.idleWobbleScale = 1 - 0.7 * r
  return pose
}

function rampFor(ctx: PresetContext, seconds: number): number {
  const out = ctx.phase === 'recover' ? 1 - ease(ctx.p / seconds) : 1
  return ease(ctx.s / seconds) * out
}

function waiting(ctx: PresetContext): MotionPose {
  const l = ctx.s < 0.3 ? 0 : alternate(ctx.s - 0.3, 0.26, 0, 1)
  return waitingAt(base(ctx), rampFor(ctx, 0.3), l)
}

function reminderAt(pose: MotionPose, r: number, l: number): MotionPose {
  pose.squashX *= 1 + 0.012 * r
  pose.squashY *= 1 - 0.015 * r
  pose.headDy -= 2.5 * r
  pose.headTiltDeg += (-1.2 + 2.4 * l) * r
  pose.tailAngleDeg += (3 + 2 * l) * r
  pose.handLeft = point((3 + 2 * l) * r, (-12 - 5 * l) * r)
  pose.handRight = point(-r, -2 * r)
  pose.idleWobbleScale = 0
  return pose
}

function reminderAlert(ctx: PresetContext): MotionPose {
  const l = ctx.phase === 'react' ? alternate(ctx.p, 0.17, 0, 1) : 0
  return reminderAt(base(ctx), rampFor(ctx, 0.34), l)
}

function timerHand(s: number): number {
  const ticks = Math.floor(s) % 12
  return 6.5 + 30 * ticks - 7 * (1 - ease(Math.min(1, wrap(s, 1) / 0.12)))
}

function timerWatch(ctx: PresetContext): MotionPose {
  const pose = base(ctx)
  const { s } = ctx
  pose.timerPoseOpacity = 1
  pose.eyeScale = blink(wrap(s, 4.2))
  pose.timerScaleX = pose.squashX
  pose.timerScaleY = pose.squashY * (1 - 0.16 * (1 - ease(Math.min(1, s / 0.24))))
  pose.timerHandDeg = timerHand(s)
  return pose
}

function memoFigure(ctx: PresetContext, popped: number): MotionPose {
  const pose = base(ctx)
  const w = breath(ctx.t)
  pose.memoPoseOpacity = 1
  pose.memoScaleX = 1 - 0.006 * w
  pose.memoScaleY = (1 + 0.008 * w) * popped
  pose.memoArm = ctx.memoArm
  return pose
}

function memoRead(ctx: PresetContext): MotionPose {
  const pose = memoFigure(ctx, pop(ctx.memoAge))
  pose.eyeScale = blink(wrap(ctx.memoAge, 4.2))
  return pose
}

/** The pen arm's offset q seconds into the 1.52 s writing stroke. */
export function writingStroke(q: number): Point {
  let d: number
  let n: number
  if (q < 1.3) {
    const a = Math.sin((2 * Math.PI * q) / 0.19) * Math.sin((Math.PI * q) / 1.3)
    d = clamp((10 * q) / 1.3 + 1.1 * a, 0, 10)
    n = 0.9 * a
  } else {
    const e = ease((q - 1.3) / 0.22)
    d = 10 * (1 - e)
    n = -2.2 * Math.sin(Math.PI * e)
  }
  const angle = (2.3 * Math.PI) / 180
  return point(-d * Math.cos(angle), -d * Math.sin(angle) + n)
}

export const WRITING_STROKE_SECONDS = 1.52

/** The memo head axis, from the left to the right eye point of the memo figure. */
const MEMO_AXIS = point((198.3 - 128.7) / 70, (199.8 - 188.3) / 70)

/** The point about which the memo nod scales the head. */
export const MEMO_HEAD_POINT = point(
  128.7 + 38 * MEMO_AXIS.x - 52 * MEMO_AXIS.y,
  188.3 + 38 * MEMO_AXIS.y + 52 * MEMO_AXIS.x,
)

function memoSavedNod(ctx: PresetContext): MotionPose {
  const pose = memoFigure(ctx, 1)
  const nod = savedNodCurve(ctx.phase, ctx.p)
  // The nod's head offset against the base head offset, along the memo head's own axis.
  const depth = nod.headDy
  const { x: ne, y: oe } = MEMO_AXIS
  pose.memoNod = {
    x: -oe * depth,
    y: ne * depth,
    scale: nod.headScale,
    bowedX: -oe * nod.savedHeadY,
    bowedY: ne * nod.savedHeadY,
  }
  pose.eyeScale = 1 - 0.68 * nod.d
  pose.petEyeOpacity = nod.d
  pose.savedHeadSwap = nod.savedHeadSwap
  pose.savedHeadY = nod.savedHeadY
  return pose
}

const CALENDAR = {
  times: [0, 1.8, 3.6, 5.4, 7.8, 9.6],
  angle: [36, 40, 47, 54, 43, 36],
  eyeX: [2, 3, 3, 2, 1, 2],
  eyeY: [2, 3, 4, 5, 2, 2],
  hold: [1.1, 1.1, 1.1, 1.3, 0.8, 0],
}
const CALENDAR_SCALE = 0.58

function calendarPose(angle: number, eyeX: number, eyeY: number, eye: number) {
  return {
    angle,
    x: 10 * CALENDAR_SCALE,
    y: -40 * CALENDAR_SCALE,
    eyeX: eyeX * CALENDAR_SCALE,
    eyeY: eyeY * CALENDAR_SCALE,
    eye,
  }
}

function calendarLook(ctx: PresetContext): MotionPose {
  const pose = base(ctx)
  const q = wrap(ctx.s, 9.6)
  const qe = wrap(ctx.s + 0.1, 9.6)
  const c = CALENDAR
  const b = wrap(ctx.s, 4.8)
  const eye = b > 3.8 && b < 4.06 ? 1 - 0.78 * Math.sin((Math.PI * (b - 3.8)) / 0.26) : 1
  pose.calendar = calendarPose(
    keyed(q, c.times, c.angle, c.hold),
    keyed(qe, c.times, c.eyeX, c.hold),
    keyed(qe, c.times, c.eyeY, c.hold),
    eye,
  )
  pose.rootScaleY = pop(ctx.s)
  return pose
}

const CHECKLIST_HEAD = {
  times: [0, 0.55, 1.35, 1.9, 2.35, 2.95, 3.6],
  x: [0, 0, 3, 4, 1, -2, 0],
  y: [0, 0, 9, 11, 3, -5, 0],
  angle: [0, 0, 6, 7, 2, -4, 0],
}
const CHECKLIST_PENCIL = {
  times: [0, 0.7, 1.3, 1.6, 1.9, 2.28, 2.58, 2.82, 3.45],
  angle: [0, 0, -2, -2, 2.5, -2, -2, 1, 0],
}
const CHECKLIST_SCALE = 0.624954685587573

function focusChecklist(ctx: PresetContext): MotionPose {
  const pose = base(ctx)
  const q = wrap(ctx.s, 8)
  const h = CHECKLIST_HEAD
  pose.focusWindow = {
    headX: keyed(q, h.times, h.x) * CHECKLIST_SCALE,
    headY: keyed(q, h.times, h.y) * CHECKLIST_SCALE,
    headAngle: keyed(q, h.times, h.angle),
    pencilAngle: keyed(q, CHECKLIST_PENCIL.times, CHECKLIST_PENCIL.angle),
  }
  pose.rootScaleY = pop(ctx.s)
  return pose
}

/** The pose of a preset at the context's times. */
export function presetPose(preset: MotionPresetName, ctx: PresetContext): MotionPose {
  switch (preset) {
    case 'idle-breathe':
      return idleBreathe(ctx)
    case 'click-greet':
      return clickGreet(ctx)
    case 'double-click-greet':
      return doubleClickGreet(ctx)
    case 'rapid-click-fluster':
      return rapidClickFluster(ctx)
    case 'pet-relax':
    case 'typing':
    case 'focus-working':
    case 'rest':
      return APPLY[preset](base(ctx), sustainedIntensity(preset, ctx.s))
    case 'drag-lifted':
      return dragLifted(ctx)
    case 'saved-nod':
      return applySavedNod(base(ctx), savedNodCurve(ctx.phase, ctx.p))
    case 'item-complete':
      return applyItemComplete(base(ctx), hopValues(ITEM_COMPLETE, ctx.s))
    case 'all-complete':
      return applyAllComplete(base(ctx), hopValues(ALL_COMPLETE, ctx.s))
    case 'waiting':
      return waiting(ctx)
    case 'reminder-alert':
      return reminderAlert(ctx)
    case 'timer-watch':
      return timerWatch(ctx)
    case 'memo-read':
    case 'memo-write':
      return memoRead(ctx)
    case 'memo-saved-nod':
      return memoSavedNod(ctx)
    case 'calendar-look':
      return calendarLook(ctx)
    case 'focus-checklist':
      return focusChecklist(ctx)
  }
}

/** The single pose a preset holds under reduced motion. */
export function staticPose(preset: MotionPresetName): MotionPose {
  const pose = restPose()
  switch (preset) {
    case 'idle-breathe':
      return pose
    case 'click-greet':
    case 'double-click-greet':
      pose.waveVisible = true
      pose.waveAngleDeg = 1
      pose.mouthOpen = true
      pose.mouthOpenOpacity = 1
      return pose
    case 'drag-lifted':
      pose.squashX = 1
      pose.squashY = 1
      return pose
    case 'typing':
      return applyTyping(pose, {
        strength: 1,
        depth: 0,
        headX: 0,
        handLeft: TYPING_FRAMES[1][0],
        handRight: TYPING_FRAMES[1][1],
      })
    case 'pet-relax':
      return applyPet(pose, petFromDepth(1, 1))
    case 'rest':
      return applyRest(pose, restFromDepth(1, 1))
    case 'focus-working':
      return applyFocusWorking(pose, {
        strength: 1,
        depth: 1,
        headX: 0,
        handLeft: point(20, 0),
        handRight: point(-21, 0),
      })
    case 'rapid-click-fluster':
      flusterAt(pose, 1)
      pose.fullPoseOpacity = 1
      return pose
    case 'saved-nod':
      return applySavedNod(pose, nodAt(0, 1))
    case 'item-complete': {
      const v = [...ITEM_COMPLETE.keys[1]]
      v[2] = 1
      v[7] = 1
      return applyItemComplete(pose, v)
    }
    case 'all-complete': {
      const v = [...ALL_COMPLETE.keys[1]]
      v[2] = 1
      v[7] = 1
      return applyAllComplete(pose, v)
    }
    case 'waiting':
      return waitingAt(pose, 1, 1)
    case 'reminder-alert':
      return reminderAt(pose, 1, 0.5)
    case 'timer-watch':
      pose.timerPoseOpacity = 1
      return pose
    case 'memo-read':
    case 'memo-write':
      pose.memoPoseOpacity = 1
      return pose
    case 'memo-saved-nod':
      pose.memoPoseOpacity = 1
      pose.memoNod = { x: 0, y: 0, scale: 1, bowedX: 0, bowedY: 0 }
      return pose
    case 'calendar-look': {
      const c = CALENDAR
      pose.calendar = calendarPose(c.angle[0], c.eyeX[0], c.eyeY[0], 1)
      return pose
    }
    case 'focus-checklist':
      pose.focusWindow = { headX: 0, headY: 0, headAngle: 0, pencilAngle: 0 }
      return pose
  }
}
