// Decodes every layer and pose image before the companion window is shown, so the first frames
// draw without waiting for a decode. Each image is decoded once per window and kept: these are
// the elements the layered renderer draws.
import { imageUrlOf } from '../manifest/images'
import type { ValidAnimationManifest } from '../manifest/types'
import { decodeLayerImage } from './layerImages'
import { companionManifest } from './manifestOfWindow'
import { decodeWithin, DECODE_TIMEOUT_MS, layerImageKeys, type DecodableImage } from './sheetCache'

export interface LayerPreloadOptions {
  manifest?: ValidAnimationManifest
  imageUrls?: Readonly<Record<string, string>>
  /** Default: a new `Image`. */
  imageFactory?: () => DecodableImage
  /** Default 3000. */
  decodeTimeoutMs?: number
}

export interface LayerPreloadReport {
  ready: boolean
  /** For this loader: the image keys that have no image or failed to decode. */
  failedAnimationIds: string[]
}

export async function preloadLayerImages(
  options: LayerPreloadOptions = {},
): Promise<LayerPreloadReport> {
  const manifest = options.manifest ?? companionManifest()
  const timeoutMs = options.decodeTimeoutMs ?? DECODE_TIMEOUT_MS
  const keys = layerImageKeys(manifest)
  const outcomes = await Promise.all(
    keys.map(async (key) => {
      const url = imageUrlOf(key, options.imageUrls)
      if (!url) return key
      try {
        const decode = (image: DecodableImage) => decodeWithin(image, timeoutMs)
        await decodeLayerImage(url, decode, options.imageFactory)
        return null
      } catch {
        return key
      }
    }),
  )
  const failedAnimationIds = outcomes.filter((key): key is string => key !== null)
  return { ready: failedAnimationIds.length === 0, failedAnimationIds }
}
