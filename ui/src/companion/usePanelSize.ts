// Keeps a panel window at its logical size, on mount and after every resize of its page.
import { onMounted, onScopeDispose } from 'vue'
import { fitPanelSize, type PanelSize } from './quickPanels'

export function usePanelSize(size: Readonly<PanelSize>): void {
  const fit = () => {
    fitPanelSize(size).catch((error) => console.error('패널 창 크기 보정 실패', error))
  }
  onMounted(() => {
    window.addEventListener('resize', fit)
    fit()
  })
  onScopeDispose(() => window.removeEventListener('resize', fit))
}
