// Command wrappers of the companion's native side: game mode, the quick panels, window pins and
// the typing consent.
import { invoke } from '../bridge'

export type GameModeMode = 'off' | 'auto' | 'always'
export type GameModeReason = 'none' | 'manual' | 'registeredGame' | 'fullscreen' | 'capturedCursor'

export interface GameModeGame {
  path: string
  name: string
}

export interface GameModeStatus {
  revision: number
  settings: { mode: GameModeMode; games: GameModeGame[] }
  supported: boolean
  protected: boolean
  reason: GameModeReason
  error: string | null
}

/** Sent by the native side to every window when the game-mode status changes. */
export const GAME_MODE_CHANGED = 'companion:game-mode-changed'

export const MAX_GAMES = 64

export function getGameMode(): Promise<GameModeStatus> {
  return invoke<GameModeStatus>('get_game_mode')
}

export function setGameMode(mode: GameModeMode): Promise<GameModeStatus> {
  return invoke<GameModeStatus>('set_game_mode', { mode })
}

export function addGameModeGame(): Promise<GameModeStatus> {
  return invoke<GameModeStatus>('add_game_mode_game')
}

export function removeGameModeGame(path: string): Promise<GameModeStatus> {
  return invoke<GameModeStatus>('remove_game_mode_game', { path })
}

export function revealCompanionPanel(label: 'companion-menu' | 'companion-list'): Promise<null> {
  return invoke<null>('reveal_companion_panel', { label })
}

export interface WindowPinStatus {
  revision: number
  supported: boolean
  pinned: boolean
  transparency: number
  error: string | null
}

/** Sent by the native side to the configured window only. */
export const WINDOW_PIN_CHANGED = 'window-pin:changed'

export function getWindowPin(): Promise<WindowPinStatus> {
  return invoke<WindowPinStatus>('get_window_pin')
}

export function configureWindowPin(request: {
  pinned: boolean | null
  transparency: number | null
}): Promise<WindowPinStatus> {
  return invoke<WindowPinStatus>('configure_window_pin', request)
}

export interface ActivityConsentStatus {
  idleLock: boolean
  externalTyping: boolean
  error: string | null
}

export function setActivityConsent(externalTyping: boolean): Promise<ActivityConsentStatus> {
  return invoke<ActivityConsentStatus>('set_activity_consent', { externalTyping })
}

/**
 * Moves the companion window with the mouse until the left button is released; resolves then.
 * Rejects while game mode protects a game, or when called from another window.
 */
export function startCompanionDrag(): Promise<null> {
  return invoke<null>('start_companion_drag')
}
