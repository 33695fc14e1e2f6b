// What the user does to Nello: clicks, petting strokes, dragging the window, the context menu and
// the cursor coming near. It keeps the live feedback the renderers read and sends the reactions
// to the behaviour engine as direct requests.
import {
  getCurrentScope,
  onScopeDispose,
  reactive,
  readonly,
  ref,
  toValue,
  watch,
  type DeepReadonly,
  type MaybeRefOrGetter,
  type Ref,
} from 'vue'
import type { PhysicalPoint } from '../../protocol/windows'
import { AppWindow } from '../../bridge/window'
import type { BehaviorRequest, CurrentBehavior, DirectKind } from '../behaviour/types'
import { injectedClock, type CompanionClock, type TimerHandle } from '../clock'
import { startCompanionDrag } from '../commands'
import { createClickChain } from './clickChain'
import { createCursorAttention, type CursorSample } from './cursorAttention'
import { createDragTiltModel } from './dragTilt'
import { initialFeedback, type CompanionFeedback } from './feedback'
import { startPetStroke, type PetStroke } from './petStroke'

export const DRAG_THRESHOLD_PX = 6
export const TAP_PX = 6
export const DRAG_RECOVERY_MS = 160
/** A press on the head that is pulled further than this up or down moves Nello instead. */
export const STROKE_BAND_PX = 24
export const POLL_INSIDE_MS = 50
export const POLL_OUTSIDE_MS = 200
const SETTLED_TILT_DEG = 0.01

export type PointerState =
  'idle' | 'dragCandidate' | 'dragging' | 'recovering' | 'petCandidate' | 'petting' | 'petCancelled'

/** The window and native services the input model reads. */
export interface CompanionInputPort {
  outerPosition(): Promise<PhysicalPoint>
  scaleFactor(): Promise<number>
  cursorPosition(): Promise<PhysicalPoint>
  /**
   * Where the shell can say when the pointer moves: asks it to call the `onPointerMoved` handler
   * at the next motion, once, and answers the pointer's place read once it listens. Without both,
   * or once this fails, the cursor is polled at the model's rates for ever.
   */
  watchPointerMotion?(): Promise<PhysicalPoint>
  onPointerMoved?(handler: () => void): Promise<() => void>
  onMoved(handler: (at: PhysicalPoint) => void): Promise<() => void>
  onScaleChanged(handler: (scaleFactor: number) => void): Promise<() => void>
  /** Resolves once the native drag has ended. */
  startDrag(): Promise<unknown>
}

export interface FrameScheduler {
  request(callback: () => void): unknown
  cancel(handle: unknown): void
}

export interface CompanionInputOptions {
  /** Receives each reaction as a direct request (the engine's `request`). */
  onReaction: (request: BehaviorRequest) => void
  /** Receives the client point of an accepted context menu. */
  onContextMenu?: (point: { x: number; y: number }) => void
  /** The engine's running behaviour. Default: none. */
  behavior?: MaybeRefOrGetter<CurrentBehavior | null>
  /** Whether the engine's alert is up. Default: false. */
  alerting?: MaybeRefOrGetter<boolean>
  /** Input switched off (game mode). Default: false. */
  disabled?: MaybeRefOrGetter<boolean>
  /** Whether the tilt must read as still. Default: never. */
  reduceMotion?: () => boolean
  /** Default: the clock provided to the app, else the system's. */
  clock?: CompanionClock
  /** Default: the page's animation frames. */
  frames?: FrameScheduler
  /** Default: the current window and `start_companion_drag`. */
  port?: CompanionInputPort
  /** Default: the page's document. */
  document?: Document
}

type Listener = (event: Event) => void

export interface CompanionInput {
  feedback: DeepReadonly<CompanionFeedback>
  pointerState: Readonly<Ref<PointerState>>
  /** For the hit area. */
  rootListeners: { pointerdown: Listener; click: Listener; contextmenu: Listener }
  /** For the pet area inside it. */
  petListeners: {
    pointerdown: Listener
    pointermove: Listener
    pointerleave: Listener
    click: Listener
  }
  /** The character box: its centre is where the cursor is measured from. */
  setRootElement(element: Element | null): void
}

function defaultPort(): CompanionInputPort {
  const win = AppWindow.current()
  return {
    outerPosition: () => win.outerPosition(),
    scaleFactor: () => win.scaleFactor(),
    cursorPosition: () => win.cursorPosition(),
    watchPointerMotion: () => win.watchPointerMotion(),
    onPointerMoved: (handler) => win.onPointerMoved(handler),
    onMoved: (handler) => win.onMoved(handler),
    onScaleChanged: (handler) => win.onScaleChanged(handler),
    startDrag: () => startCompanionDrag(),
  }
}

const animationFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(() => callback()),
  cancel: (handle) => cancelAnimationFrame(handle as number),
}

const isPetState = (state: PointerState) =>
  state === 'petCandidate' || state === 'petting' || state === 'petCancelled'

function isPrimaryPress(event: PointerEvent): boolean {
  return event.button === 0 && event.isPrimary !== false
}

/** Call in the companion window's setup: everything it starts ends with that scope. */
export function useCompanionInput(options: CompanionInputOptions): CompanionInput {
  const clock = options.clock ?? injectedClock()
  const frames = options.frames ?? animationFrames
  const port = options.port ?? defaultPort()
  const doc = options.document ?? document
  const disabled = () => toValue(options.disabled) === true

  const feedback = reactive<CompanionFeedback>(initialFeedback())
  const pointerState = ref<PointerState>('idle')

  // Clicks and their suppression.
  let suppressed = false
  let suppressTimer: TimerHandle | null = null
  const chain = createClickChain(clock, react, () => suppressed || disabled())

  // Pressing, petting and dragging.
  let pointerId: number | null = null
  let pressPoint = { x: 0, y: 0 }
  let stroke: PetStroke | null = null
  let captured: Element | null = null
  let documentListeners: Array<[string, Listener]> = []
  let dragGeneration = 0
  let dragPending = false
  let recoverTimer: TimerHandle | null = null
  const tilt = createDragTiltModel()
  let frameHandle: unknown = null
  let lastFrameAt = 0

  // Cursor awareness.
  const attention = createCursorAttention(clock, () => react('cursorApproach'))
  let root: Element | null = null
  let trackingReady = false
  let settingUp = false
  let setupGeneration = 0
  let pollGeneration = 0
  let pollTimer: TimerHandle | null = null
  let cursorFailing = false
  let windowPosition: PhysicalPoint = { x: 0, y: 0 }
  let windowScale = 1
  let windowSubscriptions: Array<() => void> = []
  let suspendedBy: 'autonomous' | 'other' | null = null
  // A still cursor is not polled: once a sample finds nothing new, the next poll asks the shell
  // to tell of the next motion, and polling rests until then, or until a time-based change is due.
  let motionWatch = false
  let lastSample: CursorSample | null = null
  let settled = false
  let resting = false
  let ended = false

  function react(kind: DirectKind): void {
    if (disabled()) return
    options.onReaction({
      source: 'direct',
      kind,
      priority: 4,
      context: 'none',
      occurredAt: clock.now(),
    })
  }

  // ---- suppression

  function suppressForOneTurn(): void {
    suppressed = true
    if (suppressTimer !== null) clock.clearTimeout(suppressTimer)
    // The click of the release that ends a press comes before the next turn: it is swallowed.
    suppressTimer = clock.setTimeout(() => {
      suppressTimer = null
      suppressed = false
    }, 0)
  }

  // ---- document listeners and capture

  function listenOnDocument(entries: Array<[string, Listener]>): void {
    removeDocumentListeners()
    documentListeners = entries
    for (const [type, listener] of entries) doc.addEventListener(type, listener)
  }

  function removeDocumentListeners(): void {
    for (const [type, listener] of documentListeners) doc.removeEventListener(type, listener)
    documentListeners = []
  }

  function releaseCapture(): void {
    if (captured && pointerId !== null) {
      try {
        captured.releasePointerCapture(pointerId)
      } catch {
        // Already released with the button.
      }
    }
    captured = null
  }

  // ---- clicks and the context menu

  function onRootClick(): void {
    if (disabled()) return
    if (suppressed) chain.reset()
    else chain.count()
  }

  function onContextMenu(event: Event): void {
    event.preventDefault()
    if (disabled()) return
    const e = event as MouseEvent
    react('contextMenu')
    options.onContextMenu?.({ x: e.clientX, y: e.clientY })
  }

  // ---- dragging

  function onRootPointerDown(event: Event): void {
    const e = event as PointerEvent
    if (disabled() || !isPrimaryPress(e)) return
    if (pointerState.value !== 'idle' || dragPending) return
    pointerState.value = 'dragCandidate'
    feedback.pressed = true
    pressPoint = { x: e.clientX, y: e.clientY }
    pointerId = e.pointerId
    suppressed = false
    pauseTracking()
    listenOnDocument([
      ['pointermove', onDragMove],
      ['pointerup', onDragRelease],
      ['pointercancel', onDragRelease],
    ])
  }

  function onDragMove(event: Event): void {
    const e = event as PointerEvent
    if (disabled() || e.pointerId !== pointerId || pointerState.value !== 'dragCandidate') return
    if (Math.hypot(e.clientX - pressPoint.x, e.clientY - pressPoint.y) < DRAG_THRESHOLD_PX) return
    if (dragPending) {
      // The window is still with the last drag: this press starts nothing.
      pointerState.value = 'idle'
      feedback.pressed = false
      removeDocumentListeners()
      resumeTracking()
      return
    }
    startDragging()
  }

  /** The press becomes a drag of the window, which follows the pointer until the release. */
  function startDragging(): void {
    pointerState.value = 'dragging'
    feedback.dragging = true
    feedback.dragLift = 'lifted'
    feedback.pressed = false
    tilt.reset()
    startFrameLoop()
    suppressed = true
    pauseTracking()
    react('dragStart')
    const generation = ++dragGeneration
    dragPending = true
    port.startDrag().then(
      () => onDragCommandEnded(generation),
      (error) => {
        if (generation !== dragGeneration) return
        console.error('컴패니언 창 드래그 실패', error)
        onDragCommandEnded(generation)
      },
    )
  }

  function onDragCommandEnded(generation: number): void {
    if (generation !== dragGeneration || ended) return
    dragPending = false
    recover()
  }

  function onDragRelease(event: Event): void {
    const e = event as PointerEvent
    if (e.pointerId !== pointerId) return
    if (pointerState.value === 'dragCandidate') {
      // No drag: the click that follows counts.
      pointerState.value = 'idle'
      feedback.pressed = false
      removeDocumentListeners()
      resumeTracking()
    } else if (pointerState.value === 'dragging') {
      recover()
    }
  }

  function recover(): void {
    if (feedback.dragLift !== 'lifted') return
    pointerState.value = 'recovering'
    feedback.dragging = false
    feedback.dragLift = 'recovering'
    removeDocumentListeners()
    recoverTimer = clock.setTimeout(() => {
      recoverTimer = null
      pointerState.value = 'idle'
      feedback.dragLift = 'idle'
      suppressForOneTurn()
      resumeTracking()
    }, DRAG_RECOVERY_MS)
  }

  // ---- the tilt's frame loop

  function startFrameLoop(): void {
    if (frameHandle !== null) return
    lastFrameAt = clock.now()
    frameHandle = frames.request(onFrame)
  }

  function stopFrameLoop(): void {
    if (frameHandle !== null) frames.cancel(frameHandle)
    frameHandle = null
  }

  function onFrame(): void {
    frameHandle = null
    const now = clock.now()
    tilt.advance(now - lastFrameAt)
    lastFrameAt = now
    const reading = tilt.read(options.reduceMotion?.() ?? false)
    feedback.dragTiltDeg = reading.tiltDeg
    feedback.dragLagPx = reading.lagPx
    feedback.dragSpeedFactor = reading.speedFactor
    if (feedback.dragLift !== 'idle' || Math.abs(tilt.read().tiltDeg) > SETTLED_TILT_DEG) {
      frameHandle = frames.request(onFrame)
    } else {
      feedback.dragTiltDeg = 0
      feedback.dragLagPx = 0
      feedback.dragSpeedFactor = 0
    }
  }

  // ---- petting

  function onPetPointerDown(event: Event): void {
    event.stopPropagation()
    const e = event as PointerEvent
    if (disabled() || !isPrimaryPress(e) || pointerState.value !== 'idle') return
    pointerState.value = 'petCandidate'
    feedback.pressed = true
    pointerId = e.pointerId
    pressPoint = { x: e.clientX, y: e.clientY }
    stroke = startPetStroke(clock, e.clientX, e.clientY)
    suppressed = true
    pauseTracking()
    const target = e.currentTarget instanceof Element ? e.currentTarget : null
    try {
      target?.setPointerCapture(e.pointerId)
      captured = target
    } catch {
      // Without capture, the strokes still arrive while the pointer stays over the head.
    }
    listenOnDocument([
      ['pointerup', onPetRelease],
      ['pointercancel', onPetRelease],
    ])
  }

  function onPetPointerMove(event: Event): void {
    event.stopPropagation()
    const e = event as PointerEvent
    if (disabled() || e.pointerId !== pointerId || !isPetState(pointerState.value)) return
    if (Math.abs(e.clientY - pressPoint.y) > STROKE_BAND_PX) {
      pullIntoDrag()
      return
    }
    if (pointerState.value !== 'petCandidate' || !stroke) return
    if (stroke.move(e.clientX, e.clientY)) {
      pointerState.value = 'petting'
      feedback.petting = true
      react('pet')
    } else if (stroke.state === 'cancelled') {
      pointerState.value = 'petCancelled'
    }
  }

  /** A pull out of the stroke band: the press on the head moves Nello after all. */
  function pullIntoDrag(): void {
    stroke?.dispose()
    stroke = null
    feedback.petting = false
    if (dragPending) {
      // The window is still with the last drag: nothing more until the release.
      pointerState.value = 'petCancelled'
      return
    }
    releaseCapture()
    listenOnDocument([
      ['pointerup', onDragRelease],
      ['pointercancel', onDragRelease],
    ])
    startDragging()
  }

  function onPetRelease(event: Event): void {
    const e = event as PointerEvent
    if (e.pointerId !== pointerId) return
    const state = pointerState.value
    if (!isPetState(state)) return
    const origin = stroke?.origin
    const tap =
      state === 'petCandidate' &&
      origin !== undefined &&
      Math.hypot(e.clientX - origin.x, e.clientY - origin.y) < TAP_PX
    stroke?.dispose()
    stroke = null
    feedback.petting = false
    feedback.pressed = false
    pointerState.value = 'idle'
    releaseCapture()
    removeDocumentListeners()
    suppressForOneTurn()
    resumeTracking()
    if (tap) chain.count()
  }

  function onPetLeave(event: Event): void {
    event.stopPropagation()
    if (pointerState.value === 'idle') {
      stroke?.dispose()
      stroke = null
    }
  }

  function onPetClick(event: Event): void {
    event.stopPropagation()
    event.preventDefault()
  }

  // ---- cursor awareness

  function suspended(): boolean {
    const behavior = toValue(options.behavior) ?? null
    return (
      toValue(options.alerting) === true || (behavior !== null && behavior.id !== 'lookAtCursor')
    )
  }

  function canPoll(): boolean {
    return (
      trackingReady &&
      root !== null &&
      !disabled() &&
      !suspended() &&
      pointerState.value === 'idle' &&
      doc.visibilityState !== 'hidden' &&
      !ended
    )
  }

  function pauseTracking(): void {
    pollGeneration += 1
    if (pollTimer !== null) clock.clearTimeout(pollTimer)
    pollTimer = null
    resting = false
    settled = false
    lastSample = null
  }

  function resumeTracking(): void {
    if (!canPoll()) return
    if (resting) {
      resting = false
      if (pollTimer !== null) clock.clearTimeout(pollTimer)
      pollTimer = null
    }
    if (pollTimer !== null) return
    schedulePoll(0)
  }

  /** The pointer moved, the window moved or its scale changed: a resting poll wakes. */
  function wakeFromRest(): void {
    if (resting) resumeTracking()
  }

  function rest(): void {
    resting = true
    settled = false
    const due = attention.dueAt
    if (due !== null) schedulePoll(Math.max(0, due - clock.now()))
  }

  const sameSample = (a: CursorSample, b: CursorSample | null) =>
    b !== null &&
    a.x === b.x &&
    a.y === b.y &&
    a.centreX === b.centreX &&
    a.centreY === b.centreY &&
    a.halfWidth === b.halfWidth &&
    a.halfHeight === b.halfHeight

  function schedulePoll(delay: number): void {
    const generation = pollGeneration
    pollTimer = clock.setTimeout(() => {
      pollTimer = null
      poll(generation).catch((error: unknown) => {
        // Whatever went wrong, tracking goes on: a fault here must not stop Nello following for good.
        console.error('컴패니언 전역 커서 위치 확인 실패', error)
        if (generation === pollGeneration && canPoll() && pollTimer === null)
          schedulePoll(POLL_OUTSIDE_MS)
      })
    }, delay)
  }

  const isPoint = (value: unknown): value is PhysicalPoint =>
    typeof value === 'object' &&
    value !== null &&
    Number.isFinite((value as PhysicalPoint).x) &&
    Number.isFinite((value as PhysicalPoint).y)

  async function poll(generation: number): Promise<void> {
    if (generation !== pollGeneration || !canPoll()) return
    resting = false
    const arming = settled && motionWatch
    settled = false
    let reading: unknown
    let failure: unknown
    try {
      reading = await (arming ? port.watchPointerMotion!() : port.cursorPosition())
    } catch (error) {
      if (generation !== pollGeneration || !canPoll()) return
      if (arming) {
        // The shell cannot say when the pointer moves: it is polled as the model says.
        motionWatch = false
        schedulePoll(attention.inside ? POLL_INSIDE_MS : POLL_OUTSIDE_MS)
        return
      }
      failure = error
    }
    if (generation !== pollGeneration || !canPoll()) return
    // An answer that is no place (null, say) is a failed read like a refused one.
    if (!isPoint(reading)) {
      if (!cursorFailing)
        console.error(
          '컴패니언 전역 커서 위치 확인 실패',
          failure ?? `no position: ${String(reading)}`,
        )
      cursorFailing = true
      lastSample = null
      schedulePoll(POLL_OUTSIDE_MS)
      return
    }
    const cursor = reading
    if (!root) return
    cursorFailing = false
    const box = root.getBoundingClientRect()
    const scale = windowScale > 0 ? windowScale : 1
    const centreX = windowPosition.x + (box.left + box.width / 2) * scale
    const centreY = windowPosition.y + (box.top + box.height / 2) * scale
    const sample: CursorSample = {
      x: cursor.x / scale,
      y: cursor.y / scale,
      centreX: centreX / scale,
      centreY: centreY / scale,
      halfWidth: box.width / 2,
      halfHeight: box.height / 2,
    }
    const before = attention.attention
    const wasInside = attention.inside
    const seen = attention.sample(sample)
    showAttention(seen.aware, seen.look)
    const nothingNew =
      sameSample(sample, lastSample) &&
      attention.inside === wasInside &&
      seen.aware === before.aware &&
      seen.look.x === before.look.x &&
      seen.look.y === before.look.y
    lastSample = sample
    if (arming && nothingNew) {
      rest()
      return
    }
    settled = nothingNew && motionWatch
    schedulePoll(attention.inside ? POLL_INSIDE_MS : POLL_OUTSIDE_MS)
  }

  function showAttention(aware: boolean, look: { x: number; y: number }): void {
    feedback.aware = aware
    if (feedback.look.x !== look.x || feedback.look.y !== look.y) feedback.look = { ...look }
  }

  async function setUpTracking(): Promise<void> {
    if (settingUp || trackingReady) return
    settingUp = true
    const generation = ++setupGeneration
    const stops: Array<() => void> = []
    try {
      const [position, scale] = await Promise.all([port.outerPosition(), port.scaleFactor()])
      stops.push(
        await port.onMoved((at) => {
          windowPosition = at
          tilt.observe(clock.now(), at.x, at.y, windowScale)
          wakeFromRest()
        }),
      )
      stops.push(
        await port.onScaleChanged((factor) => {
          windowScale = factor
          wakeFromRest()
        }),
      )
      const watchingMotion = port.watchPointerMotion !== undefined && port.onPointerMoved
      if (watchingMotion) {
        try {
          stops.push(await port.onPointerMoved!(wakeFromRest))
          motionWatch = true
        } catch {
          motionWatch = false
        }
      }
      if (generation !== setupGeneration || ended) {
        for (const stop of stops) stop()
        return
      }
      windowPosition = position
      windowScale = scale
      windowSubscriptions = stops
      trackingReady = true
      resumeTracking()
    } catch (error) {
      for (const stop of stops) stop()
      if (generation === setupGeneration && !ended) {
        console.error('컴패니언 커서 추적 초기화 실패', error)
      }
    } finally {
      if (generation === setupGeneration) settingUp = false
    }
  }

  function ensureTracking(): void {
    if (trackingReady) resumeTracking()
    else void setUpTracking()
  }

  function setRootElement(element: Element | null): void {
    root = element
    if (!element) {
      pauseTracking()
      return
    }
    if (!disabled()) ensureTracking()
  }

  watch(
    suspended,
    (now) => {
      if (now) {
        attention.clear()
        showAttention(false, { x: 0, y: 0 })
        pauseTracking()
        return
      }
      // A reaction is not followed at once by another turn to the cursor; an idle move is.
      if (suspendedBy === 'autonomous') attention.unbore()
      else attention.loseInterest()
      suspendedBy = null
      showAttention(false, { x: 0, y: 0 })
      resumeTracking()
    },
    { flush: 'sync' },
  )
  watch(
    () => [toValue(options.alerting), toValue(options.behavior)] as const,
    ([alerting, behavior]) => {
      if (alerting) suspendedBy = 'other'
      else if (behavior && behavior.id !== 'lookAtCursor')
        suspendedBy = behavior.source === 'autonomous' ? 'autonomous' : 'other'
    },
    { flush: 'sync', immediate: true },
  )

  // ---- disabling

  function resetAll(): void {
    dragGeneration += 1
    dragPending = false
    chain.clear()
    if (recoverTimer !== null) clock.clearTimeout(recoverTimer)
    recoverTimer = null
    stroke?.dispose()
    stroke = null
    releaseCapture()
    removeDocumentListeners()
    pointerId = null
    pointerState.value = 'idle'
    Object.assign(feedback, initialFeedback())
    stopFrameLoop()
    tilt.reset()
    attention.forget()
    pauseTracking()
    suppressForOneTurn()
  }

  watch(
    disabled,
    (now) => {
      if (now) resetAll()
      else if (root) ensureTracking()
    },
    { flush: 'sync' },
  )

  function onVisibilityChange(): void {
    if (doc.visibilityState === 'hidden') pauseTracking()
    else resumeTracking()
  }
  doc.addEventListener('visibilitychange', onVisibilityChange)

  if (getCurrentScope()) {
    onScopeDispose(() => {
      ended = true
      resetAll()
      if (suppressTimer !== null) clock.clearTimeout(suppressTimer)
      suppressTimer = null
      setupGeneration += 1
      for (const stop of windowSubscriptions) stop()
      windowSubscriptions = []
      doc.removeEventListener('visibilitychange', onVisibilityChange)
    })
  }

  return {
    feedback: readonly(feedback),
    pointerState: readonly(pointerState),
    rootListeners: {
      pointerdown: onRootPointerDown,
      click: onRootClick,
      contextmenu: onContextMenu,
    },
    petListeners: {
      pointerdown: onPetPointerDown,
      pointermove: onPetPointerMove,
      pointerleave: onPetLeave,
      click: onPetClick,
    },
    setRootElement,
  }
}
