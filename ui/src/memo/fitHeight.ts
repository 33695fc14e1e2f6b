// Text areas that grow with their text. A fit reads the scroll height after the height is set to
// auto, which forces a layout of the page; fitting many areas one after the other (a long memo
// mounting, the window's width changing) would lay the page out once per area. So fits asked for
// together run as one pass: every height to auto, then every scroll height read, then every height
// written, with the page's scroll position kept.

const pending = new Set<HTMLTextAreaElement>()
let scheduled = false

/** Fits the areas now, in one pass. */
export function fitHeights(areas: Iterable<HTMLTextAreaElement>): void {
  const list = [...areas].filter((area) => area.isConnected)
  if (list.length === 0) return
  const scrollX = window.scrollX
  const scrollY = window.scrollY
  for (const area of list) area.style.height = 'auto'
  // The height includes the borders (border-box); the scroll height does not.
  const heights = list.map((area) => area.scrollHeight + area.offsetHeight - area.clientHeight)
  list.forEach((area, index) => {
    area.style.height = `${heights[index]}px`
  })
  if (window.scrollY !== scrollY || window.scrollX !== scrollX) window.scrollTo(scrollX, scrollY)
}

/** Fits the area before the next paint, together with every other area asked for meanwhile. */
export function requestFit(area: HTMLTextAreaElement): void {
  pending.add(area)
  if (scheduled) return
  scheduled = true
  queueMicrotask(() => {
    scheduled = false
    const areas = [...pending]
    pending.clear()
    fitHeights(areas)
  })
}

// One observer for every area, so that a change of the window's width refits them in one pass.
const widths = new WeakMap<Element, number>()
let observer: ResizeObserver | null = null

/**
 * Refits the area whenever its width changes; changes of its height alone are ignored, so that
 * fitting cannot feed back into the observer. Gives the function that stops observing.
 */
export function fitOnWidthChange(area: HTMLTextAreaElement): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {}
  observer ??= new ResizeObserver((entries) => {
    const changed: HTMLTextAreaElement[] = []
    for (const entry of entries) {
      const width = entry.contentRect.width
      if (widths.get(entry.target) === width) continue
      widths.set(entry.target, width)
      changed.push(entry.target as HTMLTextAreaElement)
    }
    fitHeights(changed)
  })
  observer.observe(area)
  return () => {
    observer?.unobserve(area)
    widths.delete(area)
  }
}
