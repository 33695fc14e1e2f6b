// Finding an animation, and the sheet that the sprite renderer draws for it.
import { IDLE_SHEET } from './builtin'
import type { AnimationDefinition, SpriteAnimation, ValidAnimationManifest } from './types'

export interface FoundAnimation {
  /** The id actually found: the asked id, or "idle" when the manifest lacks it. */
  id: string
  animation: AnimationDefinition
}

/**
 * The animation of `id`; an id the manifest lacks is idle, and a manifest without idle gives the
 * built-in idle sheet.
 */
export function findAnimation(manifest: ValidAnimationManifest, id: string): FoundAnimation {
  const own = Object.hasOwn(manifest.animations, id) ? manifest.animations[id] : undefined
  if (own) return { id, animation: own }
  const idle = Object.hasOwn(manifest.animations, 'idle') ? manifest.animations.idle : undefined
  return { id: 'idle', animation: idle ?? { ...IDLE_SHEET } }
}

/**
 * The sprite sheet of an animation: the animation itself when it is a sprite, else the manifest's
 * idle when that is one, else the built-in idle sheet.
 */
export function animationSheet(manifest: ValidAnimationManifest, id: string): SpriteAnimation {
  const { animation } = findAnimation(manifest, id)
  if (animation.renderer === 'sprite') return animation
  const idle = findAnimation(manifest, 'idle').animation
  if (idle.renderer === 'sprite') return idle
  return { ...IDLE_SHEET }
}

/**
 * The image key a pose animation is drawn with at a direction frame (4, the centre, by default),
 * or null when the layered rig draws it: any other renderer, and a directional pose's empty centre.
 */
export function poseImageKey(animation: AnimationDefinition, directionFrame = 4): string | null {
  if (animation.renderer !== 'pose') return null
  if (animation.mode === 'directional') return animation.directionSrc?.[directionFrame] ?? null
  return animation.src ?? null
}
