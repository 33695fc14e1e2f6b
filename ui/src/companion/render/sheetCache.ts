// Decoded sprite sheets of the companion window, within a byte budget shared with the resident
// layer images. Pinned and protected sheets stay; others go least recently used first.
import { imageUrlOf } from '../manifest/images'
import { animationSheet, findAnimation } from '../manifest/lookup'
import type { ValidAnimationManifest } from '../manifest/types'
import { companionManifest } from './manifestOfWindow'

/** The part of an image the cache uses: a URL to set and a decode to await. */
export interface DecodableImage {
  src: string
  decode(): Promise<void>
}

export interface SheetCacheOptions {
  /** Default: a new `Image`. */
  imageFactory?: () => DecodableImage
  /** Default 3000. */
  decodeTimeoutMs?: number
  /** Default the manifest's `cache.maxDecodedBytes`. */
  maxDecodedBytes?: number
  /** Default the companion window's manifest. */
  manifest?: ValidAnimationManifest
  /** Image key → URL; default the bundled images. */
  imageUrls?: Readonly<Record<string, string>>
  /** Default `setTimeout` / `clearTimeout`. */
  setTimer?: (callback: () => void, ms: number) => unknown
  clearTimer?: (handle: unknown) => void
}

export interface SheetCacheStats {
  animationIds: string[]
  decodedBytes: number
  residentLayerBytes: number
  sheetBudget: number
  failedAnimationIds: string[]
}

export interface PinnedReport {
  ready: boolean
  failedAnimationIds: string[]
}

export interface SheetCache {
  /** Resolves with the id whose sheet was actually loaded. */
  load(id: string): Promise<string>
  preloadPinned(): Promise<PinnedReport>
  setProtectedAnimationIds(ids: readonly string[]): void
  has(id: string): boolean
  stats(): SheetCacheStats
}

export const DECODE_TIMEOUT_MS = 3000
export const DECODE_TIMEOUT_TEXT = '넬로 sprite decode 시간 초과'
const BYTES_PER_PIXEL = 4

interface Entry {
  image: DecodableImage
  bytes: number
  lastUse: number
}

/** The distinct layer and pose images of a manifest: its parts' and its pose animations'. */
export function layerImageKeys(manifest: ValidAnimationManifest): string[] {
  const keys = new Set<string>()
  for (const part of Object.values(manifest.parts)) keys.add(part.src)
  for (const animation of Object.values(manifest.animations)) {
    if (animation.renderer !== 'pose') continue
    if (animation.src) keys.add(animation.src)
    for (const key of animation.directionSrc ?? []) if (key) keys.add(key)
  }
  return [...keys]
}

/** Decodes an image, failing after `timeoutMs` with the decode time-out text. */
export function decodeWithin(
  image: DecodableImage,
  timeoutMs: number,
  setTimer: (callback: () => void, ms: number) => unknown = setTimeout,
  clearTimer: (handle: unknown) => void = (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const timer = setTimer(() => reject(new Error(DECODE_TIMEOUT_TEXT)), timeoutMs)
    image.decode().then(
      () => {
        clearTimer(timer)
        resolve()
      },
      (error: unknown) => {
        clearTimer(timer)
        reject(error)
      },
    )
  })
}

export function createSheetCache(options: SheetCacheOptions = {}): SheetCache {
  const manifest = options.manifest ?? companionManifest()
  const imageFactory = options.imageFactory ?? (() => new Image())
  const timeoutMs = options.decodeTimeoutMs ?? DECODE_TIMEOUT_MS
  const maxBytes = options.maxDecodedBytes ?? manifest.cache.maxDecodedBytes
  const setTimer = options.setTimer ?? setTimeout
  const clearTimer =
    options.clearTimer ?? ((h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>))
  const cell = manifest.cell
  const residentLayerBytes =
    layerImageKeys(manifest).length * cell.width * cell.height * BYTES_PER_PIXEL
  const sheetBudget = Math.max(0, maxBytes - residentLayerBytes)

  const entries = new Map<string, Entry>()
  const pending = new Map<string, Promise<void>>()
  const failed = new Set<string>()
  let protectedIds = new Set<string>()
  let uses = 0

  const resolveId = (id: string) => findAnimation(manifest, id).id
  const pinned = () => new Set(manifest.cache.pinnedAnimationIds.map(resolveId))
  const decodedBytes = () => [...entries.values()].reduce((sum, e) => sum + e.bytes, 0)

  /** Whether an animation is drawn from a sheet of its own: sprites, and idle always. */
  function usesSheet(id: string): boolean {
    return id === 'idle' || findAnimation(manifest, id).animation.renderer === 'sprite'
  }

  function evict(): void {
    const keep = new Set([...pinned(), ...protectedIds])
    let total = decodedBytes()
    const candidates = [...entries.entries()]
      .filter(([id]) => !keep.has(id))
      .sort((a, b) => a[1].lastUse - b[1].lastUse)
    for (const [id, entry] of candidates) {
      if (total <= sheetBudget) break
      entries.delete(id)
      total -= entry.bytes
    }
  }

  function decode(id: string): Promise<void> {
    const running = pending.get(id)
    if (running) return running
    const attempt = (async () => {
      const sheet = animationSheet(manifest, id)
      const url = imageUrlOf(sheet.src, options.imageUrls)
      if (!url) throw new Error(`넬로 sprite URL을 해석할 수 없습니다: ${sheet.src}`)
      const image = imageFactory()
      image.src = url
      await decodeWithin(image, timeoutMs, setTimer, clearTimer)
      entries.set(id, {
        image,
        bytes: cell.width * sheet.columns * cell.height * sheet.rows * BYTES_PER_PIXEL,
        lastUse: ++uses,
      })
      evict()
    })()
    pending.set(id, attempt)
    const forget = () => pending.delete(id)
    attempt.then(forget, forget)
    return attempt
  }

  function fallbackOf(id: string): string {
    const next = findAnimation(manifest, id).animation.fallbackAnimationId
    return next === id ? 'idle' : resolveId(next)
  }

  async function loadResolved(id: string, seen: Set<string>): Promise<string> {
    seen.add(id)
    let failure: unknown = null
    if (!failed.has(id)) {
      const entry = entries.get(id)
      if (entry) {
        entry.lastUse = ++uses
        return id
      }
      try {
        await decode(id)
        return id
      } catch (error) {
        failed.add(id)
        failure = error
      }
    }
    const next = fallbackOf(id)
    if (next === id) {
      // Only idle falls back to itself.
      throw failure instanceof Error ? failure : new Error('넬로 idle sprite decode에 실패했습니다')
    }
    if (seen.has(next)) throw new Error('넬로 idle fallback을 불러올 수 없습니다')
    return loadResolved(next, seen)
  }

  async function load(id: string): Promise<string> {
    const resolved = resolveId(id)
    if (!usesSheet(resolved)) return resolved
    return loadResolved(resolved, new Set())
  }

  return {
    load,
    async preloadPinned() {
      const ids = [
        'idle',
        ...manifest.cache.pinnedAnimationIds.filter(
          (id) => id !== 'idle' && findAnimation(manifest, id).animation.renderer === 'sprite',
        ),
      ]
      const failedIds: string[] = []
      for (const id of ids) {
        try {
          if ((await load(id)) !== id) failedIds.push(id)
        } catch {
          failedIds.push(id)
        }
      }
      return { ready: entries.has('idle'), failedAnimationIds: failedIds }
    },
    setProtectedAnimationIds(ids) {
      protectedIds = new Set(ids.map(resolveId))
      evict()
    },
    has: (id) => entries.has(resolveId(id)),
    stats: () => ({
      animationIds: [...entries.keys()],
      decodedBytes: decodedBytes(),
      residentLayerBytes,
      sheetBudget,
      failedAnimationIds: [...failed],
    }),
  }
}
