// What other areas use of the timers: the store, the launcher and the display arithmetic.
export * from './timerDisplay'
export { useTimerStore } from './store'
export { openTimer, useTimerLauncher, type TimerLauncher } from './useTimerLauncher'
