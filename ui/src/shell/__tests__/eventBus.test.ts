import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { flush, installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge'
import { broadcastWindowFocus } from '../focusBroadcast'
import { useEventBus } from '../eventBus'

afterEach(() => {
  removeFakeBridge()
  vi.restoreAllMocks()
})

describe('useEventBus', () => {
  it('delivers a window its own events', async () => {
    installFakeBridge({ label: 'main' })
    const bus = useEventBus()
    const heard: unknown[] = []
    await bus.on('settings:theme-changed', (event) => heard.push([event.payload, event.source]))
    await bus.send('settings:theme-changed', { theme: 'dark' })
    await flush()
    expect(heard).toEqual([[{ theme: 'dark' }, 'main']])
    bus.dispose()
  })

  it('removes a subscription that completes after dispose', async () => {
    const fake = installFakeBridge()
    const bus = useEventBus()
    await bus.on('memo:changed', () => {})
    const pending = bus.on('timer:changed', () => {})
    bus.dispose()
    await pending
    expect(fake.listenerCount()).toBe(0)
    // The object can be used again after a dispose.
    await bus.on('calendar:changed', () => {})
    expect(fake.listenerCount('calendar:changed')).toBe(1)
  })

  it('ends with the component that made it', async () => {
    const fake = installFakeBridge()
    const Host = defineComponent({
      setup() {
        void useEventBus().on('focus:changed', () => {})
        return () => h('div')
      },
    })
    const wrapper = mount(Host)
    await flush()
    expect(fake.listenerCount('focus:changed')).toBe(1)
    wrapper.unmount()
    expect(fake.listenerCount()).toBe(0)
  })
})

describe('broadcastWindowFocus', () => {
  const Host = defineComponent({
    setup() {
      broadcastWindowFocus()
      return () => h('div')
    },
  })

  it('sends one notice for a window focused at start, then one per change, until unmounted', async () => {
    const fake = installFakeBridge({ label: 'memo-5' })
    fake.windows.get('memo-5')!.focused = true
    const wrapper = mount(Host)
    await flush()
    fake.deliver('shell:focus-out')
    fake.deliver('shell:focus-in')
    await flush()
    const notice = { kind: 'memo', label: 'memo-5' }
    expect(fake.emitted).toEqual([
      { event: 'window:focused', payload: notice },
      { event: 'window:blurred', payload: notice },
      { event: 'window:focused', payload: notice },
    ])
    wrapper.unmount()
    fake.deliver('shell:focus-out')
    await flush()
    expect(fake.emitted).toHaveLength(3)
    expect(fake.listenerCount()).toBe(0)
  })

  it('sends nothing from a window without a kind, or without focus', async () => {
    const fake = installFakeBridge({ label: 'settings' })
    mount(Host)
    await flush()
    fake.deliver('shell:focus-in')
    await flush()
    expect(fake.emitted).toEqual([])
    expect(fake.calls).toEqual([])

    const other = installFakeBridge({ label: 'companion-list' })
    mount(Host)
    await flush()
    expect(other.emitted).toEqual([])
    other.deliver('shell:focus-in')
    await flush()
    expect(other.emitted).toEqual([
      { event: 'window:focused', payload: { kind: 'companion', label: 'companion-list' } },
    ])
  })

  it('logs a failed focus query', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    installFakeBridge({ label: 'focus', shell: { 'window.isFocused': () => Promise.reject('x') } })
    mount(Host)
    await flush()
    expect(console.error).toHaveBeenCalledWith('창 포커스 조회 실패', 'x')
  })
})
