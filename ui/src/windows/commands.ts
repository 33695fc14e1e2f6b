// The window pin commands, typed: any feature window may keep itself on top and see-through.
import { invoke } from '../bridge'

export interface WindowPinStatus {
  revision: number
  supported: boolean
  pinned: boolean
  transparency: number
  error: string | null
}

export function getWindowPin(): Promise<WindowPinStatus> {
  return invoke('get_window_pin')
}

export function configureWindowPin(request: {
  pinned: boolean | null
  transparency: number | null
}): Promise<WindowPinStatus> {
  return invoke('configure_window_pin', request)
}
