import { computed, ref, type ComputedRef, type Ref } from 'vue'
import { invoke } from '../bridge'
import { assertNotPreparingUpdate, trackPendingOperation } from '../shell/updatePreparation'

export type BlockedMessageKey =
  'settings.startup.blockedByUser' | 'settings.startup.blockedByPolicy'

export function getAutostartEnabled(): Promise<boolean> {
  return invoke('get_autostart_enabled')
}

/** Throws "updatePreparing" during an update preparation; the call is a tracked write. */
export function setAutostartEnabled(enabled: boolean): Promise<boolean> {
  assertNotPreparingUpdate()
  return trackPendingOperation(invoke('set_autostart_enabled', { enabled }))
}

/** The text shown for a refusal that the system settings or a policy made. */
export function blockedMessageKeyFor(text: string | null): BlockedMessageKey | null {
  if (text === 'disabledByUser') return 'settings.startup.blockedByUser'
  if (text === 'disabledByPolicy' || text === 'enabledByPolicy') {
    return 'settings.startup.blockedByPolicy'
  }
  return null
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

export interface LaunchAtLogin {
  /** null until the state has been read. */
  enabled: Ref<boolean | null>
  pending: Ref<boolean>
  readError: Ref<string | null>
  saveError: Ref<string | null>
  blockedMessageKey: ComputedRef<BlockedMessageKey | null>
  refresh(): Promise<void>
  setEnabled(value: boolean): Promise<void>
}

/** The launch-at-login block's state; it starts empty each time the block is created. */
export function useLaunchAtLogin(): LaunchAtLogin {
  const enabled = ref<boolean | null>(null)
  const pending = ref(false)
  const readError = ref<string | null>(null)
  const saveError = ref<string | null>(null)
  const blockedMessageKey = computed(() => blockedMessageKeyFor(saveError.value))

  async function refresh(): Promise<void> {
    try {
      enabled.value = await getAutostartEnabled()
      readError.value = null
    } catch (error) {
      enabled.value = null
      readError.value = errorText(error)
    }
  }

  async function setEnabled(value: boolean): Promise<void> {
    if (pending.value || enabled.value === value) return
    const previous = enabled.value
    pending.value = true
    saveError.value = null
    try {
      enabled.value = await setAutostartEnabled(value)
    } catch (error) {
      enabled.value = previous
      saveError.value = errorText(error)
    } finally {
      pending.value = false
    }
  }

  return { enabled, pending, readError, saveError, blockedMessageKey, refresh, setEnabled }
}
