// A clock for tests that moves only when told: timers fire in time order as it advances, and the
// random source answers the values queued for it (0.5 once the queue is empty).
import type { CompanionClock, TimerHandle } from '../companion/clock'

interface PendingTimer {
  at: number
  callback: () => void
}

export class ManualClock implements CompanionClock {
  private time: number
  private timers = new Map<number, PendingTimer>()
  private nextId = 1
  private rolls: number[] = []

  /** Starts at a weekday morning, local time, unless told otherwise. */
  constructor(start: number = new Date(2024, 4, 14, 10, 0, 0).getTime()) {
    this.time = start
  }

  now(): number {
    return this.time
  }

  random(): number {
    return this.rolls.length > 0 ? (this.rolls.shift() as number) : 0.5
  }

  /** Queues the answers of the next random draws. */
  queueRandom(...values: number[]): void {
    this.rolls.push(...values)
  }

  setTimeout(callback: () => void, ms: number): TimerHandle {
    const id = this.nextId++
    this.timers.set(id, { at: this.time + Math.max(0, ms), callback })
    return id
  }

  clearTimeout(handle: TimerHandle): void {
    this.timers.delete(handle as number)
  }

  /** Moves the time on by `ms`, firing every timer that falls due on the way, in order. */
  advance(ms: number): void {
    const until = this.time + ms
    for (;;) {
      let next: [number, PendingTimer] | null = null
      for (const entry of this.timers) {
        if (entry[1].at > until) continue
        if (!next || entry[1].at < next[1].at || (entry[1].at === next[1].at && entry[0] < next[0]))
          next = entry
      }
      if (!next) break
      this.timers.delete(next[0])
      this.time = next[1].at
      next[1].callback()
    }
    this.time = until
  }

  /** Sets the time to a moment without firing anything in between (a jump of the wall clock). */
  set(at: number): void {
    this.time = at
  }

  pendingTimers(): number {
    return this.timers.size
  }
}
