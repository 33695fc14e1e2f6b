// Petting: strokes back and forth across Nello's head while the button is down. Two reversals of
// at least 10 px make a pet; drifting 20 px up or down gives up until the release; a pause of
// 1200 ms starts the attempt again from where the pointer is.
import type { CompanionClock, TimerHandle } from '../clock'

export const PET_STROKE_PX = 10
export const PET_REVERSALS = 2
export const PET_DRIFT_PX = 20
export const PET_PAUSE_MS = 1200

export type PetStrokeState = 'candidate' | 'petting' | 'cancelled'

export interface PetStroke {
  readonly state: PetStrokeState
  /** The point the current attempt started from. */
  readonly origin: { x: number; y: number }
  /** A move of the pressed pointer; answers true when it completes a pet. */
  move(x: number, y: number): boolean
  /** Ends the stroke (release, cancel, reset). */
  dispose(): void
}

export function startPetStroke(clock: CompanionClock, x: number, y: number): PetStroke {
  let state: PetStrokeState = 'candidate'
  let origin = { x, y }
  let last = { x, y }
  let extreme = x
  let direction = 0
  let reversals = 0
  let lastStepAt = 0
  let pauseTimer: TimerHandle | null = null

  function restart(): void {
    origin = { ...last }
    extreme = last.x
    direction = 0
    reversals = 0
  }

  function onPause(): void {
    pauseTimer = null
    const waited = clock.now() - lastStepAt
    if (waited < PET_PAUSE_MS) {
      pauseTimer = clock.setTimeout(onPause, PET_PAUSE_MS - waited)
      return
    }
    if (state === 'candidate') restart()
  }

  function stepped(): void {
    lastStepAt = clock.now()
    if (pauseTimer === null) pauseTimer = clock.setTimeout(onPause, PET_PAUSE_MS)
  }

  function stopTimer(): void {
    if (pauseTimer !== null) clock.clearTimeout(pauseTimer)
    pauseTimer = null
  }

  return {
    get state() {
      return state
    },
    get origin() {
      return origin
    },
    move(mx, my) {
      if (state !== 'candidate') return false
      last = { x: mx, y: my }
      if (Math.abs(my - origin.y) > PET_DRIFT_PX) {
        state = 'cancelled'
        stopTimer()
        return false
      }
      if (direction === 0) {
        if (Math.abs(mx - origin.x) >= PET_STROKE_PX) {
          direction = Math.sign(mx - origin.x)
          extreme = mx
          stepped()
        }
        return false
      }
      const onward = (mx - extreme) * direction
      if (onward >= 0) {
        if (onward > 0) stepped()
        extreme = mx
        return false
      }
      if (-onward < PET_STROKE_PX) return false
      direction = -direction
      extreme = mx
      reversals += 1
      stepped()
      if (reversals < PET_REVERSALS) return false
      state = 'petting'
      stopTimer()
      return true
    },
    dispose() {
      stopTimer()
    },
  }
}
