import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import CalendarEditor from '../CalendarEditor.vue'
import { newEventData } from '../dates'
import type { CalendarEvent, EditorState, EventData } from '../types'

let fake: FakeBridge
const mounted: VueWrapper[] = []

function editor(state: EditorState) {
  const wrapper = mount(CalendarEditor, {
    attachTo: document.body,
    global: { plugins: [i18n] },
    props: {
      state,
      calendars: [{ id: 'default', name: '', color: 'orange', visible: true }],
      busy: false,
      error: '',
    },
  })
  mounted.push(wrapper)
  return wrapper
}

function field(wrapper: VueWrapper, selector: string): HTMLInputElement {
  return wrapper.get(selector).element as HTMLInputElement
}

async function change(wrapper: VueWrapper, selector: string, value: string) {
  await wrapper.get(selector).setValue(value)
  await wrapper.get(selector).trigger('change')
}

function saved(wrapper: VueWrapper): [EventData, string] {
  return wrapper.emitted('save')!.at(-1) as [EventData, string]
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  fake = installFakeBridge({ label: 'calendar' })
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  removeFakeBridge()
  vi.restoreAllMocks()
})

// A whole mounted view: generous room on a machine busy with other builds.
describe('CalendarEditor', { timeout: 30_000 }, () => {
  it('opens a new all-day event collapsed and converts it to 09:00–10:00 and back', async () => {
    const data = newEventData('2026-09-07', 'default', 'Asia/Seoul')
    const wrapper = editor({ event: null, occurrence: null, data })
    expect(wrapper.get('.calendar-dialog').classes()).toContain('calendar-dialog--compact')
    expect(wrapper.get('.calendar-dialog__title').text()).toBe('New event')
    expect([
      field(wrapper, '.cal-editor__start-date').value,
      field(wrapper, '.cal-editor__end-date').value,
    ]).toEqual(['2026-09-07', '2026-09-07'])
    expect(wrapper.find('.cal-editor__zone').exists()).toBe(false)
    await wrapper.get('.cal-editor__title').setValue('Dentist')
    await wrapper.get('.cal-editor__check input').setValue(false)
    expect([
      field(wrapper, '.cal-editor__start-time').value,
      field(wrapper, '.cal-editor__end-time').value,
    ]).toEqual(['09:00', '10:00'])
    await wrapper.get('form').trigger('submit')
    expect(saved(wrapper)).toEqual([
      {
        ...data,
        title: 'Dentist',
        allDay: false,
        start: '2026-09-07T09:00',
        end: '2026-09-07T10:00',
      },
      'all',
    ])
    await wrapper.get('.cal-editor__check input').setValue(true)
    await wrapper.get('form').trigger('submit')
    expect(saved(wrapper)[0]).toMatchObject({
      allDay: true,
      start: '2026-09-07',
      end: '2026-09-08',
    })
  })

  it('builds a weekly rule that follows the start, with its ends', async () => {
    const wednesday = newEventData('2026-09-09', 'default', 'UTC')
    const wrapper = editor({ event: null, occurrence: null, data: wednesday })
    await wrapper.get('.cal-editor__more').trigger('click')
    expect(wrapper.get('.calendar-dialog').classes()).not.toContain('calendar-dialog--compact')
    await change(wrapper, '.cal-editor__repeat', 'weekly')
    await change(wrapper, '.cal-editor__start-date', '2026-09-11')
    const boxes = wrapper.findAll('.cal-editor__weekday input')
    expect(
      boxes.map((b) => [
        (b.element as HTMLInputElement).checked,
        b.attributes('disabled') !== undefined,
      ]),
    ).toEqual([
      [false, false],
      [false, false],
      [true, false],
      [false, false],
      [true, true],
      [false, false],
      [false, false],
    ])
    await change(wrapper, '.cal-editor__ends', 'until')
    expect(field(wrapper, '.cal-editor__until').value).toBe('2026-10-11')
    await change(wrapper, '.cal-editor__ends', 'count')
    expect(field(wrapper, '.cal-editor__count').value).toBe('10')
    await wrapper.get('.cal-editor__title').setValue('Swim')
    await wrapper.get('form').trigger('submit')
    expect(saved(wrapper)[0].recurrence).toEqual({
      frequency: 'weekly',
      interval: 1,
      weekdays: [2, 4],
      until: null,
      count: 10,
    })
  })

  it('on one occurrence of a series: scope "one", no rule fields, and recurrence null', async () => {
    const rule = {
      frequency: 'daily',
      interval: 1,
      weekdays: [0],
      until: null,
      count: null,
    } as const
    const seriesData: EventData = {
      ...newEventData('2026-09-07', 'default', 'UTC', 540, 600),
      title: 'Standup',
      recurrence: { ...rule, weekdays: [0] },
    }
    const event: CalendarEvent = { id: 'e', revision: 2, data: seriesData, exceptions: [] }
    const occurrence = { ...seriesData, start: '2026-09-08T09:00', end: '2026-09-08T10:00' }
    const wrapper = editor({ event, occurrence: null, data: occurrence })
    expect(wrapper.get('.calendar-dialog__title').text()).toBe('Edit event')
    expect(wrapper.find('.cal-editor__zone').exists()).toBe(true)
    expect(field(wrapper, 'input[name="editor-scope"][value="one"]').checked).toBe(true)
    expect(wrapper.find('.cal-editor__repeat').exists()).toBe(false)
    await wrapper.get('form').trigger('submit')
    expect(saved(wrapper)).toEqual([{ ...occurrence, recurrence: null }, 'one'])
    await wrapper.get('input[name="editor-scope"][value="all"]').trigger('change')
    expect(wrapper.text()).toContain('Editing the whole series.')
    expect(field(wrapper, '.cal-editor__start-date').value).toBe('2026-09-07')
    await wrapper.get('form').trigger('submit')
    expect(saved(wrapper)).toEqual([seriesData, 'all'])
    await wrapper.get('input[name="editor-scope"][value="one"]').trigger('change')
    expect(field(wrapper, '.cal-editor__start-date').value).toBe('2026-09-08')
  })

  it('after a drag of one occurrence, "All events" moves the series by the same amount', async () => {
    const seriesData: EventData = {
      ...newEventData('2026-09-07', 'default', 'UTC', 540, 600),
      title: 'Standup',
      recurrence: { frequency: 'weekly', interval: 1, weekdays: [0], until: null, count: null },
    }
    const event: CalendarEvent = { id: 'e', revision: 2, data: seriesData, exceptions: [] }
    const dragged = { ...seriesData, start: '2026-09-14T11:00', end: '2026-09-14T12:00' }
    const wrapper = editor({
      event,
      occurrence: null,
      data: dragged,
      change: { start: 120, end: 120 },
    })
    await flush()
    expect(document.activeElement).toBe(wrapper.get('.cal-editor__title').element)
    await wrapper.get('input[name="editor-scope"][value="all"]').trigger('change')
    expect(field(wrapper, '.cal-editor__start-date').value).toBe('2026-09-07')
    expect(field(wrapper, '.cal-editor__start-time').value).toBe('11:00')
    expect(field(wrapper, '.cal-editor__end-time').value).toBe('12:00')
    await wrapper.get('form').trigger('submit')
    expect(saved(wrapper)).toEqual([
      { ...seriesData, start: '2026-09-07T11:00', end: '2026-09-07T12:00' },
      'all',
    ])
    await wrapper.get('input[name="editor-scope"][value="one"]').trigger('change')
    expect(field(wrapper, '.cal-editor__start-time').value).toBe('11:00')
    expect(field(wrapper, '.cal-editor__start-date').value).toBe('2026-09-14')
  })

  it.each([
    [
      'an all-day start date',
      newEventData('2026-12-17', 'default', 'UTC'),
      '.cal-editor__start-date',
      '2027-01-05',
      ['2027-01-05', '2027-01-05'],
    ],
    [
      'a timed start date',
      newEventData('2026-09-07', 'default', 'UTC', 540, 600),
      '.cal-editor__start-date',
      '2026-09-01',
      ['2026-09-01', '2026-09-01'],
    ],
    [
      'a start time',
      newEventData('2026-09-07', 'default', 'UTC', 540, 600),
      '.cal-editor__start-time',
      '13:15',
      ['13:15', '14:15'],
    ],
  ] as const)(
    '%s stepped (no change event yet) moves the end with it',
    async (_, data, selector, to, shown) => {
      const wrapper = editor({ event: null, occurrence: null, data })
      const input = wrapper.get(selector).element as HTMLInputElement
      input.value = to
      await wrapper.get(selector).trigger('input')
      const pair = selector.endsWith('time')
        ? ['.cal-editor__start-time', '.cal-editor__end-time']
        : ['.cal-editor__start-date', '.cal-editor__end-date']
      expect(pair.map((f) => field(wrapper, f).value)).toEqual(shown)
    },
  )

  it('closes at once when nothing changed, and asks first after typing', async () => {
    const wrapper = editor({
      event: null,
      occurrence: null,
      data: newEventData('2026-09-07', 'default', 'UTC'),
    })
    const cancel = () => wrapper.findAll('.cal-actions button').find((b) => b.text() === 'Cancel')!
    await cancel().trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
    await wrapper.get('.cal-editor__title').setValue('x')
    await cancel().trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(wrapper.get('.cal-editor__discard').text()).toContain('Discard unsaved changes?')
    await wrapper.get('.cal-editor__discard-button').trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(2)
  })

  it('holds back the window’s close requests while open, and lets them through after', async () => {
    const wrapper = editor({
      event: null,
      occurrence: null,
      data: newEventData('2026-09-07', 'default', 'UTC'),
    })
    await flush()
    expect(fake.callsOf('window.interceptClose')).toEqual([{ on: true }])
    fake.deliver('window:close-requested')
    await flush()
    expect(wrapper.find('.cal-editor__discard').exists()).toBe(true)
    expect(wrapper.emitted('close')).toBeUndefined()
    wrapper.unmount()
    mounted.pop()
    await flush()
    expect(fake.callsOf('window.interceptClose')).toEqual([{ on: true }, { on: false }])
    expect(fake.listenerCount('window:close-requested')).toBe(0)
  })

  it('works on without the guard when the shell refuses it', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake.shellOverrides['window.interceptClose'] = () => Promise.reject('not allowed')
    const wrapper = editor({
      event: null,
      occurrence: null,
      data: newEventData('2026-09-07', 'default', 'UTC'),
    })
    await flush()
    expect(logged).toHaveBeenCalledWith('캘린더 닫기 보호 실패', 'not allowed')
    expect(fake.listenerCount('window:close-requested')).toBe(0)
    await wrapper.get('.cal-editor__title').setValue('Still works')
    await wrapper.get('form').trigger('submit')
    expect(saved(wrapper)[0].title).toBe('Still works')
  })
})
