import type { Component } from 'vue'
import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'

type ViewLoader = () => Promise<{ default: Component }>

// The views of the feature and companion windows are built in their own areas; a route whose view
// has not been built yet shows that window's empty state.
const featureViews = import.meta.glob<{ default: Component }>([
  '../companion/CompanionWindow.vue',
  '../companion/CompanionMenuWindow.vue',
  '../companion/CompanionListWindow.vue',
  '../memo/MemoWindow.vue',
  '../timer/TimerWindow.vue',
  '../focus/FocusWindow.vue',
  '../reminder/ReminderWindow.vue',
  '../calendar/CalendarWindow.vue',
])

const emptyFeatureWindow: ViewLoader = () => import('../views/EmptyFeatureWindow.vue')
const emptyCompanionWindow: ViewLoader = () => import('../views/EmptyCompanionWindow.vue')

function featureRoute(path: string, file: string, kind: string | null): RouteRecordRaw {
  const view = featureViews[file]
  if (view) return { path, component: view }
  if (kind === null) return { path, component: emptyCompanionWindow }
  return { path, component: emptyFeatureWindow, props: { kind } }
}

export const routes: RouteRecordRaw[] = [
  { path: '/', component: () => import('../dashboard/MainWindow.vue') },
  featureRoute('/memo/:id?', '../memo/MemoWindow.vue', 'memo'),
  featureRoute('/timer/:id?', '../timer/TimerWindow.vue', 'timer'),
  featureRoute('/focus', '../focus/FocusWindow.vue', 'focus'),
  featureRoute('/reminder/:id?', '../reminder/ReminderWindow.vue', 'reminder'),
  featureRoute('/calendar', '../calendar/CalendarWindow.vue', 'calendar'),
  featureRoute('/companion', '../companion/CompanionWindow.vue', null),
  featureRoute('/companion-menu', '../companion/CompanionMenuWindow.vue', null),
  featureRoute('/companion-list', '../companion/CompanionListWindow.vue', null),
]

export function createAppRouter() {
  return createRouter({ history: createWebHashHistory(), routes })
}
