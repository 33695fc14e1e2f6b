// Nello as data: the built-in manifest and its validation, the image URLs, the animation lookup
// and the choice of what to show.
import { builtInManifest, fallbackManifest } from './builtin'
import { nelloImageUrls } from './images'
import type { ValidAnimationManifest } from './types'
import { validateAnimationManifest } from './validate'

export * from './types'
export {
  builtInManifest,
  fallbackManifest,
  IDLE_SHEET,
  LOOK_DIRECTION_KEYS,
  partGroupOf,
} from './builtin'
export { imageUrlOf, nelloImageUrls } from './images'
export { animationSheet, findAnimation, type FoundAnimation } from './lookup'
export {
  BEHAVIOR_ANIMATIONS,
  hasWindowPose,
  resolveAnimation,
  statePoseAnimation,
  WINDOW_POSE_ANIMATIONS,
} from './resolve'
export { isKnownImageKey, validateAnimationManifest } from './validate'

/**
 * The manifest a companion window draws from: the built-in one when it validates against the
 * bundled images, else (logged) the fallback manifest of the idle sheet alone.
 */
export function loadAnimationManifest(
  imageUrls: Readonly<Record<string, string>> = nelloImageUrls,
): ValidAnimationManifest {
  const result = validateAnimationManifest(builtInManifest(), imageUrls)
  if (result.ok) return result.manifest
  console.error('넬로 animation manifest 검증 실패', result.errors)
  return fallbackManifest()
}
