// The second press of a double click whose first press closed a dialog (its Save, its ×) would
// reach what lay under the dialog, where the grid opens a new event: that press, its release
// and its clicks go nowhere.

/** Where and when (performance.now) a press went down, in screen pixels. */
export interface Press {
  at: number
  x: number
  y: number
}

/** How far the second press of a double click may land from the first (GTK's default is 5). */
const DOUBLE_CLICK_PX = 8
const PRESSES = ['pointerdown', 'mousedown']
const PRESS_EVENTS = [...PRESSES, 'pointerup', 'mouseup', 'click', 'dblclick']

let ending: (() => void) | null = null

/** Ends the wait for a second press, as the opening of another dialog does. */
export function stopSwallowing(): void {
  ending?.()
}

/**
 * Swallows the next press if it comes within `doubleClickMs` of `first` and lands where it did,
 * with the rest of that press; any other press ends the wait and goes where it goes.
 */
export function swallowSecondPress(first: Press, doubleClickMs: number): void {
  stopSwallowing()
  if (performance.now() - first.at >= doubleClickMs) return
  let caughtAt: number | null = null
  let timer = window.setTimeout(end, doubleClickMs)
  function end(): void {
    window.clearTimeout(timer)
    for (const type of PRESS_EVENTS) window.removeEventListener(type, onEvent, true)
    if (ending === end) ending = null
  }
  function onEvent(event: Event): void {
    const press = event as MouseEvent
    const now = performance.now()
    if (caughtAt === null) {
      if (!PRESSES.includes(press.type)) return
      const far = Math.hypot(press.screenX - first.x, press.screenY - first.y) > DOUBLE_CLICK_PX
      if (far || now - first.at > doubleClickMs) {
        end()
        return
      }
      caughtAt = now
    } else if (now - caughtAt > doubleClickMs) {
      end()
      return
    }
    press.stopImmediatePropagation()
    press.preventDefault()
    // Its dblclick follows its click at once.
    if (press.type === 'click') {
      window.clearTimeout(timer)
      timer = window.setTimeout(end, 0)
    }
  }
  for (const type of PRESS_EVENTS) window.addEventListener(type, onEvent, true)
  ending = end
}
