// What the layered renderer's motion clock runs on. The window leaves both at their defaults;
// tests provide a hand-driven display.
import type { InjectionKey } from 'vue'
import type { MotionClockOptions } from '../motion/clock'
import type { VisibilityThresholds } from './layeredFrame'

export type MotionEnvironment = Pick<
  MotionClockOptions,
  | 'now'
  | 'requestFrame'
  | 'cancelFrame'
  | 'setTimer'
  | 'clearTimer'
  | 'isHidden'
  | 'onVisibilityChange'
>

export const motionEnvironmentKey: InjectionKey<MotionEnvironment> = Symbol('motionEnvironment')

/**
 * A pose is drawn when some image would move by half a device pixel or fade by 4 %: smaller
 * steps do not show at the window's scale, and every frame drawn costs the compositor.
 */
export const VISIBLE_CHANGE: VisibilityThresholds = { movePx: 0.5, opacity: 0.04 }
