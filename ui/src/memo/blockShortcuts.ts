// The typed shortcuts of a text block: a marker that is the whole last line, where the caret is,
// turns into a list block ("- ", "[ ] ", "[] ") or opens the block-type menu ("/").
import type { MemoBlockType } from './types'

/** "convert": the marker is the block's only line; "after": it ends a block with text above. */
export type ShortcutMode = 'convert' | 'after'

export interface MarkerMatch {
  mode: ShortcutMode
  /** The text the block keeps: what stands before the marker's line, less one line feed. */
  rest: string
}

export const TEXT_SHORTCUTS: ReadonlyArray<{ marker: string; type: MemoBlockType }> = [
  { marker: '[ ] ', type: 'checklist' },
  { marker: '[] ', type: 'checklist' },
  { marker: '- ', type: 'bullet' },
]

export const SLASH_MARKER = '/'

/** Whether the caret's line is the text's last line and is exactly the marker. */
export function matchMarker(text: string, caret: number, marker: string): MarkerMatch | null {
  const lineStart = caret <= 0 ? 0 : text.lastIndexOf('\n', caret - 1) + 1
  const nextBreak = text.indexOf('\n', caret)
  const lineEnd = nextBreak < 0 ? text.length : nextBreak
  if (lineEnd !== text.length || text.slice(lineStart) !== marker) return null
  if (lineStart === 0) return { mode: 'convert', rest: '' }
  const before = text.slice(0, lineStart)
  return { mode: 'after', rest: before.endsWith('\n') ? before.slice(0, -1) : before }
}

export type ShortcutMatch =
  | { kind: 'type'; type: MemoBlockType; mode: ShortcutMode; rest: string }
  | { kind: 'slash'; mode: ShortcutMode }

/** The shortcuts in their order, then the slash. */
export function detectShortcut(text: string, caret: number): ShortcutMatch | null {
  for (const { marker, type } of TEXT_SHORTCUTS) {
    const match = matchMarker(text, caret, marker)
    if (match) return { kind: 'type', type, ...match }
  }
  const slash = matchMarker(text, caret, SLASH_MARKER)
  return slash ? { kind: 'slash', mode: slash.mode } : null
}

/** What a text block keeps when a type is chosen from its slash menu in the mode "after". */
export function withoutTrailingSlash(content: string): string {
  if (!content.endsWith(SLASH_MARKER)) return content
  const rest = content.slice(0, -SLASH_MARKER.length)
  return rest.endsWith('\n') ? rest.slice(0, -1) : rest
}
