// The time, randomness and timers the companion's engine and input read, injected so that tests
// run them on a hand-driven clock. Drawing keeps its own frame time: the motion clock takes an
// injected one too (motion/clock.ts), and the sprite renderer reads performance.now per frame.
import { hasInjectionContext, inject, type InjectionKey } from 'vue'

export type TimerHandle = unknown

export interface CompanionClock {
  /** Epoch milliseconds. */
  now(): number
  /** Uniform in [0, 1). */
  random(): number
  setTimeout(callback: () => void, ms: number): TimerHandle
  clearTimeout(handle: TimerHandle): void
}

export const systemClock: CompanionClock = {
  now: () => Date.now(),
  random: () => Math.random(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}

/** Provide a clock under this key on the app to run the companion on it. */
export const companionClockKey: InjectionKey<CompanionClock> = Symbol('companionClock')

/** The clock provided to the current app, else the system's. */
export function injectedClock(): CompanionClock {
  return hasInjectionContext() ? inject(companionClockKey, systemClock) : systemClock
}
