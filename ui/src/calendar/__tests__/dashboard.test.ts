import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import CalendarDashboard from '../CalendarDashboard.vue'

let fake: FakeBridge

beforeEach(() => {
  i18n.global.locale.value = 'en'
  fake = installFakeBridge({ label: 'main' })
})

afterEach(() => {
  removeFakeBridge()
  vi.restoreAllMocks()
})

describe('CalendarDashboard', () => {
  it('opens the calendar window, and brings an open one forward', async () => {
    const wrapper = mount(CalendarDashboard, { global: { plugins: [i18n] } })
    expect(wrapper.find('.card__title').text()).toBe('Calendar')
    expect(wrapper.find('.card__status').text()).toBe(
      'Plan your days with personal and work calendars.',
    )
    const action = wrapper.get('.card__action')
    expect(action.text()).toBe('Open calendar')
    await action.trigger('click')
    expect(action.attributes('disabled')).toBeDefined()
    await flush()
    expect(fake.windows.get('calendar')).toMatchObject({
      url: 'index.html#/calendar',
      width: 1080,
      height: 760,
      visible: false,
    })
    await action.trigger('click')
    await flush()
    expect(fake.windows.get('calendar')).toMatchObject({ visible: true, focused: true })
    expect(action.attributes('disabled')).toBeUndefined()
  })

  it('shows the generic text when the window cannot be opened', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.shellOverrides['window.create'] = () => Promise.reject('no display')
    const wrapper = mount(CalendarDashboard, { global: { plugins: [i18n] } })
    await wrapper.get('.card__action').trigger('click')
    await flush()
    expect(wrapper.find('[role="alert"]').text()).toBe(
      'Could not complete the operation. Your editor remains open for retry.',
    )
    expect(wrapper.findAll('.card__status')).toHaveLength(1)
    expect(logged).toHaveBeenCalled()
  })
})
