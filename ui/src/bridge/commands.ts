// Every program command with its arguments and its answer: the one table of the page's calls,
// mirroring the native command table (src/app/dispatcher.cpp; a native test compares the names).
// `invoke` is keyed by it, so a call's answer type follows from its name and a misspelt name or
// a wrong argument fails the type check. The records come from ../protocol/.
import type {
  ActivityConsentStatus,
  ActivitySnapshot,
  GameModeMode,
  GameModeStatus,
} from '../protocol/companion'
import type {
  Calendar,
  CalendarEvent,
  DeleteEventArgs,
  Occurrence,
  QueryArgs,
  SaveEventArgs,
} from '../protocol/calendar'
import type { FocusState, FocusTodaySummary, StartFocusInput } from '../protocol/focus'
import type { BlockInput, Memo } from '../protocol/memo'
import type { ResolvedTheme, ThemePreference } from '../protocol/settings'
import type { TimerView } from '../protocol/timer'
import type { UpdaterSnapshot } from '../protocol/updates'
import type { UsageAnalyticsStatus } from '../protocol/usage'
import type { WindowPinStatus } from '../protocol/windows'

/** The arguments of a command that takes none. */
type NoArgs = Record<string, never>

interface TimerDefinition {
  id: string
  name: string
  durationSeconds: number
}

/** Present only while the window runs its update save handlers. */
interface UpdateRequest {
  updateRequestId?: number
}

export interface Commands {
  set_app_locale: { args: { locale: string }; answer: null }
  get_autostart_enabled: { args: NoArgs; answer: boolean }
  set_autostart_enabled: { args: { enabled: boolean }; answer: boolean }
  get_focused_app_window_label: { args: NoArgs; answer: string | null }
  request_app_exit: { args: NoArgs; answer: null }
  get_activity_snapshot: { args: NoArgs; answer: ActivitySnapshot }
  set_activity_consent: { args: { externalTyping: boolean }; answer: ActivityConsentStatus }
  hide_companion: { args: NoArgs; answer: null }
  reveal_companion_panel: { args: { label: 'companion-menu' | 'companion-list' }; answer: null }
  start_companion_drag: { args: NoArgs; answer: null }
  get_window_pin: { args: NoArgs; answer: WindowPinStatus }
  configure_window_pin: {
    args: { pinned: boolean | null; transparency: number | null }
    answer: WindowPinStatus
  }
  apply_window_chrome_theme: {
    args: { request: { preference: ThemePreference; resolvedTheme: ResolvedTheme } }
    answer: { status: string; backend: string; reason: string | null }
  }
  get_game_mode: { args: NoArgs; answer: GameModeStatus }
  set_game_mode: { args: { mode: GameModeMode }; answer: GameModeStatus }
  add_game_mode_game: { args: NoArgs; answer: GameModeStatus }
  remove_game_mode_game: { args: { path: string }; answer: GameModeStatus }
  create_timer: { args: TimerDefinition; answer: TimerView }
  get_timer: { args: { id: string }; answer: TimerView | null }
  list_timers: { args: NoArgs; answer: TimerView[] }
  update_timer: { args: TimerDefinition; answer: TimerView }
  delete_timer: { args: { id: string }; answer: null }
  start_timer: { args: { id: string }; answer: TimerView }
  pause_timer: { args: { id: string }; answer: TimerView }
  resume_timer: { args: { id: string }; answer: TimerView }
  reset_timer: { args: { id: string }; answer: TimerView }
  start_focus: { args: { input: StartFocusInput }; answer: FocusState }
  pause_focus: { args: NoArgs; answer: FocusState }
  resume_focus: { args: NoArgs; answer: FocusState }
  cancel_focus: { args: NoArgs; answer: FocusState }
  get_focus_state: { args: NoArgs; answer: FocusState }
  get_focus_today_summary: { args: NoArgs; answer: FocusTodaySummary }
  clear_completed_focus: { args: NoArgs; answer: FocusState }
  continue_focus_goal: { args: { input: { additionalFocusSeconds: number } }; answer: FocusState }
  finish_focus_goal: { args: NoArgs; answer: FocusState }
  create_memo: { args: { title: string }; answer: Memo }
  get_memo: { args: { id: string }; answer: Memo }
  list_memos: { args: NoArgs; answer: Memo[] }
  update_memo_meta: {
    args: { id: string; title: string; pinned: boolean } & UpdateRequest
    answer: null
  }
  save_memo_content: { args: { id: string; blocks: BlockInput[] } & UpdateRequest; answer: null }
  delete_memo: { args: { id: string }; answer: null }
  list_calendars: { args: NoArgs; answer: Calendar[] }
  save_calendar: { args: { calendar: Calendar }; answer: Calendar }
  query_calendar: { args: QueryArgs; answer: Occurrence[] }
  get_calendar_event: { args: { id: string }; answer: CalendarEvent }
  save_calendar_event: { args: SaveEventArgs; answer: CalendarEvent }
  /** Answers the undo token. */
  delete_calendar_event: { args: DeleteEventArgs; answer: string }
  undo_calendar_delete: { args: { token: string }; answer: null }
  get_update_state: { args: NoArgs; answer: UpdaterSnapshot }
  check_for_update: { args: NoArgs; answer: null }
  download_update: { args: NoArgs; answer: null }
  install_update: { args: NoArgs; answer: null }
  /** The request id of the update preparation under way, or null. */
  get_update_preparation: { args: NoArgs; answer: number | null }
  acknowledge_update_preparation: { args: { requestId: number; saved: boolean }; answer: null }
  get_usage_analytics: { args: NoArgs; answer: UsageAnalyticsStatus }
  set_usage_analytics: { args: { enabled: boolean }; answer: UsageAnalyticsStatus }
}

export type CommandName = keyof Commands
export type CommandArgs<C extends CommandName> = Commands[C]['args']
export type CommandAnswer<C extends CommandName> = Commands[C]['answer']

// Shell services (checked natively against the calling window's grants).
export type ShellOp =
  | 'window.create'
  | 'window.exists'
  | 'window.labels'
  | 'window.show'
  | 'window.hide'
  | 'window.setFocus'
  | 'window.unminimize'
  | 'window.close'
  | 'window.interceptClose'
  | 'window.isVisible'
  | 'window.isMinimized'
  | 'window.isFocused'
  | 'window.setTitle'
  | 'window.setSize'
  | 'window.setPosition'
  | 'window.outerRect'
  | 'window.currentMonitor'
  | 'window.outerPosition'
  | 'window.scaleFactor'
  | 'window.cursorPosition'
  | 'window.watchPointerMotion'
  | 'window.deliveredKeys'
  | 'window.inputHandled'
  | 'window.paintFigure'
  | 'window.keepRestingFigure'
  | 'window.setInputRegion'
  | 'store.get'
  | 'store.set'
  | 'store.save'
  | 'store.entries'
  | 'notification.show'
  | 'opener.openUrl'
  | 'app.systemTheme'
  | 'app.systemLocale'
