// The typing consent of the dashboard: kept under "companion"."systemActivityConsent" of
// "settings.json", pushed to the native activity monitor when the dashboard loads and whenever
// the user changes it; a choice the native side cannot honour is stored as false. One state per
// window, shared by every caller.
import { readonly, ref, type DeepReadonly, type Ref } from 'vue'
import { rejectionText } from '../bridge'
import { loadStore, type StoreFile } from '../bridge/store'
import { assertNotPreparingUpdate, trackPendingOperation } from '../shell/updatePreparation'
import { setActivityConsent, type ActivityConsentStatus } from './commands'

export interface ActivityConsent {
  idleAndLock: boolean
  externalTyping: boolean
  activeAppCategory: boolean
}

export interface UseActivityConsent {
  consent: DeepReadonly<Ref<ActivityConsent>>
  busy: Readonly<Ref<boolean>>
  error: Readonly<Ref<string | null>>
  init(): Promise<void>
  setConsent(wanted: boolean): Promise<void>
}

const SETTINGS_FILE = 'settings.json'
const COMPANION_KEY = 'companion'
export const CONSENT_NOT_STARTED = '요청한 시스템 활동 감지를 시작하지 못했습니다.'

const consent = ref<ActivityConsent>({
  idleAndLock: true,
  externalTyping: false,
  activeAppCategory: false,
})
const busy = ref(false)
const error = ref<string | null>(null)
let initialised = false
let store: StoreFile | null = null

async function openStore(): Promise<StoreFile> {
  if (!store) store = await loadStore(SETTINGS_FILE)
  return store
}

function asObject(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {}
}

async function readCompanionSettings(): Promise<Record<string, unknown>> {
  return asObject(await (await openStore()).get(COMPANION_KEY))
}

async function writeCompanionSettings(patch: Record<string, unknown>): Promise<void> {
  const file = await openStore()
  const current = asObject(await file.get(COMPANION_KEY))
  await file.set(COMPANION_KEY, { ...current, ...patch })
  await file.save()
}

async function requestActivityConsent(value: boolean): Promise<ActivityConsentStatus> {
  return setActivityConsent(value)
}

function applyConsentStatus(status: ActivityConsentStatus): void {
  consent.value = {
    idleAndLock: status.idleLock,
    externalTyping: status.externalTyping,
    activeAppCategory: false,
  }
}

function saveActual(): Promise<void> {
  return writeCompanionSettings({
    systemActivityConsent: { externalTyping: consent.value.externalTyping },
  })
}

async function runInit(): Promise<void> {
  if (initialised) return
  try {
    const stored = asObject((await readCompanionSettings()).systemActivityConsent).externalTyping
    const wanted = typeof stored === 'boolean' ? stored : false
    const status = await requestActivityConsent(wanted)
    applyConsentStatus(status)
    error.value = status.error
    if (consent.value.externalTyping !== wanted) await saveActual()
    initialised = true
  } catch (failure) {
    error.value = rejectionText(failure)
    console.error('컴패니언 활동 동의 초기화 실패', failure)
  }
}

async function runSetConsent(wanted: boolean): Promise<void> {
  if (busy.value || wanted === consent.value.externalTyping) return
  const previous = consent.value.externalTyping
  busy.value = true
  error.value = null
  try {
    const status = await requestActivityConsent(wanted)
    applyConsentStatus(status)
    await saveActual()
    if (status.error !== null || consent.value.externalTyping !== wanted) {
      error.value = status.error ?? CONSENT_NOT_STARTED
    }
  } catch (failure) {
    try {
      applyConsentStatus(await requestActivityConsent(previous))
      await saveActual()
    } catch (restoreFailure) {
      console.error('컴패니언 활동 동의 복구 실패', restoreFailure)
    }
    error.value = rejectionText(failure)
    console.error('컴패니언 활동 동의 저장 실패', failure)
  } finally {
    busy.value = false
  }
}

export function useActivityConsent(): UseActivityConsent {
  return {
    consent: readonly(consent),
    busy: readonly(busy),
    error: readonly(error),
    init: () => trackPendingOperation(runInit()),
    setConsent(wanted: boolean) {
      assertNotPreparingUpdate()
      return trackPendingOperation(runSetConsent(wanted))
    },
  }
}

/** Forgets the window's consent state (tests start each case afresh). */
export function resetActivityConsent(): void {
  consent.value = { idleAndLock: true, externalTyping: false, activeAppCategory: false }
  busy.value = false
  error.value = null
  initialised = false
  store = null
}
