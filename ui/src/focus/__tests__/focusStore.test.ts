import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import { useFocusStore, type FocusState } from '../focusStore'

const GOAL = {
  title: 'Essay',
  targetFocusSeconds: 5400,
  focusedSeconds: 0,
  status: 'active' as const,
  startedAt: '2025-01-01 09:00:00',
  completedAt: null,
}

let fake: FakeBridge
let stored: FocusState
let today: { completedFocusCount: number; completedFocusSeconds: number }

beforeEach(() => {
  setActivePinia(createPinia())
  stored = { goal: GOAL, runtime: null }
  today = { completedFocusCount: 2, completedFocusSeconds: 3000 }
  fake = installFakeBridge({
    label: 'focus',
    commands: {
      get_focus_state: () => stored,
      get_focus_today_summary: () => today,
    },
  })
})

afterEach(() => removeFakeBridge())

describe('focus store', () => {
  it('loads the state and today together', async () => {
    const store = useFocusStore()
    expect(store.initialized).toBe(false)
    expect(await store.load()).toEqual(stored)
    expect(store.state).toEqual(stored)
    expect(store.summary).toEqual(today)
    expect(store.initialized).toBe(true)
    expect(store.loading).toBe(false)
  })

  it('marks itself initialized after a failed load, with the text', async () => {
    fake.commands.get_focus_today_summary = () => {
      throw new Error('database is locked')
    }
    const store = useFocusStore()
    expect(await store.load()).toBeNull()
    expect(store.error).toBe('database is locked')
    expect(store.initialized).toBe(true)
    expect(store.state).toEqual({ goal: null, runtime: null })
  })

  it.each([
    ['continued', ['get_focus_state']],
    ['cancelled', ['get_focus_state']],
    ['completed', ['get_focus_state', 'get_focus_today_summary']],
    ['restored', ['get_focus_state', 'get_focus_today_summary']],
  ])('a "%s" notice reads %j', async (kind, reads) => {
    const store = useFocusStore()
    await flush()
    stored = { goal: { ...GOAL, focusedSeconds: 1500 }, runtime: null }
    today = { completedFocusCount: 3, completedFocusSeconds: 4500 }
    fake.calls.length = 0
    fake.deliver('focus:changed', { kind })
    await flush()
    expect(fake.names('invoke')).toEqual(reads)
    expect(store.state.goal?.focusedSeconds).toBe(1500)
    expect(store.summary.completedFocusCount).toBe(
      kind === 'completed' || kind === 'restored' ? 3 : 0,
    )
  })

  it('keeps the state when a command is refused, and clears the text at the next command', async () => {
    const store = useFocusStore()
    await store.load()
    fake.commands.pause_focus = () => {
      throw 'focus runtime is not running'
    }
    expect(await store.pause()).toBeNull()
    expect(store.error).toBe('focus runtime is not running')
    expect(store.state).toEqual(stored)
    fake.commands.cancel_focus = () => ({ goal: GOAL, runtime: null })
    expect(await store.cancel()).toBe(true)
    expect(store.error).toBeNull()
    fake.commands.finish_focus_goal = () => {
      throw 'updatePreparing'
    }
    expect(await store.finishGoal()).toBe(false)
    expect(store.error).toBe('updatePreparing')
  })

  it('sends its inputs under "input"', async () => {
    const store = useFocusStore()
    fake.commands.start_focus = () => stored
    fake.commands.continue_focus_goal = () => stored
    await store.start({ mode: 'focus', durationSeconds: 1500, targetFocusSeconds: 5400 })
    await store.continueGoal({ additionalFocusSeconds: 1500 })
    expect(fake.callsOf('start_focus')).toEqual([
      { input: { mode: 'focus', durationSeconds: 1500, targetFocusSeconds: 5400 } },
    ])
    expect(fake.callsOf('continue_focus_goal')).toEqual([
      { input: { additionalFocusSeconds: 1500 } },
    ])
  })

  it('never puts back an older read over a newer reply', async () => {
    const store = useFocusStore()
    let answerLate: (state: FocusState) => void = () => {}
    fake.commands.get_focus_state = () =>
      new Promise<FocusState>((resolve) => (answerLate = resolve))
    const slow = store.loadState()
    const paused = { goal: GOAL, runtime: null }
    fake.commands.resume_focus = () => paused
    await store.resume()
    answerLate({ goal: null, runtime: null })
    await slow
    expect(store.state).toEqual(paused)
  })
})
