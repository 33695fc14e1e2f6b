// The companion's behaviour engine: the "companion" store, its two event bridges and the
// autonomous scheduler.
export * from './types'
export {
  BEHAVIOR_CATALOGUE,
  BEAT_MS,
  CONSECUTIVE_CLICK_WINDOW_MS,
  DEFAULT_PHASE_TIMING,
  phaseTimingOf,
} from './catalogue'
export {
  defaultPreferences,
  isInDoNotDisturb,
  selectBehavior,
  timeOfDayBucket,
  type SelectionContext,
} from './selection'
export { createCompanionEngine, useCompanionStore, type CompanionStore } from './store'
export { useProductivityBridge, type ProductivityBridgeOptions } from './productivityBridge'
export { useSystemActivityBridge, type SystemActivityBridgeOptions } from './systemActivityBridge'
export { useAutonomousScheduler, type AutonomousScheduler } from './scheduler'
