// The program's command names, mirroring the native command table (src/app/dispatcher.cpp).
export const commandNames = [
  'set_app_locale',
  'get_autostart_enabled',
  'set_autostart_enabled',
  'get_focused_app_window_label',
  'request_app_exit',
  'get_activity_snapshot',
  'set_activity_consent',
  'hide_companion',
  'reveal_companion_panel',
  'start_companion_drag',
  'get_window_pin',
  'configure_window_pin',
  'apply_window_chrome_theme',
  'get_game_mode',
  'set_game_mode',
  'add_game_mode_game',
  'remove_game_mode_game',
  'create_timer',
  'get_timer',
  'list_timers',
  'update_timer',
  'delete_timer',
  'start_timer',
  'pause_timer',
  'resume_timer',
  'reset_timer',
  'start_focus',
  'pause_focus',
  'resume_focus',
  'cancel_focus',
  'get_focus_state',
  'get_focus_today_summary',
  'clear_completed_focus',
  'continue_focus_goal',
  'finish_focus_goal',
  'create_memo',
  'get_memo',
  'list_memos',
  'update_memo_meta',
  'save_memo_content',
  'delete_memo',
  'list_calendars',
  'save_calendar',
  'query_calendar',
  'get_calendar_event',
  'save_calendar_event',
  'delete_calendar_event',
  'undo_calendar_delete',
  'get_update_state',
  'check_for_update',
  'download_update',
  'install_update',
  'get_update_preparation',
  'acknowledge_update_preparation',
  'get_usage_analytics',
  'set_usage_analytics',
] as const

export type CommandName = (typeof commandNames)[number]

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
  | 'store.get'
  | 'store.set'
  | 'store.save'
  | 'store.entries'
  | 'notification.show'
  | 'opener.openUrl'
  | 'app.systemTheme'
  | 'app.systemLocale'
