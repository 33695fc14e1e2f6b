// The focus goal and stage as the native side stores them, today's completed focus, what a
// start sends, and the notice of a change.

export type FocusMode = 'focus' | 'short_break' | 'long_break'

export type FocusStageStatus = 'running' | 'paused' | 'completed'

export interface FocusGoal {
  title: string | null
  targetFocusSeconds: number
  focusedSeconds: number
  status: 'active' | 'completed'
  startedAt: string
  completedAt: string | null
}

export interface FocusRuntime {
  mode: FocusMode
  status: FocusStageStatus
  durationSeconds: number
  remainingSeconds: number
  deadlineEpochMs: number | null
  startedAt: string
  completedAt: string | null
}

export interface FocusState {
  goal: FocusGoal | null
  runtime: FocusRuntime | null
}

export interface FocusTodaySummary {
  completedFocusCount: number
  completedFocusSeconds: number
}

export interface StartFocusInput {
  mode: FocusMode
  durationSeconds: number
  title?: string | null
  targetFocusSeconds?: number | null
}

/** The payload of "focus:changed". */
export interface FocusChangeNotice {
  kind: string
}
