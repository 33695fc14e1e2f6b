import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { ref, watch } from 'vue'
import { i18n } from '../../i18n'
import CalendarViewMenu from '../CalendarViewMenu.vue'
import { fitLevel } from '../toolbarFit'
import type { CalendarView } from '../types'

describe('fitLevel', () => {
  const cases = [
    { name: 'fits at full size', fitsFrom: 0, tightest: 4, want: 0 },
    { name: 'steps until it fits', fitsFrom: 2, tightest: 4, want: 2 },
    { name: 'fits only at the tightest', fitsFrom: 4, tightest: 4, want: 4 },
    { name: 'never passes the tightest', fitsFrom: 9, tightest: 4, want: 4 },
  ]
  for (const c of cases) {
    it(c.name, async () => {
      const level = ref(3)
      const measured: number[] = []
      const got = await fitLevel(
        level,
        () => {
          measured.push(level.value)
          return level.value < c.fitsFrom
        },
        c.tightest,
      )
      expect(got).toBe(c.want)
      expect(level.value).toBe(c.want)
      // Starts again from the full size, and measures each level once, in order.
      expect(measured).toEqual(
        Array.from({ length: Math.min(c.want + 1, c.tightest) }, (_, i) => i),
      )
    })
  }

  it('measures a fitting row at full size once, without drawing it again', async () => {
    const level = ref(0)
    const writes: number[] = []
    let measured = 0
    const stop = watch(level, (next) => writes.push(next), { flush: 'sync' })
    const got = await fitLevel(
      level,
      () => {
        measured += 1
        return false
      },
      4,
    )
    stop()
    expect([got, measured, writes]).toEqual([0, 1, []])
  })

  it('steps up from full size when the row no longer fits', async () => {
    const level = ref(0)
    const measured: number[] = []
    const got = await fitLevel(
      level,
      () => {
        measured.push(level.value)
        return level.value < 2
      },
      4,
    )
    expect([got, measured]).toEqual([2, [0, 0, 1, 2]])
  })
})

describe('CalendarViewMenu', () => {
  const mounted: VueWrapper[] = []
  afterEach(() => {
    while (mounted.length) mounted.pop()!.unmount()
  })

  async function menu(view: CalendarView = 'week') {
    i18n.global.locale.value = 'en'
    const wrapper = mount(CalendarViewMenu, {
      props: { view },
      attachTo: document.body,
      global: { plugins: [i18n] },
    })
    mounted.push(wrapper)
    return wrapper
  }

  const focusedView = () => (document.activeElement as HTMLElement | null)?.dataset.view ?? null

  it('names the current view on its button and opens on it', async () => {
    const wrapper = await menu('week')
    const button = wrapper.get('.cal-view-menu__button')
    expect(button.attributes('aria-label')).toBe('View: Week')
    expect(button.attributes('aria-expanded')).toBe('false')
    await button.trigger('click')
    expect(button.attributes('aria-expanded')).toBe('true')
    expect(focusedView()).toBe('week')
    const checked = wrapper
      .findAll('[role="menuitemradio"]')
      .map((i) => i.attributes('aria-checked'))
    expect(checked).toEqual(['false', 'true', 'false', 'false'])
  })

  // From the menu opened on "week": the keys pressed, then the view chosen (null: none) and
  // whether the menu is still open.
  const keyCases: { keys: string[]; chosen: CalendarView | null; open: boolean }[] = [
    { keys: ['Enter'], chosen: 'week', open: false },
    { keys: ['ArrowDown', 'Enter'], chosen: 'day', open: false },
    { keys: ['ArrowDown', 'ArrowDown', 'ArrowDown', ' '], chosen: 'month', open: false },
    { keys: ['ArrowUp', 'ArrowUp', 'Enter'], chosen: 'agenda', open: false },
    { keys: ['End', 'Home', 'Enter'], chosen: 'month', open: false },
    { keys: ['ArrowDown', 'Escape'], chosen: null, open: false },
    { keys: ['ArrowDown'], chosen: null, open: true },
  ]
  for (const c of keyCases) {
    it(`answers ${c.keys.join(', ')}`, async () => {
      const wrapper = await menu('week')
      const button = wrapper.get('.cal-view-menu__button')
      ;(button.element as HTMLElement).focus()
      await button.trigger('keydown', { key: 'ArrowDown' })
      await wrapper.vm.$nextTick()
      for (const key of c.keys) {
        const at = document.activeElement as HTMLElement
        at.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
        // A native button answers Enter and Space with a click.
        if (key === 'Enter' || key === ' ') at.click()
        await wrapper.vm.$nextTick()
      }
      const chosen = wrapper.emitted('choose')?.map((e) => e[0]) ?? []
      expect(chosen).toEqual(c.chosen ? [c.chosen] : [])
      expect(wrapper.find('[role="menu"]').exists()).toBe(c.open)
      if (!c.open) expect(document.activeElement).toBe(button.element)
    })
  }

  it('closes on a press outside it, leaving the keyboard where the press went', async () => {
    const wrapper = await menu('day')
    await wrapper.get('.cal-view-menu__button').trigger('click')
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    await wrapper.vm.$nextTick()
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)
    expect(wrapper.emitted('choose')).toBeUndefined()
  })
})
