import { describe, expect, it } from 'vitest'
import { BEHAVIOR_CATALOGUE } from '../catalogue'
import {
  defaultPreferences,
  isInDoNotDisturb,
  selectBehavior,
  timeOfDayBucket,
  type SelectionContext,
} from '../selection'
import type { BehaviorRequest, CompanionPreferences } from '../types'

const MORNING = new Date(2024, 4, 14, 10, 0).getTime()

function context(
  overrides: Partial<SelectionContext> = {},
  rolls: number[] = [],
): SelectionContext {
  const queue = [...rolls]
  return {
    now: MORNING,
    state: { activity: 'idle', context: 'none' },
    userActive: true,
    mode: 'normal',
    prefs: defaultPreferences(),
    recentBehaviorIds: [],
    lastUsedAt: {},
    random: () => queue.shift() ?? 0,
    ...overrides,
  }
}

function req(kind: BehaviorRequest['kind'], source: BehaviorRequest['source'] = 'direct') {
  return { source, kind, priority: 4, context: 'none', occurredAt: MORNING } as BehaviorRequest
}

function chosen(request: BehaviorRequest, ctx: SelectionContext): string | null {
  return selectBehavior(request, ctx)?.candidate.id ?? null
}

describe('the catalogue', () => {
  it('holds 31 entries; only typingWorkAlong and focusSettle appear twice', () => {
    expect(BEHAVIOR_CATALOGUE).toHaveLength(31)
    const counts = new Map<string, number>()
    for (const entry of BEHAVIOR_CATALOGUE) counts.set(entry.id, (counts.get(entry.id) ?? 0) + 1)
    expect([...counts].filter(([, n]) => n > 1).map(([id]) => id)).toEqual([
      'typingWorkAlong',
      'focusSettle',
    ])
  })
})

describe('selectBehavior', () => {
  it.each([
    ['memo:typing in normal mode', req('memo:typing', 'productivity'), 'normal', 'typingWorkAlong'],
    ['memo:typing in focus mode', req('memo:typing', 'productivity'), 'focus', 'typingGlance'],
    [
      'an item in focus mode',
      req('checklist:item_completed', 'productivity'),
      'focus',
      'checkItemNod',
    ],
    ['a cursor approach in focus mode', req('cursorApproach'), 'focus', null],
    [
      'typing elsewhere',
      req('activity:external_typing_started', 'system'),
      'normal',
      'typingWorkAlong',
    ],
  ] as const)('%s', (_name, request, mode, expected) => {
    expect(chosen(request, context({ mode }))).toBe(expected)
  })

  it('keeps a cooling candidate when it is the only one: a click still greets', () => {
    const ctx = context({
      lastUsedAt: { greetWave: MORNING - 100 },
      recentBehaviorIds: ['greetWave'],
    })
    expect(chosen(req('click'), ctx)).toBe('greetWave')
  })

  it('plays the two "activity:returned" entries in turn, then at random again', () => {
    const returned = req('activity:returned', 'system')
    // The first draw picks among both with equal weight.
    expect(chosen(returned, context({}, [0.2]))).toBe('glanceBack')
    expect(chosen(returned, context({}, [0.7]))).toBe('greetBack')
    // Then only the other one is fresh.
    const afterGlance = context({ recentBehaviorIds: ['glanceBack'] }, [0.2])
    expect(chosen(returned, afterGlance)).toBe('greetBack')
    // Both recent: neither is fresh, so both are in the pool again.
    const both = { recentBehaviorIds: ['greetBack', 'glanceBack'] }
    expect(chosen(returned, context(both, [0.2]))).toBe('glanceBack')
    expect(chosen(returned, context(both, [0.7]))).toBe('greetBack')
  })

  it('gives an autonomous request nothing while its only candidate cools down', () => {
    const auto = req('autonomous', 'autonomous')
    expect(chosen(auto, context())).toBe('idlePosture')
    const cooling = context({ lastUsedAt: { idlePosture: MORNING - 2499 } })
    expect(chosen(auto, cooling)).toBeNull()
    // Recency alone does not hold an autonomous request back once the cooldown has passed.
    const recentOnly = context({
      lastUsedAt: { idlePosture: MORNING - 2500 },
      recentBehaviorIds: ['idlePosture'],
    })
    expect(chosen(auto, recentOnly)).toBe('idlePosture')
  })

  it.each([
    ['idle', true, 'idlePosture'],
    ['working', true, null],
    ['resting', false, null],
  ] as const)('an autonomous request while %s', (activity, userActive, expected) => {
    const ctx = context({ state: { activity, context: 'none' }, userActive })
    expect(chosen(req('autonomous', 'autonomous'), ctx)).toBe(expected)
  })

  it('leaves out disabled behaviours', () => {
    const prefs = { ...defaultPreferences(), disabledBehaviors: ['glanceBack'] }
    expect(chosen(req('activity:returned', 'system'), context({ prefs }, [0]))).toBe('greetBack')
  })

  it('asks nothing of the engine during do-not-disturb, except directly or for an alert', () => {
    const prefs: CompanionPreferences = {
      ...defaultPreferences(),
      doNotDisturbRange: { start: '09:00', end: '11:00' },
    }
    const ctx = context({ prefs })
    expect(chosen(req('memo:saved', 'productivity'), ctx)).toBeNull()
    expect(chosen(req('click'), ctx)).toBe('greetWave')
    const due = { ...req('reminder:due', 'productivity'), acknowledgeable: true }
    expect(chosen(due, ctx)).toBe('reminderAlert')
  })
})

describe('isInDoNotDisturb', () => {
  const at = (h: number, m: number) => new Date(2024, 4, 14, h, m)
  const within = (start: string, end: string, h: number, m: number) =>
    isInDoNotDisturb(at(h, m), { ...defaultPreferences(), doNotDisturbRange: { start, end } })

  it.each([
    ['22:00', '07:00', 23, 30, true],
    ['22:00', '07:00', 6, 59, true],
    ['22:00', '07:00', 7, 0, false],
    ['22:00', '07:00', 22, 0, true],
    ['22:00', '07:00', 21, 59, false],
    ['09:00', '17:00', 9, 0, true],
    ['09:00', '17:00', 17, 0, false],
    ['22:00', '7:00', 23, 30, false],
    ['24:00', '07:00', 0, 30, false],
    ['22:00', '06:60', 23, 0, false],
    ['08:00', '08:00', 8, 0, false],
    ['08:00', '08:00', 20, 0, false],
  ])('%s–%s at %i:%i → %s', (start, end, h, m, expected) => {
    expect(within(start, end, h, m)).toBe(expected)
  })

  it('is off without a range', () => {
    expect(isInDoNotDisturb(at(3, 0), defaultPreferences())).toBe(false)
  })
})

describe('timeOfDayBucket', () => {
  it.each([
    [0, 'night'],
    [4, 'night'],
    [5, 'morning'],
    [11, 'morning'],
    [12, 'afternoon'],
    [17, 'afternoon'],
    [18, 'evening'],
    [21, 'evening'],
    [22, 'night'],
  ])('%i h is %s', (hour, bucket) => {
    expect(timeOfDayBucket(hour)).toBe(bucket)
  })
})
