// The real "companion" store on a hand-driven clock.
import { createPinia, setActivePinia } from 'pinia'
import { createApp } from 'vue'
import { ManualClock } from '../../../testing/manualClock'
import { companionClockKey } from '../../clock'
import { useCompanionStore, type CompanionStore } from '../store'
import type { BehaviorRequest } from '../types'

export interface Engine {
  clock: ManualClock
  store: CompanionStore
  dispose(): void
}

export function engine(start?: number): Engine {
  const clock = new ManualClock(start)
  const app = createApp({})
  app.provide(companionClockKey, clock)
  const pinia = createPinia()
  app.use(pinia)
  setActivePinia(pinia)
  const store = useCompanionStore()
  return { clock, store, dispose: () => store.$dispose() }
}

export function direct(kind: BehaviorRequest['kind'], at = 0): BehaviorRequest {
  return { source: 'direct', kind, priority: 4, context: 'none', occurredAt: at }
}

export function productivity(
  kind: BehaviorRequest['kind'],
  priority: number,
  context: BehaviorRequest['context'] = 'none',
): BehaviorRequest {
  return { source: 'productivity', kind, priority, context, occurredAt: 0 }
}

export function dueReminder(): BehaviorRequest {
  return { ...productivity('reminder:due', 5, 'reminder'), acknowledgeable: true }
}

/** The running behaviour as "id/phase", or null. */
export function running(store: CompanionStore): string | null {
  const b = store.currentBehavior
  return b ? `${b.id}/${b.phase}` : null
}
