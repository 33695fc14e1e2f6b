import { getCurrentScope, onScopeDispose } from 'vue'
import {
  emit,
  listen,
  type BusEvent,
  type BusEventName,
  type BusEvents,
  type PayloadArgs,
} from '../bridge'

export interface EventBus {
  /** Subscribes; resolves once the shell has the subscription in place. */
  on<E extends BusEventName>(
    event: E,
    handler: (event: BusEvent<BusEvents[E]>) => void,
  ): Promise<void>
  /** Sends to the native side and every window, this one included. */
  send<E extends BusEventName>(event: E, ...payload: PayloadArgs<E>): Promise<void>
  /** Ends every subscription made through this object, the newest first. */
  dispose(): void
}

/**
 * A handle on the shell's event channel with its own list of subscriptions. Inside a component's
 * or store's setup it disposes itself when that scope ends; elsewhere the caller disposes it.
 */
export function useEventBus(): EventBus {
  let subscriptions: Array<() => void> = []
  // Bumped by dispose, so a subscription confirmed after a dispose is dropped at once.
  let generation = 0

  const bus: EventBus = {
    async on(event, handler) {
      const mine = generation
      const stop = await listen(event, handler)
      if (mine !== generation) {
        stop()
        return
      }
      subscriptions.push(stop)
    },
    send(event, ...payload) {
      return emit(event, ...payload)
    },
    dispose() {
      generation += 1
      const ending = subscriptions
      subscriptions = []
      for (let i = ending.length - 1; i >= 0; i -= 1) ending[i]()
    },
  }
  if (getCurrentScope()) onScopeDispose(() => bus.dispose())
  return bus
}
