// The subscriptions of one owner (a component, a store, a composable) that the shell confirms
// later: each resolves with its stop function, which is held until the owner ends. One confirmed
// after the owner ended is stopped at once, so nothing keeps listening for a part that is gone.
import { getCurrentScope, onScopeDispose } from 'vue'

export interface Subscriptions {
  /**
   * Holds what the subscription resolves with. Answers true once it is held, false when it was
   * confirmed after a dispose (it is stopped then); rejects as the subscription does.
   */
  hold(subscribing: Promise<() => void>): Promise<boolean>
  /** Stops every held subscription, the newest first, and those still to be confirmed. */
  dispose(): void
}

/** Inside a scope it disposes itself when the scope ends; elsewhere the caller disposes it. */
export function useSubscriptions(): Subscriptions {
  let held: Array<() => void> = []
  // Bumped by dispose, so a subscription confirmed after a dispose is dropped at once; one made
  // after the dispose is held again.
  let generation = 0

  const subscriptions: Subscriptions = {
    async hold(subscribing) {
      const mine = generation
      const stop = await subscribing
      if (mine !== generation) {
        stop()
        return false
      }
      held.push(stop)
      return true
    },
    dispose() {
      generation += 1
      const ending = held
      held = []
      for (let i = ending.length - 1; i >= 0; i -= 1) ending[i]()
    },
  }
  if (getCurrentScope()) onScopeDispose(() => subscriptions.dispose())
  return subscriptions
}
