// The layer and pose images of this window: one element per image URL, kept as long as the window.
// The preload decodes these elements and the layered renderer draws the very same ones. The pages
// run with the web engine's memory cache off, so a second element of a URL would fetch and decode
// the image again, and a pose shown through a new element would draw blank until it had loaded.
import type { DecodableImage } from './sheetCache'

interface Kept {
  image: DecodableImage
  decoded: Promise<DecodableImage> | null
}

const kept = new Map<string, Kept>()

const newImage = (): DecodableImage => new Image()

function keptOf(url: string, imageFactory: () => DecodableImage): Kept {
  let entry = kept.get(url)
  if (!entry) {
    const image = imageFactory()
    image.src = url
    entry = { image, decoded: null }
    kept.set(url, entry)
  }
  return entry
}

/** The window's image of a URL, decoded once: later calls share the first attempt. */
export function decodeLayerImage(
  url: string,
  decode: (image: DecodableImage) => Promise<void>,
  imageFactory: () => DecodableImage = newImage,
): Promise<DecodableImage> {
  const entry = keptOf(url, imageFactory)
  entry.decoded ??= decode(entry.image).then(() => entry.image)
  return entry.decoded
}

/** The window's own element for a URL, loading from now on if nothing asked for it before. */
export function layerImageElement(url: string): HTMLImageElement {
  const { image } = keptOf(url, newImage)
  return image instanceof HTMLImageElement ? image : imageCopy(url)
}

/** An element of its own for a URL: for a second place that draws the same image at once. */
export function imageCopy(url: string): HTMLImageElement {
  const image = new Image()
  if (url) image.src = url
  return image
}
