import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import UsageAnalyticsSettings from '../UsageAnalyticsSettings.vue'
import type { UsageAnalyticsStatus } from '../useUsageAnalytics'

let fake: FakeBridge
let native: UsageAnalyticsStatus
const mounted: VueWrapper[] = []

function status(overrides: Partial<UsageAnalyticsStatus> = {}): UsageAnalyticsStatus {
  return { available: true, ready: true, enabled: true, revision: 1, error: null, ...overrides }
}

async function render(): Promise<VueWrapper> {
  const wrapper = mount(UsageAnalyticsSettings, {
    global: { plugins: [i18n] },
    attachTo: document.body,
  })
  mounted.push(wrapper)
  await flush()
  return wrapper
}

const box = (w: VueWrapper) => w.find('input[type="checkbox"]').element as HTMLInputElement

beforeEach(() => {
  native = status()
  fake = installFakeBridge({
    label: 'main',
    commands: {
      get_usage_analytics: () => native,
      set_usage_analytics: (args) => {
        native = { ...native, enabled: args.enabled as boolean, revision: native.revision + 1 }
        return native
      },
    },
  })
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  removeFakeBridge()
})

describe('UsageAnalyticsSettings', () => {
  it('subscribes before reading and shows the consent', async () => {
    const w = await render()
    expect(fake.names('invoke')).toEqual(['get_usage_analytics'])
    expect(fake.listenerCount('usage:changed')).toBe(1)
    expect(w.find('h3').text()).toBe('Usage statistics')
    expect(w.text()).toContain('Send usage statistics')
    expect(box(w).checked).toBe(true)
    expect(box(w).disabled).toBe(false)
    expect(w.find('[role="alert"]').exists()).toBe(false)
  })

  it('switches off and keeps the box as the native side answered', async () => {
    const w = await render()
    box(w).checked = false
    await w.find('input').trigger('change')
    await flush()
    expect(fake.callsOf('set_usage_analytics')).toEqual([{ enabled: false }])
    expect(box(w).checked).toBe(false)
    expect(w.find('section').attributes('aria-busy')).toBe('false')
  })

  it('puts the box back and shows the error after a refusal', async () => {
    fake.commands.set_usage_analytics = () => Promise.reject('storage')
    const w = await render()
    box(w).checked = false
    await w.find('input').trigger('change')
    await flush()
    expect(box(w).checked).toBe(true)
    expect(w.find('[role="alert"]').text()).toBe(
      'Could not read or save this setting. Please try again. You can continue using the app.',
    )
    expect(fake.names('invoke')).toEqual([
      'get_usage_analytics',
      'set_usage_analytics',
      'get_usage_analytics',
    ])
  })

  it('keeps the newest snapshot: lower revisions are ignored, equal ones taken', async () => {
    native = status({ revision: 5 })
    const w = await render()
    fake.deliver('usage:changed', status({ revision: 4, enabled: false }))
    await flush()
    expect(box(w).checked).toBe(true)
    fake.deliver('usage:changed', status({ revision: 5, enabled: false }))
    await flush()
    expect(box(w).checked).toBe(false)
  })

  it('stays disabled while unknown, unavailable or not ready, and sends nothing', async () => {
    const cases: Array<[UsageAnalyticsStatus, boolean]> = [
      [status({ available: false, ready: true, enabled: false }), true],
      [status({ ready: false, enabled: false }), false],
      [status({ error: 'storage', enabled: false }), false],
    ]
    for (const [s, unavailableNote] of cases) {
      native = s
      const w = await render()
      const disabled = !s.available || !s.ready
      expect(box(w).disabled).toBe(disabled)
      expect(w.find('.usage-settings__unavailable').exists()).toBe(unavailableNote)
      if (s.error) expect(w.find('[role="alert"]').exists()).toBe(true)
      if (disabled) {
        box(w).checked = true
        await w.find('input').trigger('change')
        await flush()
        expect(fake.callsOf('set_usage_analytics')).toEqual([])
      }
    }
  })

  it('ignores results that arrive after removal', async () => {
    let answer: (value: unknown) => void = () => {}
    fake.commands.set_usage_analytics = () => new Promise((resolve) => (answer = resolve))
    const w = await render()
    box(w).checked = false
    void w.find('input').trigger('change')
    await flush()
    w.unmount()
    mounted.pop()
    answer(status({ enabled: false, revision: 2 }))
    await flush()
    expect(fake.listenerCount('usage:changed')).toBe(0)
  })
})
