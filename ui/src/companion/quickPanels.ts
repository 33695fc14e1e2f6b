// Placing and revealing the quick menu and the quick list, the two small panels that open above
// Nello. Each function runs in one of the three companion windows and refuses in any other.
import { currentLabel, emit, invoke } from '../bridge'
import { AppWindow } from '../bridge/window'
import type {
  PanelPoint,
  PanelSize,
  PanelRect,
  QuickListKind,
  QuickListShowPayload,
} from '../protocol/companion'
export type {
  PanelPoint,
  PanelSize,
  PanelRect,
  QuickListKind,
  QuickListShowPayload,
} from '../protocol/companion'

export const COMPANION_LABEL = 'companion'
export const MENU_LABEL = 'companion-menu'
export const LIST_LABEL = 'companion-list'

/** The panels' sizes in logical px. */
export const MENU_PANEL_SIZE: Readonly<PanelSize> = Object.freeze({ width: 420, height: 116 })
export const LIST_PANEL_SIZE: Readonly<PanelSize> = Object.freeze({ width: 260, height: 340 })

/** The distance between an anchor and its panel: 6 px at the window's scale. */
export function panelGap(scaleFactor: number): number {
  return Math.round(6 * scaleFactor)
}

function clamp(value: number, low: number, high: number): number {
  // An area too small for the panel gives its lower end.
  if (high <= low) return low
  return Math.min(Math.max(value, low), high)
}

/**
 * Nello's figure inside his window's rectangle: the character box, 154 × 160 of the 160 × 180
 * window, bottom-centred over an 8 px margin, scaled with the window.
 */
export function companionFigure(window: PanelRect): PanelRect {
  const sx = window.size.width / 160
  const sy = window.size.height / 180
  return {
    position: {
      x: window.position.x + Math.round(3 * sx),
      y: window.position.y + Math.round(12 * sy),
    },
    size: { width: Math.round(154 * sx), height: Math.round(160 * sy) },
  }
}

function overlaps(at: PanelPoint, size: PanelSize, other: PanelRect): boolean {
  return (
    at.x < other.position.x + other.size.width &&
    other.position.x < at.x + size.width &&
    at.y < other.position.y + other.size.height &&
    other.position.y < at.y + size.height
  )
}

/**
 * Where a panel goes, in physical px: centred above its anchor, a gap higher, and kept inside the
 * work area when one is given. Where that would lay it over Nello's figure (`avoid`: at the top
 * edge, the clamp pushes it down onto him), it goes to his other side, below him, or else beside
 * him; where no side is free it stays as first placed.
 */
export function anchoredPanelPosition(input: {
  anchor: PanelRect
  panelSize: PanelSize
  workArea: PanelRect | null
  gap: number
  avoid?: PanelRect | null
}): PanelPoint {
  const { anchor, panelSize, workArea, gap, avoid } = input
  const inside = (at: PanelPoint): PanelPoint => {
    if (!workArea) return at
    const area = workArea.position
    return {
      x: clamp(at.x, area.x, area.x + workArea.size.width - panelSize.width),
      y: clamp(at.y, area.y, area.y + workArea.size.height - panelSize.height),
    }
  }
  const first = inside({
    x: anchor.position.x + Math.round((anchor.size.width - panelSize.width) / 2),
    y: anchor.position.y - panelSize.height - gap,
  })
  if (!avoid || !overlaps(first, panelSize, avoid)) return first
  const figure = avoid.position
  const candidates: PanelPoint[] = [
    { x: first.x, y: figure.y + avoid.size.height + gap },
    { x: figure.x - panelSize.width - gap, y: first.y },
    { x: figure.x + avoid.size.width + gap, y: first.y },
  ]
  for (const candidate of candidates) {
    const at = inside(candidate)
    if (!overlaps(at, panelSize, avoid)) return at
  }
  return first
}

// The shell places windows in its own (logical) pixels; the panels are placed in physical ones,
// the pixels of the pointer and the monitors: logical × the window's scale factor.

interface Placement {
  rect: PanelRect
  scale: number
}

async function placementOf(win: AppWindow): Promise<Placement> {
  const [position, outer, scale] = await Promise.all([
    win.outerPosition(),
    win.outerRect(),
    win.scaleFactor(),
  ])
  return {
    rect: {
      position,
      size: { width: Math.round(outer.width * scale), height: Math.round(outer.height * scale) },
    },
    scale,
  }
}

async function workAreaOf(win: AppWindow): Promise<PanelRect | null> {
  const monitor = await win.currentMonitor()
  if (!monitor?.workArea) return null
  const { x, y, width, height } = monitor.workArea
  return { position: { x, y }, size: { width, height } }
}

function moveTo(win: AppWindow, at: PanelPoint, scale: number): Promise<void> {
  return win.setPosition(Math.round(at.x / scale), Math.round(at.y / scale))
}

async function revealPanel(label: typeof MENU_LABEL | typeof LIST_LABEL): Promise<void> {
  await invoke('reveal_companion_panel', { label })
}

/** In the companion window: places the quick menu above Nello and reveals it. */
export async function openQuickMenu(): Promise<void> {
  if (currentLabel() !== COMPANION_LABEL) {
    throw new Error('컴패니언 창에서만 빠른 메뉴를 열 수 있습니다')
  }
  const menu = await AppWindow.getByLabel(MENU_LABEL)
  if (!menu) throw new Error('컴패니언 빠른 메뉴 창을 찾을 수 없습니다')
  const companion = AppWindow.current()
  const [placed, menuOuter, workArea] = await Promise.all([
    placementOf(companion),
    menu.outerRect(),
    workAreaOf(companion),
  ])
  const { rect, scale } = placed
  const position = anchoredPanelPosition({
    anchor: rect,
    panelSize: {
      width: Math.round(menuOuter.width * scale),
      height: Math.round(menuOuter.height * scale),
    },
    workArea,
    gap: panelGap(scale),
    avoid: companionFigure(rect),
  })
  await moveTo(menu, position, scale)
  await revealPanel(MENU_LABEL)
}

/** A button's rectangle in the page, as `getBoundingClientRect` gives it. */
export interface ClientRect {
  left: number
  top: number
  width: number
  height: number
}

/** In the menu window: asks the list window to show `kind` above the pressed button. */
export async function requestQuickList(kind: QuickListKind, button: ClientRect): Promise<void> {
  if (currentLabel() !== MENU_LABEL) {
    throw new Error('빠른 메뉴 창에서만 목록을 요청할 수 있습니다')
  }
  const menu = AppWindow.current()
  const companion = await AppWindow.getByLabel(COMPANION_LABEL)
  const [outer, workArea, scale, nello] = await Promise.all([
    menu.outerPosition(),
    workAreaOf(menu),
    menu.scaleFactor(),
    companion ? placementOf(companion) : Promise.resolve(null),
  ])
  const payload: QuickListShowPayload = {
    kind,
    anchor: {
      position: {
        x: Math.round(outer.x + button.left * scale),
        y: Math.round(outer.y + button.top * scale),
      },
      size: { width: Math.round(button.width * scale), height: Math.round(button.height * scale) },
    },
    workArea,
    gap: panelGap(scale),
    avoid: nello ? companionFigure(nello.rect) : null,
  }
  await emit('companion-list:show', payload)
}

/** In the list window: places it at the payload's anchor and reveals it. */
export async function showQuickList(payload: QuickListShowPayload): Promise<void> {
  if (currentLabel() !== LIST_LABEL) throw new Error('목록 창에서만 표시할 수 있습니다')
  const list = AppWindow.current()
  const { rect, scale } = await placementOf(list)
  const position = anchoredPanelPosition({
    anchor: payload.anchor,
    panelSize: rect.size,
    workArea: payload.workArea,
    gap: payload.gap,
    avoid: payload.avoid ?? null,
  })
  await moveTo(list, position, scale)
  await revealPanel(LIST_LABEL)
}

/** In the list window: hides the list and brings the menu back; it opens on gaining the focus. */
export async function returnToQuickMenu(): Promise<void> {
  await AppWindow.current().hide()
  const menu = await AppWindow.getByLabel(MENU_LABEL)
  if (!menu) throw new Error('컴패니언 빠른 메뉴 창을 찾을 수 없습니다')
  await revealPanel(MENU_LABEL)
}

/** Keeps the current panel window at its logical size: that size × the scale, in physical px. */
export async function fitPanelSize(logical: PanelSize): Promise<void> {
  const win = AppWindow.current()
  const { rect, scale } = await placementOf(win)
  const width = Math.round(logical.width * scale)
  const height = Math.round(logical.height * scale)
  // The panels are undecorated: their outer size is their inner size.
  if (Math.abs(rect.size.width - width) > 1 || Math.abs(rect.size.height - height) > 1) {
    await win.setSize(width / scale, height / scale)
  }
}
