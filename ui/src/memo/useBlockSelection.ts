// A range of whole blocks, picked by dragging the pointer across blocks or with Ctrl+A, and
// copied, cut or deleted as a whole.
import { computed, onScopeDispose, ref, type ComputedRef, type Ref } from 'vue'
import { blocksToPlainText, writeClipboardText } from './clipboard'
import type { EditorBlock } from './editorBlocks'
import { dropTextFocus, focusedTextField, isTextField } from './textFocus'

export interface BlockRange {
  start: number
  end: number
}

export interface BlockSelection {
  range: ComputedRef<BlockRange | null>
  selecting: Ref<boolean>
  isSelected(index: number): boolean
  onBodyPointerDown(index: number, event: PointerEvent): void
  selectAll(): void
  clear(): void
  /** The keys of the blocks in the range, in order. */
  rangeKeys(): string[]
}

export function rangeOf(anchor: number | null, focus: number | null): BlockRange | null {
  if (anchor === null || focus === null) return null
  return { start: Math.min(anchor, focus), end: Math.max(anchor, focus) }
}

/** The row under the pointer: the first whose bottom edge lies below it, else the last. */
export function rowUnder(bottoms: readonly number[], y: number): number {
  const index = bottoms.findIndex((bottom) => bottom > y)
  return index < 0 ? bottoms.length - 1 : index
}

function modifier(event: KeyboardEvent): boolean {
  return event.ctrlKey || event.metaKey
}

/** Ctrl+A in a field selects the field's text until it is empty or wholly selected. */
function fieldTakesSelectAll(): boolean {
  const field = focusedTextField()
  if (!field || field.value === '') return false
  return !(field.selectionStart === 0 && field.selectionEnd === field.value.length)
}

/**
 * Call during the view's setup; its window listeners end with the view. `deleteBlocks` removes
 * blocks and places the caret.
 */
export function useBlockSelection(
  blockArea: Ref<HTMLElement | null>,
  blocks: Ref<EditorBlock[]>,
  deleteBlocks: (keys: readonly string[]) => void,
): BlockSelection {
  const anchor = ref<number | null>(null)
  const focus = ref<number | null>(null)
  const selecting = ref(false)
  const range = computed(() => rangeOf(anchor.value, focus.value))
  let gesture: { anchor: number; pointerId: number } | null = null

  function clear(): void {
    anchor.value = null
    focus.value = null
  }

  function rangeKeys(): string[] {
    const r = range.value
    return r ? blocks.value.slice(r.start, r.end + 1).map((block) => block.key) : []
  }

  function selectAll(): void {
    dropTextFocus()
    if (blocks.value.length === 0) {
      clear()
      return
    }
    anchor.value = 0
    focus.value = blocks.value.length - 1
  }

  function copy(r: BlockRange): Promise<boolean> {
    return writeClipboardText(blocksToPlainText(blocks.value.slice(r.start, r.end + 1)))
  }

  function removeRange(keys: readonly string[]): void {
    clear()
    deleteBlocks(keys)
  }

  function rowBottoms(): number[] {
    const area = blockArea.value
    if (!area) return []
    return [...area.querySelectorAll<HTMLElement>(':scope > [data-block-key]')].map(
      (row) => row.getBoundingClientRect().bottom,
    )
  }

  function onGestureMove(event: PointerEvent): void {
    if (!gesture || event.pointerId !== gesture.pointerId) return
    const under = rowUnder(rowBottoms(), event.clientY)
    if (under < 0) return
    if (range.value === null) {
      if (under === gesture.anchor) return
      selecting.value = true
      dropTextFocus()
      anchor.value = gesture.anchor
    }
    focus.value = under
  }

  // The press began WebKit's own text selection in the field, which goes on following the mouse
  // and gives the field its focus back: while blocks are selected, no field keeps it.
  function onGestureFocusIn(event: FocusEvent): void {
    if (gesture && range.value !== null && isTextField(event.target as Element | null))
      dropTextFocus()
  }

  function endGesture(event?: PointerEvent): void {
    if (event && (!gesture || event.pointerId !== gesture.pointerId)) return
    gesture = null
    selecting.value = false
    window.removeEventListener('pointermove', onGestureMove)
    window.removeEventListener('focusin', onGestureFocusIn, true)
    window.removeEventListener('pointerup', endGesture)
    window.removeEventListener('pointercancel', endGesture)
  }

  function onBodyPointerDown(index: number, event: PointerEvent): void {
    if (event.button !== 0) return
    endGesture()
    gesture = { anchor: index, pointerId: event.pointerId }
    window.addEventListener('pointermove', onGestureMove)
    window.addEventListener('focusin', onGestureFocusIn, true)
    window.addEventListener('pointerup', endGesture)
    window.addEventListener('pointercancel', endGesture)
  }

  function onWindowPointerDown(event: PointerEvent): void {
    if (event.button === 0) clear()
  }

  function onKeyDown(event: KeyboardEvent): void {
    const key = event.key.toLowerCase()
    if (modifier(event) && key === 'a') {
      if (range.value === null && fieldTakesSelectAll()) return
      event.preventDefault()
      selectAll()
      return
    }
    const r = range.value
    if (r === null) return
    const keys = rangeKeys()
    if (key === 'escape') {
      event.preventDefault()
      clear()
    } else if (key === 'tab') {
      // The focus moves on into a field, whose keys must edit it rather than the range.
      clear()
    } else if (modifier(event) && key === 'c') {
      event.preventDefault()
      void copy(r)
    } else if (modifier(event) && key === 'x') {
      event.preventDefault()
      void copy(r).then((copied) => {
        if (copied) removeRange(keys)
      })
    } else if (key === 'backspace' || key === 'delete') {
      event.preventDefault()
      removeRange(keys)
    }
  }

  window.addEventListener('pointerdown', onWindowPointerDown, true)
  window.addEventListener('keydown', onKeyDown)
  onScopeDispose(() => {
    endGesture()
    window.removeEventListener('pointerdown', onWindowPointerDown, true)
    window.removeEventListener('keydown', onKeyDown)
  })

  return {
    range,
    selecting,
    isSelected: (index) => {
      const r = range.value
      return r !== null && index >= r.start && index <= r.end
    },
    onBodyPointerDown,
    selectAll,
    clear,
    rangeKeys,
  }
}
