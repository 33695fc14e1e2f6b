// The companion's front-end pieces that other areas mount: the dashboard's settings sections and
// the pin controls of the pinnable windows.
export { default as CompanionActivitySettings } from './CompanionActivitySettings.vue'
export { default as GameModeSettings } from './GameModeSettings.vue'
export { default as WindowPinControls } from './WindowPinControls.vue'
export { useActivityConsent } from './useActivityConsent'
export { useGameMode } from './useGameMode'
export { useWindowPin } from './useWindowPin'
export * from './service'
