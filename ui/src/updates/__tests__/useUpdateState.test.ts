import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  flush,
  installFakeBridge,
  removeFakeBridge,
  type FakeBridge,
} from '../../testing/fakeBridge'
import { createUpdateState } from '../useUpdateState'

const snap = (revision: number, phase = 'idle', version: string | null = null) => ({
  revision,
  phase,
  version,
})

let fake: FakeBridge
let current: unknown

beforeEach(() => {
  current = snap(3)
  fake = installFakeBridge({ commands: { get_update_state: () => current } })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  removeFakeBridge()
  vi.restoreAllMocks()
})

describe('update state acceptance', () => {
  it('takes the first snapshot whatever its revision, then only strictly newer ones', async () => {
    current = snap(9)
    const state = createUpdateState()
    await state.start()
    expect(state.snapshot.value?.revision).toBe(9)
    fake.deliver('updater:changed', snap(9, 'checking'))
    fake.deliver('updater:changed', snap(4, 'checking'))
    expect(state.snapshot.value).toEqual(snap(9))
    fake.deliver('updater:changed', snap(10, 'available', '2.0.0'))
    expect(state.snapshot.value).toEqual(snap(10, 'available', '2.0.0'))
  })

  it('keeps an event newer than the first answer, and listens before it reads', async () => {
    current = snap(5)
    fake.commands.get_update_state = () => {
      fake.deliver('updater:changed', snap(6, 'available', '1.1.0'))
      return current
    }
    const state = createUpdateState()
    await state.start()
    expect(state.snapshot.value?.revision).toBe(6)
  })

  it('accepts nothing after teardown, and stops listening', async () => {
    const state = createUpdateState()
    await state.start()
    state.dispose()
    fake.deliver('updater:changed', snap(20))
    expect(state.snapshot.value?.revision).toBe(3)
    expect(fake.listenerCount()).toBe(0)
  })

  it('reports a failed first read as "failed" and keeps listening', async () => {
    fake.commands.get_update_state = () => Promise.reject('forbidden')
    const state = createUpdateState()
    await state.start()
    expect(state.requestError.value).toBe('failed')
    expect(console.error).toHaveBeenCalledWith('업데이트 초기 상태 조회 실패', 'forbidden')
    fake.deliver('updater:changed', snap(1, 'available', '1.0.1'))
    expect(state.snapshot.value?.version).toBe('1.0.1')
  })
})

describe('update requests', () => {
  it('are single-flight and busy while running or in a working phase', async () => {
    let finish!: () => void
    fake.commands.check_for_update = () => new Promise<void>((resolve) => (finish = resolve))
    const state = createUpdateState()
    await state.start()
    expect(state.busy.value).toBe(false)
    const check = state.check()
    expect(state.busy.value).toBe(true)
    await state.download()
    expect(fake.names()).not.toContain('download_update')
    current = snap(4, 'upToDate')
    finish()
    await check
    expect(state.snapshot.value?.phase).toBe('upToDate')
    expect(state.busy.value).toBe(false)
    for (const phase of ['checking', 'downloading', 'preparing', 'installing']) {
      fake.deliver('updater:changed', snap(state.snapshot.value!.revision + 1, phase))
      expect(state.busy.value).toBe(true)
    }
  })

  it('keeps a refusal code, "failed" for anything else, and clears it on the next request', async () => {
    const state = createUpdateState()
    await state.start()
    fake.commands.download_update = () => Promise.reject('timerActive')
    await state.download()
    expect(state.requestError.value).toBe('timerActive')
    expect(state.snapshot.value?.revision).toBe(3)
    fake.commands.install_update = () => Promise.reject(new Error('boom'))
    await state.install()
    expect(state.requestError.value).toBe('failed')
    fake.commands.install_update = () => null
    await state.install()
    expect(state.requestError.value).toBeNull()
    await flush()
  })
})
