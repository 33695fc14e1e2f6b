// Tests switch languages synchronously (i18n.global.locale.value = 'ko'); the program fetches a
// catalogue on its first use, so the test run has all four in place before any test starts.
import { loadLocaleMessages, supportedLocales } from '../i18n'

await Promise.all(supportedLocales.map((locale) => loadLocaleMessages(locale)))
