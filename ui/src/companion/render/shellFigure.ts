// Nello's figure painted by the shell beneath his page: each drawn frame goes to the shell as one
// message (the images by their path in the bundle, where they land in the window in device px,
// how opaque), and the page's own rig stays in place unpainted. The web engine then draws nothing
// while he moves, which on a software-rendered desktop costs many times what the desktop needs to
// show a picture. Where the shell cannot paint, the renderer draws him itself.
import { shell } from '../../bridge'
import type { Matrix } from '../motion/partStyle'
import type { PaintedImage } from './layeredFrame'

/** [key, a, b, c, d, e, f, opacity], as the shell reads it. */
export type FigureImageMessage = [string, number, number, number, number, number, number, number]

export interface FigureMessage {
  /** Device px per canvas px, the size the shell decodes the images at. */
  scale: number
  images: FigureImageMessage[]
  /** Images to decode ahead, by key. */
  preload?: string[]
}

/** Where the renderer's box lies in the window: its corner in device px and its scale. */
export interface FigurePlacement {
  x: number
  y: number
  scale: number
}

/** The path of an image URL in the bundle ("/assets/head-AbCd.png"), or null. */
export function imageKeyOf(url: string, base?: string): string | null {
  if (!url) return null
  // Read for every image of every frame: the page's own document keeps its path, so each URL is
  // parsed once.
  if (base === undefined) {
    let key = ownKeys.get(url)
    if (key === undefined) ownKeys.set(url, (key = keyOf(url, location.href)))
    return key
  }
  return keyOf(url, base)
}

const ownKeys = new Map<string, string | null>()

function keyOf(url: string, base: string): string | null {
  try {
    return new URL(url, base).pathname
  } catch {
    return null
  }
}

function placed(m: Matrix, at: FigurePlacement): Matrix {
  const s = at.scale
  return [s * m[0], s * m[1], s * m[2], s * m[3], s * m[4] + at.x, s * m[5] + at.y]
}

const round = (v: number) => Math.round(v * 1e4) / 1e4

/**
 * The message of a frame: the drawn images (opacity above 0), back to front. `urls` gives each
 * image's URL, index for index; an image without a key is left out.
 */
export function figureMessage(
  images: readonly PaintedImage[],
  urls: readonly string[],
  scale: number,
  at: FigurePlacement,
): FigureMessage {
  const out: FigureImageMessage[] = []
  images.forEach((image, i) => {
    if (image.opacity <= 0) return
    const key = imageKeyOf(urls[i] ?? '')
    if (key === null) return
    const m = placed(image.matrix, at)
    out.push([key, ...(m.map(round) as Matrix), round(image.opacity)])
  })
  // Decoded once at the window's scale; a pressed box's shrink is drawn by the matrices.
  return { scale: round(scale), images: out }
}

export interface ShellFigure {
  /** Paints a frame; resolves whether the shell painted it. */
  paint(message: FigureMessage): Promise<boolean>
  /** Paints nothing. */
  clear(): Promise<void>
  /**
   * Keeps a frame of him at rest for the next start, when the shell paints it as soon as his
   * window is on screen, before the page has loaded.
   */
  keep?(message: FigureMessage): Promise<void>
}

/** The shell's painter, through the page bridge. */
export function bridgeFigure(): ShellFigure {
  return {
    paint: (message) =>
      shell('window.paintFigure', { ...message }).then(
        () => true,
        () => false,
      ),
    clear: () =>
      shell('window.paintFigure', { scale: 1, images: [] }).then(
        () => undefined,
        () => undefined,
      ),
    keep: (message) =>
      shell('window.keepRestingFigure', { ...message }).then(
        () => undefined,
        (error) => console.warn('넬로의 쉬는 모습을 다음 시작에 쓰도록 남기지 못했습니다', error),
      ),
  }
}
