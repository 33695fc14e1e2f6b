// Keeps a toolbar on one row: when its controls do not fit at their full size, it steps through
// tighter forms (icons for labels, a toggle for the search field, a menu for the views) until
// they do. The steps are measured in the page, so every language and heading finds its own fit.
import { nextTick, onMounted, onScopeDispose, ref, watch, type Ref, type WatchSource } from 'vue'

/** The tightest form of the calendar's toolbar. */
export const TOOLBAR_TIGHTEST = 4

// Room a search field keeps beside its text for the engine's clear button.
const FIELD_DECORATION_PX = 14

let measuring: CanvasRenderingContext2D | null | undefined

/** Whether an empty field's placeholder is wider than the room for text inside it. */
function placeholderCut(field: HTMLInputElement): boolean {
  if (field.value !== '' || field.placeholder === '') return false
  if (measuring === undefined) measuring = document.createElement('canvas').getContext('2d')
  if (!measuring) return false
  const style = getComputedStyle(field)
  measuring.font = style.font
  const room =
    field.clientWidth -
    parseFloat(style.paddingLeft) -
    parseFloat(style.paddingRight) -
    FIELD_DECORATION_PX
  return measuring.measureText(field.placeholder).width > room + 0.5
}

/** Whether the toolbar's row overflows: a control reaches past its content box (into its
 * padding or beyond), a field's placeholder is cut, or a shrinking element (the heading) lost
 * part of its text. */
export function rowOverflows(row: HTMLElement, shrinking: HTMLElement | null): boolean {
  if (row.scrollWidth > row.clientWidth + 0.5) return true
  const end = row.getBoundingClientRect().right - parseFloat(getComputedStyle(row).paddingRight)
  for (const child of row.children) {
    if (child.getBoundingClientRect().right > end + 0.5) return true
    if (child instanceof HTMLInputElement && placeholderCut(child)) return true
  }
  return shrinking !== null && shrinking.scrollWidth > shrinking.clientWidth + 0.5
}

/**
 * Steps `level` from 0 up while `overflows()` says the row does not fit, waiting for each step to
 * be drawn before measuring it again. Returns the level reached (at most `tightest`).
 */
export async function fitLevel(
  level: Ref<number>,
  overflows: () => boolean,
  tightest: number,
): Promise<number> {
  // The common case, a wide window: a row at full size that still fits is measured once and not
  // drawn again.
  if (level.value === 0 && !overflows()) return 0
  level.value = 0
  await nextTick()
  while (level.value < tightest && overflows()) {
    level.value += 1
    await nextTick()
  }
  return level.value
}

export interface UseToolbarFitOptions {
  /** The element whose text must not be cut, asked at each measurement (default: none). */
  shrinking?: () => HTMLElement | null
  /** Sources whose change can change the widths needed (texts, language); default none. */
  sources?: WatchSource[]
  /** The tightest level (default `TOOLBAR_TIGHTEST`). */
  tightest?: number
  /** Parts of the row whose width changes on their own, not with the level (a child component's
   * controls), refitted when it does (default none). */
  parts?: Ref<HTMLElement | null>[]
}

export interface UseToolbarFitReturn {
  /** 0 at full size, up to the tightest level. */
  level: Ref<number>
  /** Resolves once no refit is running. */
  settled: () => Promise<void>
}

/** The key of the row's element that has the keyboard, if one has. Controls that stand for one
 * another across levels (the views' buttons and their menu) carry the same `data-focus-key`. */
function focusKey(row: HTMLElement): string | null {
  const active = document.activeElement
  if (!(active instanceof HTMLElement) || !row.contains(active)) return null
  return active.closest<HTMLElement>('[data-focus-key]')?.dataset.focusKey ?? null
}

/** The level of tightness at which `row` fits, refitted when its width or `sources` change.
 * A control that had the keyboard and was drawn anew for another level gets it back. */
export function useToolbarFit(
  row: Ref<HTMLElement | null>,
  options: UseToolbarFitOptions = {},
): UseToolbarFitReturn {
  const level = ref(0)
  const tightest = options.tightest ?? TOOLBAR_TIGHTEST
  let running: Promise<void> | null = null
  let again = false

  async function settled(): Promise<void> {
    while (running) await running
  }

  async function fitAgain(): Promise<void> {
    do {
      again = false
      const element = row.value
      if (!element) return
      const key = focusKey(element)
      await fitLevel(level, () => rowOverflows(element, options.shrinking?.() ?? null), tightest)
      if (key !== null && focusKey(element) === null) {
        element.querySelector<HTMLElement>(`[data-focus-key="${key}"]`)?.focus()
      }
    } while (again)
  }

  function refit(): Promise<void> {
    if (running) {
      again = true
      return running
    }
    running = fitAgain().finally(() => {
      running = null
    })
    return running
  }

  let observer: ResizeObserver | null = null
  const widths = new Map<Element, number>()
  onMounted(() => {
    void refit()
    if (typeof ResizeObserver === 'undefined' || !row.value) return
    // Only a change of width matters; a height that differs between levels must not refit.
    observer = new ResizeObserver((entries) => {
      let changed = false
      for (const entry of entries) {
        if (widths.get(entry.target) === entry.contentRect.width) continue
        widths.set(entry.target, entry.contentRect.width)
        changed = true
      }
      if (changed) void refit()
    })
    for (const element of [row.value, ...(options.parts ?? []).map((part) => part.value)]) {
      if (element) observer.observe(element)
    }
  })
  if (options.sources?.length) watch(options.sources, () => void refit(), { flush: 'post' })
  onScopeDispose(() => observer?.disconnect())
  return { level, settled }
}
