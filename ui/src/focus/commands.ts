// The focus commands, typed.
import { invoke } from '../bridge'
import type { StartFocusInput } from '../protocol/focus'

/** One wrapper per focus command; each rejects with the command's rejection text. */
export const focusCommands = {
  state: () => invoke('get_focus_state'),
  today: () => invoke('get_focus_today_summary'),
  start: (input: StartFocusInput) => invoke('start_focus', { input }),
  pause: () => invoke('pause_focus'),
  resume: () => invoke('resume_focus'),
  cancel: () => invoke('cancel_focus'),
  clear: () => invoke('clear_completed_focus'),
  finish: () => invoke('finish_focus_goal'),
  continue: (additionalFocusSeconds: number) =>
    invoke('continue_focus_goal', { input: { additionalFocusSeconds } }),
}
