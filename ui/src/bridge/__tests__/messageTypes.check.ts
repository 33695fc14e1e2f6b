// Checked by the type check, never run: each line under `@ts-expect-error` must fail to compile,
// so a command, an event or a catalogue key that is misspelt, or a call with the wrong arguments,
// cannot pass vue-tsc.
import { emit, invoke, listen } from '..'
import { useText } from '../../i18n'
import type { Memo } from '../../protocol/memo'
import { useEventBus } from '../../shell/eventBus'

export async function commandsAreTyped(): Promise<void> {
  const memo: Memo = await invoke('get_memo', { id: 'a' })
  const labels: string | null = await invoke('get_focused_app_window_label')
  void [memo, labels]

  // @ts-expect-error: no such command
  await invoke('get_memos', { id: 'a' })
  // @ts-expect-error: the command needs its id
  await invoke('get_memo')
  // @ts-expect-error: an argument of the wrong type
  await invoke('get_memo', { id: 1 })
  // @ts-expect-error: an argument the command does not take
  await invoke('get_memo', { id: 'a', title: 'b' })
  // @ts-expect-error: the answer is a memo, not a list
  const list: Memo[] = await invoke('get_memo', { id: 'a' })
  void list
}

export async function eventsAreTyped(): Promise<void> {
  const bus = useEventBus()
  await bus.on('memo:changed', ({ payload }) => {
    const id: string = payload.id
    void id
  })
  await listen('updater:prepare', ({ payload }) => {
    const requestId: number = payload
    void requestId
  })
  await emit('calendar:changed')

  // @ts-expect-error: no such event
  await bus.on('memo:change', () => {})
  // @ts-expect-error: no such event
  await listen('updater:prepared', () => {})
  // @ts-expect-error: the payload of another event
  await bus.send('memo:typing', { theme: 'dark' })
  // @ts-expect-error: an event that carries a payload sent without one
  await emit('window:closed')
}

export function catalogueKeysAreTyped(): void {
  const t = useText()
  void t('common.quitApp')

  // @ts-expect-error: no such key
  void t('common.quitAp')
  // @ts-expect-error: a group, not a text
  void t('common')
}
