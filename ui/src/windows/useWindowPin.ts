// The pin state of the window this page runs in: read at mount and on every focus gain, kept
// current by "window-pin:changed", changed by the pin toggle and the transparency slider. Slider
// values are coalesced so that at most one change is in flight, always with the newest value.
import { computed, onMounted, onScopeDispose, ref, type ComputedRef, type Ref } from 'vue'
import { useText } from '../i18n'
import { listen } from '../bridge'
import { AppWindow } from '../bridge/window'
import { useSubscriptions } from '../shell/subscriptions'
import { configureWindowPin, getWindowPin, type WindowPinStatus } from './commands'

export interface UseWindowPin {
  status: Ref<WindowPinStatus | null>
  busy: Ref<boolean>
  updatingTransparency: Ref<boolean>
  transparency: Ref<number>
  error: Ref<string>
  canToggle: ComputedRef<boolean>
  refresh(): Promise<void>
  toggle(): Promise<void>
  changeTransparency(value: number): Promise<void>
}

export const MAX_TRANSPARENCY = 80

/** Call in the widget's setup; it subscribes on mount and lets go on unmount. */
export function useWindowPin(): UseWindowPin {
  const t = useText()
  const status = ref<WindowPinStatus | null>(null)
  const busy = ref(false)
  const updatingTransparency = ref(false)
  const transparency = ref(0)
  const error = ref('')
  let disposed = false
  let pendingTransparency: number | null = null
  let requestSeq = 0
  const subscriptions = useSubscriptions()

  const canToggle = computed(
    () =>
      status.value !== null && status.value.supported && !busy.value && !updatingTransparency.value,
  )
  const failed = () => t('windowPin.operationFailed')

  function accept(snapshot: WindowPinStatus | null | undefined): void {
    if (disposed || !snapshot) return
    if (status.value && snapshot.revision < status.value.revision) return
    status.value = snapshot
    if (pendingTransparency === null && !updatingTransparency.value)
      transparency.value = snapshot.transparency
    error.value = snapshot.error !== null ? failed() : ''
  }

  async function refresh(): Promise<void> {
    const mine = ++requestSeq
    try {
      const snapshot = await getWindowPin()
      if (mine === requestSeq) accept(snapshot)
    } catch {
      if (mine === requestSeq && !disposed) {
        status.value = null
        error.value = failed()
      }
    }
  }

  async function toggle(): Promise<void> {
    if (!canToggle.value || !status.value) return
    busy.value = true
    ++requestSeq
    try {
      accept(await configureWindowPin({ pinned: !status.value.pinned, transparency: null }))
    } catch {
      await refresh()
      if (!disposed) error.value = failed()
    } finally {
      if (!disposed) busy.value = false
    }
  }

  async function changeTransparency(value: number): Promise<void> {
    if (!Number.isInteger(value) || value < 0 || value > MAX_TRANSPARENCY) return
    if (!status.value?.pinned || busy.value) return
    transparency.value = value
    pendingTransparency = value
    if (updatingTransparency.value) return
    updatingTransparency.value = true
    ++requestSeq
    try {
      while (pendingTransparency !== null && !disposed && status.value?.pinned) {
        const next = pendingTransparency
        pendingTransparency = null
        const answer = await configureWindowPin({ pinned: null, transparency: next })
        accept(answer)
        if (pendingTransparency === null && !disposed) transparency.value = answer.transparency
      }
    } catch {
      pendingTransparency = null
      busy.value = true
      await refresh()
      if (!disposed) {
        if (status.value) transparency.value = status.value.transparency
        error.value = failed()
      }
    } finally {
      pendingTransparency = null
      if (!disposed) {
        updatingTransparency.value = false
        busy.value = false
      }
    }
  }

  onMounted(async () => {
    try {
      await subscriptions.hold(listen('window-pin:changed', (event) => accept(event.payload)))
      await subscriptions.hold(
        AppWindow.current().onFocusChanged((focused) => {
          if (focused) void refresh()
        }),
      )
    } catch {
      // Half of the pair is no use: the window would miss either its changes or its focus.
      subscriptions.dispose()
      if (!disposed) error.value = failed()
    }
    if (disposed) return
    await refresh()
  })

  onScopeDispose(() => {
    disposed = true
    ++requestSeq
    pendingTransparency = null
  })

  return {
    status,
    busy,
    updatingTransparency,
    transparency,
    error,
    canToggle,
    refresh,
    toggle,
    changeTransparency,
  }
}
