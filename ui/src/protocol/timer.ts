// A timer as the timer commands answer it, and the notice of a timer change.

export type TimerStatus = 'ready' | 'running' | 'paused' | 'completed'

/** A timer as the native side answers it: its definition and its live run. */
export interface TimerView {
  id: string
  name: string
  durationSeconds: number
  remainingSeconds: number
  deadlineEpochMs: number | null
  status: TimerStatus
}

/** The payload of "timer:changed". */
export interface TimerChangeNotice {
  id: string
  kind: 'created' | 'updated' | 'deleted' | 'started' | 'paused' | 'resumed' | 'reset' | 'completed'
}
