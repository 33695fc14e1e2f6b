// Opens the feature windows and the dashboard, and lets a view reveal, resize or destroy its own
// window. It keeps no state: whether a window exists is always asked of the shell, by label.
import { invoke } from '../bridge'
import { AppWindow, createWindow, windowLabels } from '../bridge/window'
import { text } from '../i18n'
import { assertNotPreparingUpdate } from '../shell/updatePreparation'
import type { FeatureKind } from '../protocol/windows'

export { AppWindow } from '../bridge/window'

export interface WindowSpec {
  kind: FeatureKind
  /** One window labelled by the kind alone, rather than one per entity. */
  singleton: boolean
  route: string
  titleKey: `window.${FeatureKind}`
  width: number
  height: number
  /** The smallest size at which every view of the window stays usable; none when absent. */
  minWidth?: number
  minHeight?: number
}

export const focusWindowSize = { width: 360, height: 527 } as const

export const windowSpecs: Readonly<Record<FeatureKind, WindowSpec>> = {
  memo: {
    kind: 'memo',
    singleton: false,
    route: '/memo',
    titleKey: 'window.memo',
    width: 420,
    height: 560,
  },
  timer: {
    kind: 'timer',
    singleton: false,
    route: '/timer',
    titleKey: 'window.timer',
    width: 360,
    height: 480,
  },
  focus: {
    kind: 'focus',
    singleton: true,
    route: '/focus',
    titleKey: 'window.focus',
    ...focusWindowSize,
  },
  reminder: {
    kind: 'reminder',
    singleton: false,
    route: '/reminder',
    titleKey: 'window.reminder',
    width: 360,
    height: 420,
  },
  calendar: {
    kind: 'calendar',
    singleton: true,
    route: '/calendar',
    titleKey: 'window.calendar',
    width: 1080,
    height: 760,
    minWidth: 480,
    minHeight: 400,
  },
}

export interface OpenWindowOptions {
  entityId?: string
  title?: string
}

/** The label and URL of a feature window. */
export function windowTarget(kind: FeatureKind, entityId?: string): { label: string; url: string } {
  const spec = windowSpecs[kind]
  if (spec.singleton) return { label: kind, url: `index.html#${spec.route}` }
  if (!entityId) throw new Error(`${kind} 창을 열려면 entityId가 필요합니다`)
  return {
    label: `${kind}-${entityId}`,
    url: `index.html#${spec.route}/${encodeURIComponent(entityId)}`,
  }
}

async function bringForward(win: AppWindow): Promise<void> {
  await win.unminimize()
  await win.show()
  await win.setFocus()
}

/**
 * Brings the window of this kind (and entity) forward, or creates it hidden; its view reveals it.
 * Rejects with "updatePreparing" while this window is blocked for an update.
 */
export async function openWindow(
  kind: FeatureKind,
  options: OpenWindowOptions = {},
): Promise<void> {
  assertNotPreparingUpdate()
  const spec = windowSpecs[kind]
  const { label, url } = windowTarget(kind, options.entityId)
  const labels = await windowLabels()
  if (labels.includes(label)) {
    await bringForward(new AppWindow(label))
    return
  }
  await createWindow({
    label,
    url,
    title: options.title ?? text(spec.titleKey),
    width: spec.width,
    height: spec.height,
    ...(spec.minWidth === undefined ? {} : { minWidth: spec.minWidth, minHeight: spec.minHeight }),
    visible: false,
  })
}

/** How long a new window may take to show itself before its opener stops waiting. */
export const SHOWN_WAIT_MS = 10_000
const SHOWN_POLL_MS = 50

/**
 * Resolves once the window with this label is shown, is gone, or SHOWN_WAIT_MS have passed. The
 * shell answers a create at once with the window still hidden; its view shows it after its first
 * load, and no event says so.
 */
export async function windowShown(label: string, waitMs = SHOWN_WAIT_MS): Promise<void> {
  const win = new AppWindow(label)
  const until = Date.now() + waitMs
  for (;;) {
    try {
      if (await win.isVisible()) return
    } catch {
      return
    }
    if (Date.now() >= until) return
    await new Promise((resolve) => setTimeout(resolve, SHOWN_POLL_MS))
  }
}

/** Opens the window as openWindow does, and resolves once it is shown (see windowShown). */
export async function openWindowShown(
  kind: FeatureKind,
  options: OpenWindowOptions = {},
): Promise<void> {
  await openWindow(kind, options)
  await windowShown(windowTarget(kind, options.entityId).label)
}

/** Creates the dashboard window again (hidden) after something destroyed it. */
export async function createMainWindow(): Promise<AppWindow> {
  await createWindow({
    label: 'main',
    url: 'index.html#/',
    title: 'Quillet',
    width: 800,
    height: 600,
    visible: false,
  })
  return new AppWindow('main')
}

/** Shows and focuses the dashboard, creating it again when it no longer exists. */
export async function showDashboard(): Promise<void> {
  const main = (await AppWindow.getByLabel('main')) ?? (await createMainWindow())
  await bringForward(main)
}

/** Shows the calling window; the dashboard is shown only on request, the companion never takes focus. */
export async function revealCurrentWindow(): Promise<void> {
  const win = AppWindow.current()
  if (win.label === 'main') return
  await win.show()
  if (win.label !== 'companion') await win.setFocus()
}

export async function resizeCurrentWindow(width: number, height: number): Promise<void> {
  await AppWindow.current().setSize(width, height)
}

/** Destroys the calling window at once, without a close request. */
export async function destroyCurrentWindow(): Promise<void> {
  await AppWindow.current().destroy()
}

/** The label of the program's window in the foreground, or null. */
export function getFocusedAppWindowLabel(): Promise<string | null> {
  return invoke('get_focused_app_window_label')
}

/**
 * Refuses every close request of the current window and runs the callback instead, until the
 * returned function ends the subscription.
 */
export function guardWindowClose(callback: () => void): Promise<() => void> {
  return AppWindow.current().onCloseRequested((request) => {
    request.preventDefault()
    callback()
  })
}
