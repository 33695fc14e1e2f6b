// A recording stand-in for the page bridge of the desktop shell: a small window model, in-memory
// store files, command handlers chosen per test, and events delivered like the shell does
// (asynchronously, the sender included).
import type { BridgeHandler, BusEventName, CommandName, QuilletBridge, ShellOp } from '../bridge'

export type Handler = (args: Record<string, unknown>) => unknown

export interface FakeWindow {
  label: string
  url: string
  title: string
  width: number
  height: number
  visible: boolean
  focused: boolean
  minimized: boolean
}

export interface Call {
  kind: 'invoke' | 'shell'
  name: string
  args: Record<string, unknown>
}

export interface FakeBridgeOptions {
  label?: string
  commands?: Partial<Record<CommandName, Handler>>
  shell?: Partial<Record<ShellOp, Handler>>
  windows?: string[]
  stores?: Record<string, Record<string, unknown>>
}

export class FakeBridge implements QuilletBridge {
  label: string
  readonly calls: Call[] = []
  readonly emitted: Array<{ event: string; payload: unknown; to?: string }> = []
  readonly windows = new Map<string, FakeWindow>()
  readonly stores = new Map<string, Record<string, unknown>>()
  readonly saved: string[] = []
  commands: Partial<Record<CommandName, Handler>>
  shellOverrides: Partial<Record<ShellOp, Handler>>
  private listeners = new Map<number, { event: string; handler: BridgeHandler }>()
  private nextId = 1

  constructor(options: FakeBridgeOptions = {}) {
    this.label = options.label ?? 'main'
    this.commands = options.commands ?? {}
    this.shellOverrides = options.shell ?? {}
    for (const label of options.windows ?? [this.label]) this.addWindow(label)
    for (const [file, entries] of Object.entries(options.stores ?? {})) {
      this.stores.set(file, { ...entries })
    }
  }

  addWindow(label: string, url = 'index.html'): FakeWindow {
    const win: FakeWindow = {
      label,
      url,
      title: '',
      width: 800,
      height: 600,
      visible: false,
      focused: false,
      minimized: false,
    }
    this.windows.set(label, win)
    return win
  }

  /** The names of the recorded calls, optionally of one kind. */
  names(kind?: Call['kind']): string[] {
    return this.calls.filter((c) => !kind || c.kind === kind).map((c) => c.name)
  }

  callsOf(name: CommandName | ShellOp): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.name === name).map((c) => c.args)
  }

  listenerCount(event?: BusEventName): number {
    return [...this.listeners.values()].filter((l) => !event || l.event === event).length
  }

  /** Delivers an event to this page's listeners, as the shell does. */
  deliver(event: BusEventName, payload: unknown = null, source: string | null = null): void {
    this.dispatch(event, payload, source)
  }

  private dispatch(event: string, payload: unknown, source: string | null): void {
    for (const { event: name, handler } of [...this.listeners.values()]) {
      if (name === event) handler(payload, { event, source })
    }
  }

  invoke(cmd: string, args: object = {}): Promise<unknown> {
    const record = { ...(args as Record<string, unknown>) }
    this.calls.push({ kind: 'invoke', name: cmd, args: record })
    return this.run(this.commands[cmd as CommandName], record, () => null)
  }

  shell(op: string, args: object = {}): Promise<unknown> {
    const record = { ...(args as Record<string, unknown>) }
    this.calls.push({ kind: 'shell', name: op, args: record })
    return this.run(this.shellOverrides[op as ShellOp], record, () => this.builtinShell(op, record))
  }

  listen(event: string, handler: BridgeHandler): number {
    const id = this.nextId++
    this.listeners.set(id, { event, handler })
    return id
  }

  unlisten(id: number): void {
    this.listeners.delete(id)
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload })
    await Promise.resolve()
    this.dispatch(event, payload, this.label)
  }

  async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload, to: label })
    await Promise.resolve()
    if (label === this.label) this.dispatch(event, payload, this.label)
  }

  private async run(
    handler: Handler | undefined,
    args: Record<string, unknown>,
    fallback: () => unknown,
  ): Promise<unknown> {
    await Promise.resolve()
    return handler ? handler(args) : fallback()
  }

  private target(args: Record<string, unknown>): FakeWindow {
    const label = typeof args.label === 'string' ? args.label : this.label
    const win = this.windows.get(label)
    if (!win) throw `window not found: ${label}`
    return win
  }

  private builtinShell(op: string, args: Record<string, unknown>): unknown {
    switch (op) {
      case 'window.create': {
        const label = String(args.label)
        if (this.windows.has(label)) throw 'window exists'
        const win = this.addWindow(label, String(args.url))
        win.title = String(args.title)
        win.width = Number(args.width)
        win.height = Number(args.height)
        win.visible = args.visible === true
        return null
      }
      case 'window.exists':
        return this.windows.has(String(args.label))
      // No keys are typed into a fake window unless a test says so (shellOverrides).
      case 'window.deliveredKeys':
        return 0
      case 'window.inputHandled':
        return null
      case 'window.labels':
        return [...this.windows.keys()]
      case 'window.show':
        this.target(args).visible = true
        return null
      case 'window.hide':
        this.target(args).visible = false
        return null
      case 'window.setFocus':
        for (const w of this.windows.values()) w.focused = false
        this.target(args).focused = true
        return null
      case 'window.unminimize':
        this.target(args).minimized = false
        return null
      case 'window.close':
        this.windows.delete(this.target(args).label)
        return null
      case 'window.isVisible':
        return this.target(args).visible
      case 'window.isMinimized':
        return this.target(args).minimized
      case 'window.isFocused':
        return this.target(args).focused
      case 'window.setTitle':
        this.target(args).title = String(args.title)
        return null
      case 'window.setSize': {
        const win = this.target(args)
        win.width = Number(args.width)
        win.height = Number(args.height)
        return null
      }
      case 'store.get':
        return this.stores.get(String(args.file))?.[String(args.key)] ?? null
      case 'store.set': {
        const file = String(args.file)
        this.stores.set(file, { ...this.stores.get(file), [String(args.key)]: args.value })
        return null
      }
      case 'store.save':
        this.saved.push(String(args.file))
        return null
      case 'store.entries':
        return { ...this.stores.get(String(args.file)) }
      default:
        return null
    }
  }
}

export function installFakeBridge(options: FakeBridgeOptions = {}): FakeBridge {
  const fake = new FakeBridge(options)
  window.__QUILLET__ = fake
  return fake
}

export function removeFakeBridge(): void {
  delete window.__QUILLET__
}

/** Lets queued promise callbacks and the fake's deliveries run. */
export async function flush(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0))
}
