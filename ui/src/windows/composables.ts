import { nextTick, onMounted, watch } from 'vue'
import { AppWindow } from '../bridge/window'
import { i18n, text } from '../i18n'
import type { FeatureKind } from '../protocol/windows'
import { revealCurrentWindow } from './windowManager'

/** Reveals the window once its view has rendered. Call during a view's setup. */
export function useWindowReveal(): void {
  onMounted(async () => {
    await nextTick()
    try {
      await revealCurrentWindow()
    } catch (error) {
      console.error('창 표시 실패', error)
    }
  })
}

/**
 * Keeps the window's title the catalogue text of "window.<kind>" in the current locale, now and
 * after every language change. Call during a view's setup.
 */
export function useWindowTitle(kind: FeatureKind): void {
  watch(
    i18n.global.locale,
    () => {
      AppWindow.current()
        .setTitle(text(`window.${kind}`))
        .catch((error) => console.error('창 제목 설정 실패', error))
    },
    { immediate: true },
  )
}
