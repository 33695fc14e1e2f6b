import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import { resetStoreLoads } from '../../bridge/store'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import CompanionActivitySettings from '../CompanionActivitySettings.vue'
import {
  CONSENT_NOT_STARTED,
  resetActivityConsent,
  useActivityConsent,
} from '../useActivityConsent'

let fake: FakeBridge
let hookWorks = true
const mounted: VueWrapper[] = []

function consentAnswer({ externalTyping }: Record<string, unknown>) {
  const on = externalTyping === true && hookWorks
  return {
    idleLock: true,
    externalTyping: on,
    error: externalTyping === true && !hookWorks ? '키보드 활동 감지를 시작하지 못했습니다.' : null,
  }
}

function setup(stores: Record<string, Record<string, unknown>> = {}): void {
  fake = installFakeBridge({
    label: 'main',
    stores,
    commands: { set_activity_consent: consentAnswer },
  })
}

function mountSection(): VueWrapper {
  const wrapper = mount(CompanionActivitySettings, { global: { plugins: [i18n] } })
  mounted.push(wrapper)
  return wrapper
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  hookWorks = true
  resetStoreLoads()
  resetActivityConsent()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  removeFakeBridge()
  vi.restoreAllMocks()
})

describe('useActivityConsent.init', () => {
  it('pushes false without a settings file and stores nothing', async () => {
    setup()
    const { init, error, consent } = useActivityConsent()
    await init()
    expect(fake.callsOf('set_activity_consent')).toEqual([{ externalTyping: false }])
    expect(fake.saved).toEqual([])
    expect(error.value).toBeNull()
    expect(consent.value).toEqual({
      idleAndLock: true,
      externalTyping: false,
      activeAppCategory: false,
    })
    await init()
    expect(fake.callsOf('set_activity_consent')).toHaveLength(1)
  })

  it('counts a stored text as false', async () => {
    setup({ 'settings.json': { companion: { systemActivityConsent: { externalTyping: 'yes' } } } })
    await useActivityConsent().init()
    expect(fake.callsOf('set_activity_consent')).toEqual([{ externalTyping: false }])
  })

  it('stores false when the stored consent cannot start', async () => {
    hookWorks = false
    setup({ 'settings.json': { companion: { systemActivityConsent: { externalTyping: true } } } })
    const wrapper = mountSection()
    await useActivityConsent().init()
    await flush()
    expect((wrapper.find('input').element as HTMLInputElement).checked).toBe(false)
    expect(fake.stores.get('settings.json')?.companion).toEqual({
      systemActivityConsent: { externalTyping: false },
    })
    expect(wrapper.find('[role="alert"]').text()).toBe(
      'Could not apply the system activity detection setting. (키보드 활동 감지를 시작하지 못했습니다.)',
    )
  })
})

describe('setConsent', () => {
  it('merges into the companion settings and keeps other keys', async () => {
    setup({
      'settings.json': {
        companion: { other: 1, systemActivityConsent: { externalTyping: false, x: 2 } },
      },
    })
    const { init, setConsent, consent } = useActivityConsent()
    await init()
    await setConsent(true)
    expect(consent.value.externalTyping).toBe(true)
    expect(fake.stores.get('settings.json')?.companion).toEqual({
      other: 1,
      systemActivityConsent: { externalTyping: true },
    })
    expect(fake.saved).toEqual(['settings.json'])
  })

  it('ignores the value in force and a second change while busy', async () => {
    setup()
    const { init, setConsent, busy } = useActivityConsent()
    await init()
    await setConsent(false)
    expect(fake.callsOf('set_activity_consent')).toHaveLength(1)
    const first = setConsent(true)
    expect(busy.value).toBe(true)
    await setConsent(true)
    await first
    expect(fake.callsOf('set_activity_consent')).toHaveLength(2)
  })

  it('reports a consent the native side did not honour', async () => {
    setup()
    fake.commands.set_activity_consent = () => ({
      idleLock: true,
      externalTyping: false,
      error: null,
    })
    const { init, setConsent, error } = useActivityConsent()
    await init()
    await setConsent(true)
    expect(error.value).toBe(CONSENT_NOT_STARTED)
  })

  it('rolls back when the push fails and the checkbox shows the consent in force', async () => {
    setup()
    const wrapper = mountSection()
    await useActivityConsent().init()
    fake.commands.set_activity_consent = (args) => {
      if (args.externalTyping === true) return Promise.reject('boom')
      return consentAnswer(args)
    }
    const box = wrapper.find('input')
    ;(box.element as HTMLInputElement).checked = true
    await box.trigger('change')
    await flush()
    expect(fake.callsOf('set_activity_consent').map((a) => a.externalTyping)).toEqual([
      false,
      true,
      false,
    ])
    expect((box.element as HTMLInputElement).checked).toBe(false)
    expect(wrapper.find('[role="alert"]').text()).toContain('(boom)')
    expect(console.error).toHaveBeenCalledWith('컴패니언 활동 동의 저장 실패', 'boom')
  })
})
