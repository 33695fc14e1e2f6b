// The focus window's controller: what the user is setting up (goal, title, stage length and
// mode), what follows from the stored goal and stage at the window's clock, and the user's
// actions, one at a time, each with its follow-up and its announcement.
import { computed, nextTick, onMounted, ref, watch } from 'vue'
import { text, type MessageKey } from '../i18n'
import { useNow } from '../shell/useNow'
import { focusWindowSize, resizeCurrentWindow, revealCurrentWindow } from '../windows/windowManager'
import { useFocusStore, type FocusMode, type StartFocusInput } from './focusStore'
import type { FocusDisplayStatus } from './FocusDisplay.vue'
import {
  CONTINUE_GOAL_SECONDS,
  FOCUS_STAGE_MINUTES,
  FOCUS_WINDOW_TICK_MS,
  focusPlannedSeconds,
  focusProgress,
  focusRemainingSeconds,
  LONG_BREAK_MINUTES,
  liveFocusedSeconds,
  NEW_GOAL_MINUTES,
  normalizeFocusMinutes,
  proposedFocusMinutes,
  SHORT_BREAK_MINUTES,
} from './sessionDisplay'

export interface FocusWindowStateOptions {
  /** The current time in epoch ms; default `Date.now`. */
  now?: () => number
  /** The clock's period in ms; default 250. */
  tickMs?: number
}

/** Call during the focus window's setup. */
export function useFocusWindowState(options: FocusWindowStateOptions = {}) {
  const clock = options.now ?? Date.now
  const tickMs = options.tickMs ?? FOCUS_WINDOW_TICK_MS
  const store = useFocusStore()

  const selectedMode = ref<FocusMode>('focus')
  const titleEntry = ref('')
  const goalMinutes = ref(NEW_GOAL_MINUTES)
  const stageMinutes = ref(FOCUS_STAGE_MINUTES)
  const goalConfirmed = ref(false)
  const customBreak = ref(false)
  const announcement = ref('')
  const ticker = useNow(tickMs, { now: clock, immediate: false })
  const now = ticker.now
  const busy = ref(false)

  const goal = computed(() => store.state.goal)
  const stage = computed(() => store.state.runtime)
  const noGoal = computed(() => goal.value === null)
  const showSetup = computed(() => noGoal.value && !goalConfirmed.value)
  const goalCompleted = computed(() => goal.value?.status === 'completed')
  const goalRemainingSeconds = computed(() =>
    goal.value ? Math.max(0, goal.value.targetFocusSeconds - goal.value.focusedSeconds) : 0,
  )
  const currentMode = computed<FocusMode>(() => stage.value?.mode ?? selectedMode.value)
  const currentStatus = computed<FocusDisplayStatus>(() => stage.value?.status ?? 'ready')
  const shownTitle = computed<string | null>(() => {
    if (goal.value?.title) return goal.value.title
    if (goalConfirmed.value && titleEntry.value.trim() !== '') return titleEntry.value.trim()
    return null
  })
  const stageSeconds = computed(() => normalizeFocusMinutes(stageMinutes.value) * 60)
  const targetSeconds = computed(
    () => goal.value?.targetFocusSeconds ?? normalizeFocusMinutes(goalMinutes.value) * 60,
  )
  const displaySeconds = computed(() =>
    focusRemainingSeconds(stage.value, stageSeconds.value, now.value),
  )
  const progress = computed(() =>
    focusProgress(focusPlannedSeconds(stage.value, stageSeconds.value), displaySeconds.value),
  )
  const focusedNow = computed(() =>
    liveFocusedSeconds(goal.value, stage.value, displaySeconds.value),
  )
  const modeLabelKey = computed<MessageKey>(() => {
    const mode = currentMode.value
    if (customBreak.value && mode !== 'focus') return 'focus.mode.break'
    if (mode === 'short_break') return 'focus.mode.shortBreak'
    if (mode === 'long_break') return 'focus.mode.longBreak'
    return 'focus.mode.focus'
  })

  function announce(key: MessageKey, named?: Record<string, unknown>): void {
    announcement.value = text(key, named)
  }

  function announceReady(): void {
    announce('focus.announcement.ready', { mode: text(modeLabelKey.value) })
  }

  // A goal confirmed here but not yet stored lacks all of its minutes.
  function lackingSeconds(): number {
    if (goal.value) return goalRemainingSeconds.value
    return goalConfirmed.value ? normalizeFocusMinutes(goalMinutes.value) * 60 : 0
  }

  function selectStage(mode: FocusMode, custom = false): void {
    selectedMode.value = mode
    customBreak.value = custom
    if (mode === 'short_break') stageMinutes.value = SHORT_BREAK_MINUTES
    else if (mode === 'long_break') stageMinutes.value = LONG_BREAK_MINUTES
    else stageMinutes.value = proposedFocusMinutes(lackingSeconds())
  }

  async function singleFlight<T>(action: () => Promise<T>): Promise<T | null> {
    if (busy.value) return null
    busy.value = true
    try {
      return await action()
    } finally {
      now.value = clock()
      busy.value = false
    }
  }

  // A goal that appears while no stage exists (a first load that finds a cleared stage, or a
  // goal started in another window) proposes its next focus stage.
  watch(goal, (next, before) => {
    if (!before && next?.status === 'active' && !stage.value) selectStage('focus')
  })

  const actions = {
    confirmGoal(): void {
      goalMinutes.value = normalizeFocusMinutes(goalMinutes.value)
      goalConfirmed.value = true
      selectStage('focus')
      announceReady()
    },
    editGoal(): void {
      goalConfirmed.value = false
    },
    start: () =>
      singleFlight(async () => {
        stageMinutes.value = normalizeFocusMinutes(stageMinutes.value)
        goalMinutes.value = normalizeFocusMinutes(goalMinutes.value)
        const input: StartFocusInput = {
          mode: selectedMode.value,
          durationSeconds: stageMinutes.value * 60,
        }
        if (noGoal.value) {
          if (titleEntry.value !== '') input.title = titleEntry.value
          input.targetFocusSeconds = goalMinutes.value * 60
        }
        const started = await store.start(input)
        if (started) announce('focus.announcement.started')
        return started
      }),
    pause: () =>
      singleFlight(async () => {
        const paused = await store.pause()
        if (paused) announce('focus.announcement.paused')
        return paused
      }),
    resume: () =>
      singleFlight(async () => {
        const resumed = await store.resume()
        if (resumed) announce('focus.announcement.resumed')
        return resumed
      }),
    cancel: () =>
      singleFlight(async () => {
        const cancelled = await store.cancel()
        if (cancelled) {
          selectStage('focus')
          announce('focus.cancelledMessage')
        }
        return cancelled
      }),
    takeBreak: (mode: 'short_break' | 'long_break') =>
      singleFlight(async () => {
        if (!(await store.clearCompleted())) return null
        selectStage(mode)
        const started = await store.start({
          mode,
          durationSeconds: (mode === 'short_break' ? SHORT_BREAK_MINUTES : LONG_BREAK_MINUTES) * 60,
        })
        if (started) announce('focus.announcement.started')
        return started
      }),
    chooseCustomBreak: () =>
      singleFlight(async () => {
        if (!(await store.clearCompleted())) return false
        selectStage('short_break', true)
        announceReady()
        return true
      }),
    nextFocus: () =>
      singleFlight(async () => {
        if (!(await store.clearCompleted())) return false
        selectStage('focus')
        announceReady()
        return true
      }),
    finishGoal: () =>
      singleFlight(async () => {
        if (!(await store.finishGoal())) return false
        titleEntry.value = ''
        goalMinutes.value = NEW_GOAL_MINUTES
        goalConfirmed.value = false
        selectStage('focus')
        announce('focus.announcement.goalFinished')
        return true
      }),
    continueGoal: () =>
      singleFlight(async () => {
        if (!(await store.continueGoal({ additionalFocusSeconds: CONTINUE_GOAL_SECONDS }))) {
          return false
        }
        selectStage('focus')
        announce('focus.announcement.goalContinued', { minutes: CONTINUE_GOAL_SECONDS / 60 })
        return true
      }),
  }

  onMounted(async () => {
    const loading = store.load()
    ticker.start()
    await loading
    await nextTick()
    try {
      await resizeCurrentWindow(focusWindowSize.width, focusWindowSize.height)
      await revealCurrentWindow()
    } catch (failure) {
      console.error('집중 창 표시 실패', failure)
    }
  })

  return {
    store,
    selectedMode,
    titleEntry,
    goalMinutes,
    stageMinutes,
    goalConfirmed,
    customBreak,
    announcement,
    now,
    busy,
    goal,
    stage,
    noGoal,
    showSetup,
    goalCompleted,
    goalRemainingSeconds,
    currentMode,
    currentStatus,
    shownTitle,
    stageSeconds,
    targetSeconds,
    displaySeconds,
    progress,
    focusedNow,
    modeLabelKey,
    selectStage,
    ...actions,
  }
}

export type FocusWindowState = ReturnType<typeof useFocusWindowState>
