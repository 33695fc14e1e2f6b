import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h } from 'vue'
import { i18n } from '../../i18n'
import CalendarDialog from '../CalendarDialog.vue'

const mounted: VueWrapper[] = []
let now = 0

/** A dialog opened at time 0 whose box is 100..300 × 100..300. */
function dialog() {
  now = 0
  const wrapper = mount(CalendarDialog, {
    attachTo: document.body,
    global: { plugins: [i18n] },
    props: { title: 'New calendar' },
    slots: { default: () => h('input', { class: 'name' }) },
  })
  mounted.push(wrapper)
  vi.spyOn(wrapper.get('dialog').element, 'getBoundingClientRect').mockReturnValue({
    left: 100,
    top: 100,
    right: 300,
    bottom: 300,
    width: 200,
    height: 200,
    x: 100,
    y: 100,
    toJSON: () => ({}),
  } as DOMRect)
  return wrapper
}

beforeEach(() => {
  i18n.global.locale.value = 'en'
  vi.spyOn(performance, 'now').mockImplementation(() => now)
})

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  vi.restoreAllMocks()
})

const outside = { clientX: 20, clientY: 20 }
const within = { clientX: 150, clientY: 150 }

describe('CalendarDialog', () => {
  // [gesture, closes, where the press began, where the button went up, ms after the opening,
  //  the press's click count]
  it.each([
    ['a click on the backdrop', true, 'backdrop', outside, 600, 1],
    ['a drag-select from the field, let go on the backdrop', false, 'field', outside, 600, 1],
    ['a press on the backdrop, let go in the box', false, 'backdrop', within, 600, 1],
    ['the second click of the double click that opened it', false, 'backdrop', outside, 120, 2],
    ['that second click handed over late', false, 'backdrop', outside, 900, 2],
    ['a click soon after the opening', false, 'backdrop', outside, 120, 1],
  ] as const)('%s: closes %s', async (_, closes, pressOn, releaseAt, afterMs, count) => {
    const wrapper = dialog()
    now = afterMs
    const pressed = pressOn === 'field' ? wrapper.get('.name') : wrapper.get('dialog')
    const at = pressOn === 'field' ? within : outside
    await pressed.trigger('mousedown', { button: 0, detail: count, ...at })
    // The click goes to the nearest element holding both the press and the release: the dialog.
    await wrapper.get('dialog').trigger('click', { button: 0, ...releaseAt })
    expect(wrapper.emitted('close') !== undefined).toBe(closes)
  })
})
