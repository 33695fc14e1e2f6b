import { describe, expect, it } from 'vitest'
import en from '../../../../locales/en.json'
import ja from '../../../../locales/ja.json'
import ko from '../../../../locales/ko.json'
import zhHans from '../../../../locales/zh-Hans.json'
import { i18n, resolveLocale, type LocalePreference } from '..'
import '../../testing/allLocales'

describe('resolveLocale', () => {
  const cases: Array<[LocalePreference, string[], string]> = [
    ['system', ['zh-TW', 'ja-JP'], 'ja'],
    ['system', ['zh-Hant'], 'en'],
    ['system', ['zh-Hans-HK'], 'zh-Hans'],
    ['system', ['zh-CN'], 'zh-Hans'],
    ['system', ['zh'], 'zh-Hans'],
    ['system', ['ZH-hk', 'ko-KR'], 'ko'],
    ['system', ['zh-MO'], 'en'],
    ['system', ['fr-FR', 'ko'], 'ko'],
    ['system', ['pt-BR'], 'en'],
    ['system', [], 'en'],
    ['system', ['zh_TW', 'en'], 'en'],
    ['system', ['', '--', 'EN-us'], 'en'],
    ['system', ['ja'], 'ja'],
    ['ja', ['ko-KR', 'en-US'], 'ja'],
    ['zh-Hans', [], 'zh-Hans'],
    ['en', ['ko'], 'en'],
  ]
  it.each(cases)('%s with %j gives %s', (preference, tags, locale) => {
    expect(resolveLocale(preference, tags)).toBe(locale)
  })
})

function keysOf(node: unknown, prefix = ''): string[] {
  return Object.entries(node as Record<string, unknown>).flatMap(([key, value]) =>
    typeof value === 'string' ? [prefix + key] : keysOf(value, `${prefix}${key}.`),
  )
}

describe('catalogues', () => {
  it('hold the same keys in the same order in all four locales', () => {
    const english = keysOf(en)
    for (const other of [ko, ja, zhHans]) expect(keysOf(other)).toEqual(english)
  })

  it('fall back to English, then to the key itself', () => {
    const t = i18n.global.t as (key: string) => string
    i18n.global.mergeLocaleMessage('en', { probe: { englishOnly: 'English only' } })
    i18n.global.locale.value = 'ko'
    try {
      expect(t('window.memo')).toBe('메모')
      expect(t('probe.englishOnly')).toBe('English only')
      expect(t('probe.nowhere')).toBe('probe.nowhere')
    } finally {
      i18n.global.locale.value = 'en'
    }
  })
})
