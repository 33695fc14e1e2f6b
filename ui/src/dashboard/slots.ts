// The dashboard's places for the pages and tabs that other areas build. Each one is looked up at
// build time and bundled with the dashboard; a place whose component is not part of the build
// shows this frame's fallback.
import type { Component } from 'vue'

const components = import.meta.glob<{ default: Component }>(
  [
    '../focus/FocusDashboard.vue',
    '../timer/TimerDashboard.vue',
    '../memo/MemoDashboard.vue',
    '../calendar/CalendarDashboard.vue',
    '../updates/UpdateSettings.vue',
    '../usage/UsageAnalyticsSettings.vue',
    '../companion/GameModeSettings.vue',
    '../companion/CompanionActivitySettings.vue',
    '../companion/WindowPinControls.vue',
  ],
  { eager: true },
)

interface ActivityConsentModule {
  useActivityConsent(): { init(): Promise<unknown> | unknown }
}
const consentModules = import.meta.glob<ActivityConsentModule>('../companion/activityConsent.ts')

function slot(path: string): Component | null {
  return components[path]?.default ?? null
}

export const FocusDashboard = slot('../focus/FocusDashboard.vue')
export const TimerDashboard = slot('../timer/TimerDashboard.vue')
export const MemoDashboard = slot('../memo/MemoDashboard.vue')
export const CalendarDashboard = slot('../calendar/CalendarDashboard.vue')
export const UpdateSettings = slot('../updates/UpdateSettings.vue')
export const UsageAnalyticsSettings = slot('../usage/UsageAnalyticsSettings.vue')
export const GameModeSettings = slot('../companion/GameModeSettings.vue')
export const CompanionActivitySettings = slot('../companion/CompanionActivitySettings.vue')
export const WindowPinControls = slot('../companion/WindowPinControls.vue')

/** Pushes the stored typing consent to the native side (once per page, never awaited). */
export function initActivityConsent(): void {
  const load = consentModules['../companion/activityConsent.ts']
  if (!load) return
  load()
    .then((module) => module.useActivityConsent().init())
    .catch((error) => console.error('컴패니언 활동 동의 초기화 실패', error))
}
