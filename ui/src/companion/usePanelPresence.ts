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
 * Times the content comes and goes while primed. The first coming is drawn while the renderer
 * builds its shaders, so it shows hardly a frame of its way in; the second is drawn at full pace.
 */
export const PRIMING_PASSES = 2

export interface PanelPriming {
  /** Whether the content is up for the priming (drives its transition with the real `shown`). */
  content: Ref<boolean>
  /**
   * Whether the window's root is marked inert and `data-priming`: from the content's coming until
   * a frame after its leave transition has ended.
   */
  marked: Ref<boolean>
  /** Call when the content's leave transition has ended, in place of the presence's own. */
  afterLeave(): void
}

/**
 * A quick panel's unseen rehearsal: the shell shows each hidden panel at start (transparent, out
 * of reach) and says so. The content then comes and goes as a real open would, `PRIMING_PASSES`
 * times, so that what the first real open draws (its layers and every frame of their animation,
 * and the shaders a software renderer builds for each way of drawing them, up to a second on a
 * loaded machine) is behind it. The window stays marked until the last leave has been drawn to its
 * end, since the shell hides the window as soon as no mark is left: cut short, the leave's frames
 * would be left for the first real open to build, and the window's last picture would not be
 * empty. Over with the shell's showing, or as the content first opens.
 */
export function usePanelPriming(
  panel: Pick<PanelPresence<unknown>, 'shown' | 'afterLeave'>,
  options: { requestFrame?: (run: () => void) => void } = {},
): PanelPriming {
  const requestFrame = options.requestFrame ?? ((run: () => void) => requestAnimationFrame(run))
  const content = ref(false)
  const marked = ref(false)
  let leaving = false
  let passes = 0
  let done = false
  const subscriptions = useSubscriptions()

  function end(): void {
    done = true
    content.value = false
    marked.value = false
  }

  function afterFrames(frames: number, run: () => void): void {
    if (done) return
    if (frames === 0) run()
    else requestFrame(() => afterFrames(frames - 1, run))
  }

  function comeAndGo(): void {
    passes += 1
    content.value = true
    afterFrames(PRIMING_FRAMES, () => {
      leaving = true
      content.value = false
    })
  }

  watch(panel.shown, (now) => {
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
        if (passes > 0) return
        marked.value = true
        comeAndGo()
      }),
    )
  })
  onBeforeUnmount(() => subscriptions.dispose())
  return {
    content,
    marked,
    afterLeave() {
      panel.afterLeave()
      if (!leaving || done) return
      leaving = false
      if (passes < PRIMING_PASSES) comeAndGo()
      // The frame without the content is on its way once a second frame is asked for.
      else afterFrames(2, end)
    },
  }
}
