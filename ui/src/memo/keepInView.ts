// Keeps the field being written in sight: a text area that grows at the bottom edge, or a new item
// added below the last visible one, would otherwise go on under the window's edge (the height fit
// keeps the page's scroll position where it was), and under the sticky header at the top.
import type { TextField } from './textFocus'

/** The space kept between the caret's line and the edges of what is visible. */
export const VIEW_MARGIN_PX = 12

/**
 * How far the page must scroll for the span [top, bottom] to lie between `viewTop` and
 * `viewBottom`: positive down, 0 when it is in view. A span taller than the view shows its top.
 */
export function scrollToShow(top: number, bottom: number, viewTop: number, viewBottom: number) {
  if (bottom > viewBottom) return Math.max(0, Math.min(bottom - viewBottom, top - viewTop))
  if (top < viewTop) return top - viewTop
  return 0
}

/** The part of the field the caret is in: the whole of a one-line field, the last line of a text area written at its end. */
function caretSpan(field: TextField): { top: number; bottom: number } | null {
  const box = field.getBoundingClientRect()
  if (field instanceof HTMLInputElement) return box
  const end = field.value.length
  if (field.selectionStart !== end || field.selectionEnd !== end) return null
  const style = getComputedStyle(field)
  const line = parseFloat(style.lineHeight) || 20
  const padding = parseFloat(style.paddingBottom) || 0
  return { top: Math.max(box.top, box.bottom - line - padding), bottom: box.bottom }
}

/** Scrolls the page so that the caret's part of `field` is visible below `header`. */
export function keepFieldInView(field: TextField, header: HTMLElement | null): void {
  const span = caretSpan(field)
  if (!span || (span.top === 0 && span.bottom === 0)) return
  const viewTop = (header?.getBoundingClientRect().bottom ?? 0) + VIEW_MARGIN_PX
  const viewBottom = window.innerHeight - VIEW_MARGIN_PX
  const by = scrollToShow(span.top, span.bottom, viewTop, viewBottom)
  if (by !== 0) window.scrollBy(0, by)
}
