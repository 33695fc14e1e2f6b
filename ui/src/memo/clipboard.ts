// The plain-text form of blocks that copying puts on the clipboard, and the clipboard itself.
import type { EditorBlock } from './editorBlocks'

export interface ClipboardAccess {
  readText(): Promise<string>
  writeText(text: string): Promise<void>
}

let access: () => ClipboardAccess | undefined = () => navigator.clipboard

/** Replaces the system clipboard (tests); `null` restores it. */
export function setClipboardAccess(replacement: ClipboardAccess | null): void {
  access = replacement ? () => replacement : () => navigator.clipboard
}

export function blocksToPlainText(blocks: readonly EditorBlock[]): string {
  return blocks
    .map((block) => {
      if (block.type === 'checklist') {
        return block.items.map((item) => `- [${item.checked ? 'x' : ' '}] ${item.text}`).join('\n')
      }
      if (block.type === 'bullet') return block.items.map((item) => `- ${item.text}`).join('\n')
      return block.content ?? ''
    })
    .join('\n\n')
}

/** Writes plain text; the empty text is a success that leaves the clipboard alone. */
export async function writeClipboardText(text: string): Promise<boolean> {
  if (text === '') return true
  try {
    const clipboard = access()
    if (!clipboard) throw new Error('no clipboard')
    await clipboard.writeText(text)
    return true
  } catch (error) {
    console.error('클립보드 쓰기 실패', error)
    return false
  }
}

/** The clipboard's plain text, or null when it is empty or cannot be read. */
export async function readClipboardText(): Promise<string | null> {
  try {
    const clipboard = access()
    if (!clipboard) throw new Error('no clipboard')
    const text = await clipboard.readText()
    return text === '' ? null : text
  } catch (error) {
    console.error('클립보드 읽기 실패', error)
    return null
  }
}
