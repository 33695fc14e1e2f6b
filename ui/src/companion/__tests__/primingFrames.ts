import type { DOMWrapper } from '@vue/test-utils'

/**
 * Runs a panel's priming frame by frame until its root is unmarked: answers how many times the
 * content came (a new element each time) and whether the root was still marked once the last
 * one had gone.
 */
export async function playPriming(
  content: () => DOMWrapper<Element>,
  root: () => DOMWrapper<Element>,
  runFrame: () => Promise<void>,
): Promise<{ comings: number; markedAfterLeave: boolean }> {
  const seen = new Set<Element>()
  let markedAfterLeave = false
  for (let frame = 0; frame < 200; frame++) {
    const marked = root().attributes('data-priming') !== undefined
    if (content().exists()) seen.add(content().element)
    else if (seen.size > 0 && marked) markedAfterLeave = true
    if (seen.size > 0 && !marked) break
    await runFrame()
  }
  return { comings: seen.size, markedAfterLeave }
}
