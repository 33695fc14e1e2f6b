// The timer commands, typed.
import { invoke } from '../bridge'

/** One wrapper per timer command; each rejects with the command's rejection text. */
export const timerCommands = {
  create: (id: string, name: string, durationSeconds: number) =>
    invoke('create_timer', { id, name, durationSeconds }),
  update: (id: string, name: string, durationSeconds: number) =>
    invoke('update_timer', { id, name, durationSeconds }),
  remove: (id: string) => invoke('delete_timer', { id }),
  list: () => invoke('list_timers'),
  get: (id: string) => invoke('get_timer', { id }),
  start: (id: string) => invoke('start_timer', { id }),
  pause: (id: string) => invoke('pause_timer', { id }),
  resume: (id: string) => invoke('resume_timer', { id }),
  reset: (id: string) => invoke('reset_timer', { id }),
}
