import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'

// One route per window kind; each view is loaded when its window opens.
export const routes: RouteRecordRaw[] = [
  { path: '/', component: () => import('../dashboard/MainWindow.vue') },
  { path: '/memo/:id?', component: () => import('../memo/MemoWindow.vue') },
  { path: '/timer/:id?', component: () => import('../timer/TimerWindow.vue') },
  { path: '/focus', component: () => import('../focus/FocusWindow.vue') },
  { path: '/reminder/:id?', component: () => import('../reminder/ReminderWindow.vue') },
  { path: '/calendar', component: () => import('../calendar/CalendarWindow.vue') },
  { path: '/companion', component: () => import('../companion/CompanionWindow.vue') },
  { path: '/companion-menu', component: () => import('../companion/CompanionMenuWindow.vue') },
  { path: '/companion-list', component: () => import('../companion/CompanionListWindow.vue') },
]

export function createAppRouter() {
  return createRouter({ history: createWebHashHistory(), routes })
}
