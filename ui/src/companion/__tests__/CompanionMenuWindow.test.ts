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

  it('draws its bar once, unseen and inert, while the shell shows its hidden window at start', async () => {
    fake.windows.get('companion-menu')!.focused = false
    await mountMenu()
    const primer = () => wrapper!.find('.quick-panel-priming .quick-menu')
    expect(bar().exists()).toBe(false)
    fake.deliver('shell:priming', { on: true })
    await flush()
    expect(primer().exists()).toBe(true)
    expect(wrapper!.find('.quick-panel-priming').attributes('inert')).toBeDefined()
    fake.deliver('shell:priming', { on: false })
    await flush(30)
    expect(primer().exists()).toBe(false)
    // Over for good: a later showing is a real one.
    fake.deliver('shell:priming', { on: true })
    await flush()
    expect(primer().exists()).toBe(false)
  })

  it('ends the unseen drawing as the bar first opens', async () => {
    fake.windows.get('companion-menu')!.focused = false
    await mountMenu()
    fake.deliver('shell:priming', { on: true })
    await flush()
    fake.deliver('shell:focus-in')
    await flush(30)
    expect(wrapper!.find('.quick-panel-priming .quick-menu').exists()).toBe(false)
    expect(wrapper!.findAll('.quick-menu')).toHaveLength(1)
  })
})
