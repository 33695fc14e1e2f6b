// The present as a view shows it: a reading of the clock taken again every period, so that
// everything computed from it (a countdown, an age, today) moves on by itself.
import { getCurrentScope, onScopeDispose, ref, type Ref } from 'vue'

export interface UseNowOptions {
  /** The clock, epoch ms; default `Date.now` (tests pass their own). */
  now?: () => number
  /**
   * Whether the readings fall on whole multiples of the period on the clock, so that every view
   * that shows the same boundary (midnight, a new minute) moves on together; default false.
   */
  aligned?: boolean
  /** Whether the readings begin at once; default true. When false, `start` begins them. */
  immediate?: boolean
}

export interface UseNow {
  /** The latest reading, epoch ms. */
  now: Ref<number>
  /** Reads the clock now and then every period; nothing when already running. */
  start(): void
  /** Stops the readings; `now` keeps the last one. */
  stop(): void
}

/** Inside a scope, the readings end with it; elsewhere the caller stops them. */
export function useNow(periodMs: number, options: UseNowOptions = {}): UseNow {
  // Read through Date each time, so a clock replaced later (a test's) is the one read.
  const clock = options.now ?? (() => Date.now())
  const now = ref(clock())
  let interval: ReturnType<typeof setInterval> | null = null
  let timeout: ReturnType<typeof setTimeout> | null = null

  function read(): void {
    now.value = clock()
  }

  function nextAligned(): void {
    timeout = setTimeout(
      () => {
        read()
        nextAligned()
      },
      periodMs - (clock() % periodMs),
    )
  }

  function start(): void {
    if (interval !== null || timeout !== null) return
    read()
    if (options.aligned) nextAligned()
    else interval = setInterval(read, periodMs)
  }

  function stop(): void {
    if (interval !== null) clearInterval(interval)
    if (timeout !== null) clearTimeout(timeout)
    interval = null
    timeout = null
  }

  if (options.immediate !== false) start()
  if (getCurrentScope()) onScopeDispose(stop)
  return { now, start, stop }
}
