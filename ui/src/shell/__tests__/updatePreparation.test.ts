import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'

type Module = typeof import('../updatePreparation')

interface Deferred<T> {
  promise: Promise<T>
  resolve(value: T): void
  reject(error: unknown): void
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

// Each case gets a fresh page: the module keeps its state per page.
async function page(
  label = 'main',
  joinAnswer: unknown = null,
): Promise<{ fake: FakeBridge; prep: Module; started: Promise<void> }> {
  vi.resetModules()
  const fake = installFakeBridge({
    label,
    commands: { get_update_preparation: () => joinAnswer },
  })
  document.body.innerHTML = '<div id="app"><input id="field" /></div>'
  const prep = await import('../updatePreparation')
  const started = prep.startUpdatePreparationHook()
  await flush()
  return { fake, prep, started }
}

const acks = (fake: FakeBridge) => fake.callsOf('acknowledge_update_preparation')
const appRoot = () => document.getElementById('app') as HTMLElement

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  removeFakeBridge()
  vi.restoreAllMocks()
})

describe('update preparation', () => {
  it('answers saved true without handlers, blocks the window and blurs the focused field', async () => {
    const { fake, prep } = await page('main')
    const field = document.getElementById('field') as HTMLInputElement
    field.focus()
    fake.deliver('updater:prepare', 5)
    await flush()
    expect(acks(fake)).toEqual([{ requestId: 5, saved: true }])
    expect(appRoot().inert).toBe(true)
    expect(document.activeElement).not.toBe(field)
    expect(() => prep.assertNotPreparingUpdate()).toThrow('updatePreparing')
  })

  it('joins late and answers an id seen by both the query and the event only once', async () => {
    const { fake, started } = await page('companion', 7)
    fake.deliver('updater:prepare', 7)
    await started
    await flush()
    expect(acks(fake)).toEqual([{ requestId: 7, saved: true }])
  })

  it('ignores a repeated id, ids at or below the last resume, and payloads that are not ids', async () => {
    const { fake } = await page()
    fake.deliver('updater:prepare', 3)
    await flush()
    fake.deliver('updater:prepare', 3)
    fake.deliver('updater:resume', 4)
    fake.deliver('updater:prepare', 4)
    fake.deliver('updater:prepare', '9')
    fake.deliver('updater:prepare', -2)
    await flush()
    expect(acks(fake)).toEqual([{ requestId: 3, saved: true }])
  })

  it('unblocks on the resume of the active id only', async () => {
    const { fake, prep } = await page()
    fake.deliver('updater:prepare', 10)
    await flush()
    fake.deliver('updater:resume', 9)
    expect(appRoot().inert).toBe(true)
    expect(() => prep.assertNotPreparingUpdate()).toThrow('updatePreparing')
    fake.deliver('updater:resume', 10)
    expect(appRoot().inert).toBe(false)
    expect(() => prep.assertNotPreparingUpdate()).not.toThrow()
    // A late prepare of the resumed id blocks nothing.
    fake.deliver('updater:prepare', 10)
    await flush()
    expect(appRoot().inert).toBe(false)
  })

  it('answers saved false at once and stays unblocked while an input method composes', async () => {
    const { fake } = await page()
    document.dispatchEvent(new Event('compositionstart'))
    fake.deliver('updater:prepare', 2)
    await flush()
    expect(acks(fake)).toEqual([{ requestId: 2, saved: false }])
    expect(appRoot().inert).toBe(false)
    expect(console.error).toHaveBeenCalledWith(
      '업데이트 저장 준비 실패',
      new Error('compositionActive'),
    )

    document.dispatchEvent(new Event('compositionend'))
    fake.deliver('updater:prepare', 3)
    await flush()
    expect(acks(fake).at(-1)).toEqual({ requestId: 3, saved: true })
  })

  it('answers saved false in a memo window whose editor has not registered', async () => {
    const { fake } = await page('memo-42')
    fake.deliver('updater:prepare', 1)
    await flush()
    expect(acks(fake)).toEqual([{ requestId: 1, saved: false }])
    expect(console.error).toHaveBeenCalledWith(
      '업데이트 저장 준비 실패',
      new Error('editorNotReady'),
    )
    expect(appRoot().inert).toBe(true)
  })

  it('runs every handler with the id, exposing it as the current request id meanwhile', async () => {
    const { fake, prep } = await page('memo-42')
    const seen: Array<number | null> = []
    const saveAll = vi.fn(async (id: number) => {
      seen.push(prep.currentUpdateRequestId())
      return id === 4
    })
    const notYet = vi.fn(async () => false)
    prep.registerUpdateSaveHandler(saveAll)
    prep.registerUpdateSaveHandler(saveAll)
    const removeNotYet = prep.registerUpdateSaveHandler(notYet)

    fake.deliver('updater:prepare', 4)
    await flush()
    expect(saveAll).toHaveBeenCalledTimes(1)
    expect(seen).toEqual([4])
    expect(prep.currentUpdateRequestId()).toBeNull()
    expect(acks(fake)).toEqual([{ requestId: 4, saved: false }])

    removeNotYet()
    fake.deliver('updater:resume', 4)
    fake.deliver('updater:prepare', 5)
    await flush()
    expect(notYet).toHaveBeenCalledTimes(1)
    expect(acks(fake).at(-1)).toEqual({ requestId: 5, saved: false })
  })

  it('waits for tracked writes and answers saved false when one fails', async () => {
    const { fake, prep } = await page()
    const write = deferred<void>()
    void prep.trackPendingOperation(write.promise).catch(() => {})
    fake.deliver('updater:prepare', 8)
    await flush()
    expect(acks(fake)).toEqual([])
    write.reject('disk full')
    await flush()
    expect(acks(fake)).toEqual([{ requestId: 8, saved: false }])
    expect(console.error).toHaveBeenCalledWith('업데이트 저장 준비 실패', 'disk full')
  })

  it('lets a newer id take over: the older run sends no answer', async () => {
    const { fake, prep } = await page()
    const first = deferred<boolean>()
    let calls = 0
    prep.registerUpdateSaveHandler(() => (++calls === 1 ? first.promise : Promise.resolve(true)))
    fake.deliver('updater:prepare', 5)
    await flush()
    fake.deliver('updater:prepare', 6)
    await flush()
    first.resolve(true)
    await flush()
    expect(acks(fake)).toEqual([{ requestId: 6, saved: true }])
  })

  it('only logs a rejected acknowledgement', async () => {
    const { fake } = await page()
    fake.commands.acknowledge_update_preparation = () => Promise.reject('stale')
    fake.deliver('updater:prepare', 3)
    await flush()
    expect(acks(fake)).toHaveLength(1)
    expect(console.error).toHaveBeenCalledWith('업데이트 저장 결과 전달 실패', 'stale')
  })

  it('still follows events when the late-join query fails', async () => {
    vi.resetModules()
    const fake = installFakeBridge({
      commands: { get_update_preparation: () => Promise.reject('internal') },
    })
    document.body.innerHTML = '<div id="app"></div>'
    const prep = await import('../updatePreparation')
    await expect(prep.startUpdatePreparationHook()).rejects.toBe('internal')
    fake.deliver('updater:prepare', 2)
    await flush()
    expect(acks(fake)).toEqual([{ requestId: 2, saved: true }])
  })

  it('does nothing outside the desktop shell', async () => {
    vi.resetModules()
    removeFakeBridge()
    const prep = await import('../updatePreparation')
    await expect(prep.startUpdatePreparationHook()).resolves.toBeUndefined()
  })
})
