import { describe, expect, it } from 'vitest'
import { contactSheet, poseAt, sheetFrame, sheetRig, SHEET_ROWS } from '../contactSheet'
import { applyMatrix } from '../motion/partStyle'

const { manifest, rig } = sheetRig()
const frames = (from: number, to: number) =>
  Array.from({ length: Math.round((to - from) * 60) + 1 }, (_, i) => from + i / 60)

describe('the contact sheet', () => {
  it('shows every animation, each frame drawing the figure', () => {
    const sheet = contactSheet()
    expect(sheet.rows.map((row) => row.animationId)).toEqual(Object.keys(manifest.animations))
    for (const row of sheet.rows) {
      for (const frame of row.frames) expect(frame.length, row.animationId).toBeGreaterThan(0)
    }
  })

  it('poses a moment with the motion clock the window runs', () => {
    // The top of the item-complete hop, 0.26 s in.
    const top = poseAt(manifest, rig, 'item-complete', { at: 0.26, phase: 'react' })
    expect(top.rootY).toBeCloseTo(-78, 6)
    const wave = sheetFrame(manifest, rig, 'click-greet', SHEET_ROWS[2].moments[1], 384)
    expect(wave.map((image) => image.key)).toContain('layers/wave-paw-left.png')
  })
})

describe('the cheers', () => {
  it.each([
    ['item-complete', 'claspHandOpacity'],
    ['all-complete', 'raisedHandOpacity'],
  ] as const)('%s shows one set of paws at a time', (animationId, other) => {
    for (const s of frames(0, 0.6)) {
      const pose = poseAt(manifest, rig, animationId, { at: s, phase: 'react' })
      const shown = [pose.baseHandOpacity, pose[other]].filter((opacity) => opacity > 0)
      expect(shown, `${s.toFixed(3)} s`).toEqual([1])
    }
  })

  it('throws both paws up above the head, outward, behind it', () => {
    const index = (name: string) => rig.parts.findIndex((part) => part.name === name)
    for (const paw of ['raised-paw-left', 'raised-paw-right'])
      expect(index(paw)).toBeLessThan(index('head'))
    let raised = 0
    for (const s of frames(0, 0.6)) {
      const frame = sheetFrame(manifest, rig, 'all-complete', { at: s, phase: 'react' }, 384)
      const paws = frame.filter((image) => image.key === 'layers/raised-paw-left.png')
      if (paws.length === 0) continue
      raised += 1
      const head = frame.find((image) => image.key === 'layers/head.png')!
      const crown = applyMatrix(head.matrix, { x: 148, y: 130 })
      const [left, right] = paws.map((paw) => applyMatrix(paw.matrix, { x: 26, y: 113 }))
      const eyeLeft = applyMatrix(head.matrix, { x: 113, y: 212 })
      const eyeRight = applyMatrix(head.matrix, { x: 183, y: 212 })
      const at = `${s.toFixed(3)} s`
      expect(left.y, at).toBeLessThan(crown.y)
      expect(right.y, at).toBeLessThan(crown.y)
      expect(left.x, at).toBeLessThan(eyeLeft.x - 60)
      expect(right.x, at).toBeGreaterThan(eyeRight.x + 60)
    }
    expect(raised).toBeGreaterThan(10)
  })
})
