import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import { flush, installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge'
import { ManualClock } from '../../testing/manualClock'
import { companionClockKey } from '../clock'
import CompanionWindow from '../CompanionWindow.vue'

const order: string[] = []
const release = { layers: () => {}, pinned: () => {} }

vi.mock('../behaviour/scheduler', () => ({
  useAutonomousScheduler: () => ({ start: () => order.push('scheduler'), stop: () => {} }),
}))
vi.mock('../render/preloadLayers', () => ({
  preloadLayerImages: () => {
    order.push('layers')
    return new Promise((resolve) => {
      release.layers = () => resolve({ ready: true, failedAnimationIds: [] })
    })
  },
}))
vi.mock('../render/sheetCacheOfWindow', () => ({
  sheetCacheKey: Symbol('sheetCache'),
  windowSheetCache: () => ({
    preloadPinned: () => {
      order.push('pinned')
      return new Promise((resolve) => {
        release.pinned = () => resolve({ ready: false, failedAnimationIds: ['idle'] })
      })
    },
    load: async () => 'idle',
    setProtectedAnimationIds: () => {},
    has: () => false,
    stats: () => ({}),
  }),
}))

let wrapper: VueWrapper | null = null

afterEach(() => {
  // Unmounting ends the cursor poll and the listeners the window armed, passed or failed.
  wrapper?.unmount()
  wrapper = null
  removeFakeBridge()
  order.length = 0
})

describe('companion window start-up', () => {
  it('starts the scheduler, fixes the size, prepares the images, then shows itself unfocused', async () => {
    const fake = installFakeBridge({
      label: 'companion',
      shell: {
        'window.outerRect': () => {
          order.push('size')
          return { x: 300, y: 300, width: 160, height: 180 }
        },
        'window.show': () => void order.push('show'),
        'window.outerPosition': () => ({ x: 300, y: 300 }),
        'window.scaleFactor': () => 1,
        'window.cursorPosition': () => ({ x: 0, y: 0 }),
        'window.watchPointerMotion': () => ({ x: 0, y: 0 }),
      },
      commands: { get_activity_snapshot: () => ({ idleLockEnabled: false }) },
    })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    // The input's cursor poll runs on this clock, which the test never moves.
    wrapper = mount(CompanionWindow, {
      global: {
        plugins: [createPinia(), i18n],
        provide: { [companionClockKey as symbol]: new ManualClock() },
      },
      attachTo: document.body,
    })
    await flush()
    expect(order).toEqual(['scheduler', 'size', 'layers', 'pinned'])
    release.layers()
    await flush()
    expect(order).not.toContain('show')
    release.pinned()
    await flush()
    expect(order).toEqual(['scheduler', 'size', 'layers', 'pinned', 'show'])
    expect(fake.calls.some((c) => c.name === 'window.setFocus')).toBe(false)
    expect(warn).toHaveBeenCalledWith('넬로 pinned sprite 일부를 준비하지 못했습니다', ['idle'])
    expect(wrapper.find('.companion-overlay .companion-character').attributes('aria-label')).toBe(
      'Companion character Nello',
    )
    warn.mockRestore()
  })
})
