import { afterEach, describe, expect, it } from 'vitest'
import { direct, dueReminder, engine, productivity, running, type Engine } from './helpers'

let e: Engine

afterEach(() => e?.dispose())

describe('phases', () => {
  it.each([
    // kind, then the phases with how long each lasts
    [
      'click',
      [
        ['prepare', 480],
        ['react', 960],
        ['recover', 480],
      ],
    ],
    ['consecutiveClick', [['react', 3000]]],
    ['pet', [['react', 320]]],
    [
      'dragStart',
      [
        ['prepare', 120],
        ['react', 320],
        ['recover', 150],
      ],
    ],
    [
      'contextMenu',
      [
        ['prepare', 300],
        ['react', 520],
        ['recover', 300],
      ],
    ],
  ] as const)('%s runs its phases for their lengths', (kind, phases) => {
    e = engine()
    e.store.request(direct(kind))
    for (const [phase, ms] of phases) {
      expect(e.store.currentBehavior?.phase).toBe(phase)
      e.clock.advance(ms - 1)
      expect(e.store.currentBehavior?.phase).toBe(phase)
      e.clock.advance(1)
    }
    expect(e.store.currentBehavior).toBeNull()
  })

  it('a zero-length prepare goes straight on to react', () => {
    e = engine()
    e.store.request(productivity('checklist:completed', 3, 'checklist'))
    expect(running(e.store)).toBe('checklistDone/prepare')
    e.clock.advance(0)
    expect(running(e.store)).toBe('checklistDone/react')
    e.clock.advance(480)
    expect(running(e.store)).toBeNull()
  })

  it('numbers every run, and keeps the recent list newest first, unique, at most 6', () => {
    e = engine()
    const kinds = ['click', 'pet', 'contextMenu', 'dragStart', 'doubleClick', 'pet', 'click']
    for (const kind of kinds) e.store.request(direct(kind as 'click'))
    expect(e.store.currentBehavior?.key).toBe(7)
    expect(e.store.currentBehavior?.source).toBe('direct')
    expect(e.store.recentBehaviorIds).toEqual([
      'greetWave',
      'petComfort',
      'greetExcited',
      'liftedPose',
      'attentive',
    ])
    e.store.request(productivity('memo:saved', 4))
    e.store.request(productivity('checklist:completed', 4))
    expect(e.store.recentBehaviorIds).toHaveLength(6)
    expect(e.store.recentBehaviorIds[0]).toBe('checklistDone')
  })
})

describe('admission', () => {
  it('restarts the fluster with every further consecutive click', () => {
    e = engine()
    e.store.request(direct('consecutiveClick'))
    const key = e.store.currentBehavior?.key
    e.clock.advance(2000)
    e.store.request(direct('consecutiveClick'))
    e.clock.advance(2999)
    expect(running(e.store)).toBe('flustered/react')
    expect(e.store.currentBehavior?.key).toBe(key)
    e.clock.advance(1)
    expect(running(e.store)).toBeNull()
  })

  it.each([
    ['another priority-4 request replaces the fluster', direct('click'), 'greetWave/prepare'],
    ['a priority-3 request is dropped', productivity('memo:saved', 3), 'flustered/react'],
  ])('%s', (_name, next, expected) => {
    e = engine()
    e.store.request(direct('consecutiveClick'))
    e.store.request(next)
    expect(running(e.store)).toBe(expected)
  })

  it('drops a priority-1 system request during a reaction instead of deferring it', () => {
    e = engine()
    e.store.request(direct('click'))
    e.store.request({
      source: 'system',
      kind: 'activity:idle',
      priority: 1,
      context: 'none',
      occurredAt: 0,
    })
    expect(running(e.store)).toBe('greetWave/prepare')
    e.clock.advance(1920)
    expect(running(e.store)).toBeNull()
    e.clock.advance(10_000)
    expect(running(e.store)).toBeNull()
  })

  it('drops a request that selects nothing', () => {
    e = engine()
    e.store.request(direct('click'))
    e.store.setFocusActive(true)
    e.store.request(direct('cursorApproach'))
    expect(running(e.store)).toBe('greetWave/prepare')
  })
})

describe('the alert', () => {
  it('holds react until acknowledged and locks out other requests', () => {
    e = engine()
    e.store.request(direct('click'))
    e.store.request(dueReminder())
    expect(e.store.alerting).toBe(true)
    expect(e.store.state).toEqual({ activity: 'idle', context: 'reminder' })
    expect(running(e.store)).toBe('reminderAlert/prepare')
    e.clock.advance(340)
    expect(running(e.store)).toBe('reminderAlert/react')
    e.clock.advance(60_000)
    expect(running(e.store)).toBe('reminderAlert/react')

    for (const blocked of [
      direct('pet'),
      direct('consecutiveClick'),
      productivity('memo:saved', 3),
    ]) {
      e.store.request(blocked)
    }
    expect(running(e.store)).toBe('reminderAlert/react')
    expect(e.store.alerting).toBe(true)
  })

  it.each(['click', 'doubleClick'] as const)('a %s acknowledges it and plays nothing', (kind) => {
    e = engine()
    e.store.setResting(true)
    e.store.request(dueReminder())
    e.store.request(direct(kind))
    expect(e.store.alerting).toBe(false)
    expect(running(e.store)).toBeNull()
    expect(e.store.state).toEqual({ activity: 'resting', context: 'none' })
  })

  it('a newer due reminder replaces it; acknowledge without an alert does nothing', () => {
    e = engine()
    e.store.request(direct('pet'))
    e.store.acknowledge()
    expect(running(e.store)).toBe('petComfort/react')
    e.store.request(dueReminder())
    const first = e.store.currentBehavior?.key
    e.clock.advance(2000)
    e.store.request(dueReminder())
    expect(e.store.currentBehavior?.key).toBe((first ?? 0) + 1)
    expect(running(e.store)).toBe('reminderAlert/prepare')
  })

  it('still comes up when its behaviour cannot be chosen', () => {
    e = engine()
    e.store.preferences.disabledBehaviors = ['reminderAlert']
    e.store.request(dueReminder())
    expect(e.store.alerting).toBe(true)
    expect(e.store.currentBehavior).toBeNull()
    e.store.setAppTyping(400)
    expect(e.store.state).toEqual({ activity: 'idle', context: 'reminder' })
    e.store.acknowledge()
    expect(e.store.state).toEqual({ activity: 'working', context: 'memo' })
  })
})

describe('state derivation', () => {
  it('keeps the app lease 400 ms and re-derives 20 ms after it ran out', () => {
    e = engine()
    e.store.setAppTyping(400)
    expect(e.store.state).toEqual({ activity: 'working', context: 'memo' })
    e.clock.advance(419)
    expect(e.store.state).toEqual({ activity: 'working', context: 'memo' })
    expect(e.store.hasAppTypingLease()).toBe(false)
    e.clock.advance(1)
    expect(e.store.state).toEqual({ activity: 'idle', context: 'none' })
    expect(e.clock.pendingTimers()).toBe(0)
  })

  it.each([
    [
      'the app lease over everything',
      { app: true, focus: true, external: true, resting: true },
      ['working', 'memo'],
    ],
    [
      'focus over typing elsewhere',
      { app: false, focus: true, external: true, resting: true },
      ['working', 'focus'],
    ],
    [
      'typing elsewhere over rest',
      { app: false, focus: false, external: true, resting: true },
      ['working', 'external'],
    ],
    ['rest', { app: false, focus: false, external: false, resting: true }, ['resting', 'none']],
    ['nothing', { app: false, focus: false, external: false, resting: false }, ['idle', 'none']],
  ])('ranks %s', (_name, signals, [activity, context]) => {
    e = engine()
    e.store.setResting(signals.resting)
    if (signals.external) e.store.setExternalTyping(1500)
    e.store.setFocusActive(signals.focus)
    if (signals.app) e.store.setAppTyping(400)
    expect(e.store.state).toEqual({ activity, context })
  })

  it('drops the external lease when both leases run', () => {
    e = engine()
    e.store.setExternalTyping(1500)
    e.store.setAppTyping(400)
    expect(e.store.hasExternalTypingLease()).toBe(false)
    e.clock.advance(420)
    expect(e.store.state).toEqual({ activity: 'idle', context: 'none' })
  })

  it('waits for the running behaviour before deriving', () => {
    e = engine()
    e.store.request(direct('click'))
    e.store.setFocusActive(true)
    e.store.setAppTyping(400)
    e.clock.advance(420)
    expect(e.store.state).toEqual({ activity: 'idle', context: 'none' })
    e.clock.advance(1500)
    expect(running(e.store)).toBeNull()
    expect(e.store.state).toEqual({ activity: 'working', context: 'focus' })
  })
})

describe('mode changes', () => {
  it.each([
    [
      'idlePosture',
      () =>
        ({
          source: 'autonomous',
          kind: 'autonomous',
          priority: 0,
          context: 'none',
          occurredAt: 0,
        }) as const,
      true,
    ],
    ['lookAtCursor', () => direct('cursorApproach'), true],
    ['greetWave', () => direct('click'), false],
  ])('switching to focus while %s runs ends it: %s', (id, make, ends) => {
    e = engine()
    e.store.request(make())
    expect(e.store.currentBehavior?.id).toBe(id)
    e.store.setFocusActive(true)
    expect(e.store.mode).toBe('focus')
    expect(e.store.currentBehavior === null).toBe(ends)
    if (ends) expect(e.store.state).toEqual({ activity: 'working', context: 'focus' })
  })
})

describe('the feature window', () => {
  it.each([
    [['memo', 'memo-1'], 'memo'],
    [['calendar', 'calendar'], 'calendar'],
    [['companion', 'companion-menu'], 'timer'],
    [['main', 'main'], null],
  ] as const)('%j after timer-1 gives %s', ([kind, label], expected) => {
    e = engine()
    e.store.setActiveWindow('timer', 'timer-1')
    e.store.setActiveWindow(kind, label)
    expect(e.store.activeFeature).toBe(expected)
  })

  it('forgets a closed window only when it is the remembered one', () => {
    e = engine()
    e.store.setActiveWindow('memo', 'memo-1')
    e.store.forgetWindow('memo-2')
    expect(e.store.activeFeature).toBe('memo')
    e.store.forgetWindow('memo-1')
    expect(e.store.activeFeature).toBeNull()
  })
})

describe('disposal', () => {
  it('cancels the phase and lease timers with the store', () => {
    e = engine()
    e.store.request(direct('click'))
    e.store.setAppTyping(400)
    expect(e.clock.pendingTimers()).toBe(2)
    e.dispose()
    expect(e.clock.pendingTimers()).toBe(0)
  })
})
