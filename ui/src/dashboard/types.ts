export type DashboardTabId = 'focus' | 'timer' | 'memo' | 'calendar' | 'settings'

export interface DashboardTab {
  id: DashboardTabId
  labelKey: `main.tabs.${DashboardTabId}`
}

export const dashboardTabs: readonly DashboardTab[] = [
  { id: 'focus', labelKey: 'main.tabs.focus' },
  { id: 'timer', labelKey: 'main.tabs.timer' },
  { id: 'memo', labelKey: 'main.tabs.memo' },
  { id: 'calendar', labelKey: 'main.tabs.calendar' },
  { id: 'settings', labelKey: 'main.tabs.settings' },
]
