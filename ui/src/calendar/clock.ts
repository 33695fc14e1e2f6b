// The calendar window's present, for the grid's now line and today marks and the mini month's
// today. Its ticks fall on whole half-minutes of the wall clock, so every part that shows today
// moves on together, right at midnight.
import type { Ref } from 'vue'
import { useNow } from '../shell/useNow'

export const CLOCK_MS = 30_000

/** The present instant, read again at every whole half-minute until the scope ends. */
export function useCalendarClock(): Ref<number> {
  return useNow(CLOCK_MS, { aligned: true }).now
}
