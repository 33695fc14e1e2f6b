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
 * When a pose counts as changed enough to draw. Every frame drawn keeps WebKit's compositor and
 * its display timer running for a third of a second after it, which costs more than the frame
 * itself on a software-rendered desktop; so a reaction is drawn at every half device pixel of
 * motion, and the slow sustained motions (the breathing above all) only when an image has moved
 * by 3 device pixels, about 2 % of the figure. A blink then takes two frames, a breath four.
 */
export const VISIBLE_CHANGE: VisibilityThresholds = { movePx: 0.5, opacity: 0.04 }
export const VISIBLE_SUSTAINED_CHANGE: VisibilityThresholds = { movePx: 3, opacity: 0.04 }
