import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import '../../testing/allLocales'
import { resetStoreLoads } from '../../bridge/store'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import {
  readSettingsRecord,
  resolveTheme,
  useSettingsStore,
  type ThemePreference,
} from '../settings'

// A controllable stand-in for the web view's media queries.
class FakeMediaQuery {
  matches = false
  private listeners = new Set<() => void>()
  constructor(readonly media: string) {}
  addEventListener(_: string, listener: () => void) {
    this.listeners.add(listener)
  }
  removeEventListener(_: string, listener: () => void) {
    this.listeners.delete(listener)
  }
  fire(matches: boolean) {
    this.matches = matches
    for (const listener of this.listeners) listener()
  }
  get listenerCount() {
    return this.listeners.size
  }
}

let queries: Map<string, FakeMediaQuery>
let fake: FakeBridge
let languages: string[]

function media(text: string): FakeMediaQuery {
  let query = queries.get(text)
  if (!query) {
    query = new FakeMediaQuery(text)
    queries.set(text, query)
  }
  return query
}

function setup(stored?: unknown, commands: FakeBridge['commands'] = {}): FakeBridge {
  fake = installFakeBridge({
    label: 'main',
    stores:
      stored === undefined ? {} : { 'settings.json': { settings: stored, companion: { x: 1 } } },
    commands,
  })
  return fake
}

beforeEach(() => {
  setActivePinia(createPinia())
  resetStoreLoads()
  queries = new Map()
  languages = ['en-US']
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (text: string) => media(text) as unknown as MediaQueryList,
  )
  vi.spyOn(navigator, 'languages', 'get').mockImplementation(() => languages)
  vi.spyOn(console, 'error').mockImplementation(() => {})
  document.documentElement.removeAttribute('data-theme')
})

afterEach(() => {
  // Ends the listeners of this case's store, so no case hears another's.
  useSettingsStore().$dispose()
  removeFakeBridge()
  vi.restoreAllMocks()
  i18n.global.locale.value = 'en'
})

describe('resolveTheme', () => {
  const cases: Array<[ThemePreference, boolean, string]> = [
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['light', true, 'light'],
    ['light', false, 'light'],
    ['dark', false, 'dark'],
    ['dark', true, 'dark'],
  ]
  it.each(cases)('%s with systemDark %s gives %s', (preference, dark, resolved) => {
    expect(resolveTheme(preference, dark)).toBe(resolved)
  })
})

describe('readSettingsRecord', () => {
  const cases: Array<[unknown, { localePreference: string; theme: string }]> = [
    [null, { localePreference: 'system', theme: 'system' }],
    [
      { localePreference: 'fr', theme: 'dark' },
      { localePreference: 'system', theme: 'dark' },
    ],
    [
      { localePreference: 'zh-Hans', theme: 'blue' },
      { localePreference: 'zh-Hans', theme: 'system' },
    ],
    [{ theme: 'light' }, { localePreference: 'system', theme: 'light' }],
    [['ko', 'dark'], { localePreference: 'system', theme: 'system' }],
    ['ko', { localePreference: 'system', theme: 'system' }],
  ]
  it.each(cases)('%j reads as %j', (stored, record) => {
    expect(readSettingsRecord(stored)).toEqual(record)
  })
})

describe('settings store init', () => {
  it('applies the stored record and pushes both to the native side, writing nothing', async () => {
    setup({ localePreference: 'ko', theme: 'dark' })
    const store = useSettingsStore()
    await store.init()
    expect(store.locale).toBe('ko')
    expect(i18n.global.locale.value).toBe('ko')
    expect(document.documentElement.lang).toBe('ko')
    expect(document.documentElement.dataset.theme).toBe('dark')
    expect(fake.callsOf('set_app_locale')).toEqual([{ locale: 'ko' }])
    expect(fake.callsOf('apply_window_chrome_theme')).toEqual([
      { request: { preference: 'dark', resolvedTheme: 'dark' } },
    ])
    expect(fake.names()).not.toContain('store.set')
    expect(fake.saved).toEqual([])
  })

  it('starts with "system" and "system" when nothing is stored', async () => {
    setup()
    languages = ['ja-JP']
    const store = useSettingsStore()
    await store.init()
    expect([store.localePreference, store.locale, store.theme]).toEqual(['system', 'ja', 'system'])
    expect(fake.names()).not.toContain('store.set')
  })

  it('resolves "system" to dark under a dark system while data-theme stays "system"', async () => {
    setup({ theme: 'system' })
    media('(prefers-color-scheme: dark)').matches = true
    await useSettingsStore().init()
    expect(document.documentElement.dataset.theme).toBe('system')
    expect(fake.callsOf('apply_window_chrome_theme').at(-1)).toEqual({
      request: { preference: 'system', resolvedTheme: 'dark' },
    })
  })

  it('falls back to the defaults when settings.json cannot be read', async () => {
    setup()
    fake.shellOverrides['store.entries'] = () => {
      throw 'unreadable'
    }
    const store = useSettingsStore()
    await store.init()
    expect([store.localePreference, store.theme]).toEqual(['system', 'system'])
    expect(console.error).toHaveBeenCalledWith('설정 파일 읽기 실패', 'unreadable')
  })

  it('keeps a caption failure as the apply error and clears it on the next success', async () => {
    setup({ theme: 'light' }, { apply_window_chrome_theme: () => Promise.reject('no caption') })
    const store = useSettingsStore()
    await store.init()
    expect(store.themeApplyError).toBe('no caption')
    fake.commands.apply_window_chrome_theme = () => null
    media('(prefers-color-scheme: dark)').fire(true)
    await flush()
    expect(store.themeApplyError).toBeNull()
  })
})

describe('settings store listeners', () => {
  it('applies broadcasts from other windows without saving, and ignores equal or invalid ones', async () => {
    setup({ localePreference: 'en', theme: 'light' })
    const store = useSettingsStore()
    await store.init()
    await flush()
    const before = fake.calls.length
    fake.deliver('settings:locale-changed', { preference: 'en' }, 'memo-1')
    fake.deliver('settings:theme-changed', { theme: 'light' }, 'memo-1')
    fake.deliver('settings:theme-changed', { theme: 'purple' }, 'memo-1')
    await flush()
    expect(fake.calls.length).toBe(before)

    fake.deliver('settings:locale-changed', { preference: 'zh-Hans' }, 'memo-1')
    fake.deliver('settings:theme-changed', { theme: 'dark' }, 'memo-1')
    await flush()
    expect(store.locale).toBe('zh-Hans')
    expect(document.documentElement.dataset.theme).toBe('dark')
    expect(fake.callsOf('set_app_locale').at(-1)).toEqual({ locale: 'zh-Hans' })
    expect(fake.names()).not.toContain('store.set')
  })

  it('follows the system language only while the preference is "system"', async () => {
    setup({ localePreference: 'ko' })
    const store = useSettingsStore()
    await store.init()
    languages = ['ja']
    window.dispatchEvent(new Event('languagechange'))
    expect(fake.callsOf('set_app_locale')).toEqual([{ locale: 'ko' }])

    await store.setLocalePreference('system')
    expect(store.locale).toBe('ja')
    languages = ['zh-CN']
    window.dispatchEvent(new Event('languagechange'))
    await flush()
    expect(store.locale).toBe('zh-Hans')
    expect(fake.callsOf('set_app_locale').at(-1)).toEqual({ locale: 'zh-Hans' })
  })

  it('sends the caption again on a dark-mode switch while the theme is fixed', async () => {
    setup({ theme: 'light' })
    await useSettingsStore().init()
    media('(prefers-color-scheme: dark)').fire(true)
    media('(forced-colors: active)').fire(true)
    await flush()
    expect(fake.callsOf('apply_window_chrome_theme')).toEqual(
      Array(3).fill({ request: { preference: 'light', resolvedTheme: 'light' } }),
    )
    expect(document.documentElement.dataset.theme).toBe('light')
  })

  it('removes its listeners when the store is disposed', async () => {
    setup()
    const store = useSettingsStore()
    await store.init()
    await flush()
    expect(fake.listenerCount()).toBe(2)
    store.$dispose()
    expect(fake.listenerCount()).toBe(0)
    for (const query of queries.values()) expect(query.listenerCount).toBe(0)
    const before = fake.calls.length
    window.dispatchEvent(new Event('languagechange'))
    expect(fake.calls.length).toBe(before)
  })
})

describe('settings store actions', () => {
  it('applies, saves the whole record, then broadcasts; the sender hears its own event', async () => {
    setup({ localePreference: 'en', theme: 'system' })
    const store = useSettingsStore()
    await store.init()
    await store.setTheme('dark')
    expect(fake.stores.get('settings.json')).toEqual({
      settings: { localePreference: 'en', theme: 'dark' },
      companion: { x: 1 },
    })
    expect(fake.saved).toEqual(['settings.json'])
    expect(fake.emitted).toEqual([{ event: 'settings:theme-changed', payload: { theme: 'dark' } }])
    await flush()
    // The echo equals the current value, so it sends nothing more.
    expect(fake.callsOf('apply_window_chrome_theme')).toHaveLength(2)

    await store.setLocalePreference('ja')
    expect(fake.stores.get('settings.json')?.settings).toEqual({
      localePreference: 'ja',
      theme: 'dark',
    })
    expect(fake.emitted.at(-1)).toEqual({
      event: 'settings:locale-changed',
      payload: { preference: 'ja' },
    })
  })

  it('keeps a change applied but neither saved nor broadcast when saving fails', async () => {
    setup({ theme: 'light' })
    const store = useSettingsStore()
    await store.init()
    fake.shellOverrides['store.save'] = () => {
      throw 'disk full'
    }
    await expect(store.setTheme('dark')).rejects.toBe('disk full')
    expect(store.theme).toBe('dark')
    expect(document.documentElement.dataset.theme).toBe('dark')
    expect(fake.emitted).toEqual([])
  })
})
