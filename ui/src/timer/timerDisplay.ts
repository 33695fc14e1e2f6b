// Timer lengths and remaining times, and the typed wrappers of the timer commands. Everything
// here is a pure function of its arguments (the current time included), so every window and the
// companion's quick list count down the same way from a timer's deadline.

import type { TimerView } from '../protocol/timer'
export type { TimerStatus, TimerView, TimerChangeNotice } from '../protocol/timer'

export const MIN_TIMER_SECONDS = 1
export const MAX_TIMER_SECONDS = 86_400
export const NEW_TIMER_SECONDS = 600
export const MAX_HOURS = 24
export const MAX_MINUTES = 59
export const MAX_SECONDS = 59
export const TIMER_WINDOW_TICK_MS = 250
export const TIMER_TAB_TICK_MS = 1_000
export const MAX_TIMER_NAME_LENGTH = 120

/** A length as the timer window's three fields hold it. */
export interface LengthParts {
  hours: number
  minutes: number
  seconds: number
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value))
}

function part(value: unknown, max: number): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return 0
  return clamp(Math.trunc(value), 0, max)
}

/** The length the fields give: each field clamped to its own range, the sum capped at 24 h. */
export function partsToSeconds(parts: LengthParts): number {
  const total =
    part(parts.hours, MAX_HOURS) * 3600 +
    part(parts.minutes, MAX_MINUTES) * 60 +
    part(parts.seconds, MAX_SECONDS)
  return Math.min(total, MAX_TIMER_SECONDS)
}

export function secondsToParts(seconds: number): LengthParts {
  const s =
    typeof seconds !== 'number' || Number.isNaN(seconds)
      ? 0
      : clamp(Math.trunc(seconds), 0, MAX_TIMER_SECONDS)
  return { hours: Math.floor(s / 3600), minutes: Math.floor((s % 3600) / 60), seconds: s % 60 }
}

/** A length the native side accepts: whole seconds from 1 s to 24 h, halves rounded up. */
export function normalizeTimerDuration(seconds: number): number {
  if (typeof seconds !== 'number' || Number.isNaN(seconds)) return MIN_TIMER_SECONDS
  return clamp(Math.round(seconds), MIN_TIMER_SECONDS, MAX_TIMER_SECONDS)
}

/**
 * The seconds to show for a timer at `now` (epoch ms). A ready timer shows the length being
 * entered, when there is one; a running one counts down from its deadline, never below zero.
 */
export function timerRemainingSeconds(
  timer: TimerView | null | undefined,
  enteredSeconds: number | null | undefined,
  now: number,
): number {
  if (!timer) return enteredSeconds ?? 0
  if (timer.status === 'ready') return enteredSeconds ?? timer.durationSeconds
  if (timer.status !== 'running' || timer.deadlineEpochMs === null) return timer.remainingSeconds
  // A clock read a moment before the run began would show more than it began with (25:01 of 25:00).
  const left = Math.max(0, Math.ceil((timer.deadlineEpochMs - now) / 1000))
  return Math.min(left, timer.remainingSeconds)
}

export function timerTotalSeconds(
  timer: TimerView | null | undefined,
  enteredSeconds: number | null | undefined,
): number {
  if (!timer) return enteredSeconds ?? 0
  if (timer.status === 'ready') return enteredSeconds ?? timer.durationSeconds
  return timer.durationSeconds
}

/** The share of the length that has passed, 0 to 1. */
export function timerProgress(total: number, remaining: number): number {
  if (!(total > 0)) return 0
  return clamp((total - remaining) / total, 0, 1)
}

function twoDigits(value: number): string {
  return String(value).padStart(2, '0')
}

/** "mm:ss", or "h:mm:ss" from one hour on. */
export function formatTimerSeconds(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0
  const hours = Math.floor(s / 3600)
  const minutes = twoDigits(Math.floor((s % 3600) / 60))
  const rest = twoDigits(s % 60)
  return hours > 0 ? `${hours}:${minutes}:${rest}` : `${minutes}:${rest}`
}
