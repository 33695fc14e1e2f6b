// The one module that talks to the page bridge the desktop shell injects. Everything else in the
// front end goes through these typed helpers.
import type { CommandAnswer, CommandArgs, CommandName, ShellOp } from './commands'
import type { BusEventName, BusEvents, PayloadArgs } from './events'

export type { CommandAnswer, CommandArgs, CommandName, Commands, ShellOp } from './commands'
export type { BusEventName, BusEvents, FocusActivityNotice, PayloadArgs } from './events'

export interface EventMeta {
  event: string
  source: string | null
}

export type BridgeHandler = (payload: unknown, meta: EventMeta) => void

export interface QuilletBridge {
  label: string
  invoke(cmd: string, args?: object): Promise<unknown>
  shell(op: string, args?: object): Promise<unknown>
  listen(event: string, handler: BridgeHandler): number
  unlisten(id: number): void
  emit(event: string, payload?: unknown): Promise<void>
  emitTo(label: string, event: string, payload?: unknown): Promise<void>
}

declare global {
  interface Window {
    __QUILLET__?: QuilletBridge
  }
}

/** An event as handlers of the UI bus receive it. */
export interface BusEvent<T = unknown> {
  event: string
  payload: T
  source: string | null
}

function bridge(): QuilletBridge {
  const b = window.__QUILLET__
  if (!b) throw new Error('Quillet 브리지가 없습니다')
  return b
}

/** Whether the page runs inside the desktop shell. */
export function hasBridge(): boolean {
  return window.__QUILLET__ !== undefined
}

/** The label of the window this page runs in ("" outside the shell). */
export function currentLabel(): string {
  return window.__QUILLET__?.label ?? ''
}

/** The arguments of `invoke`: optional for a command whose arguments may all be left out. */
export type InvokeArgs<C extends CommandName> =
  Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>]

/**
 * Invokes a program command and answers what the command table says it answers; rejects with the
 * bare rejection value (a string for refusals), or an Error for a refusal with a code (see
 * `rejectionCode`).
 */
export function invoke<C extends CommandName>(
  cmd: C,
  ...[args]: InvokeArgs<C>
): Promise<CommandAnswer<C>> {
  try {
    return bridge().invoke(cmd, args ?? {}) as Promise<CommandAnswer<C>>
  } catch (error) {
    return Promise.reject(error)
  }
}

/**
 * The text of a rejection: a refusal's own string, an error's message (a coded refusal's text),
 * anything else as text.
 */
export function rejectionText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}

/**
 * The code of a refusal that carries one ("memo-not-found"), or null. A coded refusal arrives as
 * an Error whose message is the refusal's text and whose `code` is the code; every other refusal
 * is its bare text and has none.
 */
export function rejectionCode(failure: unknown): string | null {
  if (!(failure instanceof Error)) return null
  const code: unknown = (failure as Error & { code?: unknown }).code
  return typeof code === 'string' ? code : null
}

/** Calls a shell service; same resolve and reject rules as `invoke`. */
export function shell<T = unknown>(op: ShellOp, args?: Record<string, unknown>): Promise<T> {
  try {
    return bridge().shell(op, args ?? {}) as Promise<T>
  } catch (error) {
    return Promise.reject(error)
  }
}

/**
 * Subscribes to an event that reaches this window; resolves with the function that ends the
 * subscription once the shell has it in place.
 */
export async function listen<E extends BusEventName>(
  event: E,
  handler: (event: BusEvent<BusEvents[E]>) => void,
): Promise<() => void> {
  const b = bridge()
  const id = b.listen(event, (payload, meta) =>
    handler({
      event: meta?.event ?? event,
      payload: payload as BusEvents[E],
      source: meta?.source ?? null,
    }),
  )
  let done = false
  return () => {
    if (done) return
    done = true
    b.unlisten(id)
  }
}

/** Sends an event to every window (this one included) and to the native listeners. */
export function emit<E extends BusEventName>(
  event: E,
  ...[payload]: PayloadArgs<E>
): Promise<void> {
  try {
    return bridge().emit(event, payload ?? null)
  } catch (error) {
    return Promise.reject(error)
  }
}

/** Sends an event to one window. */
export function emitTo<E extends BusEventName>(
  label: string,
  event: E,
  ...[payload]: PayloadArgs<E>
): Promise<void> {
  try {
    return bridge().emitTo(label, event, payload ?? null)
  } catch (error) {
    return Promise.reject(error)
  }
}
