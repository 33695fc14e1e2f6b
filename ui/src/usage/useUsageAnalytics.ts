// The usage statistics section's state: its own copy of the native UsageAnalyticsStatus, fed by
// the command answers and "usage:changed", never showing an older snapshot after a newer one.
import { computed, onMounted, onScopeDispose, ref, type ComputedRef, type Ref } from 'vue'
import { invoke, listen } from '../bridge'
import { useSubscriptions } from '../shell/subscriptions'
import { assertNotPreparingUpdate, trackPendingOperation } from '../shell/updatePreparation'
import type { UsageAnalyticsStatus } from '../protocol/usage'
export type { UsageAnalyticsStatus } from '../protocol/usage'

export interface UsageAnalyticsState {
  status: Ref<UsageAnalyticsStatus | null>
  busy: Ref<boolean>
  error: Ref<boolean>
  disabled: ComputedRef<boolean>
  setEnabled(enabled: boolean): Promise<void>
}

function isStatus(value: unknown): value is UsageAnalyticsStatus {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof (value as UsageAnalyticsStatus).revision === 'number' &&
    typeof (value as UsageAnalyticsStatus).enabled === 'boolean'
  )
}

/** The state without the component lifecycle; `start` subscribes and reads, `dispose` ends. */
export function createUsageAnalytics(): UsageAnalyticsState & {
  start(): Promise<void>
  dispose(): void
} {
  const status = ref<UsageAnalyticsStatus | null>(null)
  const busy = ref(false)
  const error = ref(false)
  let disposed = false
  const subscriptions = useSubscriptions()

  const disabled = computed(
    () => busy.value || status.value === null || !status.value.available || !status.value.ready,
  )

  // An equal revision is taken again: it shows the same state.
  function accept(incoming: unknown): void {
    if (disposed || !isStatus(incoming)) return
    if (status.value === null || incoming.revision >= status.value.revision) status.value = incoming
  }

  async function read(): Promise<void> {
    try {
      accept(await invoke('get_usage_analytics'))
    } catch {
      if (!disposed) error.value = true
    }
  }

  async function start(): Promise<void> {
    try {
      if (!(await subscriptions.hold(listen('usage:changed', ({ payload }) => accept(payload))))) {
        return
      }
    } catch {
      if (!disposed) error.value = true
      return
    }
    await read()
  }

  async function setEnabled(enabled: boolean): Promise<void> {
    const current = status.value
    if (busy.value || disposed || current === null || !current.available || !current.ready) return
    busy.value = true
    error.value = false
    try {
      assertNotPreparingUpdate()
      accept(await trackPendingOperation(invoke('set_usage_analytics', { enabled })))
    } catch {
      if (!disposed) {
        error.value = true
        await read()
      }
    } finally {
      if (!disposed) busy.value = false
    }
  }

  function dispose(): void {
    disposed = true
    subscriptions.dispose()
  }

  return { status, busy, error, disabled, setEnabled, start, dispose }
}

/** The section's state, started when it mounts and ended with its scope. */
export function useUsageAnalytics(): UsageAnalyticsState {
  const state = createUsageAnalytics()
  onMounted(() => void state.start())
  onScopeDispose(state.dispose)
  const { status, busy, error, disabled, setEnabled } = state
  return { status, busy, error, disabled, setEnabled }
}
