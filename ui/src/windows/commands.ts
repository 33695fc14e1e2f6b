// The window pin commands, typed: any feature window may keep itself on top and see-through.
import { invoke } from '../bridge'
import type { WindowPinStatus } from '../protocol/windows'
export type { WindowPinStatus } from '../protocol/windows'

export function getWindowPin(): Promise<WindowPinStatus> {
  return invoke('get_window_pin')
}

export function configureWindowPin(request: {
  pinned: boolean | null
  transparency: number | null
}): Promise<WindowPinStatus> {
  return invoke('configure_window_pin', request)
}
