import { describe, expect, it, vi } from 'vitest'
import {
  animationSheet,
  builtInManifest,
  fallbackManifest,
  findAnimation,
  IDLE_SHEET,
  loadAnimationManifest,
  partGroupOf,
  validateAnimationManifest,
  type AnimationManifest,
  type ValidAnimationManifest,
} from '..'

/** Every image key the built-in manifest names, as if each had a bundled file. */
function keysOf(manifest: AnimationManifest): Record<string, string> {
  const keys = new Set<string>()
  for (const part of Object.values(manifest.parts ?? {})) keys.add(part.src)
  for (const animation of Object.values(manifest.animations)) {
    if ('src' in animation && animation.src) keys.add(animation.src)
    if ('directionSrc' in animation) {
      for (const key of animation.directionSrc ?? []) if (key) keys.add(key)
    }
  }
  return Object.fromEntries([...keys].map((key) => [key, `test:///${key}`]))
}

// The cases reach into the manifest as loosely as a hand-edited file would.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Editable = Record<string, any>

const urls = keysOf(builtInManifest())

function validWith(change: (manifest: Editable, images: Record<string, string>) => void) {
  const manifest = builtInManifest() as unknown as Editable
  const images = { ...urls }
  change(manifest, images)
  return validateAnimationManifest(manifest, images)
}

describe('manifest validation', () => {
  it('accepts the built-in manifest as it stands, with 45 parts and 21 animations', () => {
    const result = validateAnimationManifest(builtInManifest(), urls)
    expect(result.errors).toEqual([])
    const manifest = result.manifest!
    expect(Object.keys(manifest.parts)).toHaveLength(45)
    expect(Object.keys(manifest.animations)).toHaveLength(21)
    expect(manifest.cell).toEqual({ width: 384, height: 384, anchorX: 192, anchorY: 348 })
    expect(manifest).toMatchObject({ schemaVersion: 2, characterId: 'nello', assetVersion: 19 })
    expect(new Set(Object.values(urls)).size).toBe(42 + 1 + 8)
  })

  const cases: [string, (m: Editable, images: Record<string, string>) => void, string[]][] = [
    ['a 400 × 384 cell', (m) => (m.canvas.width = 400), ['넬로 cell은 384 × 384여야 합니다']],
    [
      'a → b → a',
      (m) => {
        m.animations.a = {
          renderer: 'layered',
          preset: 'rest',
          mode: 'oneShot',
          fallbackAnimationId: 'b',
        }
        m.animations.b = {
          renderer: 'layered',
          preset: 'rest',
          mode: 'oneShot',
          fallbackAnimationId: 'a',
        }
      },
      ['a: fallback 순환이 존재합니다', 'b: fallback 순환이 존재합니다'],
    ],
    [
      'a directional null at index 2',
      (m) => (m.animations['look-directions'].directionSrc[2] = null),
      ['look-directions: 중립이 아닌 방향 칸이 비어 있습니다 (index 2)'],
    ],
    [
      'an unknown direction image and a short direction list',
      (m) => {
        m.animations['look-directions'].directionSrc[7] = 'poses/nowhere.png'
        m.animations.short = { ...m.animations['look-directions'], directionSrc: [null] }
      },
      [
        'look-directions: 방향 pose URL을 해석할 수 없습니다 (index 7)',
        'short: 방향 pose는 9칸이어야 합니다',
      ],
    ],
    [
      'not an object',
      (m) => Object.keys(m).forEach((k) => delete m[k]),
      [
        'assetVersion이 유효하지 않습니다',
        'cell 정의가 없습니다',
        'cache 정의가 없습니다',
        'animations 정의가 없습니다',
        '필수 idle animation이 없습니다',
      ],
    ],
    [
      'a bad asset version, anchor and cache',
      (m) => {
        m.assetVersion = 1.5
        m.canvas.anchorY = 0
        m.cache = { maxDecodedBytes: -1, pinnedAnimationIds: 'idle' }
      },
      [
        'assetVersion이 유효하지 않습니다',
        'cell anchor가 유효하지 않습니다',
        'cache.maxDecodedBytes가 유효하지 않습니다',
        'cache.pinnedAnimationIds가 배열이 아닙니다',
      ],
    ],
    [
      'bad parts, each left out with every fault named',
      (m) => {
        m.parts.head = 'head'
        m.parts.tail = { src: 'layers/none.png', pivotX: 385, pivotY: 0, zIndex: 1.5 }
        m.parts.body.pivotY = Number.NaN
      },
      [
        'part tail: 레이어 URL을 해석할 수 없습니다',
        'part tail: pivot이 캔버스 좌표를 벗어납니다',
        'part tail: zIndex가 정수가 아닙니다',
        'part body: pivot이 캔버스 좌표를 벗어납니다',
        'part head: 정의가 객체가 아닙니다',
      ],
    ],
    [
      'parts that are not an object leave the rig animations without parts',
      (m) => (m.parts = []),
      ['parts 정의가 객체가 아닙니다', 'layered·pose animation이 있으면 parts 정의가 필요합니다'],
    ],
    [
      'anchors',
      (m) => (m.anchors = { hand: { x: 1, y: 2 }, foot: { x: 1 } }),
      ['anchor foot: 좌표가 유효하지 않습니다'],
    ],
    ['anchors not an object', (m) => (m.anchors = 3), ['anchors 정의가 객체가 아닙니다']],
    [
      'bad animation fields',
      (m) => {
        m.animations.typing = 7
        m.animations.rest = { renderer: 'vector', mode: 'loop', fallbackAnimationId: 1 }
        m.animations.waiting.preset = undefined
        m.animations['saved-nod'].preset = 'bounce'
        m.animations['drag-lifted'].src = 'layers/none.png'
        m.animations['drag-lifted'].preset = 'bounce'
      },
      [
        'typing: animation 정의가 객체가 아닙니다',
        'saved-nod: 등록되지 않은 motion preset입니다',
        'drag-lifted: 등록되지 않은 motion preset입니다',
        'drag-lifted: pose URL을 해석할 수 없습니다',
        'waiting: layered animation에 preset이 필요합니다',
        'rest: renderer가 유효하지 않습니다',
        'rest: mode가 유효하지 않습니다',
        'rest: fallbackAnimationId가 유효하지 않습니다',
      ],
    ],
    [
      'bad sprites',
      (m) => {
        m.animations.grid = { ...IDLE_SHEET, src: 'sprites/other.png', columns: 0 }
        m.animations.many = { ...IDLE_SHEET, frameCount: 5, frameDurationMs: 0 }
        m.animations.none = { ...IDLE_SHEET, frameCount: 0 }
        m.animations.still = { ...IDLE_SHEET, mode: 'directional', frameDurationMs: undefined }
      },
      [
        'grid: sprite URL을 해석할 수 없습니다',
        'grid: grid가 유효하지 않습니다',
        'many: frameCount가 grid 셀 수를 초과합니다',
        'many: 시간 재생 animation에 frameDurationMs가 필요합니다',
        'none: frameCount가 유효하지 않습니다',
      ],
    ],
    [
      'fallbacks to nothing, and chains through a missing link',
      (m) => {
        m.animations.rest.fallbackAnimationId = 'gone'
        m.animations.waiting.fallbackAnimationId = 'rest'
        m.animations.idle.fallbackAnimationId = 'idle'
      },
      ['rest: fallback animation이 존재하지 않습니다'],
    ],
    [
      'pinned ids that name nothing',
      (m) => (m.cache.pinnedAnimationIds = ['idle', 'gone', 7]),
      ['pinned animation gone이 존재하지 않습니다', 'pinned animation 7이 존재하지 않습니다'],
    ],
    [
      'an image key with no file',
      (_m, images) => delete images['layers/tail.png'],
      ['part tail: 레이어 URL을 해석할 수 없습니다'],
    ],
  ]

  it.each(cases)('%s', (_name, change, errors) => {
    const result = validWith(change)
    expect(result.ok).toBe(false)
    expect(result.manifest).toBeNull()
    expect([...result.errors].sort()).toEqual([...errors].sort())
  })

  it('without idle, names its absence and every fallback that now leads nowhere', () => {
    const result = validWith((m) => delete m.animations.idle)
    expect(result.errors).toContain('필수 idle animation이 없습니다')
    expect(result.errors).toContain('typing: fallback animation이 존재하지 않습니다')
    expect(result.errors).toContain('pinned animation idle이 존재하지 않습니다')
  })

  it('names only the first fault of a value that is not a manifest', () => {
    for (const value of [null, 3, 'nello', [builtInManifest()]]) {
      expect(validateAnimationManifest(value, urls).errors).toEqual(['manifest가 객체가 아닙니다'])
    }
  })

  it('reads the cell before the canvas, keeps anchors, and marks an older schema as 1', () => {
    const manifest = builtInManifest() as unknown as Editable
    manifest.schemaVersion = 3
    manifest.cell = { width: 384, height: 384, anchorX: 190, anchorY: 350 }
    manifest.canvas = { width: 10, height: 10, anchorX: 0, anchorY: 0 }
    manifest.anchors = { hand: { x: 1, y: 2 } }
    const valid = validateAnimationManifest(manifest, urls).manifest!
    expect(valid.schemaVersion).toBe(1)
    expect(valid.canvas).toEqual({ width: 384, height: 384, anchorX: 190, anchorY: 350 })
    expect(valid.anchors).toEqual({ hand: { x: 1, y: 2 } })
  })

  it('falls back, logged, to the idle sheet alone when the images are missing', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const manifest = loadAnimationManifest({})
    expect(manifest).toEqual(fallbackManifest())
    expect(manifest.cache.maxDecodedBytes).toBe(20 * 1024 * 1024)
    expect(error).toHaveBeenCalledWith('넬로 animation manifest 검증 실패', expect.any(Array))
    error.mockRestore()
  })
})

describe('animation lookup', () => {
  const manifest = validateAnimationManifest(builtInManifest(), urls).manifest!
  const withoutIdle: ValidAnimationManifest = {
    ...manifest,
    animations: { rest: manifest.animations.rest! },
  }

  it.each([
    ['rest', manifest, 'rest', 'layered', 'sprites/idle.png'],
    ['a missing id', manifest, 'idle', 'layered', 'sprites/idle.png'],
    ['a missing id without idle', withoutIdle, 'idle', 'sprite', 'sprites/idle.png'],
    ['idle of the fallback manifest', fallbackManifest(), 'idle', 'sprite', 'sprites/idle.png'],
  ] as const)('%s', (id, source, foundId, renderer, sheet) => {
    const found = findAnimation(source, id)
    expect(found.id).toBe(foundId)
    expect(found.animation.renderer).toBe(renderer)
    expect(animationSheet(source, id).src).toBe(sheet)
  })

  it('gives a sprite animation its own sheet', () => {
    const sprite = { ...IDLE_SHEET, src: 'sprites/wave.png', frameCount: 3 }
    const own = { ...manifest, animations: { ...manifest.animations, wave: sprite } }
    expect(animationSheet(own, 'wave')).toBe(sprite)
  })

  it('hangs every part in its group', () => {
    const groups = Object.keys(manifest.parts).map((name) => partGroupOf(name))
    const count = (group: string) => groups.filter((g) => g === group).length
    expect([
      count('head'),
      count('hand'),
      count('planted'),
      count('overlay'),
      count('moving'),
    ]).toEqual([11, 5, 2, 23, 4])
    expect([partGroupOf('tail'), partGroupOf('body')]).toEqual(['moving', 'moving'])
  })
})
