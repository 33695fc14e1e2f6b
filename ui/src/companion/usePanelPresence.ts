// The life of a quick panel's content inside its window: it opens when the window gains the
// focus and closes when the focus leaves; once the leave transition has ended the window is
// hidden. A generation counter lets a quick re-open cancel a pending hide.
import { nextTick, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'
import { listen } from '../bridge'
import { useSubscriptions } from '../shell/subscriptions'

export interface PanelPresence<Reason> {
  /** Whether the content is shown (drives its transition). */
  shown: Ref<boolean>
  /**
   * Whether the shown content has had a frame of its own drawn: until then it takes no clicks,
   * so a press never lands on a panel the user cannot see yet.
   */
  drawn: Ref<boolean>
  /** A capture listener for presses and clicks: it stops them while the content is not drawn. */
  refuseUndrawn(event: Event): void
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
  /** Default: the page's animation frames. */
  requestFrame?: (run: () => void) => void
}): PanelPresence<Reason> {
  const requestFrame = options.requestFrame ?? ((run: () => void) => requestAnimationFrame(run))
  const shown = ref(false)
  const drawn = ref(false)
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

  function afterFrames(mine: number, frames: number): void {
    if (mine !== generation) return
    if (frames === 0) drawn.value = true
    else requestFrame(() => afterFrames(mine, frames - 1))
  }

  return {
    shown,
    drawn,
    refuseUndrawn(event) {
      if (drawn.value) return
      event.preventDefault()
      event.stopImmediatePropagation()
    },
    open() {
      opening = true
      generation += 1
      const mine = generation
      void nextTick(() => {
        if (mine !== generation || !opening) return
        opening = false
        shown.value = true
        // The frame that has the content is on its way once a second frame is asked for.
        afterFrames(mine, 2)
      })
    },
    close(reason) {
      if (!opening && !shown.value) return
      opening = false
      drawn.value = false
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

/**
 * Whether the panel draws its content once, unseen and inert: the shell shows each hidden panel
 * so at start (transparent and out of reach) and says so, and the first paint of the content,
 * slow by seconds, is then behind it before the first real open. Ends with the shell's showing,
 * or as the content first opens.
 */
export function usePanelPriming(shown: Ref<boolean>): Ref<boolean> {
  const priming = ref(false)
  let done = false
  const subscriptions = useSubscriptions()
  watch(shown, (now) => {
    if (!now) return
    done = true
    priming.value = false
  })
  onMounted(() => {
    void subscriptions.hold(
      listen('shell:priming', ({ payload }) => {
        if (done) return
        priming.value = payload.on
        if (!payload.on) done = true
      }),
    )
  })
  onBeforeUnmount(() => subscriptions.dispose())
  return priming
}
