// The memo records as the memo commands answer them, the body a content save sends, and
// the notice of a memo write.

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
