// The memo records (kept in ../protocol/memo.ts, where the bridge reads them) and the check of
// a memo notice.

import type { MemoChangeNotice } from '../protocol/memo'
export type {
  MemoBlockType,
  ChecklistItem,
  MemoBlock,
  Memo,
  ChecklistItemInput,
  BlockInput,
  MemoChangeNotice,
} from '../protocol/memo'

export function isMemoChangeNotice(value: unknown): value is MemoChangeNotice {
  if (typeof value !== 'object' || value === null) return false
  const notice = value as Record<string, unknown>
  return typeof notice.id === 'string' && typeof notice.kind === 'string'
}
