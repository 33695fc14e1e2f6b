import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { i18n } from '../../i18n'
import '../../testing/allLocales'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import { useWindowReveal, useWindowTitle } from '../composables'
import {
  getFocusedAppWindowLabel,
  openWindow,
  openWindowShown,
  revealCurrentWindow,
  SHOWN_WAIT_MS,
  showDashboard,
  windowShown,
} from '../windowManager'

let fake: FakeBridge

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  removeFakeBridge()
  vi.restoreAllMocks()
  i18n.global.locale.value = 'en'
})

const shellOps = () => fake.names('shell')

describe('windowShown', () => {
  it.each([
    ['shown by its view', (f: FakeBridge) => (f.windows.get('memo-a')!.visible = true), 'shown'],
    ['closed before it was shown', (f: FakeBridge) => f.windows.delete('memo-a'), 'shown'],
    ['never shown', () => {}, 'pending'],
  ])('waits for a window %s', async (_case, happen, afterwards) => {
    vi.useFakeTimers()
    fake = installFakeBridge({ label: 'main', windows: ['main'] })
    let done = false
    void openWindowShown('memo', { entityId: 'a' }).then(() => (done = true))
    await vi.advanceTimersByTimeAsync(120)
    expect(fake.windows.get('memo-a')).toMatchObject({ visible: false })
    expect(done).toBe(false)
    happen(fake)
    await vi.advanceTimersByTimeAsync(120)
    expect(done ? 'shown' : 'pending').toBe(afterwards)
    // A window never shown is waited for no longer than the bound.
    await vi.advanceTimersByTimeAsync(SHOWN_WAIT_MS)
    expect(done).toBe(true)
  })

  it('gives up waiting after its bound', async () => {
    vi.useFakeTimers()
    fake = installFakeBridge({ label: 'main', windows: ['main', 'memo-a'] })
    fake.windows.get('memo-a')!.visible = false
    let done = false
    void windowShown('memo-a', 150).then(() => (done = true))
    await vi.advanceTimersByTimeAsync(100)
    expect(done).toBe(false)
    await vi.advanceTimersByTimeAsync(100)
    expect(done).toBe(true)
    expect(fake.callsOf('window.isVisible').length).toBeGreaterThan(1)
  })
})

describe('openWindow', () => {
  it('creates a singleton hidden, then brings the same window forward', async () => {
    fake = installFakeBridge({ label: 'main', windows: ['main', 'companion'] })
    await openWindow('focus')
    expect(fake.callsOf('window.create')).toEqual([
      {
        label: 'focus',
        url: 'index.html#/focus',
        title: 'Focus',
        width: 360,
        height: 527,
        visible: false,
      },
    ])
    fake.windows.get('focus')!.minimized = true
    fake.calls.length = 0
    await openWindow('focus')
    expect(shellOps()).toEqual([
      'window.labels',
      'window.unminimize',
      'window.show',
      'window.setFocus',
    ])
    expect(fake.windows.get('focus')).toMatchObject({
      visible: true,
      focused: true,
      minimized: false,
    })
  })

  it('opens one window per memo, titled in the opener locale', async () => {
    fake = installFakeBridge()
    i18n.global.locale.value = 'ja'
    await openWindow('memo', { entityId: 'a1' })
    await openWindow('memo', { entityId: 'b 2' })
    expect(
      fake.callsOf('window.create').map(({ label, url, title }) => [label, url, title]),
    ).toEqual([
      ['memo-a1', 'index.html#/memo/a1', 'メモ'],
      ['memo-b 2', 'index.html#/memo/b%202', 'メモ'],
    ])
  })

  it('rejects a per-entity kind without an id before asking the shell anything', async () => {
    fake = installFakeBridge()
    await expect(openWindow('memo')).rejects.toThrow('memo 창을 열려면 entityId가 필요합니다')
    await expect(openWindow('timer', { entityId: '' })).rejects.toThrow(
      'timer 창을 열려면 entityId가 필요합니다',
    )
    expect(fake.calls).toEqual([])
  })

  it('passes the shell refusal on', async () => {
    fake = installFakeBridge({ shell: { 'window.create': () => Promise.reject('window exists') } })
    await expect(openWindow('calendar')).rejects.toBe('window exists')
  })

  it('refuses during an update preparation while showDashboard still works', async () => {
    vi.resetModules()
    fake = installFakeBridge({ label: 'companion-menu', windows: ['companion-menu'] })
    document.body.innerHTML = '<div id="app"></div>'
    const prep = await import('../../shell/updatePreparation')
    const manager = await import('../windowManager')
    void prep.startUpdatePreparationHook()
    await flush()
    fake.deliver('updater:prepare', 3)
    await flush()
    await expect(manager.openWindow('calendar')).rejects.toThrow('updatePreparing')
    expect(fake.names('shell')).not.toContain('window.labels')

    await manager.showDashboard()
    expect(fake.callsOf('window.create')).toEqual([
      {
        label: 'main',
        url: 'index.html#/',
        title: 'Quillet',
        width: 800,
        height: 600,
        visible: false,
      },
    ])
    expect(fake.windows.get('main')).toMatchObject({ visible: true, focused: true })
  })
})

describe('showDashboard and revealCurrentWindow', () => {
  it('shows the existing dashboard without creating it', async () => {
    fake = installFakeBridge({ label: 'companion-list', windows: ['main', 'companion-list'] })
    await showDashboard()
    expect(shellOps()).toEqual([
      'window.exists',
      'window.unminimize',
      'window.show',
      'window.setFocus',
    ])
  })

  const reveals: Array<[string, string[]]> = [
    ['main', []],
    ['companion', ['window.show']],
    ['companion-menu', ['window.show', 'window.setFocus']],
    ['timer-3', ['window.show', 'window.setFocus']],
  ]
  it.each(reveals)('revealCurrentWindow in %s calls %j', async (label, ops) => {
    fake = installFakeBridge({ label })
    await revealCurrentWindow()
    expect(shellOps()).toEqual(ops)
  })

  it('asks the native side for the focused window', async () => {
    fake = installFakeBridge({ commands: { get_focused_app_window_label: () => 'memo-1' } })
    await expect(getFocusedAppWindowLabel()).resolves.toBe('memo-1')
  })
})

describe('view composables', () => {
  const View = defineComponent({
    props: { kind: { type: String, required: true } },
    setup(props) {
      useWindowTitle(props.kind as 'timer')
      useWindowReveal()
      return () => h('p', 'view')
    },
  })

  it('reveals after the first render and retitles on every language change', async () => {
    fake = installFakeBridge({ label: 'timer-9' })
    const wrapper = mount(View, { props: { kind: 'timer' } })
    await flush()
    expect(fake.windows.get('timer-9')).toMatchObject({
      visible: true,
      focused: true,
      title: 'Timer',
    })
    i18n.global.locale.value = 'ko'
    await flush()
    expect(fake.windows.get('timer-9')!.title).toBe('타이머')
    i18n.global.locale.value = 'zh-Hans'
    await flush()
    expect(fake.windows.get('timer-9')!.title).toBe('计时器')
    wrapper.unmount()
    i18n.global.locale.value = 'en'
    await flush()
    expect(fake.windows.get('timer-9')!.title).toBe('计时器')
  })

  it('writes reveal and title failures to the console only', async () => {
    fake = installFakeBridge({
      label: 'calendar',
      shell: {
        'window.show': () => Promise.reject('no display'),
        'window.setTitle': () => Promise.reject('gone'),
      },
    })
    mount(View, { props: { kind: 'calendar' } })
    await flush()
    expect(console.error).toHaveBeenCalledWith('창 표시 실패', 'no display')
    expect(console.error).toHaveBeenCalledWith('창 제목 설정 실패', 'gone')
  })
})
