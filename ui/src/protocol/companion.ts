// The companion's records: game mode, the typing consent, the activity snapshot and the quick
// list's show request.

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

export interface ActivityConsentStatus {
  idleLock: boolean
  externalTyping: boolean
  error: string | null
}

export interface ActivitySnapshot {
  idleLockEnabled: boolean
  idle: boolean
  locked: boolean
}

export interface PanelPoint {
  x: number
  y: number
}

export interface PanelSize {
  width: number
  height: number
}

export interface PanelRect {
  position: PanelPoint
  size: PanelSize
}

export type QuickListKind = 'memo' | 'timer'

export interface QuickListShowPayload {
  kind: QuickListKind
  /** The pressed button in physical screen px. */
  anchor: PanelRect
  /** The work area of the monitor that holds the menu, or null when it is unknown. */
  workArea: PanelRect | null
  gap: number
  /** Nello's figure in physical screen px, which the list must not cover; null when unknown. */
  avoid?: PanelRect | null
}
