// Nello's rig, derived once from a valid manifest: the parts with their groups, in stacking order.
import { partGroupOf } from '../manifest/builtin'
import { imageUrlOf } from '../manifest/images'
import type { PartGroup, Point, ValidAnimationManifest } from '../manifest/types'

export interface RigPart {
  name: string
  /** Image key. */
  src: string
  /** Loadable URL of the image ("" when the build has none). */
  url: string
  pivot: Point
  zIndex: number
  group: PartGroup
}

export interface Rig {
  /** The canvas width every part fills. */
  canvasSize: number
  /** Sorted by ascending z; parts of equal z keep the manifest's order. */
  parts: RigPart[]
  bodyPivot: Point
  headPivot: Point
  /** Body pivot y − head pivot y. */
  neckDy: number
}

/** The rig of a manifest, or null when it has no parts or lacks the body or the head. */
export function buildRig(
  manifest: ValidAnimationManifest,
  imageUrls?: Readonly<Record<string, string>>,
): Rig | null {
  const entries = Object.entries(manifest.parts)
  const body = manifest.parts.body
  const head = manifest.parts.head
  if (entries.length === 0 || !body || !head) return null
  const parts = entries
    .map(([name, part], order) => ({
      order,
      part: {
        name,
        src: part.src,
        url: imageUrlOf(part.src, imageUrls) ?? '',
        pivot: { x: part.pivotX, y: part.pivotY },
        zIndex: part.zIndex,
        group: partGroupOf(name),
      },
    }))
    .sort((a, b) => a.part.zIndex - b.part.zIndex || a.order - b.order)
    .map(({ part }) => part)
  const bodyPivot = { x: body.pivotX, y: body.pivotY }
  const headPivot = { x: head.pivotX, y: head.pivotY }
  return {
    canvasSize: manifest.cell.width,
    parts,
    bodyPivot,
    headPivot,
    neckDy: bodyPivot.y - headPivot.y,
  }
}
