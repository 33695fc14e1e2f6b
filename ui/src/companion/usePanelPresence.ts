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

/** Frames the content stays up while primed: past its appear transition at 60 frames a second. */
export const PRIMING_FRAMES = 20

/**
 * Whether the panel's content is up unseen and inert for its priming: the shell shows each hidden
 * panel so at start (transparent, out of reach) and says so. The content then appears and leaves
 * once as a real open would, so that what the first real open draws (its layers and their
 * animation, and the shaders a software renderer builds for them, up to a second on a loaded
 * machine) is behind it. The window marks its root `data-priming` meanwhile: the shell hides the
 * window only once no mark is left, so its last picture is an empty one, as after any close.
 * Over with the shell's showing, or as the content first opens.
 */
export function usePanelPriming(
  shown: Ref<boolean>,
  options: { requestFrame?: (run: () => void) => void } = {},
): Ref<boolean> {
  const requestFrame = options.requestFrame ?? ((run: () => void) => requestAnimationFrame(run))
  const priming = ref(false)
  let started = false
  let done = false
  const subscriptions = useSubscriptions()

  function end(): void {
    done = true
    priming.value = false
  }

  function leaveAfter(frames: number): void {
    if (done) return
    if (frames === 0) priming.value = false
    else requestFrame(() => leaveAfter(frames - 1))
  }

  watch(shown, (now) => {
    if (now) end()
  })
  onMounted(() => {
    void subscriptions.hold(
      // The shell repeats its start until the view has drawn: it is played once.
      listen('shell:priming', ({ payload }) => {
        if (done) return
        if (!payload.on) {
          end()
          return
        }
        if (started) return
        started = true
        priming.value = true
        leaveAfter(PRIMING_FRAMES)
      }),
    )
  })
  onBeforeUnmount(() => subscriptions.dispose())
  return priming
}
