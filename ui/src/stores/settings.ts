import { defineStore } from 'pinia'
import { onScopeDispose, ref } from 'vue'
import { invoke, rejectionText } from '../bridge'
import { loadStore } from '../bridge/store'
import {
  i18n,
  isLocalePreference,
  loadLocaleMessages,
  resolveLocale,
  systemLanguageTags,
  type Locale,
  type LocalePreference,
} from '../i18n'
import { useEventBus } from '../shell/eventBus'
import { assertNotPreparingUpdate, trackPendingOperation } from '../shell/updatePreparation'
import type { ThemePreference, ResolvedTheme } from '../protocol/settings'
export type { ThemePreference, ResolvedTheme } from '../protocol/settings'

export const settingsFile = 'settings.json'
export const settingsKey = 'settings'

export interface SettingsRecord {
  localePreference: LocalePreference
  theme: ThemePreference
}

export function isThemePreference(value: unknown): value is ThemePreference {
  return value === 'system' || value === 'light' || value === 'dark'
}

export function resolveTheme(preference: ThemePreference, systemDark: boolean): ResolvedTheme {
  if (preference === 'system') return systemDark ? 'dark' : 'light'
  return preference
}

function systemDark(): boolean {
  return typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-color-scheme: dark)').matches
    : false
}

/** Reads a stored record field by field: an absent or invalid field takes its default. */
export function readSettingsRecord(stored: unknown): SettingsRecord {
  const record =
    stored !== null && typeof stored === 'object' && !Array.isArray(stored)
      ? (stored as Record<string, unknown>)
      : {}
  return {
    localePreference: isLocalePreference(record.localePreference)
      ? record.localePreference
      : 'system',
    theme: isThemePreference(record.theme) ? record.theme : 'system',
  }
}

export const useSettingsStore = defineStore('settings', () => {
  const localePreference = ref<LocalePreference>('system')
  const locale = ref<Locale>('en')
  const theme = ref<ThemePreference>('system')
  const themeApplyError = ref<string | null>(null)

  const bus = useEventBus()
  const mediaQueries: Array<{ query: MediaQueryList; listener: () => void }> = []
  let localeListenersMade = false
  let themeListenersMade = false
  const onLanguageChange = () => {
    if (localePreference.value === 'system') void applyLocalePreference('system')
  }

  let localeChange = 0

  /** Switches the texts once the locale's catalogue is in; a later change wins over a slower one. */
  async function applyLocalePreference(preference: LocalePreference): Promise<void> {
    const change = ++localeChange
    localePreference.value = preference
    const next = resolveLocale(preference, systemLanguageTags())
    try {
      await loadLocaleMessages(next)
    } catch (error) {
      // The English texts stay in place of a catalogue that could not be read.
      console.error('언어 카탈로그 읽기 실패', error)
    }
    if (change !== localeChange) return
    locale.value = next
    document.documentElement.lang = locale.value
    i18n.global.locale.value = locale.value
    invoke('set_app_locale', { locale: locale.value }).catch((error) =>
      console.error('네이티브 로케일 통지 실패', error),
    )
  }

  async function applyThemePreference(preference: ThemePreference): Promise<void> {
    theme.value = preference
    document.documentElement.dataset.theme = preference
    const resolvedTheme = resolveTheme(preference, systemDark())
    try {
      await invoke('apply_window_chrome_theme', { request: { preference, resolvedTheme } })
      themeApplyError.value = null
    } catch (error) {
      themeApplyError.value = rejectionText(error)
      console.error('네이티브 창 테마를 적용하지 못했습니다', error)
    }
  }

  async function saveSettings(): Promise<void> {
    const file = await loadStore(settingsFile)
    const record: SettingsRecord = { localePreference: localePreference.value, theme: theme.value }
    await file.set(settingsKey, record)
    await file.save()
  }

  function makeLocaleListeners(): void {
    if (localeListenersMade) return
    localeListenersMade = true
    bus
      .on('settings:locale-changed', ({ payload }) => {
        const preference = payload?.preference
        if (isLocalePreference(preference) && preference !== localePreference.value) {
          void applyLocalePreference(preference)
        }
      })
      .catch((error) => console.error('언어 변경 구독 실패', error))
    window.addEventListener('languagechange', onLanguageChange)
  }

  function makeThemeListeners(): void {
    if (themeListenersMade) return
    themeListenersMade = true
    bus
      .on('settings:theme-changed', ({ payload }) => {
        const next = payload?.theme
        if (isThemePreference(next) && next !== theme.value) void applyThemePreference(next)
      })
      .catch((error) => console.error('테마 변경 구독 실패', error))
    if (typeof window.matchMedia !== 'function') return
    for (const text of ['(prefers-color-scheme: dark)', '(forced-colors: active)']) {
      const query = window.matchMedia(text)
      const listener = () => void applyThemePreference(theme.value)
      if (typeof query.addEventListener === 'function') query.addEventListener('change', listener)
      else query.addListener(listener)
      mediaQueries.push({ query, listener })
    }
  }

  async function init(): Promise<void> {
    let stored: unknown = null
    try {
      const file = await loadStore(settingsFile)
      stored = await file.get(settingsKey)
    } catch (error) {
      // The shell keeps an unreadable file aside; this window still starts with the defaults.
      console.error('설정 파일 읽기 실패', error)
    }
    const record = readSettingsRecord(stored)
    await applyLocalePreference(record.localePreference)
    await applyThemePreference(record.theme)
    makeLocaleListeners()
    makeThemeListeners()
  }

  function setLocalePreference(preference: LocalePreference): Promise<void> {
    assertNotPreparingUpdate()
    return trackPendingOperation(
      (async () => {
        await applyLocalePreference(preference)
        await saveSettings()
        await bus.send('settings:locale-changed', { preference })
      })(),
    )
  }

  function setTheme(preference: ThemePreference): Promise<void> {
    assertNotPreparingUpdate()
    return trackPendingOperation(
      (async () => {
        await applyThemePreference(preference)
        await saveSettings()
        await bus.send('settings:theme-changed', { theme: preference })
      })(),
    )
  }

  onScopeDispose(() => {
    for (const { query, listener } of mediaQueries) {
      if (typeof query.removeEventListener === 'function') {
        query.removeEventListener('change', listener)
      } else {
        query.removeListener(listener)
      }
    }
    mediaQueries.length = 0
    window.removeEventListener('languagechange', onLanguageChange)
  })

  return {
    localePreference,
    locale,
    theme,
    themeApplyError,
    init,
    setLocalePreference,
    setTheme,
  }
})
