// Moving a menu's highlight with the keyboard, the same in every menu of the memo window.

/**
 * Where ArrowDown or ArrowUp moves the highlight among `length` rows, wrapping at both ends. A
 * highlight on no row (-1) moves to the first row down and the last row up. Any other key, or an
 * empty menu, gives null.
 */
export function menuStep(index: number, length: number, key: string): number | null {
  const step = key === 'ArrowDown' ? 1 : key === 'ArrowUp' ? -1 : 0
  if (step === 0 || length === 0) return null
  if (index < 0 || index >= length) return step > 0 ? 0 : length - 1
  return (index + step + length) % length
}
