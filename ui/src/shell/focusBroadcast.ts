import { onScopeDispose } from 'vue'
import { currentLabel } from '../bridge'
import { AppWindow } from '../bridge/window'
import { useEventBus } from './eventBus'
import { windowKindOfLabel } from './windowKind'

/**
 * Tells every window when this one gains or loses focus. Call it during a component's setup: the
 * subscriptions end with that component.
 */
export function broadcastWindowFocus(): void {
  const bus = useEventBus()
  const label = currentLabel()
  const kind = windowKindOfLabel(label)
  if (kind === null) return

  const notice = { kind, label }
  let ended = false
  let stop: (() => void) | null = null
  const send = (event: 'window:focused' | 'window:blurred') => {
    bus.send(event, notice).catch((error) => console.error('창 포커스 알림 실패', error))
  }

  const win = AppWindow.current()
  win
    .onFocusChanged((focused) => {
      if (!ended) send(focused ? 'window:focused' : 'window:blurred')
    })
    .then(
      (unsubscribe) => {
        if (ended) unsubscribe()
        else stop = unsubscribe
      },
      (error) => console.error('창 포커스 구독 실패', error),
    )
  win.isFocused().then(
    (focused) => {
      if (focused && !ended) send('window:focused')
    },
    (error) => console.error('창 포커스 조회 실패', error),
  )

  onScopeDispose(() => {
    ended = true
    stop?.()
    stop = null
  })
}
