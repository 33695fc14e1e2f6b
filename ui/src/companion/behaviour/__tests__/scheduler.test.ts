import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, type EffectScope } from 'vue'
import { schedulerDelay, useAutonomousScheduler } from '../scheduler'
import { direct, dueReminder, engine, running, type Engine } from './helpers'

describe('schedulerDelay', () => {
  it.each([
    ['normal', 0, 3000],
    ['normal', 0.5, 5000],
    ['normal', 0.999, 6996],
    ['low', 0, 5400],
    ['low', 0.5, 9000],
    ['high', 0, 1800],
    ['high', 0.5, 3000],
  ] as const)('%s with a draw of %f waits %i ms', (frequency, random, expected) => {
    expect(schedulerDelay(frequency, random)).toBeCloseTo(expected, 6)
  })
})

describe('useAutonomousScheduler', () => {
  let e: Engine
  let scope: EffectScope
  let tracking = false
  let pose = false
  let held = false
  let hidden = false
  let visibilityListeners: Array<() => void> = []

  beforeEach(() => {
    e = engine()
    scope = effectScope()
    tracking = false
    pose = false
    held = false
    hidden = false
    visibilityListeners = []
  })

  function setHidden(value: boolean) {
    hidden = value
    for (const listener of visibilityListeners) listener()
  }

  afterEach(() => {
    scope.stop()
    e.dispose()
  })

  function started() {
    const scheduler = scope.run(() =>
      useAutonomousScheduler(
        () => tracking,
        () => pose,
        () => held,
        {
          store: e.store,
          clock: e.clock,
          isHidden: () => hidden,
          onVisibilityChange: (listener) => {
            visibilityListeners.push(listener)
            return () => {
              visibilityListeners = visibilityListeners.filter((l) => l !== listener)
            }
          },
        },
      ),
    )!
    scheduler.start()
    return scheduler
  }

  it('asks for an idle posture on each tick while Nello is idle', () => {
    started()
    e.clock.advance(4999)
    expect(running(e.store)).toBeNull()
    e.clock.advance(1)
    expect(running(e.store)).toBe('idlePosture/react')
    e.clock.advance(480)
    expect(running(e.store)).toBeNull()
    // The next tick comes 5000 ms after the first, its behaviour cooled down by then.
    e.clock.advance(4520)
    expect(e.store.sequence).toBe(2)
  })

  it.each([
    ['the cursor holds its attention', () => (tracking = true)],
    ['a feature window gives it a pose', () => (pose = true)],
    ['a press, a pet or a drag is in progress', () => (held = true)],
    ['a focus stage runs', () => e.store.setFocusActive(true)],
    ['Nello rests', () => e.store.setResting(true)],
    [
      'do-not-disturb holds',
      () => (e.store.preferences.doNotDisturbRange = { start: '09:00', end: '11:00' }),
    ],
    ['an alert is up', () => e.store.request(dueReminder())],
  ])('stays quiet while %s, and keeps ticking', (_name, arrange) => {
    arrange()
    started()
    const before = e.store.sequence
    e.clock.advance(5000)
    expect(e.store.sequence).toBe(before)
    expect(e.clock.pendingTimers()).toBeGreaterThan(0)
  })

  it('lets a running behaviour be', () => {
    started()
    e.clock.advance(4000)
    e.store.request(direct('consecutiveClick'))
    e.clock.advance(1000)
    expect(running(e.store)).toBe('flustered/react')
    expect(e.store.sequence).toBe(1)
  })

  it('arms no tick while the window is hidden, and waits a whole delay once it is shown', () => {
    started()
    e.clock.advance(3000)
    setHidden(true)
    expect(e.clock.pendingTimers()).toBe(0)
    e.clock.advance(60_000)
    expect(e.store.sequence).toBe(0)
    setHidden(false)
    e.clock.advance(4999)
    expect(e.store.sequence).toBe(0)
    e.clock.advance(1)
    expect(running(e.store)).toBe('idlePosture/react')
  })

  it('starts hidden without a tick, and the first one comes once shown', () => {
    hidden = true
    started()
    expect(e.clock.pendingTimers()).toBe(0)
    setHidden(false)
    e.clock.advance(5000)
    expect(e.store.sequence).toBe(1)
  })

  it('stops on stop and with its scope', () => {
    const scheduler = started()
    scheduler.stop()
    e.clock.advance(20_000)
    expect(e.store.sequence).toBe(0)
    scheduler.start()
    scope.stop()
    e.clock.advance(20_000)
    expect(e.store.sequence).toBe(0)
    expect(e.clock.pendingTimers()).toBe(0)
    // A stopped scheduler no longer follows the window's visibility.
    expect(visibilityListeners).toHaveLength(0)
    setHidden(true)
    setHidden(false)
    expect(e.clock.pendingTimers()).toBe(0)
  })
})
