// Reordering blocks by dragging a block's grip: the block lifts after 4 px of movement, follows the
// pointer, and drops where a line shows; near the top or bottom edge the page scrolls.
import { onScopeDispose, ref, type Ref } from 'vue'

export const DRAG_THRESHOLD_PX = 4
export const EDGE_ZONE_PX = 24
export const EDGE_SCROLL_STEP_PX = 8

export interface Offset {
  x: number
  y: number
}

/** Whether a move this far from the press starts the drag. */
export function passesThreshold(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD_PX
}

/**
 * The slot a drop at `y` goes to: the index of the first row, the dragged one skipped, whose
 * vertical middle lies below the pointer, else the number of rows.
 */
export function dropSlot(
  rows: ReadonlyArray<{ top: number; bottom: number }>,
  dragged: number,
  y: number,
): number {
  for (let index = 0; index < rows.length; index += 1) {
    if (index === dragged) continue
    if ((rows[index].top + rows[index].bottom) / 2 > y) return index
  }
  return rows.length
}

/** The slot, unless dropping there leaves the block where it is. */
export function effectiveDrop(slot: number, dragged: number): number | null {
  return slot === dragged || slot === dragged + 1 ? null : slot
}

/** The `moveBlock` target for a drop of the block at `from` into slot `drop`. */
export function moveTarget(from: number, drop: number): number {
  return from < drop ? drop - 1 : drop
}

/** How far the page scrolls in one frame for a pointer at `y`: only inside one edge zone. */
export function edgeScrollStep(y: number, viewportHeight: number): number {
  const top = y < EDGE_ZONE_PX
  const bottom = y > viewportHeight - EDGE_ZONE_PX
  if (top === bottom) return 0
  return top ? -EDGE_SCROLL_STEP_PX : EDGE_SCROLL_STEP_PX
}

export interface BlockDrag {
  dragIndex: Ref<number | null>
  dropIndex: Ref<number | null>
  liftOffset: Ref<Offset>
  onGripPointerDown(index: number, event: PointerEvent): void
}

interface Pending {
  index: number
  pointerId: number
  startX: number
  startY: number
  startScroll: number
  maxScroll: number
  lastX: number
  lastY: number
  started: boolean
}

function viewportHeight(): number {
  return document.documentElement.clientHeight || window.innerHeight
}

/**
 * `blockArea` holds the rows (elements with "data-block-key", in block order). Call during the
 * view's setup; a drag in progress ends when the view is disposed.
 */
export function useBlockDrag(
  blockArea: Ref<HTMLElement | null>,
  moveBlock: (from: number, to: number) => void,
): BlockDrag {
  const dragIndex = ref<number | null>(null)
  const dropIndex = ref<number | null>(null)
  const liftOffset = ref<Offset>({ x: 0, y: 0 })
  let pending: Pending | null = null
  let frame: number | null = null

  function rowRects(): Array<{ top: number; bottom: number }> {
    const area = blockArea.value
    if (!area) return []
    return [...area.querySelectorAll<HTMLElement>(':scope > [data-block-key]')].map((row) => {
      const rect = row.getBoundingClientRect()
      return { top: rect.top, bottom: rect.bottom }
    })
  }

  function follow(): void {
    if (!pending || !pending.started) return
    liftOffset.value = {
      x: pending.lastX - pending.startX,
      y: pending.lastY - pending.startY + window.scrollY - pending.startScroll,
    }
    dropIndex.value = effectiveDrop(
      dropSlot(rowRects(), pending.index, pending.lastY),
      pending.index,
    )
  }

  function scrollFrame(): void {
    frame = null
    if (!pending || !pending.started) return
    const step = edgeScrollStep(pending.lastY, viewportHeight())
    if (step !== 0) {
      const before = window.scrollY
      const next = Math.min(Math.max(before + step, 0), pending.maxScroll)
      if (next !== before) {
        window.scrollTo(window.scrollX, next)
        follow()
      }
    }
    frame = requestAnimationFrame(scrollFrame)
  }

  function end(): void {
    if (frame !== null) cancelAnimationFrame(frame)
    frame = null
    pending = null
    dragIndex.value = null
    dropIndex.value = null
    liftOffset.value = { x: 0, y: 0 }
    window.removeEventListener('pointermove', onMove)
    window.removeEventListener('pointerup', onUp)
    window.removeEventListener('pointercancel', onCancel)
    window.removeEventListener('keydown', onKey)
  }

  function onMove(event: PointerEvent): void {
    if (!pending || event.pointerId !== pending.pointerId) return
    pending.lastX = event.clientX
    pending.lastY = event.clientY
    if (!pending.started) {
      if (!passesThreshold(event.clientX - pending.startX, event.clientY - pending.startY)) return
      pending.started = true
      dragIndex.value = pending.index
      frame = requestAnimationFrame(scrollFrame)
    }
    follow()
  }

  function onUp(event: PointerEvent): void {
    if (!pending || event.pointerId !== pending.pointerId) return
    const from = pending.index
    const drop = pending.started ? dropIndex.value : null
    end()
    if (drop !== null) moveBlock(from, moveTarget(from, drop))
  }

  function onCancel(event: PointerEvent): void {
    if (pending && event.pointerId === pending.pointerId) end()
  }

  function onKey(event: KeyboardEvent): void {
    if (event.key !== 'Escape' || !pending) return
    event.preventDefault()
    end()
  }

  function onGripPointerDown(index: number, event: PointerEvent): void {
    if (event.button !== 0 || pending) return
    event.preventDefault()
    const doc = document.documentElement
    pending = {
      index,
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      startScroll: window.scrollY,
      maxScroll: Math.max(0, doc.scrollHeight - viewportHeight()),
      lastX: event.clientX,
      lastY: event.clientY,
      started: false,
    }
    window.addEventListener('pointermove', onMove)
    window.addEventListener('pointerup', onUp)
    window.addEventListener('pointercancel', onCancel)
    window.addEventListener('keydown', onKey)
  }

  onScopeDispose(end)

  return { dragIndex, dropIndex, liftOffset, onGripPointerDown }
}
