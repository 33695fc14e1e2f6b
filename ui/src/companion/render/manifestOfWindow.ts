// The manifest the companion window draws from, validated once per window load. Tests provide
// one of their own under `companionManifestKey`.
import { hasInjectionContext, inject, type InjectionKey } from 'vue'
import { loadAnimationManifest } from '../manifest'
import { findAnimation } from '../manifest/lookup'
import type { ValidAnimationManifest } from '../manifest/types'
import type { MotionPresetName } from '../motion/pose'

export const companionManifestKey: InjectionKey<ValidAnimationManifest> =
  Symbol('companionManifest')

let loaded: ValidAnimationManifest | null = null

/** The manifest provided to the current app, else this window's own. */
export function companionManifest(): ValidAnimationManifest {
  const provided = hasInjectionContext() ? inject(companionManifestKey, null) : null
  if (provided) return provided
  loaded ??= loadAnimationManifest()
  return loaded
}

/** The preset of an animation: its own, else "idle-breathe" (sprites and animations without one). */
export function presetOfAnimation(
  manifest: ValidAnimationManifest,
  animationId: string,
): MotionPresetName {
  const { animation } = findAnimation(manifest, animationId)
  if (animation.renderer === 'sprite') return 'idle-breathe'
  return animation.preset ?? 'idle-breathe'
}
