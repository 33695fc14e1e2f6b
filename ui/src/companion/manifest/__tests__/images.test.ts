// @vitest-environment node
// The committed images against the manifest: every key has its file, at its size, and the eyes
// sit where the rig blinks them.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { inflateSync } from 'node:zlib'
import { describe, expect, it } from 'vitest'
import { builtInManifest, nelloImageUrls, validateAnimationManifest } from '..'

const ART = fileURLToPath(new URL('../../../assets/companion/nello/', import.meta.url))

interface Png {
  width: number
  height: number
  /** RGBA, rows from the top. */
  pixels: Uint8Array
}

/** Reads the 8-bit RGBA, non-interlaced PNGs that rsvg-convert writes. */
function readPng(path: string): Png {
  const file = readFileSync(path)
  let offset = 8
  let width = 0
  let height = 0
  const data: Buffer[] = []
  while (offset < file.length) {
    const length = file.readUInt32BE(offset)
    const type = file.toString('latin1', offset + 4, offset + 8)
    const body = file.subarray(offset + 8, offset + 8 + length)
    if (type === 'IHDR') {
      width = body.readUInt32BE(0)
      height = body.readUInt32BE(4)
      expect([body[8], body[9], body[12]], `${path}: 8-bit RGBA, not interlaced`).toEqual([8, 6, 0])
    } else if (type === 'IDAT') {
      data.push(body)
    }
    offset += 12 + length
  }
  const raw = inflateSync(Buffer.concat(data))
  const stride = width * 4
  const pixels = new Uint8Array(stride * height)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1))
    for (let x = 0; x < stride; x++) {
      const left = x >= 4 ? pixels[y * stride + x - 4]! : 0
      const up = y > 0 ? pixels[(y - 1) * stride + x]! : 0
      const corner = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4]! : 0
      const paeth = () => {
        const p = left + up - corner
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)]
        return a <= b && a <= c ? left : b <= c ? up : corner
      }
      const predictor = [0, left, up, (left + up) >> 1, filter === 4 ? paeth() : 0][filter]!
      pixels[y * stride + x] = (line[x]! + predictor) & 0xff
    }
  }
  return { width, height, pixels }
}

/** The centre of the box around every pixel with some opacity. */
function opaqueCentre({ width, height, pixels }: Png): [number, number] {
  let [minX, minY, maxX, maxY] = [width, height, -1, -1]
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (pixels[(y * width + x) * 4 + 3]! > 0) {
        minX = Math.min(minX, x)
        maxX = Math.max(maxX, x)
        minY = Math.min(minY, y)
        maxY = Math.max(maxY, y)
      }
    }
  }
  return [(minX + maxX + 1) / 2, (minY + maxY + 1) / 2]
}

/** A PNG's width and height, from its header. */
function pngSize(path: string): [number, number] {
  const header = readFileSync(path).subarray(16, 24)
  return [header.readUInt32BE(0), header.readUInt32BE(4)]
}

function svgSize(path: string): [number, number] {
  const text = readFileSync(path, 'utf8')
  const match = /<svg[^>]*\swidth="(\d+)"[^>]*\sheight="(\d+)"/.exec(text)
  return match ? [Number(match[1]), Number(match[2])] : [0, 0]
}

describe("Nello's images", () => {
  it('give every key of the built-in manifest an image, so it validates', () => {
    expect(validateAnimationManifest(builtInManifest(), nelloImageUrls).errors).toEqual([])
  })

  it('are 384 × 384 on the canvas, the idle sheet 768 × 768', () => {
    const keys = Object.keys(nelloImageUrls)
    expect(keys).toHaveLength(52)
    for (const key of keys) {
      const path = ART + key
      const size = key.endsWith('.svg') ? svgSize(path) : pngSize(path)
      const side = key === 'sprites/idle.png' ? 768 : 384
      expect(size, key).toEqual([side, side])
    }
  })

  it.each([
    ['layers/eye-left.png', 113, 212],
    ['layers/eye-right.png', 183, 212],
    ['layers/timer-pose-eye-left.png', 138.8, 182.8],
    ['layers/timer-pose-eye-right.png', 206.5, 163.3],
    ['layers/memo-pose-eye-left.png', 128.7, 188.3],
    ['layers/memo-pose-eye-right.png', 198.3, 199.8],
    ['layers/calendar-eye.png', 178.48, 139.3],
  ])('draw the eye of %s within 3 px of (%s, %s), where it blinks', (key, x, y) => {
    const [cx, cy] = opaqueCentre(readPng(ART + key))
    expect(Math.hypot(cx - x, cy - y)).toBeLessThanOrEqual(3)
  })
})
