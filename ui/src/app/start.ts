import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from './App.vue'
import { i18n } from '../i18n'
import { useSettingsStore } from '../stores/settings'
import { countWindowKeys } from '../shell/keysInFlight'
import { answerWindowInputOrder } from '../shell/inputOrder'
import { createAppRouter } from './router'
import { startUpdatePreparationHook } from '../shell/updatePreparation'

/**
 * A window's start-up, each step awaited in turn: nothing is drawn before the stored locale and
 * theme are in force, and the view's code has loaded while the settings were read.
 */
export async function startFrontEnd(): Promise<void> {
  // Before the page can take a key: the count must hold every one the shell hands over.
  countWindowKeys()
  await answerWindowInputOrder().catch(() => undefined)
  const app = createApp(App)
  const pinia = createPinia()
  app.use(pinia)
  app.use(i18n)
  const router = createAppRouter()
  app.use(router)
  await useSettingsStore(pinia).init()
  await router.isReady()
  app.mount('#app')
  await startUpdatePreparationHook()
}
