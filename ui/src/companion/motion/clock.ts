// The motion clock: keeps the start times the presets need, follows the render request and
// computes a pose when the display can show it.
//
// Drawing costs far more than computing a pose on a software-rendered desktop, so the clock draws
// only poses that differ visibly from the last one drawn (the caller says what "visibly" means at
// the window's scale) and, between them, sleeps on a timer until the pose will next differ
// visibly. A clear step (half a device pixel) is drawn at the preset's own rate; a slow motion,
// whose steps are smaller, is drawn at a steady 15 pictures a second, so a breath glides instead of
// jumping. Only a reaction in motion follows the display frame by frame.
import { documentHidden, onDocumentVisibility } from '../../shell/documentVisibility'
import { ease, lerp, wrap } from './curves'
import {
  CONTINUES_ACROSS_KEYS,
  CONTINUOUS_PRESETS,
  MEMO_FAMILY,
  type MotionPose,
  type MotionPresetName,
  type Point,
} from './pose'
import {
  hopSeconds,
  isSustainedPreset,
  presetPose,
  staticPose,
  sustainedIntensity,
  writingStroke,
  WRITING_STROKE_SECONDS,
  type EaseOut,
  type MotionPhase,
  type PresetContext,
  type SustainedPreset,
} from './presets'

/** The parts of a render request that move Nello. */
export interface MotionRequest {
  animationId: string
  key: string
  phase?: MotionPhase | null
  reduceMotion: boolean
}

/**
 * "clear": a step the eye follows as a move (half a device pixel), drawn at the preset's frame
 * rate; "slight": any change that alters the picture, drawn at the slow-motion rate.
 */
export type ChangeDegree = 'clear' | 'slight'

export interface MotionClockOptions {
  /** The preset of an animation: its `preset`, else "idle-breathe". */
  presetOf: (animationId: string) => MotionPresetName
  /** Body pivot y − head pivot y. Default 99, the built-in rig's. */
  neckDy?: number
  dragTiltDeg?: () => number
  dragLagPx?: () => number
  dragSpeedFactor?: () => number
  /** Receives every pose drawn. */
  onFrame: (pose: MotionPose) => void
  /**
   * Whether `next` differs from `drawn` by a clear step, or by a slight change that still alters
   * what is drawn. Default: any field differs, for both, so every frame is drawn.
   */
  isVisibleChange?: (drawn: MotionPose, next: MotionPose, degree: ChangeDegree) => boolean
  /** Milliseconds. Default `performance.now`. */
  now?: () => number
  /** Default `requestAnimationFrame` / `cancelAnimationFrame`. */
  requestFrame?: (callback: () => void) => number
  cancelFrame?: (id: number) => void
  /** Default `setTimeout` / `clearTimeout`. */
  setTimer?: (callback: () => void, ms: number) => number
  clearTimer?: (id: number) => void
  /**
   * Whether a late display frame moves the time on by one frame only (default true). A caller
   * that jumps the time to a moment on purpose turns it off.
   */
  holdLateFrames?: boolean
  /** Default: the document's hidden state. */
  isHidden?: () => boolean
  /** Subscribes to changes of the hidden state; default the document's "visibilitychange". */
  onVisibilityChange?: (listener: () => void) => () => void
}

export interface MotionClock {
  /** Follows a new render request; an unchanged request changes nothing. */
  update(request: MotionRequest): void
  /** Whether a hop that late frames held back still plays out after its request has gone. */
  playingOut(): boolean
  /** The latest pose drawn, or null before the first. */
  pose(): MotionPose | null
  /** Ends the clock for good. */
  stop(): void
}

const CONTINUOUS_GAP_MS = 1000 / 30
/** Slow motion is drawn at this interval: 15 pictures a second. */
const SLOW_GAP_MS = 1000 / 15
/** Frames within this much of the cap still count as on time (frame times jitter). */
const GAP_SLACK_MS = 1
/** How far ahead the clock looks for the next visible change before it checks again. */
const LOOK_AHEAD_S = 1
/** Steps of the look-ahead for the presets that follow the display. */
const DISPLAY_STEP_S = 1 / 60
/** A reaction whose next change is this close follows the display frames. */
const NEAR_MS = 20
/**
 * A display frame later than this moves Nello's time on by one frame only: the web engine holds
 * frames back while it builds what a new kind of drawing needs, and a reaction must not pass
 * unseen meanwhile.
 */
const LATE_FRAME_MS = 100
const FRAME_MS = 1000 / 60

const ZERO: Point = { x: 0, y: 0 }

function anyFieldDiffers(a: MotionPose, b: MotionPose): boolean {
  return JSON.stringify(a) !== JSON.stringify(b)
}

interface ArmClock {
  from: Point
  /** Clock time at which the arm clock started. */
  start: number
}

interface FrozenArm {
  arm: Point
  before: MotionPresetName
  /** Clock time at which the nod began. */
  at: number
}

export function createMotionClock(options: MotionClockOptions): MotionClock {
  const now = options.now ?? (() => performance.now())
  const requestFrame = options.requestFrame ?? ((cb) => requestAnimationFrame(() => cb()))
  const cancelFrame = options.cancelFrame ?? ((id) => cancelAnimationFrame(id))
  const setTimer = options.setTimer ?? ((cb, ms) => setTimeout(cb, ms) as unknown as number)
  const clearTimer = options.clearTimer ?? ((id) => clearTimeout(id))
  const isHidden = options.isHidden ?? documentHidden
  const isVisibleChange = options.isVisibleChange ?? anyFieldDiffers
  const neckDy = options.neckDy ?? 99

  const origin = now()
  let shift = 0
  let hiddenAt: number | null = null

  let request: MotionRequest | null = null
  let preset: MotionPresetName = 'idle-breathe'
  let presetStart = 0
  let phaseStart = 0
  let blinkStart: number | null = null
  let dragStart = 0
  const easeOuts = new Map<SustainedPreset, EaseOut>()
  let memoStart = 0
  let arm: ArmClock = { from: ZERO, start: 0 }
  let frozen: FrozenArm | null = null

  let drawn: MotionPose | null = null
  let lastDrawMs = -Infinity
  let forceDraw = false
  let frame: number | null = null
  let frameAskedAt = 0
  let timer: number | null = null
  let stopped = false
  /** Clock time the current preset lost to late frames. */
  let heldS = 0
  /** A request that waits for a hop held back by late frames to play out. */
  let pending: MotionRequest | null = null

  /** Clock time in seconds; it stands still while the document is hidden. */
  function clockTime(): number {
    return ((hiddenAt ?? now()) - origin - shift) / 1000
  }

  function armAt(t: number, current: MotionPresetName): Point {
    if (current === 'memo-saved-nod' && frozen) return frozen.arm
    const c = t - arm.start
    const target = current === 'memo-write' ? writingStroke(wrap(c, WRITING_STROKE_SECONDS)) : ZERO
    const u = ease(c / 0.25)
    return { x: lerp(arm.from.x, target.x, u), y: lerp(arm.from.y, target.y, u) }
  }

  function context(t: number): PresetContext {
    return {
      t,
      s: t - presetStart,
      p: t - phaseStart,
      phase: request?.phase ?? 'react',
      neckDy,
      blinkAge: blinkStart === null ? null : t - blinkStart,
      dragAge: t - dragStart,
      drag: {
        tiltDeg: options.dragTiltDeg?.() ?? 0,
        lagPx: options.dragLagPx?.() ?? 0,
        speedFactor: options.dragSpeedFactor?.() ?? 0,
      },
      memoAge: t - memoStart,
      memoArm: MEMO_FAMILY.has(preset) ? armAt(t, preset) : ZERO,
      easeOuts: [...easeOuts.values()],
    }
  }

  function poseAt(t: number): MotionPose {
    return request?.reduceMotion ? staticPose(preset) : presetPose(preset, context(t))
  }

  function followMemoFamily(t: number, from: MotionPresetName | null, to: MotionPresetName) {
    const wasIn = from !== null && MEMO_FAMILY.has(from)
    if (!MEMO_FAMILY.has(to)) return
    if (!wasIn) {
      memoStart = t
      arm = { from: ZERO, start: t }
      frozen = null
      return
    }
    if (from === to) return
    const current = armAt(t, from)
    if (to === 'memo-saved-nod') {
      frozen = { arm: current, before: from, at: t }
    } else if (from === 'memo-saved-nod' && frozen && frozen.before === to) {
      // The stroke resumes where the nod interrupted it.
      arm = { from: arm.from, start: arm.start + (t - frozen.at) }
      frozen = null
    } else {
      arm = { from: current, start: t }
      frozen = null
    }
  }

  /** Whether `next` has to wait for the hop that plays, since late frames held part of it back. */
  function waitsForHop(next: MotionRequest, t: number): boolean {
    const length = hopSeconds(preset)
    if (length === null || heldS <= 0 || next.reduceMotion) return false
    // Only a return to a state pose waits: any other request is a new reaction, drawn at once.
    if (!CONTINUOUS_PRESETS.has(options.presetOf(next.animationId))) return false
    return t - presetStart < length
  }

  function update(next: MotionRequest): void {
    if (stopped) return
    settleLateFrame()
    if (request && waitsForHop(next, clockTime())) {
      pending = { ...next }
      return
    }
    pending = null
    const previous = request
    const phaseOf = (r: MotionRequest | null) => r?.phase ?? 'react'
    if (
      previous &&
      previous.animationId === next.animationId &&
      previous.key === next.key &&
      phaseOf(previous) === phaseOf(next) &&
      previous.reduceMotion === next.reduceMotion
    ) {
      return
    }
    const t = clockTime()
    const from = previous ? preset : null
    const to = options.presetOf(next.animationId)
    const keyChanged = !previous || previous.key !== next.key

    if (from !== null && from !== to && isSustainedPreset(from) && to === 'idle-breathe') {
      easeOuts.set(from, {
        preset: from,
        start: t,
        intensity: sustainedIntensity(from, t - presetStart),
      })
    }
    followMemoFamily(t, from, to)
    if (from !== to || (keyChanged && !CONTINUES_ACROSS_KEYS.has(to))) {
      presetStart = t
      heldS = 0
    }
    if (keyChanged || phaseOf(previous) !== phaseOf(next)) phaseStart = t
    if (next.animationId === 'idle' && next.phase === 'react' && keyChanged) blinkStart = t
    if (to === 'drag-lifted' && from !== 'drag-lifted') dragStart = t

    request = { ...next }
    preset = to
    lastDrawMs = -Infinity
    forceDraw = true
    cancelPending()
    if (next.reduceMotion) {
      drawn = staticPose(to)
      forceDraw = false
      options.onFrame(drawn)
      return
    }
    if (!drawn) {
      // The first pose is drawn at once, so the character is in place before any frame.
      draw(now(), t)
    }
    if (!isHidden()) askFrame()
  }

  function draw(ms: number, t: number, pose: MotionPose = poseAt(t)): void {
    forceDraw = false
    drawn = pose
    lastDrawMs = ms
    options.onFrame(pose)
  }

  function cancelPending(): void {
    if (frame !== null) cancelFrame(frame)
    if (timer !== null) clearTimer(timer)
    frame = null
    timer = null
  }

  function askFrame(): void {
    if (frame !== null) return
    frameAskedAt = now()
    frame = requestFrame(onAnimationFrame)
  }

  /** Sleeps on a timer, not on display frames: a waiting frame request keeps the compositor up. */
  function wakeIn(ms: number): void {
    timer = setTimer(
      () => {
        timer = null
        step()
      },
      Math.max(0, ms),
    )
  }

  /** Whether a pose `sinceDrawMs` after the last one drawn is worth drawing. */
  function worthDrawing(from: MotionPose, next: MotionPose, sinceDrawMs: number): boolean {
    if (isVisibleChange(from, next, 'clear')) return true
    return sinceDrawMs >= SLOW_GAP_MS - GAP_SLACK_MS && isVisibleChange(from, next, 'slight')
  }

  /** Seconds from t (`ms` on the clock) until the pose is next worth drawing. */
  function nextVisibleChange(t: number, ms: number, stepS: number): number {
    if (!drawn) return stepS
    for (let ahead = stepS; ahead <= LOOK_AHEAD_S + 1e-9; ahead += stepS) {
      if (worthDrawing(drawn, poseAt(t + ahead), ms + ahead * 1000 - lastDrawMs)) return ahead
    }
    return LOOK_AHEAD_S
  }

  /** Holds the clock still for as long as the frame asked for is late. */
  function settleLateFrame(): void {
    if (frame === null || hiddenAt !== null || options.holdLateFrames === false) return
    const ms = now()
    const late = ms - frameAskedAt - FRAME_MS
    if (late < LATE_FRAME_MS - FRAME_MS) return
    shift += late
    heldS += late / 1000
    frameAskedAt = ms - FRAME_MS
  }

  function onAnimationFrame(): void {
    settleLateFrame()
    frame = null
    step()
  }

  /** Draws the pose if it changed visibly, then plans the next step. */
  function step(): void {
    if (stopped || !request || request.reduceMotion || hiddenAt !== null || isHidden()) return
    const ms = now()
    const continuous = CONTINUOUS_PRESETS.has(preset)
    if (continuous && ms - lastDrawMs < CONTINUOUS_GAP_MS - GAP_SLACK_MS) {
      wakeIn(lastDrawMs + CONTINUOUS_GAP_MS - ms)
      return
    }
    if (pending !== null && !waitsForHop(pending, clockTime())) {
      const next = pending
      pending = null
      update(next)
      return
    }
    const t = clockTime()
    const pose = poseAt(t)
    if (forceDraw || !drawn || worthDrawing(drawn, pose, ms - lastDrawMs)) draw(ms, t, pose)
    // Live drag values cannot be foreseen: the lifted pose follows every display frame.
    if (preset === 'drag-lifted') {
      askFrame()
      return
    }
    const ahead = nextVisibleChange(t, ms, continuous ? 1 / 30 : DISPLAY_STEP_S) * 1000
    // A reaction follows the display while it moves; everything else waits on a timer.
    if (!continuous && ahead <= NEAR_MS) askFrame()
    else wakeIn(ahead)
  }

  function onVisibility(): void {
    if (stopped) return
    if (isHidden()) {
      if (hiddenAt === null) hiddenAt = now()
      cancelPending()
      return
    }
    if (hiddenAt !== null) {
      shift += now() - hiddenAt
      hiddenAt = null
    }
    if (request && !request.reduceMotion) {
      forceDraw = true
      lastDrawMs = -Infinity
      askFrame()
    }
  }

  if (isHidden()) hiddenAt = origin
  const unsubscribe = (options.onVisibilityChange ?? onDocumentVisibility)(onVisibility)

  return {
    update,
    playingOut: () => pending !== null,
    pose: () => drawn,
    stop() {
      if (stopped) return
      stopped = true
      cancelPending()
      unsubscribe()
    },
  }
}
