import { afterEach, describe, expect, it } from 'vitest'
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge'
import {
  anchoredPanelPosition,
  companionFigure,
  fitPanelSize,
  openQuickMenu,
  panelGap,
  requestQuickList,
  returnToQuickMenu,
  showQuickList,
  type PanelRect,
} from '../quickPanels'
import { memoListEntries, timerListEntries } from '../quickList'

const rect = (x: number, y: number, width: number, height: number): PanelRect => ({
  position: { x, y },
  size: { width, height },
})

afterEach(() => removeFakeBridge())

describe('anchoredPanelPosition', () => {
  const anchor = rect(1000, 500, 240, 270)
  const panelSize = { width: 630, height: 174 }
  it.each<[string, PanelRect | null, { x: number; y: number }]>([
    ['centred above, a gap higher', null, { x: 805, y: 317 }],
    ['inside a roomy work area', rect(0, 0, 1920, 1080), { x: 805, y: 317 }],
    ['clamped to the top of the work area', rect(0, 400, 1920, 680), { x: 805, y: 400 }],
    ['clamped to the left edge', rect(900, 0, 1020, 1080), { x: 900, y: 317 }],
    ['clamped to the right edge', rect(0, 0, 1300, 1080), { x: 670, y: 317 }],
    ['in an area too small: its lower ends', rect(850, 350, 300, 100), { x: 850, y: 350 }],
  ])('%s', (_name, workArea, position) => {
    expect(anchoredPanelPosition({ anchor, panelSize, workArea, gap: 9 })).toEqual(position)
  })

  // Nello's figure in a 240 × 270 window at (1000, 500): (1005, 518) to (1236, 758).
  const figure = companionFigure(anchor)
  it.each<[string, PanelRect, { x: number; y: number }]>([
    ['above him where there is room', rect(0, 0, 1920, 1080), { x: 805, y: 317 }],
    [
      'at the top edge: below him instead of on his face',
      rect(0, 400, 1920, 680),
      { x: 805, y: 767 },
    ],
    [
      'at the top and bottom edges at once: beside him, on his left',
      rect(0, 400, 1920, 400),
      { x: 366, y: 400 },
    ],
    [
      'in the top-left corner, no room on his left: on his right',
      rect(900, 400, 1020, 400),
      { x: 1245, y: 400 },
    ],
    ['no free side: as first placed', rect(950, 450, 640, 350), { x: 950, y: 450 }],
  ])('%s', (_name, workArea, position) => {
    expect(figure).toEqual(rect(1005, 518, 231, 240))
    expect(anchoredPanelPosition({ anchor, panelSize, workArea, gap: 9, avoid: figure })).toEqual(
      position,
    )
  })

  it('scales the gap with the window', () => {
    expect([panelGap(1), panelGap(1.25), panelGap(1.5), panelGap(2)]).toEqual([6, 8, 9, 12])
  })
})

describe('the panels outside their own windows', () => {
  it.each<[string, string, () => Promise<void>, string]>([
    ['the menu', 'companion-menu', openQuickMenu, '컴패니언 창에서만 빠른 메뉴를 열 수 있습니다'],
    [
      'a list request',
      'companion',
      () => requestQuickList('timer', { left: 0, top: 0, width: 44, height: 44 }),
      '빠른 메뉴 창에서만 목록을 요청할 수 있습니다',
    ],
    [
      'the list',
      'companion-menu',
      () => showQuickList({ kind: 'memo', anchor: rect(0, 0, 1, 1), workArea: null, gap: 6 }),
      '목록 창에서만 표시할 수 있습니다',
    ],
  ])('refuse %s', async (_name, label, run, message) => {
    const fake = installFakeBridge({
      label,
      windows: ['companion', 'companion-menu', 'companion-list'],
    })
    await expect(run()).rejects.toThrow(message)
    expect(fake.names('invoke')).toEqual([])
  })

  it('needs the menu window to open the menu, and to go back to it', async () => {
    installFakeBridge({ label: 'companion', windows: ['companion'] })
    await expect(openQuickMenu()).rejects.toThrow('컴패니언 빠른 메뉴 창을 찾을 수 없습니다')
    removeFakeBridge()
    installFakeBridge({ label: 'companion-list', windows: ['companion-list'] })
    await expect(returnToQuickMenu()).rejects.toThrow('컴패니언 빠른 메뉴 창을 찾을 수 없습니다')
  })
})

/**
 * A bridge whose windows have rectangles in the shell's logical px, at one scale factor, on one
 * monitor whose work area it gives in physical px.
 */
function placedBridge(
  label: string,
  rects: Record<string, [number, number, number, number]>,
  scale: number,
) {
  const fake = installFakeBridge({ label, windows: Object.keys(rects) })
  const of = (args: Record<string, unknown>) => String(args.label ?? label)
  fake.shellOverrides['window.outerRect'] = (args) => {
    const [x, y, width, height] = rects[of(args)]!
    return { x, y, width, height }
  }
  fake.shellOverrides['window.outerPosition'] = (args) => {
    const [x, y] = rects[of(args)]!
    return { x: Math.round(x * scale), y: Math.round(y * scale) }
  }
  fake.shellOverrides['window.scaleFactor'] = () => scale
  fake.shellOverrides['window.setPosition'] = (args) => {
    const r = rects[of(args)]!
    rects[of(args)] = [Number(args.x), Number(args.y), r[2], r[3]]
    return null
  }
  fake.shellOverrides['window.setSize'] = (args) => {
    const r = rects[of(args)]!
    rects[of(args)] = [r[0], r[1], Number(args.width), Number(args.height)]
    return null
  }
  fake.shellOverrides['window.currentMonitor'] = () => ({
    workArea: { x: 0, y: 400, width: 1920, height: 640 },
  })
  return fake
}

describe('placing the panels at scale 1.5', () => {
  it('puts the menu above the companion inside the work area, then reveals it', async () => {
    // The companion at (1002, 501, 240, 270) physical px; the menu 630 × 174.
    const rects: Record<string, [number, number, number, number]> = {
      companion: [668, 334, 160, 180],
      'companion-menu': [0, 0, 420, 116],
    }
    const fake = placedBridge('companion', rects, 1.5)
    await openQuickMenu()
    // (807, 318) clamped to the work area's top, (807, 400), would lie on his face: it goes below
    // his figure (which ends at 759), a gap lower: (807, 768) physical.
    expect(rects['companion-menu']).toEqual([538, 512, 420, 116])
    expect(fake.callsOf('reveal_companion_panel')).toEqual([{ label: 'companion-menu' }])
  })

  it('sends the pressed button in screen px, and the list centres itself above it', async () => {
    const menu = placedBridge('companion-menu', { 'companion-menu': [536, 400, 420, 116] }, 1.5)
    await requestQuickList('timer', { left: 100.2, top: 60, width: 44, height: 44 })
    const payload = menu.emitted.find((e) => e.event === 'companion-list:show')!.payload
    expect(payload).toEqual({
      kind: 'timer',
      anchor: rect(954, 690, 66, 66),
      workArea: rect(0, 400, 1920, 640),
      gap: 9,
      avoid: null,
    })
    removeFakeBridge()

    const rects: Record<string, [number, number, number, number]> = {
      'companion-list': [0, 0, 260, 340],
    }
    const list = placedBridge('companion-list', rects, 1.5)
    await showQuickList(payload as Parameters<typeof showQuickList>[0])
    // (792, 171) physical, kept below the work area's top: (792, 400).
    expect(rects['companion-list']).toEqual([528, 267, 260, 340])
    expect(list.callsOf('reveal_companion_panel')).toEqual([{ label: 'companion-list' }])
  })

  it('keeps a panel at its logical size, 630 × 174 physical px, within 1 px', async () => {
    const rects: Record<string, [number, number, number, number]> = {
      'companion-menu': [0, 0, 400, 100],
    }
    const fake = placedBridge('companion-menu', rects, 1.5)
    await fitPanelSize({ width: 420, height: 116 })
    expect(rects['companion-menu']).toEqual([0, 0, 420, 116])
    rects['companion-menu'] = [0, 0, 420.6, 115.5]
    await fitPanelSize({ width: 420, height: 116 })
    expect(fake.callsOf('window.setSize')).toHaveLength(1)
  })

  it('goes back from the list by hiding it and revealing the menu', async () => {
    const fake = installFakeBridge({
      label: 'companion-list',
      windows: ['companion-list', 'companion-menu'],
    })
    fake.windows.get('companion-list')!.visible = true
    await returnToQuickMenu()
    expect(fake.windows.get('companion-list')!.visible).toBe(false)
    expect(fake.callsOf('reveal_companion_panel')).toEqual([{ label: 'companion-menu' }])
  })
})

describe('the list entries', () => {
  it('shows the first four memos, an empty title named', () => {
    const memos = ['a', '', 'c', 'd', 'e'].map((title, i) => ({ id: `m${i}`, title }))
    expect(memoListEntries(memos, 'Untitled').map((e) => [e.id, e.title, e.meta])).toEqual([
      ['m0', 'a', null],
      ['m1', 'Untitled', null],
      ['m2', 'c', null],
      ['m3', 'd', null],
    ])
  })

  it('puts running and paused timers first, each group in store order', () => {
    const statuses = ['ready', 'paused', 'completed', 'running', 'ready', 'paused']
    const timers = statuses.map((status, i) => ({ id: `t${i}`, name: `T${i}`, status }))
    const entries = timerListEntries(timers, (timer) => timer.status)
    expect(entries.map((e) => [e.id, e.meta])).toEqual([
      ['t1', 'paused'],
      ['t3', 'running'],
      ['t5', 'paused'],
      ['t0', 'ready'],
    ])
  })
})
