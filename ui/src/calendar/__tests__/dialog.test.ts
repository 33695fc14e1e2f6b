import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h } from 'vue'
import { i18n } from '../../i18n'
import CalendarDialog from '../CalendarDialog.vue'
import { stopSwallowing } from '../secondPress'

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
  // A dialog that closes waits for the second press of a double click until the next press.
  stopSwallowing()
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

  // [press, where (screen), its click count on pointerdown and on mousedown, what of it reaches
  //  what lay under the dialog]
  const ALL = ['pointerdown', 'mousedown', 'mouseup', 'click', 'dblclick']
  it.each([
    [
      'the second press of the double click that closed it',
      { screenX: 150, screenY: 150 },
      2,
      2,
      [],
    ],
    ['that press with no count on its pointerdown', { screenX: 150, screenY: 150 }, 0, 2, []],
    ['a press a few pixels off', { screenX: 154, screenY: 147 }, 2, 2, []],
    ['a press elsewhere', { screenX: 400, screenY: 150 }, 2, 2, ALL],
    ['a new press in the same place', { screenX: 150, screenY: 150 }, 1, 1, ALL],
    [
      'a new press whose pointerdown has no count',
      { screenX: 150, screenY: 150 },
      0,
      1,
      ALL.slice(1),
    ],
  ] as const)('%s: reaches %j', async (_, at, pointerCount, mouseCount, reaches) => {
    const under = document.createElement('button')
    document.body.append(under)
    const reached: string[] = []
    for (const type of ALL) under.addEventListener(type, () => reached.push(type))
    const wrapper = dialog()
    now = 700
    await wrapper
      .get('.name')
      .trigger('mousedown', { button: 0, detail: 1, screenX: 150, screenY: 150 })
    mounted.pop()!.unmount()
    // However late the page hands it over.
    now = 5000
    for (const type of ALL) {
      const detail = type === 'pointerdown' ? pointerCount : mouseCount
      under.dispatchEvent(new MouseEvent(type, { bubbles: true, detail, ...at }))
    }
    expect(reached).toEqual(reaches)
    under.remove()
  })

  it('lets the press after a swallowed double click through', async () => {
    const under = document.createElement('button')
    document.body.append(under)
    let clicks = 0
    under.addEventListener('click', () => (clicks += 1))
    const wrapper = dialog()
    await wrapper.get('.name').trigger('mousedown', { button: 0, screenX: 150, screenY: 150 })
    mounted.pop()!.unmount()
    const at = { bubbles: true, screenX: 150, screenY: 150 }
    under.dispatchEvent(new MouseEvent('mousedown', { ...at, detail: 2 }))
    under.dispatchEvent(new MouseEvent('click', { ...at, detail: 2 }))
    under.dispatchEvent(new MouseEvent('dblclick', { ...at, detail: 2 }))
    under.dispatchEvent(new MouseEvent('mousedown', { ...at, detail: 1 }))
    under.dispatchEvent(new MouseEvent('click', { ...at, detail: 1 }))
    expect(clicks).toBe(1)
    under.remove()
  })
})
