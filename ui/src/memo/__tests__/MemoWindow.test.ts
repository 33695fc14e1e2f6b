import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../i18n'
import '../../testing/allLocales'
import { flush, removeFakeBridge, type Handler } from '../../testing/fakeBridge'
import {
  bridgeFor,
  ID,
  LABEL,
  mountMemoWindow,
  storedMemo,
  typeInto as typeIntoField,
  unmountAll,
} from './memoWindowPage'
import type { VueWrapper } from '@vue/test-utils'
import type { App, ComponentPublicInstance } from 'vue'

function page(commands: Record<string, Handler> = {}) {
  return mountMemoWindow(bridgeFor(commands))
}

function typeInto(w: VueWrapper, selector: string, value: string) {
  typeIntoField(w.find(selector).element, value)
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  unmountAll()
  removeFakeBridge()
  vi.useRealTimers()
  vi.restoreAllMocks()
  i18n.global.locale.value = 'en'
})

describe('the memo window', () => {
  it('loads, reveals itself, takes the close requests over and titles itself from the memo', async () => {
    const { fake, titles, w } = await page()
    expect(fake.callsOf('get_memo')).toEqual([{ id: ID }])
    expect(fake.windows.get(LABEL)).toMatchObject({ visible: true, focused: true })
    expect(fake.callsOf('window.interceptClose')).toEqual([{ on: true }])
    expect(titles()).toEqual(['Groceries'])
    expect((w.find('.memo-header__title').element as HTMLInputElement).value).toBe('Groceries')
    expect(w.find('.memo-header__state').text()).toBe('Saved')
    expect(w.find('.memo-header__state').attributes('aria-live')).toBe('polite')
    typeInto(w, '.memo-header__title', '   ')
    await flush()
    expect(titles().at(-1)).toBe('Untitled')
    expect(w.find('.memo-header__state').text()).toBe('Edited')
  })

  it('keeps its creation title for an empty memo title until the locale changes', async () => {
    const { titles } = await page({ get_memo: () => storedMemo('') })
    expect(titles()).toEqual([])
    i18n.global.locale.value = 'ja'
    await flush()
    expect(titles()).toEqual(['無題'])
  })

  it('leaves the title alone during a text composition and takes it when it ends', async () => {
    const { titles, w } = await page()
    const field = w.find('.memo-header__title').element as HTMLInputElement
    field.dispatchEvent(new CompositionEvent('compositionstart'))
    field.value = 'ㅁ'
    field.dispatchEvent(new InputEvent('input', { isComposing: true, bubbles: true }))
    field.value = '메'
    field.dispatchEvent(new InputEvent('input', { isComposing: true, bubbles: true }))
    await flush()
    expect(titles()).toEqual(['Groceries'])
    field.value = '메모'
    field.dispatchEvent(new CompositionEvent('compositionend'))
    await flush()
    expect(titles()).toEqual(['Groceries', '메모'])
  })

  it('opens a new memo with the caret in its title; Enter there goes on into the first block', async () => {
    const { w } = await page({ get_memo: () => storedMemo('', ['']) })
    const field = w.find('.memo-header__title').element as HTMLInputElement
    expect(document.activeElement).toBe(field)
    typeInto(w, '.memo-header__title', 'Trip')
    const composing = new KeyboardEvent('keydown', {
      key: 'Enter',
      isComposing: true,
      cancelable: true,
    })
    field.dispatchEvent(composing)
    expect(composing.defaultPrevented).toBe(false)
    expect(document.activeElement).toBe(field)
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })
    field.dispatchEvent(enter)
    await flush()
    expect(enter.defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(w.find('.memo-block__text').element)
  })

  it('opens a memo that holds something without taking the focus', async () => {
    await page()
    expect(document.activeElement).toBe(document.body)
  })

  it('saves before a close, then destroys itself; a refused save keeps it open', async () => {
    const { fake, w } = await page({
      save_memo_content: () => {
        throw 'updatePreparing'
      },
    })
    typeInto(w, '.memo-block__text', 'milk, oat')
    fake.deliver('window:close-requested')
    await vi.waitFor(() => expect(w.find('[role="alert"]').exists()).toBe(true))
    expect(fake.callsOf('save_memo_content')).toEqual([
      { id: ID, blocks: [{ type: 'text', content: 'milk, oat', position: 0, items: [] }] },
    ])
    expect(fake.windows.has(LABEL)).toBe(true)
    expect(w.find('[role="alert"]').text()).toBe('updatePreparing')
    expect(w.find('.memo-header__state').text()).toBe('Not saved')
    fake.commands.save_memo_content = () => null
    fake.deliver('window:close-requested')
    await vi.waitFor(() => expect(fake.windows.has(LABEL)).toBe(false))
  })

  it('answers the exit with its label', async () => {
    const { fake, w } = await page()
    typeInto(w, '.memo-block__text', 'milk, oat')
    fake.deliver('app:prepare-exit', { requestId: 7 })
    fake.deliver('app:prepare-exit', { requestId: '7' })
    const answers = () => fake.emitted.filter((e) => e.event === 'app:prepare-exit-result')
    await vi.waitFor(() => expect(answers()).toHaveLength(1))
    await flush()
    expect(answers()).toEqual([
      { event: 'app:prepare-exit-result', payload: { requestId: 7, label: LABEL, saved: true } },
    ])
    expect(fake.callsOf('save_memo_content')).toHaveLength(1)
  })

  it('saves for an update preparation with its request id, and without one otherwise', async () => {
    // A page of its own: the preparation hook listens once per page.
    vi.resetModules()
    const fake = bridgeFor({})
    const { w } = await mountMemoWindow(fake, {
      i18n: (await import('../../i18n')).i18n,
      routes: (await import('../../app/router')).routes,
      MemoWindow: (await import('../MemoWindow.vue')).default,
    })
    await (await import('../../shell/updatePreparation')).startUpdatePreparationHook()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    typeInto(w, '.memo-header__title', 'Shopping')
    await vi.advanceTimersByTimeAsync(1500)
    expect(fake.callsOf('update_memo_meta')).toEqual([{ id: ID, title: 'Shopping', pinned: false }])
    typeInto(w, '.memo-header__title', 'Shopping list')
    fake.deliver('updater:prepare', 7)
    // The window lets its queued input in first (a quiet stretch of 100 ms).
    for (let i = 0; i < 10; i += 1) await vi.advanceTimersByTimeAsync(50)
    expect(fake.callsOf('update_memo_meta').at(-1)).toEqual({
      id: ID,
      title: 'Shopping list',
      pinned: false,
      updateRequestId: 7,
    })
    expect(fake.callsOf('save_memo_content').at(-1)).toMatchObject({ updateRequestId: 7 })
    expect(fake.callsOf('acknowledge_update_preparation')).toEqual([{ requestId: 7, saved: true }])
  })

  it('after a failed load shows the error with a retry and takes no edits', async () => {
    let attempts = 0
    const { fake, w } = await page({
      get_memo: () => {
        attempts += 1
        if (attempts === 1) throw 'database is locked'
        return storedMemo()
      },
    })
    expect(fake.windows.get(LABEL)!.visible).toBe(true)
    expect(w.find('[role="alert"]').text()).toContain('database is locked')
    expect(w.find('.memo-header__title').attributes('readonly')).toBeDefined()
    await w.find('.memo-error__retry').trigger('click')
    await flush()
    expect(w.find('[role="alert"]').exists()).toBe(false)
    expect(w.find('.memo-block__text').attributes('readonly')).toBeUndefined()
  })

  it('closes at once when its memo is deleted elsewhere, saving nothing', async () => {
    const { fake, w } = await page()
    typeInto(w, '.memo-block__text', 'milk, oat')
    fake.deliver('memo:changed', { id: ID, kind: 'deleted' })
    await flush()
    expect(fake.windows.has(LABEL)).toBe(false)
    expect(fake.callsOf('save_memo_content')).toEqual([])
  })
})

describe('a long memo', () => {
  const texts = ['milk', 'oat', 'bread', 'tea']

  it('renders only the block typed into, not the whole memo', async () => {
    const renders = new Map<string, number>()
    const counter = {
      install(app: App) {
        app.mixin({
          updated(this: ComponentPublicInstance) {
            const name = this.$.type.__name ?? '?'
            renders.set(name, (renders.get(name) ?? 0) + 1)
          },
        })
      },
    }
    const { w } = await mountMemoWindow(
      bridgeFor({ get_memo: () => storedMemo('Memo', texts) }),
      undefined,
      [counter],
    )
    const field = w.findAll('.memo-block__text')[1].element
    typeIntoField(field, 'oat ')
    await flush()
    renders.clear()
    typeIntoField(field, 'oat milk')
    await flush()
    expect(Object.fromEntries(renders)).toEqual({ MemoBlockRow: 1, TextBlockEditor: 1 })
  })

  it('fits the heights of its text areas in one pass as it mounts', async () => {
    const heightsAtRead: string[][] = []
    const read = vi
      .spyOn(HTMLTextAreaElement.prototype, 'scrollHeight', 'get')
      .mockImplementation(() => {
        heightsAtRead.push(
          [...document.querySelectorAll<HTMLTextAreaElement>('.memo-block__text')].map(
            (area) => area.style.height,
          ),
        )
        return 48
      })
    await page({ get_memo: () => storedMemo('Memo', texts) })
    expect(read).toHaveBeenCalledTimes(texts.length)
    // Every read comes while no area has a height of its own yet: the layout runs once.
    expect(heightsAtRead).toEqual(Array(texts.length).fill(Array(texts.length).fill('auto')))
  })
})
