// Imported by the tests that switch languages synchronously (i18n.global.locale.value = 'ko'): the
// program fetches a catalogue on its first use, so such a file has all four in place before its
// first test starts.
import { loadLocaleMessages, supportedLocales } from '../i18n'

await Promise.all(supportedLocales.map((locale) => loadLocaleMessages(locale)))
