// Which catalogue entry answers a request: pure functions of the request, the engine's state and
// the time, with the random source passed in.
import { BEHAVIOR_CATALOGUE } from './catalogue'
import type {
  BehaviorDefinition,
  BehaviorRequest,
  CompanionPreferences,
  CompanionState,
  EngineMode,
} from './types'

export const RECENT_LIMIT = 6

export function defaultPreferences(): CompanionPreferences {
  return {
    voiceEnabled: true,
    dialogueEnabled: true,
    reactionFrequency: 'normal',
    disabledBehaviors: [],
  }
}

export interface SelectionContext {
  now: number
  state: CompanionState
  userActive: boolean
  mode: EngineMode
  prefs: CompanionPreferences
  recentBehaviorIds: readonly string[]
  lastUsedAt: Readonly<Record<string, number>>
  /** Uniform in [0, 1). */
  random: () => number
}

export type TimeOfDayBucket = 'night' | 'morning' | 'afternoon' | 'evening'

export function timeOfDayBucket(hour: number): TimeOfDayBucket {
  if (hour < 5) return 'night'
  if (hour < 12) return 'morning'
  if (hour < 18) return 'afternoon'
  if (hour < 22) return 'evening'
  return 'night'
}

const CLOCK_TIME = /^(\d{2}):(\d{2})$/

/** Minutes of the day of an "HH:MM" text, or null when it is not one. */
function minutesOfDay(text: unknown): number | null {
  if (typeof text !== 'string') return null
  const match = CLOCK_TIME.exec(text)
  if (!match) return null
  const hours = Number(match[1])
  const minutes = Number(match[2])
  if (hours > 23 || minutes > 59) return null
  return hours * 60 + minutes
}

/** Whether a local time falls in the do-not-disturb range; a malformed bound disables it. */
export function isInDoNotDisturb(at: Date, prefs: CompanionPreferences): boolean {
  const range = prefs.doNotDisturbRange
  if (!range) return false
  const start = minutesOfDay(range.start)
  const end = minutesOfDay(range.end)
  if (start === null || end === null) return false
  const m = at.getHours() * 60 + at.getMinutes()
  if (start <= end) return start <= m && m < end
  return m >= start || m < end
}

function channelsAllowed(entry: BehaviorDefinition, prefs: CompanionPreferences): boolean {
  return entry.channels.every((channel) => {
    if (channel === 'sound') return prefs.voiceEnabled
    if (channel === 'dialogue') return prefs.dialogueEnabled
    return true
  })
}

function lastUse(context: SelectionContext, id: string): number {
  return context.lastUsedAt[id] ?? 0
}

function cooled(entry: BehaviorDefinition, context: SelectionContext): boolean {
  return context.now - lastUse(context, entry.id) >= entry.cooldownMs
}

export function selectBehavior(
  request: BehaviorRequest,
  context: SelectionContext,
): { candidate: BehaviorDefinition } | null {
  const { prefs } = context
  let pool = BEHAVIOR_CATALOGUE.filter(
    (entry) =>
      entry.kind === request.kind &&
      entry.modes.includes(context.mode) &&
      !prefs.disabledBehaviors.includes(entry.id) &&
      channelsAllowed(entry, prefs),
  )

  if (
    request.source !== 'direct' &&
    !request.acknowledgeable &&
    isInDoNotDisturb(new Date(context.now), prefs)
  ) {
    return null
  }

  pool = pool.filter((entry) => !entry.tags.includes('evaluative') && !entry.tags.includes('naggy'))

  if (request.source === 'autonomous') {
    const { activity } = context.state
    if (activity === 'idle') pool = pool.filter((entry) => entry.tags.includes('idle'))
    else if (activity === 'resting' && !context.userActive)
      pool = pool.filter((entry) => entry.tags.includes('rest'))
    else pool = []
  }

  const fresh = pool.filter(
    (entry) => cooled(entry, context) && !context.recentBehaviorIds.includes(entry.id),
  )
  if (fresh.length > 0) pool = fresh
  else if (request.source === 'autonomous') pool = pool.filter((entry) => cooled(entry, context))
  if (pool.length === 0) return null

  let eligible = pool.filter(
    (entry) => entry.rarity === undefined || context.random() < entry.rarity,
  )
  if (eligible.length === 0) eligible = pool.filter((entry) => entry.rarity === undefined)
  if (eligible.length === 0) return null

  const bucket = timeOfDayBucket(new Date(context.now).getHours())
  const weights = eligible.map((entry) => (entry.tags.includes(bucket) ? 2 : 1))
  const total = weights.reduce((sum, weight) => sum + weight, 0)
  let p = context.random() * total
  for (let i = 0; i < eligible.length; i += 1) {
    p -= weights[i]
    if (p <= 0) return { candidate: eligible[i] }
  }
  return { candidate: eligible[eligible.length - 1] }
}
