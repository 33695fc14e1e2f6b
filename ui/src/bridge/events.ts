// Event names shared with the native side and between windows.

// Sent by the native side to all windows when a window is destroyed; payload {label}.
export const WINDOW_CLOSED = 'window:closed'
// Sent by the shell to one window only, for a close request of that window once its page has
// taken the close requests over (AppWindow.onCloseRequested). No payload.
export const WINDOW_CLOSE_REQUESTED = 'window:close-requested'
// Sent by every window with a kind when it gains or loses focus; payload {kind, label}.
export const WINDOW_FOCUSED = 'window:focused'
export const WINDOW_BLURRED = 'window:blurred'

// Sent by the shell to one window only, when that window gains or loses the keyboard focus.
// No payload.
export const SHELL_FOCUS_IN = 'shell:focus-in'
export const SHELL_FOCUS_OUT = 'shell:focus-out'
// Also to the one window: where it moved to, {x, y} in physical pixels, and its new
// {scaleFactor}.
export const SHELL_MOVED = 'shell:moved'
export const SHELL_SCALE_CHANGED = 'shell:scale-changed'

export const SETTINGS_LOCALE_CHANGED = 'settings:locale-changed'
export const SETTINGS_THEME_CHANGED = 'settings:theme-changed'

// Update preparation: the payload of both is the bare request id.
export const UPDATER_PREPARE = 'updater:prepare'
export const UPDATER_RESUME = 'updater:resume'
// Sent to "main" only; payload an UpdaterSnapshot.
export const UPDATER_CHANGED = 'updater:changed'

export const APP_PREPARE_EXIT = 'app:prepare-exit'
export const APP_PREPARE_EXIT_RESULT = 'app:prepare-exit-result'
