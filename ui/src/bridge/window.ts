// Typed wrappers of the shell's window services.
import {
  currentLabel,
  listen,
  shell,
  SHELL_CLOSE_REQUESTED,
  SHELL_FOCUS_IN,
  SHELL_FOCUS_OUT,
} from './index'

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

export interface WindowRect {
  x: number
  y: number
  width: number
  height: number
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

  /**
   * Follows the focus changes of the current window (the shell reports them to the window
   * itself only). Resolves with the function that stops following.
   */
  async onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
    const stopIn = await listen(SHELL_FOCUS_IN, () => handler(true))
    try {
      const stopOut = await listen(SHELL_FOCUS_OUT, () => handler(false))
      return () => {
        stopOut()
        stopIn()
      }
    } catch (error) {
      stopIn()
      throw error
    }
  }
}

// Guards of this page at once; the shell keeps one flag per window.
let closeGuards = 0

/**
 * Holds back every close request of the current window (its title-bar button, the window
 * manager) and runs the handler for each instead. Resolves with the function that lets them
 * through again once no other guard of this page remains.
 */
export async function guardCurrentWindowClose(handler: () => void): Promise<() => void> {
  const stop = await listen(SHELL_CLOSE_REQUESTED, () => handler())
  closeGuards += 1
  try {
    if (closeGuards === 1) await shell('window.guardClose', { guarded: true })
  } catch (error) {
    closeGuards -= 1
    stop()
    throw error
  }
  let ended = false
  return () => {
    if (ended) return
    ended = true
    stop()
    closeGuards -= 1
    if (closeGuards === 0) {
      shell('window.guardClose', { guarded: false }).catch((error) =>
        console.error('창 닫기 보호 해제 실패', error),
      )
    }
  }
}
