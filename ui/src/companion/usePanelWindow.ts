// The keys and the focus of a quick panel's window: Escape and Backspace anywhere in it dismiss
// the panel, and the panel follows the window's focus. Both panels close the same way, so that a
// press the user learnt on one works on the other.
import { onBeforeUnmount, onMounted } from 'vue'
import { AppWindow } from '../bridge/window'
import { useSubscriptions } from '../shell/subscriptions'

const DISMISS_KEYS: ReadonlySet<string> = new Set(['Escape', 'Backspace'])

export interface PanelWindowOptions {
  /** Runs on Escape or Backspace; the key's default action is prevented. */
  onDismiss: () => void
  /** Runs on every change of the window's focus. */
  onFocusChanged: (focused: boolean) => void
  /**
   * Whether a window that already has the focus when the view mounts counts as a gain of it
   * (`onFocusChanged(true)`). Default false.
   */
  openIfFocused?: boolean
  /** What the console shows before a failed focus subscription. */
  failureText: string
}

export function usePanelWindow(options: PanelWindowOptions): void {
  function onKey(event: KeyboardEvent): void {
    if (!DISMISS_KEYS.has(event.key)) return
    event.preventDefault()
    options.onDismiss()
  }

  const subscriptions = useSubscriptions()
  let unmounted = false
  onMounted(async () => {
    window.addEventListener('keydown', onKey)
    const current = AppWindow.current()
    try {
      const held = await subscriptions.hold(current.onFocusChanged(options.onFocusChanged))
      if (held && options.openIfFocused && !unmounted && (await current.isFocused())) {
        options.onFocusChanged(true)
      }
    } catch (failure) {
      console.error(options.failureText, failure)
    }
  })
  onBeforeUnmount(() => {
    unmounted = true
    window.removeEventListener('keydown', onKey)
    subscriptions.dispose()
  })
}
