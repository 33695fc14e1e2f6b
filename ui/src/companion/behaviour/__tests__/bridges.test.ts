import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, type EffectScope } from 'vue'
import type { BusEventName } from '../../../bridge'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../../testing/fakeBridge'
import { useProductivityBridge, type ProductivityBridgeOptions } from '../productivityBridge'
import { useSystemActivityBridge, type ActivitySnapshot } from '../systemActivityBridge'
import { direct, engine, running, type Engine } from './helpers'

let e: Engine
let fake: FakeBridge
let scope: EffectScope

const focusPayload = (mode: string) => ({
  mode,
  plannedDurationSeconds: 1500,
  completedFocusCount: null,
  goalTargetSeconds: 3000,
  focusedSeconds: 0,
  goalCompleted: false,
})

beforeEach(() => {
  e = engine()
  fake = installFakeBridge({
    label: 'companion',
    commands: {
      get_focus_state: () => ({ goal: null, runtime: null }),
      get_activity_snapshot: () => ({ idleLockEnabled: true, idle: false, locked: false }),
      get_focused_app_window_label: () => null,
    },
  })
  scope = effectScope()
})

afterEach(() => {
  scope.stop()
  e.dispose()
  removeFakeBridge()
  vi.restoreAllMocks()
})

async function productivityBridge(options: ProductivityBridgeOptions = {}) {
  const bridge = scope.run(() =>
    useProductivityBridge({ store: e.store, clock: e.clock, ...options }),
  )!
  await bridge.ready
}

async function systemBridge(hasFocus = false, snapshot?: () => Promise<ActivitySnapshot>) {
  const bridge = scope.run(() =>
    useSystemActivityBridge({
      store: e.store,
      clock: e.clock,
      documentHasFocus: () => hasFocus,
      ...(snapshot ? { snapshot } : {}),
    }),
  )!
  await bridge.ready
}

function signals() {
  return { focus: e.store.focusActive, resting: e.store.signals.resting }
}

describe('the productivity bridge', () => {
  it('asks once for a burst of memo typing and keeps Nello at work until it ends', async () => {
    await productivityBridge()
    for (let i = 0; i < 5; i += 1) {
      fake.deliver('memo:typing', { at: i })
      if (i < 4) e.clock.advance(100)
    }
    expect(e.store.currentBehavior?.key).toBe(1)
    expect(e.store.currentBehavior?.id).toBe('typingWorkAlong')
    e.clock.advance(1000)
    expect(running(e.store)).toBeNull()
    // The lease of the last event ran out at 400 ms, re-derived 20 ms later: long gone by now.
    expect(e.store.state).toEqual({ activity: 'idle', context: 'none' })

    fake.deliver('memo:typing', { at: 9 })
    expect(e.store.currentBehavior?.key).toBe(2)
  })

  it('re-derives the typing state 20 ms after the burst', async () => {
    await productivityBridge()
    e.store.preferences.disabledBehaviors = ['typingWorkAlong']
    fake.deliver('memo:typing', { at: 0 })
    e.clock.advance(100)
    fake.deliver('memo:typing', { at: 1 })
    e.clock.advance(419)
    expect(e.store.state).toEqual({ activity: 'working', context: 'memo' })
    e.clock.advance(1)
    expect(e.store.state).toEqual({ activity: 'idle', context: 'none' })
  })

  it.each<[BusEventName, string | null, string | null, { focus: boolean; resting: boolean }]>([
    ['memo:saved', null, 'memoSavedNod', { focus: false, resting: true }],
    ['checklist:item_completed', null, 'checkItemCheer', { focus: false, resting: true }],
    ['checklist:completed', null, 'checklistDone', { focus: false, resting: true }],
    ['focus:started', 'focus', 'focusSettle', { focus: true, resting: false }],
    ['focus:paused', 'focus', 'focusPausedWait', { focus: false, resting: false }],
    ['focus:resumed', 'focus', 'focusSettle', { focus: true, resting: false }],
    ['focus:resumed', 'short_break', 'focusSettle', { focus: false, resting: true }],
    ['focus:completed', 'focus', 'focusCompleteCheer', { focus: false, resting: false }],
    ['focus:break_started', 'long_break', 'focusBreakRest', { focus: false, resting: true }],
    ['focus:break_completed', 'short_break', 'focusBreakEase', { focus: false, resting: false }],
    ['focus:cancelled', 'focus', null, { focus: false, resting: false }],
    ['reminder:upcoming', null, 'reminderCheckClock', { focus: false, resting: true }],
  ])('%s (%s) plays %s, after a rest', async (event, mode, id, expected) => {
    await productivityBridge()
    e.store.setResting(true)
    fake.deliver(event, mode ? focusPayload(mode) : { at: 1 })
    expect(e.store.currentBehavior?.id ?? null).toBe(id)
    expect(signals()).toEqual(expected)
  })

  it('sets focus during a greeting though the focus request is dropped', async () => {
    await productivityBridge()
    e.store.request(direct('click'))
    fake.deliver('focus:started', focusPayload('focus'))
    expect(e.store.currentBehavior?.id).toBe('greetWave')
    expect(e.store.focusActive).toBe(true)
    e.clock.advance(1920)
    expect(running(e.store)).toBeNull()
    expect(e.store.state).toEqual({ activity: 'working', context: 'focus' })
  })

  it.each([
    [
      { status: 'running', mode: 'focus' },
      { focus: true, resting: false },
    ],
    [
      { status: 'running', mode: 'short_break' },
      { focus: false, resting: true },
    ],
    [
      { status: 'paused', mode: 'focus' },
      { focus: false, resting: false },
    ],
    [null, { focus: false, resting: false }],
  ])('reads the focus stage %j at start', async (runtime, expected) => {
    fake.commands.get_focus_state = () => ({ goal: null, runtime })
    await productivityBridge()
    expect(signals()).toEqual(expected)
  })

  it('leaves the focus signals alone when the read fails or a focus event came first', async () => {
    fake.commands.get_focus_state = () => {
      throw 'storage'
    }
    await productivityBridge()
    expect(signals()).toEqual({ focus: false, resting: false })

    scope.stop()
    scope = effectScope()
    let answer: (v: unknown) => void = () => {}
    fake.commands.get_focus_state = () => new Promise((resolve) => (answer = resolve))
    const bridge = scope.run(() => useProductivityBridge({ store: e.store, clock: e.clock }))!
    await flush()
    fake.deliver('focus:cancelled', focusPayload('focus'))
    answer({ goal: null, runtime: { status: 'running', mode: 'focus' } })
    await bridge.ready
    expect(signals()).toEqual({ focus: false, resting: false })
  })

  describe('reminders', () => {
    it('a click acknowledges the alert and opens the reminder window', async () => {
      const openReminder = vi.fn(async () => {})
      await productivityBridge({ openReminder })
      fake.deliver('reminder:due', { reminderId: 'r1' })
      expect(e.store.alerting).toBe(true)
      e.store.request(direct('click'))
      expect(e.store.alerting).toBe(false)
      expect(openReminder).toHaveBeenCalledWith('r1')
    })

    it('"reminder:acknowledged" ends the alert without opening anything', async () => {
      const openReminder = vi.fn(async () => {})
      await productivityBridge({ openReminder })
      fake.deliver('reminder:due', { reminderId: 'r1' })
      fake.deliver('reminder:acknowledged', null)
      expect(e.store.alerting).toBe(false)
      expect(openReminder).not.toHaveBeenCalled()
      // The next click acknowledges nothing more: it greets.
      e.store.request(direct('click'))
      expect(e.store.currentBehavior?.id).toBe('greetWave')
      expect(openReminder).not.toHaveBeenCalled()
    })

    it('ignores the same reminder while its alert is up; another one replaces it', async () => {
      const openReminder = vi.fn(async () => {})
      await productivityBridge({ openReminder })
      fake.deliver('reminder:due', { reminderId: 'r1' })
      const key = e.store.currentBehavior?.key
      e.clock.advance(5000)
      fake.deliver('reminder:due', { reminderId: 'r1' })
      expect(e.store.currentBehavior?.key).toBe(key)
      fake.deliver('reminder:due', { reminderId: 'r2' })
      expect(e.store.currentBehavior?.key).toBe((key ?? 0) + 1)
      e.store.request(direct('doubleClick'))
      expect(openReminder.mock.calls).toEqual([['r2']])
    })

    it('logs a reminder window that cannot be opened', async () => {
      const log = vi.spyOn(console, 'error').mockImplementation(() => {})
      await productivityBridge({ openReminder: () => Promise.reject('forbidden') })
      fake.deliver('reminder:due', { reminderId: 'r1' })
      e.store.request(direct('click'))
      await flush()
      expect(log).toHaveBeenCalledWith('리마인더 창 포커스 실패', 'forbidden')
    })
  })

  describe('the focused feature window', () => {
    it('follows focus notices and re-checks 140 ms after a blur', async () => {
      await productivityBridge()
      fake.deliver('window:focused', { kind: 'memo', label: 'memo-1' })
      expect(e.store.activeFeature).toBe('memo')
      fake.commands.get_focused_app_window_label = () => 'calendar'
      fake.deliver('window:blurred', { kind: 'memo', label: 'memo-1' })
      e.clock.advance(139)
      expect(fake.callsOf('get_focused_app_window_label')).toHaveLength(0)
      e.clock.advance(1)
      await flush()
      expect(e.store.activeFeature).toBe('calendar')
      fake.commands.get_focused_app_window_label = () => null
      fake.deliver('window:blurred', { kind: 'calendar', label: 'calendar' })
      e.clock.advance(140)
      await flush()
      expect(e.store.activeFeature).toBeNull()
    })

    it('a focus notice cancels a pending re-check, and a stale answer is dropped', async () => {
      await productivityBridge()
      fake.deliver('window:blurred', { kind: 'memo', label: 'memo-1' })
      fake.deliver('window:focused', { kind: 'timer', label: 'timer-a' })
      e.clock.advance(200)
      expect(fake.callsOf('get_focused_app_window_label')).toHaveLength(0)

      let answer: (label: string | null) => void = () => {}
      fake.commands.get_focused_app_window_label = () => new Promise((r) => (answer = r))
      fake.deliver('window:blurred', { kind: 'timer', label: 'timer-a' })
      e.clock.advance(140)
      await flush()
      fake.deliver('window:focused', { kind: 'memo', label: 'memo-2' })
      answer(null)
      await flush()
      expect(e.store.activeFeature).toBe('memo')
    })

    it('forgets a closed window, then re-checks', async () => {
      await productivityBridge()
      fake.deliver('window:focused', { kind: 'memo', label: 'memo-1' })
      fake.commands.get_focused_app_window_label = () => 'timer-x'
      fake.deliver('window:closed', { label: 'memo-1' })
      expect(e.store.activeFeature).toBeNull()
      e.clock.advance(140)
      await flush()
      expect(e.store.activeFeature).toBe('timer')
    })

    it('logs a failed re-check and keeps the window it knew', async () => {
      const log = vi.spyOn(console, 'error').mockImplementation(() => {})
      await productivityBridge()
      fake.deliver('window:focused', { kind: 'memo', label: 'memo-1' })
      fake.commands.get_focused_app_window_label = () => {
        throw 'no main thread'
      }
      fake.deliver('window:blurred', { kind: 'memo', label: 'memo-1' })
      e.clock.advance(140)
      await flush()
      expect(log).toHaveBeenCalledWith('활성 창 재확인 실패', 'no main thread')
      expect(e.store.activeFeature).toBe('memo')
    })
  })

  it('stops listening with its scope', async () => {
    await productivityBridge()
    scope.stop()
    expect(fake.listenerCount()).toBe(0)
  })
})

describe('the system activity bridge', () => {
  const quiet = () => ({ userActive: e.store.userActive, resting: e.store.signals.resting })

  it.each<[BusEventName, string | null, object]>([
    ['activity:idle', 'idleSettle', { userActive: false, resting: true }],
    ['activity:locked', 'lockedSettle', { userActive: false, resting: true }],
    ['activity:active', null, { userActive: true, resting: false }],
  ])('%s plays %s', async (event, id, expected) => {
    await systemBridge()
    fake.deliver(event)
    expect(e.store.currentBehavior?.id ?? null).toBe(id)
    expect(quiet()).toEqual(expected)
  })

  it.each<[BusEventName, boolean, string[]]>([
    ['activity:returned', false, ['glanceBack', 'greetBack']],
    ['activity:unlocked', false, ['glanceUnlock', 'greetUnlock']],
    ['activity:returned', true, ['resumeFocusGlance', 'resumeFocusPrompt']],
    ['activity:unlocked', true, ['resumeFocusGlance', 'resumeFocusPrompt']],
  ])('%s with focus %s plays one of %j', async (event, focus, ids) => {
    await systemBridge()
    e.store.setFocusActive(focus)
    fake.deliver('activity:locked')
    e.clock.advance(5000)
    fake.deliver(event)
    expect(ids).toContain(e.store.currentBehavior?.id)
    expect(quiet()).toEqual({ userActive: true, resting: false })
  })

  it('works along with typing elsewhere, asking once per lease', async () => {
    await systemBridge()
    e.store.setUserActive(false)
    fake.deliver('activity:external_typing_started')
    expect(e.store.userActive).toBe(true)
    expect(e.store.currentBehavior?.id).toBe('typingWorkAlong')
    e.clock.advance(1000)
    fake.deliver('activity:external_typing_started')
    expect(e.store.sequence).toBe(1)
    e.clock.advance(600)
    expect(running(e.store)).toBeNull()
    expect(e.store.state).toEqual({ activity: 'working', context: 'external' })
    fake.deliver('activity:external_typing_stopped')
    expect(e.store.state).toEqual({ activity: 'idle', context: 'none' })
  })

  it.each([
    ['a memo window is being typed in', false, true],
    ['the companion itself has the focus', true, false],
  ])('changes nothing but userActive when %s', async (_name, hasFocus, appLease) => {
    await systemBridge(hasFocus)
    if (appLease) e.store.setAppTyping(400)
    const before = { ...e.store.state }
    e.store.setUserActive(false)
    fake.deliver('activity:external_typing_started')
    expect(e.store.userActive).toBe(true)
    expect(e.store.hasExternalTypingLease()).toBe(false)
    expect(e.store.currentBehavior).toBeNull()
    expect(e.store.state).toEqual(before)
  })

  it.each([
    [{ idleLockEnabled: true, idle: true, locked: true }, 'lockedSettle', false],
    [{ idleLockEnabled: true, idle: true, locked: false }, 'idleSettle', false],
    [{ idleLockEnabled: true, idle: false, locked: false }, null, true],
    [{ idleLockEnabled: false, idle: true, locked: true }, null, false],
  ])('applies the snapshot %j at start', async (snapshot, id, userActive) => {
    e.store.setUserActive(false)
    await systemBridge(false, async () => snapshot)
    expect(e.store.currentBehavior?.id ?? null).toBe(id)
    expect(e.store.userActive).toBe(userActive)
  })

  it('logs a snapshot that cannot be read and keeps its subscriptions', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    await systemBridge(false, () => Promise.reject('bridge down'))
    expect(log).toHaveBeenCalledWith('컴패니언 시스템 활동 구독 실패', 'bridge down')
    fake.deliver('activity:idle')
    expect(e.store.currentBehavior?.id).toBe('idleSettle')
  })
})
