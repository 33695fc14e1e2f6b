// Remaining time, progress and focused time of a focus stage, and its clock text: pure functions
// of the stored rows and the current time, so every window counts down from the same deadline.
import type { FocusGoal, FocusRuntime } from './focusStore'

export const SHORT_BREAK_MINUTES = 5
export const LONG_BREAK_MINUTES = 15
export const FOCUS_STAGE_MINUTES = 25
export const NEW_GOAL_MINUTES = 90
export const MIN_FOCUS_MINUTES = 1
export const MAX_FOCUS_MINUTES = 1440
export const CONTINUE_GOAL_SECONDS = 1500
export const MAX_FOCUS_TITLE_LENGTH = 120
export const FOCUS_WINDOW_TICK_MS = 250
export const FOCUS_TAB_TICK_MS = 1_000

/** Seconds left of a stage at `now` (epoch ms); without a stage, the fallback (or 0). */
export function focusRemainingSeconds(
  stage: FocusRuntime | null | undefined,
  fallback: number | null | undefined,
  now: number,
): number {
  if (!stage) return fallback ?? 0
  if (stage.status !== 'running' || stage.deadlineEpochMs === null) return stage.remainingSeconds
  // A clock read a moment before the stage began would show more than it began with.
  const left = Math.max(0, Math.ceil((stage.deadlineEpochMs - now) / 1000))
  return Math.min(left, stage.remainingSeconds)
}

export function focusPlannedSeconds(
  stage: FocusRuntime | null | undefined,
  fallback: number | null | undefined,
): number {
  return stage?.durationSeconds ?? fallback ?? 0
}

/** The share of the stage that has passed, 0 to 1. */
export function focusProgress(total: number, remaining: number): number {
  if (!(total > 0)) return 0
  return Math.min(1, Math.max(0, (total - remaining) / total))
}

/**
 * The goal's focused seconds, with the part of a focus stage in progress (running or paused)
 * that has passed already, never beyond the target.
 */
export function liveFocusedSeconds(
  goal: FocusGoal | null | undefined,
  stage: FocusRuntime | null | undefined,
  remaining: number,
): number {
  if (!goal) return 0
  if (!stage || stage.mode !== 'focus' || stage.status === 'completed') return goal.focusedSeconds
  const passed = Math.max(0, stage.durationSeconds - remaining)
  return Math.min(goal.targetFocusSeconds, goal.focusedSeconds + passed)
}

/** "mm:ss", the minutes growing past two digits (86 400 s read "1440:00"). */
export function formatFocusClock(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0
  const minutes = String(Math.floor(s / 60)).padStart(2, '0')
  return `${minutes}:${String(s % 60).padStart(2, '0')}`
}

/** Minutes as a stage or goal takes them: whole, 1 to 1440, halves rounded up. */
export function normalizeFocusMinutes(value: number): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return MIN_FOCUS_MINUTES
  return Math.min(MAX_FOCUS_MINUTES, Math.max(MIN_FOCUS_MINUTES, Math.round(value)))
}

/**
 * The length proposed for the next focus stage: what the goal still lacks, in whole minutes,
 * at most a full stage; a full stage when nothing is lacking (no goal, or a reached one).
 */
export function proposedFocusMinutes(goalRemainingSeconds: number): number {
  const lacking = Math.ceil(goalRemainingSeconds / 60)
  if (!(lacking > 0)) return FOCUS_STAGE_MINUTES
  return Math.min(FOCUS_STAGE_MINUTES, lacking)
}

/** The goal bar's percentage: 0 without a target, at most 100. */
export function focusGoalPercent(focusedSeconds: number, targetSeconds: number): number {
  if (!(targetSeconds > 0)) return 0
  return Math.min(100, Math.round((focusedSeconds / targetSeconds) * 100))
}
