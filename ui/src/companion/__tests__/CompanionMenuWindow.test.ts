import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import CompanionMenuWindow from '../CompanionMenuWindow.vue'
import { PRIMING_FRAMES, PRIMING_PASSES } from '../usePanelPresence'
import { playPriming } from './primingFrames'

let fake: FakeBridge
let wrapper: VueWrapper | null = null

beforeEach(() => {
  fake = installFakeBridge({
    label: 'companion-menu',
    windows: ['companion-menu', 'companion', 'main'],
    shell: {
      'window.outerRect': () => ({ x: 100, y: 200, width: 420, height: 116 }),
      'window.outerPosition': () => ({ x: 100, y: 200 }),
      'window.scaleFactor': () => 1,
      'window.currentMonitor': () => ({ workArea: { x: 0, y: 0, width: 1920, height: 1040 } }),
    },
  })
  const menu = fake.windows.get('companion-menu')!
  menu.visible = true
  menu.focused = true
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  removeFakeBridge()
  vi.restoreAllMocks()
})

async function mountMenu(): Promise<VueWrapper> {
  wrapper = mount(CompanionMenuWindow, {
    attachTo: document.body,
    global: { plugins: [i18n], stubs: { transition: false } },
  })
  await flush()
  return wrapper
}

const bar = () => wrapper!.find('.quick-menu')
const button = (item: string) => wrapper!.find(`[data-item="${item}"]`)

describe('CompanionMenuWindow', () => {
  it('shows its bar while focused, and hides its window once the bar has left', async () => {
    await mountMenu()
    expect(bar().exists()).toBe(true)
    expect(wrapper!.findAll('.quick-menu__button')).toHaveLength(7)
    expect(button('quit').classes()).toContain('quick-menu__button--danger')
    expect(bar().attributes('aria-label')).toBe('Companion quick menu')

    fake.deliver('shell:focus-out')
    await flush(30)
    expect(bar().exists()).toBe(false)
    expect(fake.windows.get('companion-menu')!.visible).toBe(false)
  })

  it('keeps its window when the focus comes back before the bar has left', async () => {
    await mountMenu()
    fake.deliver('shell:focus-out')
    fake.deliver('shell:focus-in')
    await flush(30)
    expect(bar().exists()).toBe(true)
    expect(fake.names('shell')).not.toContain('window.hide')
  })

  it.each(['Escape', 'Backspace'])('closes on %s', async (key) => {
    await mountMenu()
    const event = new KeyboardEvent('keydown', { key, cancelable: true })
    window.dispatchEvent(event)
    await flush(30)
    expect(event.defaultPrevented).toBe(true)
    expect(fake.windows.get('companion-menu')!.visible).toBe(false)
  })

  it('closes on a press in the margin around the bar', async () => {
    await mountMenu()
    await wrapper!.find('.quick-menu-window').trigger('pointerdown')
    await flush(30)
    expect(fake.windows.get('companion-menu')!.visible).toBe(false)
  })

  it('opens the dashboard and closes; nothing else runs while it is busy', async () => {
    let finish: () => void = () => {}
    fake.shellOverrides['window.unminimize'] = () =>
      new Promise<null>((r) => (finish = () => r(null)))
    await mountMenu()
    await button('dashboard').trigger('click')
    await flush()
    expect(button('focus').attributes('disabled')).toBeDefined()
    await button('focus').trigger('click')
    finish()
    await flush(30)
    expect(fake.windows.get('main')!.visible).toBe(true)
    expect(fake.names('shell')).not.toContain('window.create')
    expect(fake.windows.get('companion-menu')!.visible).toBe(false)
  })

  it('asks for the timer list above the pressed button and stays up', async () => {
    await mountMenu()
    await button('timer').trigger('click')
    await flush()
    const sent = fake.emitted.find((e) => e.event === 'companion-list:show')
    expect(sent?.payload).toMatchObject({
      kind: 'timer',
      gap: 6,
      workArea: { size: { width: 1920 } },
    })
    expect(bar().exists()).toBe(true)
  })

  it('logs a failed item by its label and closes', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.shellOverrides['window.create'] = () => Promise.reject('no more windows')
    await mountMenu()
    await button('calendar').trigger('click')
    await flush(30)
    expect(error).toHaveBeenCalledWith('Calendar 실패', 'no more windows')
    expect(fake.windows.get('companion-menu')!.visible).toBe(false)
  })

  it.each([
    ['hide', 'hide_companion'],
    ['quit', 'request_app_exit'],
  ])('closes and then asks the program to %s', async (item, command) => {
    await mountMenu()
    await button(item).trigger('click')
    await flush(30)
    expect(fake.names('invoke')).toEqual([command])
    expect(fake.windows.get('companion-menu')!.visible).toBe(false)
  })
  it('takes no clicks until a frame with its bar has been drawn', async () => {
    const frames: Array<() => void> = []
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => {
      frames.push(() => run(0))
      return frames.length
    })
    await mountMenu()
    expect(bar().exists()).toBe(true)
    // Neither a button nor the margin takes a press before the bar's frame and the next.
    for (let frame = 0; frame < 2; frame++) {
      await button('timer').trigger('click')
      await wrapper!.find('.quick-menu-window').trigger('pointerdown')
      await flush()
      expect(fake.emitted.some((e) => e.event === 'companion-list:show')).toBe(false)
      expect(fake.windows.get('companion-menu')!.visible).toBe(true)
      frames.splice(0).forEach((run) => run())
      await flush()
    }
    await button('timer').trigger('click')
    await flush()
    expect(fake.emitted.some((e) => e.event === 'companion-list:show')).toBe(true)
  })

  describe('priming', () => {
    let frames: Array<() => void>
    const runFrames = async (count: number) => {
      for (let i = 0; i < count; i++) {
        frames.splice(0).forEach((run) => run())
        await flush()
      }
    }
    const root = () => wrapper!.find('.quick-menu-window')

    beforeEach(() => {
      frames = []
      vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => {
        frames.push(() => run(0))
        return frames.length
      })
      fake.windows.get('companion-menu')!.focused = false
    })

    it('plays its real bar, inert, while the shell shows its hidden window at start', async () => {
      await mountMenu()
      expect(bar().exists()).toBe(false)
      fake.deliver('shell:priming', { on: true })
      await flush()
      expect(wrapper!.findAll('.quick-menu')).toHaveLength(1)
      expect(root().attributes('inert')).toBeDefined()
      expect(root().attributes('aria-hidden')).toBe('true')
      expect(root().attributes('data-priming')).toBeDefined()
      // The shell repeats its start until the view has drawn: the bar is not brought back.
      await runFrames(PRIMING_FRAMES - 1)
      fake.deliver('shell:priming', { on: true })
      await flush()
      expect(bar().exists()).toBe(true)
      // It comes and goes again, and the window stays marked until the last leave has been drawn
      // to its end: the shell hides the window once unmarked.
      const played = await playPriming(bar, root, () => runFrames(1))
      expect(played).toEqual({ comings: PRIMING_PASSES, markedAfterLeave: true })
      fake.deliver('shell:priming', { on: true })
      await runFrames(3)
      expect(bar().exists()).toBe(false)
      expect(root().attributes('inert')).toBeUndefined()
      expect(root().attributes('data-priming')).toBeUndefined()
      // Gone by itself, without hiding the window: the shell does that as the priming ends.
      expect(fake.names('shell')).not.toContain('window.hide')
    })

    it('takes the bar down when the shell ends the priming before the page has', async () => {
      await mountMenu()
      fake.deliver('shell:priming', { on: true })
      await flush()
      fake.deliver('shell:priming', { on: false })
      await runFrames(3)
      expect(bar().exists()).toBe(false)
      // Over for good: a later showing is a real one.
      fake.deliver('shell:priming', { on: true })
      await runFrames(3)
      expect(bar().exists()).toBe(false)
    })

    it('hands the bar over to a real open that comes while it primes', async () => {
      await mountMenu()
      fake.deliver('shell:priming', { on: true })
      await flush()
      fake.deliver('shell:focus-in')
      await flush(30)
      await runFrames(PRIMING_FRAMES)
      expect(wrapper!.findAll('.quick-menu')).toHaveLength(1)
      expect(root().attributes('inert')).toBeUndefined()
      await button('timer').trigger('click')
      await flush()
      expect(fake.emitted.some((e) => e.event === 'companion-list:show')).toBe(true)
      expect(fake.names('shell')).not.toContain('window.hide')
    })
  })
})
