// The second press of a double click whose first press closed a dialog (its Save, its ×) would
// reach what lay under the dialog, where the grid opens a new event: that press, its release
// and its clicks go nowhere. The press is told by its click count, not by the time between the
// two: a busy page handles the second press late (a save answered first), however quick the hand.

/** Where a press went down, in screen pixels. */
export interface Press {
  x: number
  y: number
}

/** How far the second press of a double click may land from the first (GTK's default is 5). */
const DOUBLE_CLICK_PX = 8
const PRESS_EVENTS = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'dblclick']

let ending: (() => void) | null = null

/** Ends the wait for a second press, as the opening of another dialog does. */
export function stopSwallowing(): void {
  ending?.()
}

/**
 * Swallows the next press, with the rest of it, when it lands where `first` did and counts as
 * the second click of a double click; any other press ends the wait and goes where it goes. A
 * pointerdown that carries no click count waits for its mousedown to tell, and only its own
 * listeners miss it.
 */
export function swallowSecondPress(first: Press): void {
  stopSwallowing()
  let swallowing = false
  function end(): void {
    for (const type of PRESS_EVENTS) window.removeEventListener(type, onEvent, true)
    if (ending === end) ending = null
  }
  function drop(event: MouseEvent): void {
    event.stopImmediatePropagation()
    event.preventDefault()
  }
  function onEvent(event: Event): void {
    const press = event as MouseEvent
    const down = press.type === 'pointerdown' || press.type === 'mousedown'
    if (swallowing) {
      if (down && press.type === 'mousedown' && press.detail > 1) {
        drop(press)
        return
      }
      if (down) {
        end()
        return
      }
      drop(press)
      if (press.type === 'dblclick') end()
      return
    }
    if (!down) return
    const near = Math.hypot(press.screenX - first.x, press.screenY - first.y) <= DOUBLE_CLICK_PX
    if (!near || press.detail === 1) {
      end()
      return
    }
    if (press.detail === 0) {
      // A pointerdown without a count: held from the page until its mousedown decides.
      press.stopImmediatePropagation()
      return
    }
    swallowing = true
    drop(press)
  }
  for (const type of PRESS_EVENTS) window.addEventListener(type, onEvent, true)
  ending = end
}
