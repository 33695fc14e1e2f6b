import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { builtInManifest } from '../../manifest/builtin'
import type { AnimationManifest, ValidAnimationManifest } from '../../manifest/types'
import { validateAnimationManifest } from '../../manifest/validate'
import { preloadLayerImages } from '../preloadLayers'
import { createSheetCache, layerImageKeys, type DecodableImage } from '../sheetCache'

type Outcome = 'ok' | 'fail' | 'hang'

/** Images whose decode succeeds, fails or never ends, by URL; every decode is recorded. */
function images(outcomes: Record<string, Outcome> = {}) {
  const decoded: string[] = []
  const factory = (): DecodableImage => {
    const image = {
      src: '',
      decode() {
        decoded.push(image.src)
        const outcome = outcomes[image.src] ?? 'ok'
        if (outcome === 'hang') return new Promise<void>(() => {})
        return outcome === 'ok' ? Promise.resolve() : Promise.reject(new Error('bad image'))
      },
    }
    return image
  }
  return { factory, decoded }
}

function keysOf(manifest: AnimationManifest): Record<string, string> {
  const keys = new Set<string>(['sprites/idle.png', 'poses/wave-sheet.png', 'poses/hop-sheet.png'])
  for (const part of Object.values(manifest.parts ?? {})) keys.add(part.src)
  for (const a of Object.values(manifest.animations)) {
    if ('src' in a && a.src) keys.add(a.src)
    if ('directionSrc' in a) for (const key of a.directionSrc ?? []) if (key) keys.add(key)
  }
  return Object.fromEntries([...keys].map((key) => [key, `test:///${key}`]))
}

/** The built-in manifest with two sprite animations of its own. */
function withSheets(): { manifest: ValidAnimationManifest; urls: Record<string, string> } {
  const raw = builtInManifest()
  raw.animations.wave = {
    renderer: 'sprite',
    src: 'poses/wave-sheet.png',
    columns: 4,
    rows: 1,
    frameCount: 4,
    frameDurationMs: 120,
    mode: 'oneShot',
    fallbackAnimationId: 'hop',
  }
  raw.animations.hop = {
    renderer: 'sprite',
    src: 'poses/hop-sheet.png',
    columns: 2,
    rows: 2,
    frameCount: 4,
    frameDurationMs: 120,
    mode: 'oneShot',
    fallbackAnimationId: 'idle',
  }
  const urls = keysOf(raw)
  const result = validateAnimationManifest(raw, urls)
  if (!result.ok) throw new Error(result.errors.join('; '))
  return { manifest: result.manifest, urls }
}

describe('sheet cache', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('leaves the built-in manifest 37,027,840 bytes for sheets and keeps the pinned idle sheet', async () => {
    const { manifest, urls } = withSheets()
    expect(layerImageKeys(manifest)).toHaveLength(51)
    const { factory, decoded } = images()
    const cache = createSheetCache({ manifest, imageUrls: urls, imageFactory: factory })
    const report = await cache.preloadPinned()
    expect(report).toEqual({ ready: true, failedAnimationIds: [] })
    expect(decoded).toEqual(['test:///sprites/idle.png'])
    expect(cache.stats()).toMatchObject({
      animationIds: ['idle'],
      decodedBytes: 2_359_296,
      residentLayerBytes: 30_081_024,
      sheetBudget: 37_027_840,
    })
  })

  it('fails a decode after 3000 ms, loads the fallback and never decodes the failed id again', async () => {
    const { manifest, urls } = withSheets()
    const { factory, decoded } = images({ 'test:///poses/wave-sheet.png': 'hang' })
    const cache = createSheetCache({ manifest, imageUrls: urls, imageFactory: factory })
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const first = cache.load('wave')
    await vi.advanceTimersByTimeAsync(2999)
    expect(cache.has('hop')).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    await expect(first).resolves.toBe('hop')
    expect(cache.stats().failedAnimationIds).toEqual(['wave'])
    await expect(cache.load('wave')).resolves.toBe('hop')
    expect(decoded.filter((url) => url.includes('wave'))).toHaveLength(1)
    errors.mockRestore()
  })

  it('reports the time-out with its own text when idle itself cannot be decoded', async () => {
    const { manifest, urls } = withSheets()
    const { factory } = images({ 'test:///sprites/idle.png': 'hang' })
    const cache = createSheetCache({ manifest, imageUrls: urls, imageFactory: factory })
    const load = cache.load('idle')
    const settled = expect(load).rejects.toThrow('넬로 sprite decode 시간 초과')
    await vi.advanceTimersByTimeAsync(3000)
    await settled
    const failing = createSheetCache({
      manifest,
      imageUrls: urls,
      imageFactory: images({ 'test:///sprites/idle.png': 'fail' }).factory,
    })
    await expect(failing.preloadPinned()).resolves.toEqual({
      ready: false,
      failedAnimationIds: ['idle'],
    })
  })

  it('shares one decode between concurrent loads, and a non-sprite animation needs no sheet', async () => {
    const { manifest, urls } = withSheets()
    const { factory, decoded } = images()
    const cache = createSheetCache({ manifest, imageUrls: urls, imageFactory: factory })
    await expect(Promise.all([cache.load('hop'), cache.load('hop')])).resolves.toEqual([
      'hop',
      'hop',
    ])
    expect(decoded).toEqual(['test:///poses/hop-sheet.png'])
    await expect(cache.load('click-greet')).resolves.toBe('click-greet')
    await expect(cache.load('no-such-animation')).resolves.toBe('idle')
  })

  it('evicts the least recently used sheet beyond the budget, never a protected or pinned one', async () => {
    const { manifest, urls } = withSheets()
    // Room for the idle sheet and one 4 × 1 sheet, beside the resident layers.
    const budget = 30_081_024 + 2_359_296 + 2_359_296
    const cache = createSheetCache({
      manifest,
      imageUrls: urls,
      imageFactory: images().factory,
      maxDecodedBytes: budget,
    })
    await cache.load('idle')
    await cache.load('wave')
    expect(cache.stats().animationIds.sort()).toEqual(['idle', 'wave'])
    await cache.load('hop')
    expect(cache.stats().animationIds.sort()).toEqual(['hop', 'idle'])
    cache.setProtectedAnimationIds(['hop'])
    await cache.load('wave')
    expect(cache.stats().animationIds.sort()).toEqual(['hop', 'idle'])
    cache.setProtectedAnimationIds(['wave'])
    await cache.load('wave')
    expect(cache.stats().animationIds.sort()).toEqual(['idle', 'wave'])
  })

  it('preloads every layer and pose image once and reports those that fail', async () => {
    const { manifest, urls } = withSheets()
    const { factory, decoded } = images({ 'test:///layers/tail.png': 'fail' })
    const report = await preloadLayerImages({ manifest, imageUrls: urls, imageFactory: factory })
    expect(report).toEqual({ ready: false, failedAnimationIds: ['layers/tail.png'] })
    expect(decoded).toHaveLength(51)
    await preloadLayerImages({ manifest, imageUrls: urls, imageFactory: factory })
    expect(decoded).toHaveLength(51)
    const missing = { ...urls }
    delete missing['poses/look-up.png']
    const other = await preloadLayerImages({ manifest, imageUrls: missing, imageFactory: factory })
    expect(other.failedAnimationIds).toEqual(['layers/tail.png', 'poses/look-up.png'])
  })
})
