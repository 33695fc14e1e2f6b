// The context menu's emoji palette: 48 emoji in rows of 8, moved through with the arrow keys.

export const EMOJI_COLUMNS = 8

// The victory hand, the red heart and the sun carry the emoji presentation selector.
export const EMOJI_PALETTE: readonly string[] = [
  ...['😀', '😄', '😊', '🙂', '😉', '😍', '🤔', '😅'],
  ...['😂', '🥹', '😴', '😎', '🥳', '😭', '😤', '🫠'],
  ...['👍', '👏', '🙏', '💪', '🙌', '\u270C\uFE0F', '🤝', '👀'],
  ...['\u2764\uFE0F', '🧡', '💛', '💚', '💙', '💜', '✨', '🔥'],
  ...['⭐', '🎉', '🎁', '☕', '🍀', '🌸', '🌈', '\u2600\uFE0F'],
  ...['✅', '❗', '❓', '📌', '📝', '⏰', '💡', '🚀'],
]

const STEPS: Record<string, number> = {
  ArrowRight: 1,
  ArrowLeft: -1,
  ArrowDown: EMOJI_COLUMNS,
  ArrowUp: -EMOJI_COLUMNS,
}

/** The cell an arrow key moves to: a move that would leave the palette stays put. */
export function moveEmojiIndex(index: number, key: string): number {
  const step = STEPS[key]
  if (step === undefined) return index
  const next = index + step
  return next < 0 || next >= EMOJI_PALETTE.length ? index : next
}

export function isEmojiMoveKey(key: string): boolean {
  return key in STEPS
}
