import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { defineComponent, h } from 'vue'
import { i18n } from '../../i18n'
import '../../testing/allLocales'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import GameModeSettings from '../GameModeSettings.vue'
import type { GameModeStatus } from '../commands'
import { useGameMode, type UseGameMode } from '../useGameMode'

function status(overrides: Partial<GameModeStatus> = {}, games = 0): GameModeStatus {
  return {
    revision: 1,
    settings: {
      mode: 'auto',
      games: Array.from({ length: games }, (_, i) => ({
        path: `C:\\G\\g${i}.exe`,
        name: `g${i}.exe`,
      })),
    },
    supported: true,
    protected: false,
    reason: 'none',
    error: null,
    ...overrides,
  }
}

let fake: FakeBridge
const mounted: VueWrapper[] = []

function mountSettings(): VueWrapper {
  const wrapper = mount(GameModeSettings, { global: { plugins: [i18n] } })
  mounted.push(wrapper)
  return wrapper
}

function mountUse(): { use: UseGameMode; wrapper: VueWrapper } {
  let use!: UseGameMode
  const Probe = defineComponent({
    setup() {
      use = useGameMode()
      return () => h('div')
    },
  })
  const wrapper = mount(Probe)
  mounted.push(wrapper)
  return { use, wrapper }
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  fake = installFakeBridge({ label: 'main', commands: { get_game_mode: () => status() } })
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  removeFakeBridge()
})

describe('useGameMode', () => {
  it('keeps the newest revision and accepts an equal one', async () => {
    const { use } = mountUse()
    await flush()
    expect(use.status.value?.revision).toBe(1)
    fake.deliver(
      'companion:game-mode-changed',
      status({ revision: 5, reason: 'manual', protected: true }),
    )
    expect(use.blocked.value).toBe(true)
    fake.deliver('companion:game-mode-changed', status({ revision: 4 }))
    expect(use.status.value?.revision).toBe(5)
    fake.deliver('companion:game-mode-changed', status({ revision: 5, reason: 'none' }))
    expect(use.status.value?.reason).toBe('none')
    expect(use.blocked.value).toBe(false)
  })

  it('runs one command at a time and ignores a second while busy', async () => {
    let release!: (s: GameModeStatus) => void
    fake.commands.set_game_mode = () =>
      new Promise<GameModeStatus>((resolve) => (release = resolve))
    const { use } = mountUse()
    await flush()
    const first = use.setMode('always')
    await flush()
    expect(use.busy.value).toBe(true)
    await use.setMode('off')
    expect(fake.callsOf('set_game_mode')).toEqual([{ mode: 'always' }])
    release(status({ revision: 3, settings: { mode: 'always', games: [] } }))
    await first
    expect(use.busy.value).toBe(false)
    expect(use.status.value?.settings.mode).toBe('always')
  })

  it('shows a failed subscription and subscribes again on retry', async () => {
    const listen = fake.listen.bind(fake)
    let fail = true
    fake.listen = (event, handler) => {
      if (fail) throw new Error('no channel')
      return listen(event, handler)
    }
    const wrapper = mountSettings()
    await flush()
    expect(wrapper.find('[role="alert"]').text()).toBe('no channel')
    fail = false
    await wrapper.find('.game-mode__retry').trigger('click')
    await flush()
    expect(fake.listenerCount('companion:game-mode-changed')).toBe(1)
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
    expect(wrapper.find('[role="status"]').text()).toBe('Companion is interactive')
  })

  it('writes nothing after its component is gone', async () => {
    let release!: (s: GameModeStatus) => void
    fake.commands.add_game_mode_game = () =>
      new Promise<GameModeStatus>((resolve) => (release = resolve))
    const { use, wrapper } = mountUse()
    await flush()
    const pending = use.add()
    await flush()
    wrapper.unmount()
    mounted.splice(mounted.indexOf(wrapper), 1)
    release(status({ revision: 9 }))
    await pending
    expect(use.status.value?.revision).toBe(1)
    expect(fake.listenerCount('companion:game-mode-changed')).toBe(0)
  })
})

describe('GameModeSettings', () => {
  it('shows the status line for each state', async () => {
    const cases: Array<[Partial<GameModeStatus>, string]> = [
      [{ protected: true, reason: 'fullscreen' }, 'Mouse input passes through · Full screen'],
      [{ protected: true, reason: 'manual' }, 'Mouse input passes through · Manual selection'],
      [
        {
          protected: false,
          reason: 'registeredGame',
          error: 'companion-menu: 창을 찾을 수 없습니다: companion-menu',
        },
        'Check protection status',
      ],
      [{}, 'Companion is interactive'],
    ]
    for (const [overrides, line] of cases) {
      fake.commands.get_game_mode = () => status(overrides)
      const wrapper = mountSettings()
      await flush()
      expect(wrapper.find('[role="status"]').text()).toBe(line)
      if (overrides.error) {
        expect(wrapper.find('[role="alert"]').text()).toBe(overrides.error)
        expect(wrapper.find('.game-mode__retry').exists()).toBe(false)
      }
    }
  })

  it('marks the mode in force and sends a choice', async () => {
    fake.commands.set_game_mode = ({ mode }) =>
      status({ revision: 2, settings: { mode: mode as 'off', games: [] } })
    const wrapper = mountSettings()
    await flush()
    const pressed = () =>
      wrapper.findAll('[aria-pressed="true"]').map((b) => b.attributes('data-mode'))
    expect(pressed()).toEqual(['auto'])
    await wrapper.find('[data-mode="off"]').trigger('click')
    await flush()
    expect(pressed()).toEqual(['off'])
  })

  it('lists games with remove buttons and disables adding at 64', async () => {
    fake.commands.get_game_mode = () => status({}, 64)
    fake.commands.remove_game_mode_game = () => status({ revision: 2 }, 63)
    const wrapper = mountSettings()
    await flush()
    expect(wrapper.findAll('.game-mode__game')).toHaveLength(64)
    expect(wrapper.find('.game-mode__add').attributes('disabled')).toBeDefined()
    const remove = wrapper.find('.game-mode__remove')
    expect(remove.attributes('aria-label')).toBe('Remove g0.exe')
    await remove.trigger('click')
    await flush()
    expect(fake.callsOf('remove_game_mode_game')).toEqual([{ path: 'C:\\G\\g0.exe' }])
    expect(wrapper.find('.game-mode__add').attributes('disabled')).toBeUndefined()
  })

  it('shows a refusal in its own words and a cancelled pick changes nothing', async () => {
    fake.commands.add_game_mode_game = () => Promise.reject('등록된 게임 경로가 올바르지 않습니다')
    const wrapper = mountSettings()
    await flush()
    expect(wrapper.find('.game-mode__empty').exists()).toBe(true)
    await wrapper.find('.game-mode__add').trigger('click')
    await flush()
    expect(wrapper.find('[role="alert"]').text()).toBe('등록된 게임 경로가 올바르지 않습니다')
    fake.commands.add_game_mode_game = () => status()
    await wrapper.find('.game-mode__add').trigger('click')
    await flush()
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
    expect(wrapper.find('.game-mode__empty').exists()).toBe(true)
  })

  it('without support disables automatic and hides the games', async () => {
    fake.commands.get_game_mode = () => status({ supported: false })
    const wrapper = mountSettings()
    await flush()
    expect(wrapper.find('[data-mode="auto"]').attributes('disabled')).toBeDefined()
    expect(wrapper.find('.game-mode__add').exists()).toBe(false)
    expect(wrapper.find('.game-mode__windows-only').exists()).toBe(true)
  })

  it('speaks Korean', async () => {
    i18n.global.locale.value = 'ko'
    fake.commands.get_game_mode = () => status({ protected: true, reason: 'fullscreen' })
    const wrapper = mountSettings()
    await flush()
    expect(wrapper.find('[role="status"]').text()).toBe('마우스 입력이 통과합니다 · 전체 화면')
  })
})
