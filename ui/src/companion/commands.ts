// Command wrappers of the companion's native side: game mode, the quick panels, the typing consent
// and the drag.
import { invoke } from '../bridge'
import type { GameModeMode, GameModeStatus, ActivityConsentStatus } from '../protocol/companion'
export type {
  GameModeMode,
  GameModeReason,
  GameModeGame,
  GameModeStatus,
  ActivityConsentStatus,
} from '../protocol/companion'

export const MAX_GAMES = 64

export function getGameMode(): Promise<GameModeStatus> {
  return invoke('get_game_mode')
}

export function setGameMode(mode: GameModeMode): Promise<GameModeStatus> {
  return invoke('set_game_mode', { mode })
}

export function addGameModeGame(): Promise<GameModeStatus> {
  return invoke('add_game_mode_game')
}

export function removeGameModeGame(path: string): Promise<GameModeStatus> {
  return invoke('remove_game_mode_game', { path })
}

export function revealCompanionPanel(label: 'companion-menu' | 'companion-list'): Promise<null> {
  return invoke('reveal_companion_panel', { label })
}

export function setActivityConsent(externalTyping: boolean): Promise<ActivityConsentStatus> {
  return invoke('set_activity_consent', { externalTyping })
}

/**
 * Moves the companion window with the mouse until the left button is released; resolves then.
 * Rejects while game mode protects a game, or when called from another window.
 */
export function startCompanionDrag(): Promise<null> {
  return invoke('start_companion_drag')
}
