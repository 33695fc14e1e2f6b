import { describe, expect, it } from 'vitest'
import { builtInManifest, fallbackManifest } from '../../manifest/builtin'
import { validateAnimationManifest } from '../../manifest/validate'
import { restPose } from '../../motion/pose'
import { differVisibly, paintedImages } from '../layeredFrame'
import { buildRig } from '../rig'

function manifest() {
  const raw = builtInManifest()
  const keys = new Set<string>(Object.values(raw.parts ?? {}).map((p) => p.src))
  for (const a of Object.values(raw.animations)) {
    if ('src' in a && a.src) keys.add(a.src)
    if ('directionSrc' in a) for (const key of a.directionSrc ?? []) if (key) keys.add(key)
  }
  const urls = Object.fromEntries([...keys].map((key) => [key, `test:///${key}`]))
  const result = validateAnimationManifest(raw, urls)
  if (!result.ok) throw new Error(result.errors.join('; '))
  return { manifest: result.manifest, urls }
}

describe('rig', () => {
  it('orders the parts by z, keeping the manifest order for equal z, with the pivots of body and head', () => {
    const { manifest: m, urls } = manifest()
    const rig = buildRig(m, urls)!
    expect(rig.parts).toHaveLength(45)
    const z = rig.parts.map((p) => p.zIndex)
    expect(z).toEqual([...z].sort((a, b) => a - b))
    const names = rig.parts.map((p) => p.name)
    expect(names.indexOf('memo-pose')).toBeLessThan(names.indexOf('memo-nod-body'))
    expect(names.indexOf('memo-pose-eye-left')).toBeLessThan(names.indexOf('memo-pose-eye-right'))
    expect(rig).toMatchObject({
      canvasSize: 384,
      bodyPivot: { x: 151, y: 363 },
      headPivot: { x: 151, y: 264 },
      neckDy: 99,
    })
    expect(rig.parts.find((p) => p.name === 'eye-left')).toMatchObject({
      group: 'head',
      url: 'test:///layers/eye-left.png',
    })
  })

  it('does not exist without parts, or without the body or the head', () => {
    expect(buildRig(fallbackManifest())).toBeNull()
    const { manifest: m } = manifest()
    const headless = { ...m, parts: { ...m.parts } }
    delete headless.parts.head
    expect(buildRig(headless)).toBeNull()
  })

  it('counts a change as visible from half a device pixel or a 4 % fade', () => {
    const { manifest: m, urls } = manifest()
    const rig = buildRig(m, urls)!
    const box = () => [
      { x: 200, y: 150 },
      { x: 380, y: 380 },
    ]
    const at = (over: object) => paintedImages(rig, { ...restPose(), ...over }, null, 0.375, box)
    const limits = { movePx: 0.5, opacity: 0.04 }
    const rest = at({})
    expect(differVisibly(rest, at({ rootY: 1.2 }), limits)).toBe(false)
    expect(differVisibly(rest, at({ rootY: 1.4 }), limits)).toBe(true)
    expect(differVisibly(rest, at({ mouthOpenOpacity: 0.03 }), limits)).toBe(false)
    expect(differVisibly(at({ mouthOpenOpacity: 0.03 }), rest, limits)).toBe(true)
    expect(differVisibly(rest, at({ headSwap: 0.05 }), limits)).toBe(true)
  })
})
