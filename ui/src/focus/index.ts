// What other areas use of focus sessions: the store and the display arithmetic.
export * from './focusStore'
export * from './sessionDisplay'
export { default as FocusGoalProgress } from './FocusGoalProgress.vue'
