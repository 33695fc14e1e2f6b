// Every event of the shell's channel with its payload: the one table of what the native side and
// the windows tell each other. `listen`, `emit` and the event bus are keyed by it, so a misspelt
// name fails the type check and a handler gets the payload its event carries. Listeners of
// events from outside still check what they read before they trust it.
import type { LocalePreference } from '../i18n'
import type { GameModeStatus, QuickListShowPayload } from '../protocol/companion'
import type { FocusChangeNotice } from '../protocol/focus'
import type { MemoChangeNotice } from '../protocol/memo'
import type { ThemePreference } from '../protocol/settings'
import type { TimerChangeNotice } from '../protocol/timer'
import type { UpdaterSnapshot } from '../protocol/updates'
import type { UsageAnalyticsStatus } from '../protocol/usage'
import type { PhysicalPoint, WindowKind, WindowPinStatus } from '../protocol/windows'

/** What a memo window tells the companion about the user's work there. */
interface WorkNotice {
  /** Epoch ms. */
  at: number
}

/** The focus stage and goal as the native side announces a change of stage. */
export interface FocusActivityNotice {
  mode: 'focus' | 'short_break' | 'long_break'
  plannedDurationSeconds: number
  completedFocusCount: number | null
  goalTargetSeconds: number
  focusedSeconds: number
  goalCompleted: boolean
}

interface WindowFocusNotice {
  kind: WindowKind
  label: string
}

export interface BusEvents {
  /** To all windows when a window is destroyed. */
  'window:closed': { label: string }
  /**
   * To one window only, for a close request of that window once its page has taken the close
   * requests over (AppWindow.onCloseRequested).
   */
  'window:close-requested': null
  /** From every window with a kind when it gains or loses focus. */
  'window:focused': WindowFocusNotice
  'window:blurred': WindowFocusNotice

  /** To one window only, when that window gains or loses the keyboard focus. */
  'shell:focus-in': null
  'shell:focus-out': null
  /** Also to the one window: where it moved to, in physical pixels, and its new scale factor. */
  'shell:moved': PhysicalPoint
  'shell:scale-changed': { scaleFactor: number }
  /** Also to the one window, once, at the first motion of the pointer after it asked (watchPointerMotion). */
  'shell:pointer-moved': null
  /**
   * Also to the one window: the keys (and commits) and pointer presses its page is to say it has
   * handled (AppWindow.inputHandled) before the shell hands it the input it holds.
   */
  'shell:input-wanted': { keys: number; presses: number }
  /** Also to the one window: its hidden window is shown unseen to draw its content once. */
  'shell:priming': { on: boolean }

  'settings:locale-changed': { preference: LocalePreference }
  'settings:theme-changed': { theme: ThemePreference }

  /** Update preparation: the payload of both is the bare request id. */
  'updater:prepare': number
  'updater:resume': number
  /** To "main" only. */
  'updater:changed': UpdaterSnapshot

  /** `sessionEnd`: the session ends the program soon whatever the answer (signal, shutdown). */
  'app:prepare-exit': { requestId: number; sessionEnd?: boolean }
  /** A window's answer; counted only from the window it names. */
  'app:prepare-exit-result': { requestId: number; label: string; saved: boolean; reason?: string }
  /** A window still taking the keys typed before the exit asked it: the exit waits on. */
  'app:prepare-exit-progress': { requestId: number; label: string }

  /** To every window after a memo write. */
  'memo:changed': MemoChangeNotice
  /** From a memo window to every window; the companion reacts to them. */
  'memo:typing': WorkNotice
  'memo:saved': WorkNotice
  'checklist:item_completed': WorkNotice
  'checklist:completed': WorkNotice

  'timer:changed': TimerChangeNotice
  'focus:changed': FocusChangeNotice
  'focus:started': FocusActivityNotice
  'focus:paused': FocusActivityNotice
  'focus:resumed': FocusActivityNotice
  'focus:completed': FocusActivityNotice
  'focus:break_started': FocusActivityNotice
  'focus:break_completed': FocusActivityNotice
  'focus:cancelled': FocusActivityNotice
  'calendar:changed': null
  /** The companion reads what it needs of these field by field. */
  'reminder:upcoming': unknown
  'reminder:due': unknown
  'reminder:acknowledged': unknown

  'usage:changed': UsageAnalyticsStatus
  'companion:game-mode-changed': GameModeStatus
  /** To the configured window only. */
  'window-pin:changed': WindowPinStatus
  /** From the quick menu to every window when a list button is pressed. */
  'companion-list:show': QuickListShowPayload

  /** The native activity monitor's notices. */
  'activity:idle': null
  'activity:active': null
  'activity:returned': null
  'activity:locked': null
  'activity:unlocked': null
  'activity:external_typing_started': null
  'activity:external_typing_stopped': null
}

export type BusEventName = keyof BusEvents

/** The payload argument of a send: optional where the event may carry none. */
export type PayloadArgs<E extends BusEventName> = null extends BusEvents[E]
  ? [payload?: BusEvents[E]]
  : [payload: BusEvents[E]]
