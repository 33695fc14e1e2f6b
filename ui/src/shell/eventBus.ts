import {
  emit,
  listen,
  type BusEvent,
  type BusEventName,
  type BusEvents,
  type PayloadArgs,
} from '../bridge'
import { useSubscriptions } from './subscriptions'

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
  const subscriptions = useSubscriptions()
  return {
    async on(event, handler) {
      await subscriptions.hold(listen(event, handler))
    },
    send(event, ...payload) {
      return emit(event, ...payload)
    },
    dispose: () => subscriptions.dispose(),
  }
}
