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
 * When a pose counts as changed enough to draw, at this window's scale. A clear step, half a
 * device pixel, is drawn at the preset's own rate. A slighter change still alters the picture
 * (an edge a twentieth of a pixel further over shades its pixels anew): slow motions such as the
 * breathing move by less than half a pixel between two pictures, and are drawn at the clock's slow
 * rate so that they glide. A pose that changes by less draws nothing.
 */
export const VISIBLE_CHANGE: VisibilityThresholds = { movePx: 0.5, opacity: 0.04 }
export const SLIGHT_CHANGE: VisibilityThresholds = { movePx: 0.05, opacity: 0.01 }

/**
 * Whether the renderer paints every part once as the window first shows (the window provides
 * true). A part the page has never painted stalls its first frames on the screen, however well
 * its image was decoded, so each is drawn once, all but transparent, before anything asks for it.
 */
export const warmPartsKey: InjectionKey<boolean> = Symbol('warmParts')
/** The opacity a part is warmed at: painted, and no more than a 250th of it on the screen. */
export const WARM_OPACITY = 0.004
/** How long the warm-up lasts once the window is on the screen, past its first frame. */
export const WARM_MS = 1000
