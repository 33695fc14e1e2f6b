// The memo records as the memo commands answer them, and the body a content save sends.

export type MemoBlockType = 'text' | 'bullet' | 'checklist'

export interface ChecklistItem {
  id: number
  blockId: number
  text: string
  checked: boolean
  position: number
}

export interface MemoBlock {
  id: number
  memoId: string
  type: MemoBlockType
  content: string | null
  position: number
  items: ChecklistItem[]
}

export interface Memo {
  id: string
  title: string
  pinned: boolean
  /** The database's UTC timestamp text, "YYYY-MM-DD HH:MM:SS". */
  createdAt: string
  updatedAt: string
  blocks: MemoBlock[]
}

export interface ChecklistItemInput {
  text: string
  checked: boolean
  position: number
}

export interface BlockInput {
  type: MemoBlockType
  content: string | null
  position: number
  items: ChecklistItemInput[]
}

/** The payload of "memo:changed". */
export interface MemoChangeNotice {
  id: string
  kind: 'upserted' | 'deleted'
}

export function isMemoChangeNotice(value: unknown): value is MemoChangeNotice {
  if (typeof value !== 'object' || value === null) return false
  const notice = value as Record<string, unknown>
  return typeof notice.id === 'string' && typeof notice.kind === 'string'
}

/** The text a failed command or call shows: a rejection string as it is, else its message. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}
