import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import type { WindowPinStatus } from '../commands'
import WindowPinControls from '../WindowPinControls.vue'

let fake: FakeBridge
let pin: WindowPinStatus
const mounted: VueWrapper[] = []

function snapshot(): WindowPinStatus {
  return { ...pin }
}

function configure(args: Record<string, unknown>): WindowPinStatus {
  pin.revision += 1
  if (typeof args.pinned === 'boolean') pin.pinned = args.pinned
  if (typeof args.transparency === 'number') pin.transparency = args.transparency
  return snapshot()
}

async function mountControls(): Promise<VueWrapper> {
  const wrapper = mount(WindowPinControls, { global: { plugins: [i18n] }, attachTo: document.body })
  mounted.push(wrapper)
  await flush()
  return wrapper
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  pin = { revision: 0, supported: true, pinned: false, transparency: 0, error: null }
  fake = installFakeBridge({
    label: 'memo-1',
    commands: { get_window_pin: () => snapshot(), configure_window_pin: configure },
  })
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  removeFakeBridge()
})

describe('WindowPinControls', () => {
  it('pins and unpins, and the popover closes when unpinned', async () => {
    const wrapper = await mountControls()
    const toggle = wrapper.get('[data-testid="window-pin-toggle"]')
    expect(toggle.attributes('aria-label')).toBe(
      'Pin window: keep on top and lock position and size',
    )
    expect(wrapper.find('[data-testid="window-pin-transparency"]').exists()).toBe(false)
    await toggle.trigger('click')
    await flush()
    expect(fake.callsOf('configure_window_pin')).toEqual([{ pinned: true, transparency: null }])
    expect(toggle.attributes('aria-pressed')).toBe('true')
    await wrapper.get('[data-testid="window-pin-transparency"]').trigger('click')
    await flush()
    expect(wrapper.find('.window-pin-controls__popover').exists()).toBe(true)
    fake.deliver('window-pin:changed', { ...snapshot(), revision: 7, pinned: false })
    await flush()
    expect(wrapper.find('.window-pin-controls__popover').exists()).toBe(false)
    expect(wrapper.find('[data-testid="window-pin-transparency"]').exists()).toBe(false)
  })

  it('coalesces fast slider input to one call in flight, ending with the last value', async () => {
    pin.pinned = true
    const releases: Array<() => void> = []
    fake.commands.configure_window_pin = (args) =>
      new Promise((resolve) => releases.push(() => resolve(configure(args))))
    const wrapper = await mountControls()
    await wrapper.get('[data-testid="window-pin-transparency"]').trigger('click')
    await flush()
    const range = wrapper.get('.window-pin-controls__range')
    for (const value of [10, 20, 30, 40]) {
      ;(range.element as HTMLInputElement).value = String(value)
      await range.trigger('input')
    }
    await flush()
    expect(fake.callsOf('configure_window_pin')).toEqual([{ pinned: null, transparency: 10 }])
    releases.shift()!()
    await flush()
    expect(fake.callsOf('configure_window_pin').map((a) => a.transparency)).toEqual([10, 40])
    releases.shift()!()
    await flush()
    expect(pin.transparency).toBe(40)
    expect(wrapper.get('output').text()).toBe('40%')
    expect(wrapper.get('[data-testid="window-pin-toggle"]').attributes('disabled')).toBeUndefined()
  })

  it('drops an event older than the snapshot it holds and accepts an equal one', async () => {
    pin.pinned = true
    pin.revision = 5
    const wrapper = await mountControls()
    fake.deliver('window-pin:changed', { ...snapshot(), revision: 4, pinned: false })
    await flush()
    expect(wrapper.get('[data-testid="window-pin-toggle"]').attributes('aria-pressed')).toBe('true')
    fake.deliver('window-pin:changed', { ...snapshot(), revision: 5, error: 'notPinned' })
    await flush()
    expect(wrapper.get('[role="alert"]').text()).toContain(
      'Could not read or change the window pin state. Please try again.',
    )
  })

  it('in a window that cannot be pinned shows the failure with a disabled button', async () => {
    fake.commands.get_window_pin = () => Promise.reject('forbidden')
    const wrapper = await mountControls()
    expect(wrapper.get('[data-testid="window-pin-toggle"]').attributes('disabled')).toBeDefined()
    expect(wrapper.get('[role="alert"]').text()).toContain(
      'Could not read or change the window pin state.',
    )
    expect(wrapper.text()).not.toContain('forbidden')
  })

  it('a failed change reads the state again', async () => {
    fake.commands.configure_window_pin = () => Promise.reject('SetWindowPos: 5')
    const wrapper = await mountControls()
    await wrapper.get('[data-testid="window-pin-toggle"]').trigger('click')
    await flush()
    expect(fake.names('invoke')).toEqual([
      'get_window_pin',
      'configure_window_pin',
      'get_window_pin',
    ])
    expect(wrapper.find('[role="alert"]').exists()).toBe(true)
  })
})
