// Where a layer image draws: the extreme points of its opaque pixels on the canvas (leftmost,
// topmost, … and the four diagonal extremes), found once per image on a small copy. A move of the
// image is as visible as the largest move of these points. Until an image is measured, the
// corners of the whole canvas stand for it.
import type { Point } from '../motion/pose'

const SAMPLE = 96

export type Outline = readonly Point[]

export function fullCanvas(size: number): Outline {
  return [
    { x: 0, y: 0 },
    { x: size, y: 0 },
    { x: 0, y: size },
    { x: size, y: size },
  ]
}

/** The outline of a decoded image drawn over a `canvasSize` square, or null when unreadable. */
export function measureOutline(image: CanvasImageSource, canvasSize: number): Outline | null {
  if (typeof document === 'undefined') return null
  try {
    const canvas = document.createElement('canvas')
    canvas.width = SAMPLE
    canvas.height = SAMPLE
    const context = canvas.getContext('2d', { willReadFrequently: true })
    if (!context) return null
    context.drawImage(image, 0, 0, SAMPLE, SAMPLE)
    return outlineOf(context.getImageData(0, 0, SAMPLE, SAMPLE).data, SAMPLE, canvasSize)
  } catch {
    return null
  }
}

/** The eight extreme opaque points of an RGBA sample of `side` × `side` over the canvas. */
export function outlineOf(rgba: ArrayLike<number>, side: number, canvasSize: number): Outline {
  // Directions whose farthest opaque sample is kept.
  const directions = [
    [1, 0],
    [-1, 0],
    [0, 1],
    [0, -1],
    [1, 1],
    [1, -1],
    [-1, 1],
    [-1, -1],
  ]
  const best = directions.map(() => ({ score: -Infinity, x: 0, y: 0 }))
  for (let y = 0; y < side; y += 1) {
    for (let x = 0; x < side; x += 1) {
      if (rgba[(y * side + x) * 4 + 3] === 0) continue
      directions.forEach(([dx, dy], i) => {
        const score = dx * x + dy * y
        if (score > best[i].score) best[i] = { score, x, y }
      })
    }
  }
  if (best[0].score === -Infinity) return []
  // Each sample covers a square of the canvas: take its outer corner in that direction.
  const k = canvasSize / side
  return best.map(({ x, y }, i) => {
    const [dx, dy] = directions[i]
    return {
      x: (x + (dx > 0 ? 1 : dx < 0 ? 0 : 0.5)) * k,
      y: (y + (dy > 0 ? 1 : dy < 0 ? 0 : 0.5)) * k,
    }
  })
}
