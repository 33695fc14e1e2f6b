// Clicks on Nello, told apart by rhythm: one, two within 300 ms of each other, or three, after
// which every click within 3000 ms of the last one is another consecutive click.
import { CONSECUTIVE_CLICK_WINDOW_MS } from '../behaviour/catalogue'
import type { CompanionClock, TimerHandle } from '../clock'

export const CLICK_CHAIN_MS = 300
export const CONSECUTIVE_CLICK_COUNT = 3

export type ClickKind = 'click' | 'doubleClick' | 'consecutiveClick'

export interface ClickChain {
  /** A click that counts. */
  count(): void
  /** Forgets the clicks of the chain so far (the consecutive window stays). */
  reset(): void
  /** Also forgets the consecutive window and cancels the timer. */
  clear(): void
}

/**
 * `report` receives each recognised click; `quiet` tells, when the chain timer fires, whether a
 * single or double click must go unreported (suppressed, or input disabled).
 */
export function createClickChain(
  clock: CompanionClock,
  report: (kind: ClickKind) => void,
  quiet: () => boolean,
): ClickChain {
  let chain = 0
  let timer: TimerHandle | null = null
  let consecutiveUntil = -Infinity

  function cancel(): void {
    if (timer !== null) clock.clearTimeout(timer)
    timer = null
  }

  function consecutive(): void {
    consecutiveUntil = clock.now() + CONSECUTIVE_CLICK_WINDOW_MS
    report('consecutiveClick')
  }

  function settle(): void {
    timer = null
    const counted = chain
    chain = 0
    if (quiet()) return
    if (counted === 2) report('doubleClick')
    else if (counted === 1) report('click')
  }

  return {
    count() {
      if (clock.now() < consecutiveUntil) {
        consecutive()
        return
      }
      chain += 1
      if (chain >= CONSECUTIVE_CLICK_COUNT) {
        chain = 0
        cancel()
        consecutive()
        return
      }
      cancel()
      timer = clock.setTimeout(settle, CLICK_CHAIN_MS)
    },
    reset() {
      chain = 0
      cancel()
    },
    clear() {
      chain = 0
      cancel()
      consecutiveUntil = -Infinity
    },
  }
}
