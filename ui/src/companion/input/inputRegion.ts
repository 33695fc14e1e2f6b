// The companion window takes the pointer only over Nello's hit and pet areas: the page tells the
// shell where they lie (CSS pixels of the window) whenever the layout may have moved them, and the
// shell lets every other click through to the window below.

export interface RegionRect {
  x: number
  y: number
  width: number
  height: number
}

export interface InputRegionPort {
  send(rects: RegionRect[]): Promise<void>
  /** Calls `changed` when the layout may have moved the areas; answers the function that stops. */
  observe(elements: Element[], changed: () => void): () => void
}

function rectOf(element: Element): RegionRect {
  const r = element.getBoundingClientRect()
  return { x: r.left, y: r.top, width: r.width, height: r.height }
}

const same = (a: RegionRect[], b: RegionRect[]) =>
  a.length === b.length &&
  a.every(
    (r, i) =>
      Math.abs(r.x - b[i].x) < 0.01 &&
      Math.abs(r.y - b[i].y) < 0.01 &&
      Math.abs(r.width - b[i].width) < 0.01 &&
      Math.abs(r.height - b[i].height) < 0.01,
  )

export interface InputRegionFollower {
  /** Sends the areas' places again if they changed (after a change the observers cannot see). */
  refresh(): void
  stop(): void
}

/**
 * Reports the elements' rectangles now and after each layout change, skipping repeats. A shell
 * that refuses (no shapes on this desktop) is told nothing more: the window keeps every click.
 */
export function followInputRegion(elements: Element[], port: InputRegionPort): InputRegionFollower {
  let last: RegionRect[] | null = null
  let stopped = false
  let sending: Promise<void> | null = null
  let again = false

  const refresh = () => {
    if (stopped) return
    if (sending) {
      again = true
      return
    }
    const rects = elements.map(rectOf)
    if (last && same(last, rects)) return
    last = rects
    sending = port
      .send(rects)
      .catch((error) => {
        console.warn('넬로 입력 영역 설정 실패', error)
        stop()
      })
      .finally(() => {
        sending = null
        const pending = again
        again = false
        if (pending) refresh()
      })
  }
  const unobserve = port.observe(elements, refresh)
  const stop = () => {
    if (stopped) return
    stopped = true
    unobserve()
  }
  refresh()
  return { refresh, stop }
}

/** Layout changes as the browser tells them: the elements' and the window's sizes. */
export function observeLayout(elements: Element[], changed: () => void): () => void {
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(changed) : null
  for (const element of elements) observer?.observe(element)
  if (observer && document.documentElement) observer.observe(document.documentElement)
  window.addEventListener('resize', changed)
  return () => {
    observer?.disconnect()
    window.removeEventListener('resize', changed)
  }
}
