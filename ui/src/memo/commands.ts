// One wrapper per memo command. The two writes carry the update preparation's request id while
// this window runs its update save handlers, and leave the key out at any other time.
import { invoke } from '../bridge'
import { currentUpdateRequestId } from '../shell/updatePreparation'
import type { BlockInput, Memo } from './types'

function withUpdateRequestId<T extends object>(args: T): T & { updateRequestId?: number } {
  const requestId = currentUpdateRequestId()
  return requestId === null ? args : { ...args, updateRequestId: requestId }
}

export const memoCommands = {
  listMemos(): Promise<Memo[]> {
    return invoke('list_memos')
  },
  getMemo(id: string): Promise<Memo> {
    return invoke('get_memo', { id })
  },
  createMemo(title: string): Promise<Memo> {
    return invoke('create_memo', { title })
  },
  async updateMemoMeta(id: string, title: string, pinned: boolean): Promise<void> {
    await invoke('update_memo_meta', withUpdateRequestId({ id, title, pinned }))
  },
  async saveMemoContent(id: string, blocks: BlockInput[]): Promise<void> {
    await invoke('save_memo_content', withUpdateRequestId({ id, blocks }))
  },
  async deleteMemo(id: string): Promise<void> {
    await invoke('delete_memo', { id })
  },
}

export type MemoCommands = typeof memoCommands
