// The drawn area of a layer image: its opaque pixels' box on the canvas, found once per image on
// a small copy. Until an image is measured, its whole canvas counts.
import type { Bounds } from './layeredFrame'

const SAMPLE = 96

export function fullCanvas(size: number): Bounds {
  return { left: 0, top: 0, right: size, bottom: size }
}

/** The opaque box of a decoded image drawn over a `canvasSize` square, or null when unreadable. */
export function measureImageBounds(image: CanvasImageSource, canvasSize: number): Bounds | null {
  if (typeof document === 'undefined') return null
  try {
    const canvas = document.createElement('canvas')
    canvas.width = SAMPLE
    canvas.height = SAMPLE
    const context = canvas.getContext('2d', { willReadFrequently: true })
    if (!context) return null
    context.drawImage(image, 0, 0, SAMPLE, SAMPLE)
    const { data } = context.getImageData(0, 0, SAMPLE, SAMPLE)
    let left = SAMPLE
    let top = SAMPLE
    let right = -1
    let bottom = -1
    for (let y = 0; y < SAMPLE; y += 1) {
      for (let x = 0; x < SAMPLE; x += 1) {
        if (data[(y * SAMPLE + x) * 4 + 3] === 0) continue
        if (x < left) left = x
        if (x > right) right = x
        if (y < top) top = y
        if (y > bottom) bottom = y
      }
    }
    const k = canvasSize / SAMPLE
    if (right < 0) return { left: 0, top: 0, right: 0, bottom: 0 }
    // One sample of margin each side: the small copy blurs edges inwards.
    return {
      left: Math.max(0, (left - 1) * k),
      top: Math.max(0, (top - 1) * k),
      right: Math.min(canvasSize, (right + 2) * k),
      bottom: Math.min(canvasSize, (bottom + 2) * k),
    }
  } catch {
    return null
  }
}
