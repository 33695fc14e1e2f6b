// Typed wrappers of the shell's window services.
import { currentLabel, listen, shell } from './index'
import type { PhysicalPoint } from '../protocol/windows'

export interface WindowCreateOptions {
  label: string
  url: string
  title: string
  width: number
  height: number
  minWidth?: number
  minHeight?: number
  resizable?: boolean
  decorations?: boolean
  transparent?: boolean
  alwaysOnTop?: boolean
  skipTaskbar?: boolean
  visible?: boolean
  focus?: boolean
  center?: boolean
  x?: number
  y?: number
}

/** A close request of the current window, as its handler receives it. */
export interface CloseRequest {
  /** Keeps the window open. */
  preventDefault(): void
  readonly defaultPrevented: boolean
}

export type CloseRequestHandler = (request: CloseRequest) => void | Promise<void>

export interface WindowRect {
  x: number
  y: number
  width: number
  height: number
}

/** The monitor that holds most of a window. */
export interface WindowMonitor {
  /** The screen without the desktop's panels and docks. */
  workArea: WindowRect
}

/** Resolves once the shell has created the window; rejects with the shell's failure text. */
export function createWindow(options: WindowCreateOptions): Promise<void> {
  return shell<null>('window.create', { ...options }).then(() => undefined)
}

export function windowLabels(): Promise<string[]> {
  return shell<string[]>('window.labels')
}

/** A window of the program, addressed by its label. */
export class AppWindow {
  constructor(readonly label: string) {}

  /** The window this page runs in. */
  static current(): AppWindow {
    return new AppWindow(currentLabel())
  }

  /** The window with this label, or null when none exists. */
  static async getByLabel(label: string): Promise<AppWindow | null> {
    const exists = await shell<boolean>('window.exists', { label })
    return exists ? new AppWindow(label) : null
  }

  private op<T = null>(op: Parameters<typeof shell>[0], extra: Record<string, unknown> = {}) {
    return shell<T>(op, { label: this.label, ...extra })
  }

  async show(): Promise<void> {
    await this.op('window.show')
  }
  async hide(): Promise<void> {
    await this.op('window.hide')
  }
  async setFocus(): Promise<void> {
    await this.op('window.setFocus')
  }
  async unminimize(): Promise<void> {
    await this.op('window.unminimize')
  }
  /** Destroys the window at once, without a close request. */
  async destroy(): Promise<void> {
    await this.op('window.close')
  }
  isVisible(): Promise<boolean> {
    return this.op<boolean>('window.isVisible')
  }
  isMinimized(): Promise<boolean> {
    return this.op<boolean>('window.isMinimized')
  }
  isFocused(): Promise<boolean> {
    return this.op<boolean>('window.isFocused')
  }
  async setTitle(title: string): Promise<void> {
    await this.op('window.setTitle', { title })
  }
  async setSize(width: number, height: number): Promise<void> {
    await this.op('window.setSize', { width, height })
  }
  async setPosition(x: number, y: number): Promise<void> {
    await this.op('window.setPosition', { x, y })
  }
  outerRect(): Promise<WindowRect> {
    return this.op<WindowRect>('window.outerRect')
  }
  /** The work area of the monitor that holds most of the window, in physical pixels. */
  currentMonitor(): Promise<WindowMonitor> {
    return this.op<WindowMonitor>('window.currentMonitor')
  }
  /** The outer position in physical pixels. */
  outerPosition(): Promise<PhysicalPoint> {
    return this.op<PhysicalPoint>('window.outerPosition')
  }
  /** Physical pixels per logical pixel of the window's monitor. */
  scaleFactor(): Promise<number> {
    return this.op<number>('window.scaleFactor')
  }
  /** The pointer's place on the screen, in physical pixels at this window's scale. */
  cursorPosition(): Promise<PhysicalPoint> {
    return this.op<PhysicalPoint>('window.cursorPosition')
  }
  /** The key presses and input-method commits the shell has handed the current window's page. */
  static deliveredKeys(): Promise<number> {
    return shell<number>('window.deliveredKeys')
  }
  /** Tells the shell how many keys (and commits) and pointer presses this page has handled. */
  static async inputHandled(counts: { keys: number; presses: number }): Promise<void> {
    await shell('window.inputHandled', { keys: counts.keys, presses: counts.presses })
  }
  /** Hears what the shell waits for this page to have handled; resolves with the unsubscribe. */
  static onInputWanted(handler: (want: unknown) => void): Promise<() => void> {
    return listen('shell:input-wanted', (event) => handler(event.payload))
  }
  /**
   * Asks the shell to tell the current window when the pointer next moves ("shell:pointer-moved",
   * once; see onPointerMoved) and answers the pointer's place read once the shell watches, so a
   * motion since an earlier reading shows in it. Rejects where the shell cannot watch the pointer.
   */
  watchPointerMotion(): Promise<PhysicalPoint> {
    return this.op<PhysicalPoint>('window.watchPointerMotion')
  }

  /**
   * The parts of the current window that take the pointer, in CSS pixels of its page; a click
   * anywhere else reaches the window below. Rejects where the desktop cannot shape a window.
   */
  async setInputRegion(rects: WindowRect[]): Promise<void> {
    await shell('window.setInputRegion', { rects })
  }

  /** Follows the current window's moves (physical pixels); resolves with the unsubscribe. */
  onMoved(handler: (at: PhysicalPoint) => void): Promise<() => void> {
    return listen('shell:moved', (event) => handler(event.payload))
  }

  /** Hears the motion that watchPointerMotion asked about; resolves with the unsubscribe. */
  onPointerMoved(handler: () => void): Promise<() => void> {
    return listen('shell:pointer-moved', () => handler())
  }

  /** Follows the current window's scale factor changes; resolves with the unsubscribe. */
  onScaleChanged(handler: (scaleFactor: number) => void): Promise<() => void> {
    return listen('shell:scale-changed', (event) => handler(event.payload.scaleFactor))
  }

  /**
   * Follows the focus changes of the current window (the shell reports them to the window
   * itself only). Resolves with the function that stops following.
   */
  async onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
    const stopIn = await listen('shell:focus-in', () => handler(true))
    try {
      const stopOut = await listen('shell:focus-out', () => handler(false))
      return () => {
        stopOut()
        stopIn()
      }
    } catch (error) {
      stopIn()
      throw error
    }
  }

  /**
   * Takes over the close requests of the current window: each one goes to the handler, and once
   * the handler has finished the window is destroyed unless the handler called preventDefault (or
   * failed). A request that comes while the handler still runs is dropped. Resolves, once the
   * shell routes the requests here, with the function that ends the takeover.
   */
  async onCloseRequested(handler: CloseRequestHandler): Promise<() => void> {
    let handling = false
    const stop = await listen('window:close-requested', async () => {
      if (handling) return
      handling = true
      let prevented = false
      const request: CloseRequest = {
        preventDefault: () => {
          prevented = true
        },
        get defaultPrevented() {
          return prevented
        },
      }
      try {
        await handler(request)
      } catch (error) {
        prevented = true
        console.error('창 닫기 처리 실패', error)
      }
      handling = false
      if (prevented) return
      try {
        await this.destroy()
      } catch (error) {
        console.error('창 닫기 실패', error)
      }
    })
    try {
      await shell('window.interceptClose', { on: true })
    } catch (error) {
      stop()
      throw error
    }
    return () => {
      stop()
      shell('window.interceptClose', { on: false }).catch((error) =>
        console.error('창 닫기 인계 해제 실패', error),
      )
    }
  }
}
