import { computed, onMounted, onScopeDispose, ref, type ComputedRef, type Ref } from 'vue'
import { invoke, listen } from '../bridge'
import { useSubscriptions } from '../shell/subscriptions'
import type { UpdaterSnapshot } from '../protocol/updates'
export type { UpdaterSnapshot } from '../protocol/updates'

export interface UpdateState {
  snapshot: Ref<UpdaterSnapshot | null>
  requestError: Ref<string | null>
  busy: ComputedRef<boolean>
  check(): Promise<void>
  download(): Promise<void>
  install(): Promise<void>
}

const busyPhases = new Set(['checking', 'downloading', 'preparing', 'installing'])

function isSnapshot(value: unknown): value is UpdaterSnapshot {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof (value as UpdaterSnapshot).revision === 'number' &&
    typeof (value as UpdaterSnapshot).phase === 'string'
  )
}

/**
 * The dashboard's update state: started when the frame is mounted, ended with it. Events and
 * answers are ordered by revision, so an older snapshot never replaces a newer one.
 */
export function createUpdateState(): UpdateState & { start(): Promise<void>; dispose(): void } {
  const snapshot = ref<UpdaterSnapshot | null>(null)
  const requestError = ref<string | null>(null)
  const running = ref(false)
  let disposed = false
  const subscriptions = useSubscriptions()
  const busy = computed(() => running.value || busyPhases.has(snapshot.value?.phase ?? ''))

  function accept(incoming: unknown): void {
    if (disposed || !isSnapshot(incoming)) return
    if (snapshot.value === null || incoming.revision > snapshot.value.revision) {
      snapshot.value = incoming
    }
  }

  async function start(): Promise<void> {
    try {
      if (
        !(await subscriptions.hold(listen('updater:changed', ({ payload }) => accept(payload))))
      ) {
        return
      }
      accept(await invoke('get_update_state'))
    } catch (error) {
      console.error('업데이트 초기 상태 조회 실패', error)
      requestError.value = 'failed'
    }
  }

  async function request(
    command: 'check_for_update' | 'download_update' | 'install_update',
  ): Promise<void> {
    if (running.value) return
    running.value = true
    requestError.value = null
    try {
      await invoke(command)
      accept(await invoke('get_update_state'))
    } catch (error) {
      requestError.value = typeof error === 'string' ? error : 'failed'
    } finally {
      running.value = false
    }
  }

  function dispose(): void {
    disposed = true
    subscriptions.dispose()
  }

  return {
    snapshot,
    requestError,
    busy,
    check: () => request('check_for_update'),
    download: () => request('download_update'),
    install: () => request('install_update'),
    start,
    dispose,
  }
}

/** The update state of the dashboard frame; call during its setup. */
export function useUpdateState(): UpdateState {
  const state = createUpdateState()
  onMounted(() => void state.start())
  onScopeDispose(state.dispose)
  const { snapshot, requestError, busy, check, download, install } = state
  return { snapshot, requestError, busy, check, download, install }
}
