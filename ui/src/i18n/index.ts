// The window's text catalogue: the four documents of locales/, built into the bundle. English is
// the schema and every page's fallback; the other three are chunks of their own that a page
// fetches only when it shows that language.
import { createI18n, useI18n } from 'vue-i18n'
import en from '../../../locales/en.json'

/** English is the schema: a key missing from it fails the type check. */
export type MessageSchema = typeof en

declare module 'vue-i18n' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  export interface DefineLocaleMessage extends MessageSchema {}
}

export const supportedLocales = ['en', 'ko', 'ja', 'zh-Hans'] as const
export type Locale = (typeof supportedLocales)[number]
export const defaultLocale: Locale = 'en'

/** Each language's own name; the selector shows these whatever the interface language. */
export const localeDisplayNames: Record<Locale, string> = {
  en: 'English',
  ko: '한국어',
  ja: '日本語',
  'zh-Hans': '简体中文',
}

export type LocalePreference = 'system' | Locale

export function isLocale(value: unknown): value is Locale {
  return typeof value === 'string' && (supportedLocales as readonly string[]).includes(value)
}

export function isLocalePreference(value: unknown): value is LocalePreference {
  return value === 'system' || isLocale(value)
}

/** The locale a preference gives with the system's ordered language tags. */
export function resolveLocale(preference: LocalePreference, tags: readonly string[]): Locale {
  if (isLocale(preference)) return preference
  for (const tag of tags) {
    const pieces = tag
      .toLowerCase()
      .split('-')
      .filter((piece) => piece !== '')
    const [language, ...subtags] = pieces
    if (language === undefined) continue
    if (language === 'zh') {
      if (subtags.includes('hans')) return 'zh-Hans'
      if (subtags.some((s) => s === 'hant' || s === 'tw' || s === 'hk' || s === 'mo')) continue
      return 'zh-Hans'
    }
    if (language === 'en' || language === 'ko' || language === 'ja') return language
  }
  return defaultLocale
}

/** The web view's ordered list of preferred languages. */
export function systemLanguageTags(): string[] {
  const list = navigator.languages
  if (list && list.length > 0) return [...list]
  return navigator.language ? [navigator.language] : []
}

export const i18n = createI18n<[MessageSchema], Locale, false>({
  legacy: false,
  locale: defaultLocale,
  fallbackLocale: defaultLocale,
  messages: { en } as Record<Locale, MessageSchema>,
  missingWarn: false,
  fallbackWarn: false,
})

const catalogueLoaders = import.meta.glob<{ default: MessageSchema }>([
  '../../../locales/ko.json',
  '../../../locales/ja.json',
  '../../../locales/zh-Hans.json',
])
const loadedLocales = new Map<Locale, Promise<void>>([[defaultLocale, Promise.resolve()]])

/** Makes a locale's texts available, fetching its catalogue the first time it is asked for. */
export function loadLocaleMessages(locale: Locale): Promise<void> {
  let loading = loadedLocales.get(locale)
  if (!loading) {
    const load = catalogueLoaders[`../../../locales/${locale}.json`]
    loading = load
      ? load().then((module) => i18n.global.setLocaleMessage(locale, module.default))
      : Promise.reject(new Error(`no catalogue for ${locale}`))
    // A failed fetch may be tried again by the next change of language.
    loading.catch(() => loadedLocales.delete(locale))
    loadedLocales.set(locale, loading)
  }
  return loading
}

type KeyPaths<T, Prefix extends string = ''> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${K}` : KeyPaths<T[K], `${Prefix}${K}.`>
}[keyof T & string]

/** Every key of the catalogue, as a dotted path. */
export type MessageKey = KeyPaths<MessageSchema>

export type TextFunction = (key: MessageKey, named?: Record<string, unknown>) => string

/** The window's translate function, checked against the English schema. */
export function useText(): TextFunction {
  const { t } = useI18n()
  return (key, named) => (named ? t(key, named) : t(key))
}

/** The same lookup outside a component (window titles). */
export const text: TextFunction = (key, named) =>
  named ? i18n.global.t(key, named) : i18n.global.t(key)
