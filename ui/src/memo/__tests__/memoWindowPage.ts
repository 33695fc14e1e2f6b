// A memo window mounted over a fake bridge, for the window's tests.
import { mount, type VueWrapper } from '@vue/test-utils'
import type { Plugin } from 'vue'
import { createPinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '../../i18n'
import { routes } from '../../app/router'
import { flush, installFakeBridge, type FakeBridge, type Handler } from '../../testing/fakeBridge'
import MemoWindow from '../MemoWindow.vue'
import type { Memo, MemoBlock } from '../types'

export const ID = 'c0ffee00-0000-4000-8000-000000000001'
export const LABEL = `memo-${ID}`

export type BlockSpec = string | { bullet: string[] } | { checklist: Array<[string, boolean]> }

/** A stored memo; each spec is a text block's content or a list block's items. */
export function storedMemo(title = 'Groceries', specs: BlockSpec[] = ['milk']): Memo {
  const blocks: MemoBlock[] = specs.map((spec, position) => {
    const id = position + 1
    if (typeof spec === 'string') {
      return { id, memoId: ID, type: 'text', content: spec, position, items: [] }
    }
    const bullet = 'bullet' in spec
    const items = bullet
      ? spec.bullet.map((text) => [text, false] as const)
      : spec.checklist.map(([text, checked]) => [text, checked] as const)
    return {
      id,
      memoId: ID,
      type: bullet ? 'bullet' : 'checklist',
      content: null,
      position,
      items: items.map(([text, checked], index) => ({
        id: id * 100 + index,
        blockId: id,
        text,
        checked,
        position: index,
      })),
    }
  })
  return {
    id: ID,
    title,
    pinned: false,
    createdAt: '2024-05-01 08:00:00',
    updatedAt: '2024-05-01 08:00:00',
    blocks,
  }
}

export function bridgeFor(commands: Record<string, Handler> = {}): FakeBridge {
  return installFakeBridge({
    label: LABEL,
    windows: ['main', LABEL],
    commands: {
      get_memo: () => storedMemo(),
      get_window_pin: () => ({
        revision: 0,
        supported: true,
        pinned: false,
        transparency: 0,
        error: null,
      }),
      get_update_preparation: () => null,
      ...commands,
    },
  })
}

export interface Modules {
  i18n: typeof i18n
  routes: typeof routes
  MemoWindow: typeof MemoWindow
}

const mounted: VueWrapper[] = []

export async function mountMemoWindow(
  fake: FakeBridge,
  modules: Modules = { i18n, routes, MemoWindow },
  plugins: Plugin[] = [],
) {
  document.body.innerHTML = '<div id="app"></div>'
  const router = createRouter({ history: createMemoryHistory(), routes: modules.routes })
  await router.push(`/memo/${ID}`)
  await router.isReady()
  const w = mount(modules.MemoWindow, {
    global: { plugins: [modules.i18n, router, createPinia(), ...plugins] },
    attachTo: document.getElementById('app')!,
  })
  mounted.push(w)
  await flush()
  const titles = () => fake.callsOf('window.setTitle').map((args) => args.title)
  return { fake, titles, w }
}

export function unmountAll(): void {
  while (mounted.length) mounted.pop()!.unmount()
}

/** Sets a field's value (caret at its end unless given) and fires an input event. */
export function typeInto(field: Element, value: string, caret = value.length): void {
  const input = field as HTMLInputElement
  input.value = value
  input.setSelectionRange(caret, caret)
  input.dispatchEvent(new Event('input', { bubbles: true }))
}

export function key(target: Element, name: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', {
    key: name,
    bubbles: true,
    cancelable: true,
    ...init,
  })
  target.dispatchEvent(event)
  return event
}
