// Checks a manifest before the companion window draws from it. Every error is collected, so one
// run names everything that is wrong; any error makes the whole manifest unusable.
import {
  ANIMATION_MODES,
  ANIMATION_RENDERERS,
  MOTION_PRESET_IDS,
  type AnimationDefinition,
  type ManifestCache,
  type ManifestCell,
  type ManifestPart,
  type ManifestValidation,
  type Point,
} from './types'

const CELL_SIZE = 384
const DEFAULT_ANCHOR = { anchorX: 192, anchorY: 348 }
const DIRECTION_CELLS = 9
const CENTRE_CELL = 4

type Json = Record<string, unknown>

function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function isPositiveInteger(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value > 0
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value)
}

function oneOf<T extends string>(values: readonly T[], value: unknown): value is T {
  return typeof value === 'string' && (values as readonly string[]).includes(value)
}

/**
 * The image keys validation accepts: the built-in idle sheet, and every "layers/" or "poses/" key
 * for which an image exists in `imageUrls`.
 */
export function isKnownImageKey(
  key: unknown,
  imageUrls: Readonly<Record<string, string>>,
): key is string {
  if (typeof key !== 'string') return false
  if (key === 'sprites/idle.png') return true
  if (!key.startsWith('layers/') && !key.startsWith('poses/')) return false
  return Object.hasOwn(imageUrls, key) && imageUrls[key] !== ''
}

/**
 * Validates `manifest` against the images of `imageUrls` (image key → loadable URL). The result
 * carries either the usable manifest or every error found, in Korean.
 */
export function validateAnimationManifest(
  manifest: unknown,
  imageUrls: Readonly<Record<string, string>>,
): ManifestValidation {
  if (!isRecord(manifest)) {
    return { ok: false, errors: ['manifest가 객체가 아닙니다'], manifest: null }
  }
  const errors: string[] = []
  const known = (key: unknown): key is string => isKnownImageKey(key, imageUrls)

  if (!isPositiveInteger(manifest.assetVersion)) errors.push('assetVersion이 유효하지 않습니다')

  const cell = validateCell(isRecord(manifest.cell) ? manifest.cell : manifest.canvas, errors)
  const cache = validateCache(manifest.cache, errors)
  const parts = validateParts(manifest.parts, cell, known, errors)
  const anchors = validateAnchors(manifest.anchors, errors)
  const animations = validateAnimations(manifest.animations, known, errors)

  const needsParts = Object.values(animations).some((animation) => animation.renderer !== 'sprite')
  if (needsParts && Object.keys(parts).length === 0) {
    errors.push('layered·pose animation이 있으면 parts 정의가 필요합니다')
  }
  if (!Object.hasOwn(animations, 'idle')) errors.push('필수 idle animation이 없습니다')
  checkFallbacks(animations, errors)
  if (cache) {
    for (const id of cache.pinnedAnimationIds as unknown[]) {
      if (typeof id !== 'string' || !Object.hasOwn(animations, id)) {
        errors.push(`pinned animation ${String(id)}이 존재하지 않습니다`)
      }
    }
  }

  if (errors.length > 0 || !cache) return { ok: false, errors, manifest: null }
  return {
    ok: true,
    errors: [],
    manifest: {
      schemaVersion: manifest.schemaVersion === 2 ? 2 : 1,
      characterId: 'nello',
      assetVersion: manifest.assetVersion as number,
      cell,
      canvas: { ...cell },
      cache,
      parts,
      anchors,
      animations,
    },
  }
}

function validateCell(value: unknown, errors: string[]): ManifestCell {
  const cell: ManifestCell = { width: CELL_SIZE, height: CELL_SIZE, ...DEFAULT_ANCHOR }
  if (!isRecord(value)) {
    errors.push('cell 정의가 없습니다')
    return cell
  }
  if (value.width !== CELL_SIZE || value.height !== CELL_SIZE) {
    errors.push('넬로 cell은 384 × 384여야 합니다')
  }
  if (isPositiveInteger(value.anchorX) && isPositiveInteger(value.anchorY)) {
    cell.anchorX = value.anchorX
    cell.anchorY = value.anchorY
  } else {
    errors.push('cell anchor가 유효하지 않습니다')
  }
  return cell
}

function validateCache(value: unknown, errors: string[]): ManifestCache | null {
  if (!isRecord(value)) {
    errors.push('cache 정의가 없습니다')
    return null
  }
  let ok = true
  if (!isPositiveInteger(value.maxDecodedBytes)) {
    errors.push('cache.maxDecodedBytes가 유효하지 않습니다')
    ok = false
  }
  if (!Array.isArray(value.pinnedAnimationIds)) {
    errors.push('cache.pinnedAnimationIds가 배열이 아닙니다')
    ok = false
  }
  if (!ok) return null
  return {
    ...value,
    maxDecodedBytes: value.maxDecodedBytes as number,
    pinnedAnimationIds: [...(value.pinnedAnimationIds as string[])],
  }
}

function validateParts(
  value: unknown,
  cell: ManifestCell,
  known: (key: unknown) => key is string,
  errors: string[],
): Record<string, ManifestPart> {
  const parts: Record<string, ManifestPart> = {}
  if (value === undefined) return parts
  if (!isRecord(value)) {
    errors.push('parts 정의가 객체가 아닙니다')
    return parts
  }
  for (const [name, entry] of Object.entries(value)) {
    const fail = (text: string) => errors.push(`part ${name}: ${text}`)
    if (!isRecord(entry)) {
      fail('정의가 객체가 아닙니다')
      continue
    }
    let ok = true
    if (!known(entry.src)) {
      fail('레이어 URL을 해석할 수 없습니다')
      ok = false
    }
    const { pivotX, pivotY } = entry
    if (
      !isFiniteNumber(pivotX) ||
      !isFiniteNumber(pivotY) ||
      pivotX < 0 ||
      pivotX > cell.width ||
      pivotY < 0 ||
      pivotY > cell.height
    ) {
      fail('pivot이 캔버스 좌표를 벗어납니다')
      ok = false
    }
    if (typeof entry.zIndex !== 'number' || !Number.isInteger(entry.zIndex)) {
      fail('zIndex가 정수가 아닙니다')
      ok = false
    }
    if (ok) parts[name] = { ...entry } as unknown as ManifestPart
  }
  return parts
}

function validateAnchors(value: unknown, errors: string[]): Record<string, Point> {
  const anchors: Record<string, Point> = {}
  if (value === undefined) return anchors
  if (!isRecord(value)) {
    errors.push('anchors 정의가 객체가 아닙니다')
    return anchors
  }
  for (const [name, entry] of Object.entries(value)) {
    if (isRecord(entry) && isFiniteNumber(entry.x) && isFiniteNumber(entry.y)) {
      anchors[name] = { x: entry.x, y: entry.y }
    } else {
      errors.push(`anchor ${name}: 좌표가 유효하지 않습니다`)
    }
  }
  return anchors
}

function validateAnimations(
  value: unknown,
  known: (key: unknown) => key is string,
  errors: string[],
): Record<string, AnimationDefinition> {
  const animations: Record<string, AnimationDefinition> = {}
  if (!isRecord(value)) {
    errors.push('animations 정의가 없습니다')
    return animations
  }
  for (const [id, entry] of Object.entries(value)) {
    const before = errors.length
    const fail = (text: string) => errors.push(`${id}: ${text}`)
    if (!isRecord(entry)) {
      fail('animation 정의가 객체가 아닙니다')
      continue
    }
    const renderer = oneOf(ANIMATION_RENDERERS, entry.renderer) ? entry.renderer : null
    if (!renderer) fail('renderer가 유효하지 않습니다')
    if (!oneOf(ANIMATION_MODES, entry.mode)) fail('mode가 유효하지 않습니다')
    if (typeof entry.fallbackAnimationId !== 'string')
      fail('fallbackAnimationId가 유효하지 않습니다')

    if (renderer === 'layered') {
      if (entry.preset === undefined) fail('layered animation에 preset이 필요합니다')
      else if (!oneOf(MOTION_PRESET_IDS, entry.preset)) fail('등록되지 않은 motion preset입니다')
    } else if (renderer === 'pose') {
      if (entry.preset !== undefined && !oneOf(MOTION_PRESET_IDS, entry.preset)) {
        fail('등록되지 않은 motion preset입니다')
      }
      if (entry.mode === 'directional') checkDirections(entry.directionSrc, known, fail)
      else if (!known(entry.src)) fail('pose URL을 해석할 수 없습니다')
    } else if (renderer === 'sprite') {
      checkSprite(entry, known, fail)
    }
    if (errors.length === before)
      animations[id] = structuredClone(entry) as unknown as AnimationDefinition
  }
  return animations
}

function checkDirections(
  cells: unknown,
  known: (key: unknown) => key is string,
  fail: (text: string) => void,
): void {
  if (!Array.isArray(cells) || cells.length !== DIRECTION_CELLS) {
    fail(`방향 pose는 ${DIRECTION_CELLS}칸이어야 합니다`)
    return
  }
  cells.forEach((cell: unknown, index) => {
    if (cell === null) {
      if (index !== CENTRE_CELL) fail(`중립이 아닌 방향 칸이 비어 있습니다 (index ${index})`)
    } else if (!known(cell)) {
      fail(`방향 pose URL을 해석할 수 없습니다 (index ${index})`)
    }
  })
}

function checkSprite(
  entry: Json,
  known: (key: unknown) => key is string,
  fail: (text: string) => void,
): void {
  if (!known(entry.src)) fail('sprite URL을 해석할 수 없습니다')
  const gridOk = isPositiveInteger(entry.columns) && isPositiveInteger(entry.rows)
  if (!gridOk) fail('grid가 유효하지 않습니다')
  if (!isPositiveInteger(entry.frameCount)) {
    fail('frameCount가 유효하지 않습니다')
  } else if (gridOk && entry.frameCount > (entry.columns as number) * (entry.rows as number)) {
    fail('frameCount가 grid 셀 수를 초과합니다')
  }
  if (entry.mode !== 'directional' && !isPositiveInteger(entry.frameDurationMs)) {
    fail('시간 재생 animation에 frameDurationMs가 필요합니다')
  }
}

/**
 * Every valid animation must fall back to another valid one, and following the fallbacks must
 * reach idle without meeting an id twice. A missing link is reported once, where it is.
 */
function checkFallbacks(animations: Record<string, AnimationDefinition>, errors: string[]): void {
  for (const [id, animation] of Object.entries(animations)) {
    if (!Object.hasOwn(animations, animation.fallbackAnimationId)) {
      errors.push(`${id}: fallback animation이 존재하지 않습니다`)
      continue
    }
    const seen = new Set([id])
    let current = id
    while (current !== 'idle') {
      const next = animations[current]!.fallbackAnimationId
      if (!Object.hasOwn(animations, next)) break
      if (seen.has(next)) {
        errors.push(`${id}: fallback 순환이 존재합니다`)
        break
      }
      seen.add(next)
      current = next
    }
  }
}
