import { invoke } from '../bridge'

/**
 * Asks the native side to quit. It answers at once, before the exit has run; what follows (the
 * exit, or windows brought forward after a failed save) never comes back here.
 */
export async function requestAppExit(): Promise<void> {
  await invoke('request_app_exit')
}
