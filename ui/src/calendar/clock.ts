// The calendar window's present, for the grid's now line and today marks and the mini month's
// today. Its ticks fall on whole half-minutes of the wall clock, so every part that shows today
// moves on together, right at midnight.
import { onScopeDispose, ref, type Ref } from 'vue'

export const CLOCK_MS = 30_000

/** The present instant, read again at every whole half-minute until the scope ends. */
export function useCalendarClock(): Ref<number> {
  const now = ref(Date.now())
  let timer: ReturnType<typeof setTimeout> | null = null
  const schedule = () => {
    timer = setTimeout(
      () => {
        now.value = Date.now()
        schedule()
      },
      CLOCK_MS - (Date.now() % CLOCK_MS),
    )
  }
  schedule()
  onScopeDispose(() => {
    if (timer !== null) clearTimeout(timer)
  })
  return now
}
