// What the layered renderer's motion clock runs on. The window leaves both at their defaults;
// tests provide a hand-driven display.
import type { InjectionKey, Ref } from 'vue'
import type { MotionClockOptions } from '../motion/clock'
import type { VisibilityThresholds } from './layeredFrame'
import type { ShellFigure } from './shellFigure'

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
 * Whether the renderer paints every part and pose once, one a frame, as the window first shows
 * (the window provides true): the first frame that holds a new kind of drawing waits for the web
 * engine to build it, however well the image was decoded.
 */
export const warmPartsKey: InjectionKey<boolean> = Symbol('warmParts')
/** The opacity a part is warmed at: painted, and no more than a 250th of it on the screen. */
export const WARM_OPACITY = 0.004
/** How often a warm-up held back by a reaction or the user's handling looks again. */
export const WARM_WAIT_MS = 250

/**
 * The shell's painter of the figure, where the window has one (the companion window provides it):
 * the renderer then hands it each frame instead of drawing the rig itself.
 */
export const shellFigureKey: InjectionKey<ShellFigure | null> = Symbol('shellFigure')
/**
 * Whether his window has been shown by his page, which then draws him: the picture of that moment,
 * at rest, is what the shell paints at the next start until the page shows his window again.
 */
export const windowShownKey: InjectionKey<Readonly<Ref<boolean>>> = Symbol('windowShown')
/** The pace of a reaction's frames while the shell paints: no display frames are asked for. */
export const SHELL_FRAME_MS = 1000 / 60
