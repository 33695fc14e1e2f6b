import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import '../../testing/allLocales'
import { resetStoreLoads } from '../../bridge/store'
import { useSettingsStore } from '../../stores/settings'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import DashboardCard from '../../components/DashboardCard.vue'
import DashboardEntryList from '../../components/DashboardEntryList.vue'
import MainWindow from '../MainWindow.vue'
import SettingsSection from '../SettingsSection.vue'
import StartupSettings from '../StartupSettings.vue'

let fake: FakeBridge
const mounted: VueWrapper[] = []

function mountIn<T>(component: T, options: Record<string, unknown> = {}): VueWrapper {
  const wrapper = mount(component as never, {
    ...options,
    global: { plugins: [i18n] },
    attachTo: document.body,
  })
  mounted.push(wrapper)
  return wrapper
}

beforeEach(() => {
  setActivePinia(createPinia())
  resetStoreLoads()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  fake = installFakeBridge({
    label: 'main',
    commands: {
      get_update_state: () => ({ revision: 1, phase: 'available', version: '1.4.0' }),
      get_autostart_enabled: () => false,
      list_timers: () => [],
      get_focus_state: () => ({ goal: null, runtime: null }),
      get_focus_today_summary: () => ({ completedFocusCount: 0, completedFocusSeconds: 0 }),
    },
  })
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  removeFakeBridge()
  vi.restoreAllMocks()
  i18n.global.locale.value = 'en'
})

describe('MainWindow', () => {
  it('starts on the focus tab and switches tabs, recreating the panel', async () => {
    const wrapper = mountIn(MainWindow)
    await flush()
    const buttons = wrapper.findAll('.tab-sidebar .tab-button')
    expect(buttons.map((b) => b.text())).toEqual([
      'Focus',
      'Timer',
      'Notes',
      'Calendar',
      'Settings',
    ])
    expect(wrapper.find('.tab-sidebar').attributes('aria-label')).toBe('Main navigation')
    expect(buttons[0].classes()).toContain('tab-button--active')
    expect(buttons[0].attributes('aria-current')).toBe('page')
    expect(buttons.slice(1).map((b) => b.attributes('aria-current'))).toEqual(
      Array(4).fill(undefined),
    )
    expect(wrapper.find('.feature-panel .card__title').text()).toBe('Focus')

    await buttons[1].trigger('click')
    expect(buttons[1].attributes('aria-current')).toBe('page')
    expect(buttons[0].attributes('aria-current')).toBeUndefined()
    expect(wrapper.find('.feature-panel .card__title').text()).toBe('Timers')

    await buttons[4].trigger('click')
    expect(wrapper.find('.feature-panel').exists()).toBe(false)
    expect(wrapper.find('.settings-panel .app-settings').exists()).toBe(true)
  })

  it('runs its start-up while hidden: reads the update state and shows the notice off settings', async () => {
    const wrapper = mountIn(MainWindow)
    await flush()
    expect(fake.names()).toContain('get_update_state')
    const notice = wrapper.find('.update-notice')
    expect(notice.exists()).toBe(true)
    await notice.trigger('click')
    expect(wrapper.find('.tab-button--active').text()).toBe('Settings')
    expect(wrapper.find('.update-notice').exists()).toBe(false)
  })

  it('shows a failed quit request under the button and clears it on the next press', async () => {
    fake.commands.request_app_exit = () => Promise.reject('command missing')
    const wrapper = mountIn(MainWindow)
    await flush()
    const quit = wrapper.find('.sidebar-exit__button')
    expect(quit.text()).toBe('Quit app')
    expect(quit.attributes('title')).toContain('Saves the memo you are editing')
    await quit.trigger('click')
    await flush()
    expect(wrapper.find('.sidebar-exit__error').text()).toBe('command missing')
    expect(wrapper.find('.sidebar-exit__error').attributes('role')).toBe('alert')

    fake.commands.request_app_exit = () => new Promise(() => {})
    await quit.trigger('click')
    expect(wrapper.find('.sidebar-exit__error').exists()).toBe(false)
    expect(fake.callsOf('request_app_exit')).toEqual([{}, {}])
  })

  it('shows every newly chosen tab from its top', async () => {
    const wrapper = mountIn(MainWindow)
    await flush()
    const panel = wrapper.find('.main-panel').element as HTMLElement
    const buttons = wrapper.findAll('.tab-sidebar .tab-button')
    for (const [from, to] of [
      [4, 2],
      [2, 0],
    ]) {
      await buttons[from].trigger('click')
      panel.scrollTop = 420
      await buttons[to].trigger('click')
      await flush()
      expect(panel.scrollTop).toBe(0)
    }
  })

  it('follows a language change at once', async () => {
    const wrapper = mountIn(MainWindow)
    i18n.global.locale.value = 'ko'
    await flush()
    expect(wrapper.find('.tab-button').text()).toBe('집중')
  })
})

describe('SettingsSection', () => {
  async function settingsPage(stored: Record<string, unknown> = {}) {
    fake.stores.set('settings.json', { settings: stored })
    await useSettingsStore().init()
    const wrapper = mountIn(SettingsSection)
    await flush()
    return wrapper
  }

  it('lists the blocks in order and the languages under their own names', async () => {
    const wrapper = await settingsPage({ localePreference: 'ko' })
    // The pages of other areas load as async components.
    await vi.waitFor(() =>
      expect(wrapper.findAll('.app-settings > section').map((s) => s.classes()[0])).toEqual([
        'startup-settings',
        'game-mode',
        'usage-settings',
        'language-settings',
        'theme-settings',
      ]),
    )
    const select = wrapper.find<HTMLSelectElement>('.language-settings__select')
    expect(select.element.value).toBe('ko')
    expect(select.findAll('option').map((o) => [o.attributes('value'), o.text()])).toEqual([
      ['system', '시스템 언어 따르기'],
      ['en', 'English'],
      ['ko', '한국어'],
      ['ja', '日本語'],
      ['zh-Hans', '简体中文'],
    ])
    await select.setValue('en')
    await flush()
    expect(fake.stores.get('settings.json')?.settings).toEqual({
      localePreference: 'en',
      theme: 'system',
    })
  })

  it('ignores the current theme, shows save and apply errors together, and clears the save error', async () => {
    const wrapper = await settingsPage({ theme: 'light' })
    const radios = wrapper.findAll<HTMLInputElement>('.theme-settings__radio')
    expect(wrapper.find('.theme-settings__option--active').text()).toBe('Light')
    expect(wrapper.find('.theme-settings__options').attributes('role')).toBe('radiogroup')

    await radios[1].trigger('change')
    expect(fake.callsOf('apply_window_chrome_theme')).toHaveLength(1)

    fake.commands.apply_window_chrome_theme = () => Promise.reject('no caption')
    fake.shellOverrides['store.save'] = () => Promise.reject(new Error('disk full'))
    await radios[2].trigger('change')
    await flush()
    const errors = wrapper.findAll('.theme-settings__error')
    expect(errors.map((e) => e.text())).toEqual([
      'Could not apply the window frame color. Window contents still use the selected theme. (no caption)',
      'Could not save the selected theme. The app will start with the previous theme next time. (disk full)',
    ])
    expect(errors.every((e) => e.attributes('role') === 'alert')).toBe(true)
    expect(wrapper.find('.theme-settings__option--active').text()).toBe('Dark')

    delete fake.shellOverrides['store.save']
    fake.commands.apply_window_chrome_theme = () => null
    await radios[0].trigger('change')
    await flush()
    expect(wrapper.findAll('.theme-settings__error')).toHaveLength(0)
  })
})

describe('launch at login block', () => {
  it('locks the toggle and shows the read error when the state cannot be read', async () => {
    fake.commands.get_autostart_enabled = () => Promise.reject('no autostart dir')
    const wrapper = mountIn(StartupSettings)
    await flush()
    expect(wrapper.find('.startup-settings__toggle').classes()).toContain(
      'startup-settings__toggle--locked',
    )
    expect(wrapper.find('input').attributes('disabled')).toBeDefined()
    expect(wrapper.find('.startup-settings__error').text()).toContain('(no autostart dir)')
  })

  const refusals: Array<[string, string]> = [
    ['disabledByUser', "turned off in your desktop's startup applications settings"],
    ['enabledByPolicy', 'managed by your administrator'],
    ['permission denied', 'The state shown is the one from before the change. (permission denied)'],
  ]
  it.each(refusals)('shows the refusal %s and flips the box back', async (code, shown) => {
    fake.commands.set_autostart_enabled = () => Promise.reject(code)
    const wrapper = mountIn(StartupSettings)
    await flush()
    const box = wrapper.find<HTMLInputElement>('.startup-settings__checkbox')
    box.element.checked = true
    await box.trigger('change')
    await flush()
    expect(box.element.checked).toBe(false)
    expect(wrapper.find('.startup-settings__error').text()).toContain(shown)
  })

  it('switches on and shows the state read back', async () => {
    fake.commands.set_autostart_enabled = ({ enabled }) => enabled
    const wrapper = mountIn(StartupSettings)
    await flush()
    const box = wrapper.find<HTMLInputElement>('.startup-settings__checkbox')
    box.element.checked = true
    await box.trigger('change')
    await flushPromises()
    expect(fake.callsOf('set_autostart_enabled')).toEqual([{ enabled: true }])
    expect(box.element.checked).toBe(true)
    expect(wrapper.find('.startup-settings__error').exists()).toBe(false)
  })
})

describe('DashboardCard and DashboardEntryList', () => {
  it('shows only the error when both lines are set, none when neither', () => {
    const both = mountIn(DashboardCard, {
      props: { title: 'Notes', actionLabel: 'New', error: 'offline', status: '3 notes' },
    })
    expect(both.findAll('.card__status').map((p) => [p.text(), p.attributes('role')])).toEqual([
      ['offline', 'alert'],
    ])
    const none = mountIn(DashboardCard, { props: { title: 'Notes', actionLabel: 'New' } })
    expect(none.find('.card__status').exists()).toBe(false)
    expect(none.find('.card__action').attributes('disabled')).toBeUndefined()
    const disabled = mountIn(DashboardCard, {
      props: { title: 'Notes', actionLabel: 'New', actionDisabled: true },
    })
    expect(disabled.find('.card__action').attributes('disabled')).toBeDefined()
  })

  it('renders rows as text and sends open and remove with the id', async () => {
    const wrapper = mountIn(DashboardEntryList, {
      props: {
        deleteLabel: 'Delete memo',
        entries: [
          { id: 'a', title: '<b>bold</b>', meta: '2 min ago', note: 'pinned' },
          { id: 'b', title: 'Plain', meta: '', note: '' },
        ],
      },
    })
    const rows = wrapper.findAll('.entry')
    expect(rows[0].find('.entry__title').text()).toBe('<b>bold</b>')
    expect(rows[0].find('b').exists()).toBe(false)
    expect(rows[1].find('.entry__meta').text()).toBe('')
    expect(rows[1].find('.entry__delete').attributes('aria-label')).toBe('Delete memo')
    expect(rows[1].find('.entry__delete').text()).toBe('Delete')
    await rows[0].find('.entry__open').trigger('click')
    await rows[1].find('.entry__delete').trigger('click')
    expect(wrapper.emitted('open')).toEqual([['a']])
    expect(wrapper.emitted('remove')).toEqual([['b']])
    const empty = mountIn(DashboardEntryList, { props: { deleteLabel: 'x', entries: [] } })
    expect(empty.findAll('li')).toHaveLength(0)
  })
})
