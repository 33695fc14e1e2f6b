// Keeps the companion window at 160 × 180 logical px at any scale, resizing about its bottom
// centre so Nello stays where it stands.
import { onMounted, onScopeDispose } from 'vue'
import { AppWindow } from '../../bridge/window'

export const COMPANION_WIDTH = 160
export const COMPANION_HEIGHT = 180

export interface PhysicalRect {
  x: number
  y: number
  width: number
  height: number
}

/** The rect the window should take, or null when it is within 1 px of the target already. */
export function sizeAdjustment(outer: PhysicalRect, scaleFactor: number): PhysicalRect | null {
  const width = Math.round(COMPANION_WIDTH * scaleFactor)
  const height = Math.round(COMPANION_HEIGHT * scaleFactor)
  if (Math.abs(outer.width - width) <= 1 && Math.abs(outer.height - height) <= 1) return null
  return {
    x: outer.x + Math.round((outer.width - width) / 2),
    y: outer.y + outer.height - height,
    width,
    height,
  }
}

/** What the keeper does to the window, in physical px. */
export interface CompanionWindowOps {
  outerRect(): Promise<PhysicalRect>
  scaleFactor(): number
  setSize(width: number, height: number): Promise<void>
  setPosition(x: number, y: number): Promise<void>
}

/**
 * The shell's window operations take and give the desktop's logical px; the page's device pixel
 * ratio turns them into physical px.
 */
export function shellWindowOps(win: AppWindow = AppWindow.current()): CompanionWindowOps {
  const ratio = () => window.devicePixelRatio || 1
  return {
    async outerRect() {
      const r = await win.outerRect()
      const k = ratio()
      return { x: r.x * k, y: r.y * k, width: r.width * k, height: r.height * k }
    },
    scaleFactor: ratio,
    setSize: (width, height) => win.setSize(width / ratio(), height / ratio()),
    setPosition: (x, y) => win.setPosition(Math.round(x / ratio()), Math.round(y / ratio())),
  }
}

export interface CompanionWindowSize {
  /** Runs one adjustment; a call during a run asks for one more after it. */
  ensureSize(): Promise<void>
}

export interface CompanionWindowSizeOptions {
  /** Default: the shell's operations on the current window. */
  ops?: CompanionWindowOps
  /** Default true: adjust on every resize of the page from mount to unmount. */
  followResizes?: boolean
}

export function useCompanionWindowSize(
  options: CompanionWindowSizeOptions = {},
): CompanionWindowSize {
  const ops = options.ops ?? shellWindowOps()
  let running: Promise<void> | null = null
  let again = false

  async function adjustOnce(): Promise<void> {
    const target = sizeAdjustment(await ops.outerRect(), ops.scaleFactor())
    if (!target) return
    await ops.setSize(target.width, target.height)
    await ops.setPosition(target.x, target.y)
  }

  function ensureSize(): Promise<void> {
    if (running) {
      again = true
      return running
    }
    running = (async () => {
      try {
        do {
          again = false
          await adjustOnce()
        } while (again)
      } finally {
        running = null
      }
    })()
    return running
  }

  if (options.followResizes !== false) {
    const onResize = () => {
      ensureSize().catch((error) => console.error('컴패니언 창 크기 보정 실패', error))
    }
    onMounted(() => window.addEventListener('resize', onResize))
    onScopeDispose(() => window.removeEventListener('resize', onResize))
  }
  return { ensureSize }
}
