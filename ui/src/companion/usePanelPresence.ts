// The life of a quick panel's content inside its window: it opens when the window gains the
// focus and closes when the focus leaves; once the leave transition has ended the window is
// hidden. A generation counter lets a quick re-open cancel a pending hide.
import { nextTick, ref, type Ref } from 'vue'

export interface PanelPresence<Reason> {
  /** Whether the content is shown (drives its transition). */
  shown: Ref<boolean>
  open(): void
  /** Closes unless neither opening nor open; `reason` reaches `onClosed`. */
  close(reason: Reason): void
  /** Call when the content's leave transition has ended. */
  afterLeave(): void
}

/**
 * Options: `onClosed(reason)` runs once the content has left and no newer open came, to hide
 * the window (or hand over to another panel).
 */
export function usePanelPresence<Reason>(options: {
  onClosed: (reason: Reason) => void
}): PanelPresence<Reason> {
  const shown = ref(false)
  let opening = false
  let generation = 0
  let closing: { generation: number; reason: Reason } | null = null

  function finish(): void {
    const pending = closing
    void nextTick(() => {
      if (opening || !pending || pending !== closing || pending.generation !== generation) return
      closing = null
      options.onClosed(pending.reason)
    })
  }

  return {
    shown,
    open() {
      opening = true
      generation += 1
      const mine = generation
      void nextTick(() => {
        if (mine !== generation || !opening) return
        opening = false
        shown.value = true
      })
    },
    close(reason) {
      if (!opening && !shown.value) return
      opening = false
      generation += 1
      closing = { generation, reason }
      if (shown.value) shown.value = false
      // Content that never appeared has no leave transition to wait for.
      else finish()
    },
    afterLeave() {
      finish()
    },
  }
}
