// The game-mode status of one component: kept current by "companion:game-mode-changed", read
// once at mount, and changed by the user's commands one at a time. `blocked` tells the companion
// window to ignore pointer input and keep its quick menu closed.
import { computed, onMounted, onScopeDispose, ref, type ComputedRef, type Ref } from 'vue'
import { listen, rejectionText } from '../bridge'
import { useSubscriptions } from '../shell/subscriptions'
import {
  addGameModeGame,
  getGameMode,
  removeGameModeGame,
  setGameMode,
  type GameModeMode,
  type GameModeStatus,
} from './commands'

export interface UseGameMode {
  status: Ref<GameModeStatus | null>
  busy: Ref<boolean>
  error: Ref<string | null>
  blocked: ComputedRef<boolean>
  init(): Promise<void>
  refresh(): Promise<void>
  setMode(mode: GameModeMode): Promise<void>
  add(): Promise<void>
  remove(path: string): Promise<void>
}

/**
 * Call in a component's setup. Options: `autoInit` (default true) runs `init` when the component
 * is mounted.
 */
export function useGameMode(options: { autoInit?: boolean } = {}): UseGameMode {
  const status = ref<GameModeStatus | null>(null)
  const busy = ref(false)
  const error = ref<string | null>(null)
  const blocked = computed(
    () => status.value !== null && (status.value.protected || status.value.reason !== 'none'),
  )
  let disposed = false
  const subscriptions = useSubscriptions()
  let subscribed = false
  let starting: Promise<void> | null = null

  function accept(next: GameModeStatus | null | undefined): void {
    if (disposed || !next) return
    if (status.value && next.revision < status.value.revision) return
    status.value = next
  }

  async function loadStatus(): Promise<void> {
    error.value = null
    try {
      accept(await getGameMode())
    } catch (failure) {
      if (!disposed) error.value = rejectionText(failure)
    }
  }

  function init(): Promise<void> {
    if (starting) return starting
    starting = (async () => {
      try {
        subscribed = await subscriptions.hold(
          listen('companion:game-mode-changed', (event) => accept(event.payload)),
        )
        if (!subscribed) return
      } catch (failure) {
        if (!disposed) error.value = rejectionText(failure)
        starting = null
        return
      }
      await loadStatus()
    })()
    return starting
  }

  function refresh(): Promise<void> {
    if (subscribed) return loadStatus()
    return init()
  }

  async function runGuarded(command: () => Promise<GameModeStatus>): Promise<void> {
    if (busy.value || disposed) return
    busy.value = true
    error.value = null
    try {
      accept(await command())
    } catch (failure) {
      if (!disposed) error.value = rejectionText(failure)
    } finally {
      if (!disposed) busy.value = false
    }
  }

  onScopeDispose(() => {
    disposed = true
  })
  if (options.autoInit !== false) onMounted(() => void init())

  return {
    status,
    busy,
    error,
    blocked,
    init,
    refresh,
    setMode: (mode) => runGuarded(() => setGameMode(mode)),
    add: () => runGuarded(() => addGameModeGame()),
    remove: (path) => runGuarded(() => removeGameModeGame(path)),
  }
}
