import { mount } from '@vue/test-utils'
import { ref, type Ref } from 'vue'
import { describe, expect, it, vi } from 'vitest'
import { builtInManifest } from '../../manifest/builtin'
import { imageUrlOf } from '../../manifest/images'
import type { AnimationManifest, RenderRequest, ValidAnimationManifest } from '../../manifest/types'
import { validateAnimationManifest } from '../../manifest/validate'
import { layerImageElement } from '../layerImages'
import { companionManifestKey } from '../manifestOfWindow'
import {
  motionEnvironmentKey,
  shellFigureKey,
  WARM_OPACITY,
  warmPartsKey,
  windowShownKey,
  type MotionEnvironment,
} from '../motionEnvironment'
import NelloLayeredRenderer from '../NelloLayeredRenderer.vue'
import { preloadLayerImages } from '../preloadLayers'
import { buildRig } from '../rig'
import type { FigureMessage, ShellFigure } from '../shellFigure'

function validBuiltIn(): { manifest: ValidAnimationManifest; urls: Record<string, string> } {
  const raw: AnimationManifest = builtInManifest()
  const keys = new Set<string>()
  for (const part of Object.values(raw.parts ?? {})) keys.add(part.src)
  for (const a of Object.values(raw.animations)) {
    if ('src' in a && a.src) keys.add(a.src)
    if ('directionSrc' in a) for (const key of a.directionSrc ?? []) if (key) keys.add(key)
  }
  const urls = Object.fromEntries([...keys].map((key) => [key, `test:///${key}`]))
  const result = validateAnimationManifest(raw, urls)
  if (!result.ok) throw new Error(result.errors.join('; '))
  return { manifest: result.manifest, urls }
}

/** A display whose frames and timers run only when the test says so. */
function handDisplay() {
  let now = 0
  const frames: Array<() => void> = []
  const timers: Array<{ at: number; run: () => void }> = []
  const environment: MotionEnvironment = {
    now: () => now,
    requestFrame: (run) => frames.push(run),
    cancelFrame: () => {},
    setTimer: (run, ms) => timers.push({ at: now + ms, run }),
    clearTimer: () => {},
    isHidden: () => false,
    onVisibilityChange: () => () => {},
  }
  function runTo(ms: number) {
    for (let t = now; t <= ms; t += 1000 / 60) {
      now = t
      for (const timer of timers.splice(0).filter((x) => x.at <= now || (timers.push(x), false))) {
        timer.run()
      }
      for (const run of frames.splice(0)) run()
    }
  }
  return { environment, runTo }
}

const idle: RenderRequest = {
  animationId: 'idle',
  key: 'state:idle',
  phase: null,
  directionFrame: null,
  reduceMotion: false,
}

function mountRenderer(
  props: Record<string, unknown> = {},
  warm = false,
  shellFigure: ShellFigure | null = null,
  environment?: MotionEnvironment,
  windowShown: Ref<boolean> | null = null,
) {
  const { manifest, urls } = validBuiltIn()
  const rig = buildRig(manifest, urls)!
  const display = handDisplay()
  const wrapper = mount(NelloLayeredRenderer, {
    props: { request: idle, rig, ...props },
    global: {
      provide: {
        [companionManifestKey as symbol]: manifest,
        [motionEnvironmentKey as symbol]: environment ?? display.environment,
        [warmPartsKey as symbol]: warm,
        [shellFigureKey as symbol]: shellFigure,
        [windowShownKey as symbol]: windowShown,
      },
    },
    attachTo: document.body,
  })
  return { wrapper, display, rig }
}

const part = (root: Element, name: string) =>
  root.querySelector(`[data-part="${name}"]`) as HTMLImageElement

describe('layered renderer', () => {
  it('lays out the rig once, scaled to the size, with the groups at their pivots', () => {
    const { wrapper } = mountRenderer()
    const el = wrapper.element as HTMLElement
    expect(el.style.width).toBe('144px')
    expect((el.querySelector('.nello-layered__rig') as HTMLElement).style.transform).toBe(
      'scale(0.375)',
    )
    expect(el.querySelectorAll('.nello-layered__part[data-part]')).toHaveLength(45)
    const head = el.querySelector('.nello-layered__head') as HTMLElement
    expect(head.style.transformOrigin).toBe('151px 264px')
    expect(head.style.zIndex).toBe('30')
    expect(part(head, 'eye-left').style.transformOrigin).toBe('113px 212px')
    expect((el.querySelector('.nello-layered__hands') as HTMLElement).style.zIndex).toBe('50')
    wrapper.unmount()
  })

  it('applies the first pose on mount and takes hidden parts out of the painting', () => {
    const { wrapper } = mountRenderer()
    const el = wrapper.element as HTMLElement
    expect(part(el, 'tail').style.transform).toBe('rotate(-1.6494deg)')
    expect(part(el, 'head-typing').style.visibility).toBe('hidden')
    expect(part(el, 'timer-pose').style.opacity).toBe('0')
    expect(part(el, 'head').style.visibility).toBe('')
    wrapper.unmount()
  })

  it('draws a breath smoothly and rewrites only the styles that changed', async () => {
    const { wrapper, display } = mountRenderer()
    const el = wrapper.element as HTMLElement
    const written = new Map<string, number>()
    const seen = new MutationObserver((records) => {
      for (const r of records) {
        const name = (r.target as HTMLElement).dataset.part ?? 'group'
        written.set(name, (written.get(name) ?? 0) + 1)
      }
    })
    seen.observe(el, { attributes: true, subtree: true, attributeFilter: ['style'] })
    display.runTo(3200)
    await Promise.resolve()
    seen.disconnect()
    // A breath glides at 12 pictures a second or more, yet in fewer than the 96 of one drawn
    // 30 times a second, even before the renderer knows where each image draws.
    expect(written.get('tail') ?? 0).toBeGreaterThanOrEqual(12 * 3.2)
    expect(written.get('tail') ?? 0).toBeLessThan(72)
    for (const still of ['head-typing', 'timer-pose', 'leg-left', 'mouth-open']) {
      expect(written.get(still) ?? 0).toBe(0)
    }
    wrapper.unmount()
  })

  it('shows a pose image in place of the rig and moves only its groups', async () => {
    const { wrapper, display } = mountRenderer({
      request: { ...idle, animationId: 'drag-lifted', key: 'feedback:drag-lifted', phase: 'react' },
      poseUrl: 'test:///poses/drag-lifted-pose.png',
    })
    const el = wrapper.element as HTMLElement
    expect(el.classList.contains('is-posed')).toBe(true)
    const image = el.querySelector('.nello-layered__posed img') as HTMLImageElement
    expect(image.getAttribute('src')).toBe('test:///poses/drag-lifted-pose.png')
    expect(image.style.transformOrigin).toBe('191.5px 327px')
    expect(image.style.transform).toBe('scale(1, 0.904)')
    display.runTo(400)
    expect(image.style.transform).toBe('none')
    wrapper.unmount()
  })

  it("draws the window's decoded elements: one per image, a copy only where a URL is drawn twice", async () => {
    const { wrapper, rig } = mountRenderer()
    const el = wrapper.element as HTMLElement
    const imageOf = (name: string) => part(el, name)
    const tail = imageOf('tail')
    expect(tail).toBe(layerImageElement('test:///layers/tail.png'))

    // A pose shows its element at once, and the same element again when it comes back.
    const poses = ['test:///poses/look-left.png', 'test:///poses/look-right.png']
    const shown: HTMLImageElement[] = []
    for (const poseUrl of [...poses, poses[0]]) {
      await wrapper.setProps({ poseUrl })
      shown.push(el.querySelector('.nello-layered__posed img')!)
    }
    expect(shown[0]!.getAttribute('src')).toBe(poses[0])
    expect(shown[1]!.getAttribute('src')).toBe(poses[1])
    expect(shown[2]).toBe(shown[0])
    expect(el.querySelectorAll('.nello-layered__posed img')).toHaveLength(1)

    // The preload decodes the elements already drawn instead of loading images of its own.
    const made: { src: string }[] = []
    const factory = () => {
      const image = { src: '', decode: () => Promise.resolve() }
      made.push(image)
      return image
    }
    const decoded = vi.spyOn(tail, 'decode').mockResolvedValue(undefined)
    const { manifest, urls } = validBuiltIn()
    await preloadLayerImages({ manifest, imageUrls: urls, imageFactory: factory })
    expect(decoded).toHaveBeenCalledTimes(1)
    // Only pose images not drawn yet were made.
    expect(made.length).toBeGreaterThan(0)
    for (const { src } of made) expect(src).toMatch(/^test:\/\/\/poses\/look-/)
    // arm-left.png is drawn by two parts: the window's element and one copy.
    expect(imageOf('arm-left')).toBe(layerImageElement('test:///layers/arm-left.png'))
    expect(imageOf('clasp-paw-left')).not.toBe(imageOf('arm-left'))
    expect(imageOf('clasp-paw-left').getAttribute('src')).toBe('test:///layers/arm-left.png')
    // Every part and the pose shown: no other image in the page's rig.
    expect(new Set(el.querySelectorAll('img')).size).toBe(rig.parts.length + 1)
    wrapper.unmount()

    // Mounted again (after the sprite renderer, say), the rig draws the same elements.
    const again = mountRenderer()
    expect(part(again.wrapper.element, 'tail')).toBe(tail)
    again.wrapper.unmount()
  })
  it('paints each unseen part and pose once, one a frame, from the frame after the first', async () => {
    const { wrapper, display, rig } = mountRenderer({}, true)
    const el = wrapper.element as HTMLElement
    const warm = String(WARM_OPACITY)
    const warmNow = () => [
      ...rig.parts
        .map((p) => part(el, p.name))
        .filter((i) => i.style.visibility !== 'hidden' && i.style.opacity === warm)
        .map((i) => i.dataset.part!),
      ...[...el.querySelectorAll('.nello-layered__warm img')].map((i) => i.getAttribute('src')!),
    ]
    const seen = new Set<string>()
    const record = new MutationObserver((records) => {
      for (const r of records) {
        const image = r.target as HTMLImageElement
        if (
          r.type === 'attributes' &&
          image.dataset.part &&
          r.oldValue?.includes(`opacity: ${warm}`)
        )
          seen.add(image.dataset.part)
        for (const added of r.addedNodes) {
          const src = (added as HTMLImageElement).getAttribute?.('src')
          if (src && (r.target as HTMLElement).classList.contains('nello-layered__warm'))
            seen.add(src)
        }
      }
      warmNow().forEach((name) => seen.add(name))
    })
    record.observe(el, {
      attributes: true,
      attributeOldValue: true,
      childList: true,
      subtree: true,
    })
    const hiddenAtRest = rig.parts
      .filter((p) => part(el, p.name).style.visibility === 'hidden')
      .map((p) => p.name)
    expect(hiddenAtRest.length).toBeGreaterThan(20)
    for (let ms = 0; ms < 3000; ms += 1000 / 60) {
      display.runTo(ms)
      await Promise.resolve()
      // One image at a time, nothing but Nello in the window's first frame.
      expect(warmNow().length).toBeLessThanOrEqual(ms < 1 ? 0 : 1)
    }
    record.disconnect()
    expect([...seen].filter((name) => !name.includes('/')).sort()).toEqual([...hiddenAtRest].sort())
    // The poses, by the window's own image URLs; never a part of the rig a second time.
    expect(seen.has(imageUrlOf('poses/drag-lifted-pose.png')!)).toBe(true)
    expect([...seen].some((url) => url.startsWith('test:///'))).toBe(false)
    expect(warmNow()).toEqual([])
    expect(part(el, 'head-typing').style.visibility).toBe('hidden')
    expect(part(el, 'head-typing').style.opacity).toBe('0')
    wrapper.unmount()
  })

  it('holds the warm-up while a reaction plays', async () => {
    const { wrapper, display, rig } = mountRenderer({}, true)
    const el = wrapper.element as HTMLElement
    const warming = () =>
      rig.parts.some((p) => part(el, p.name).style.opacity === String(WARM_OPACITY)) ||
      el.querySelectorAll('.nello-layered__warm img').length > 0
    display.runTo(20)
    await wrapper.setProps({
      request: { ...idle, animationId: 'item-complete', key: 'behavior:1', phase: 'react' },
    })
    display.runTo(600)
    expect(warming()).toBe(false)
    await wrapper.setProps({ request: idle })
    let resumed = false
    for (let ms = 600; ms < 1500 && !resumed; ms += 1000 / 60) {
      display.runTo(ms)
      resumed = warming()
    }
    expect(resumed).toBe(true)
    wrapper.unmount()
  })

  describe('where the shell paints the figure', () => {
    /** A shell that paints (or refuses) every frame, answering once the test lets it. */
    function fakeShell(paints: boolean) {
      const frames: FigureMessage[] = []
      const answers: Array<() => void> = []
      let cleared = 0
      const state: { paints: boolean; verdict?: (frame: number) => boolean } = { paints }
      const shell: ShellFigure = {
        paint: (message) => {
          const n = frames.push(message) - 1
          return new Promise((resolve) =>
            answers.push(() => resolve(state.verdict ? state.verdict(n) : state.paints)),
          )
        },
        clear: async () => void (cleared += 1),
      }
      const answer = async () => {
        while (answers.length) answers.shift()!()
        await Promise.resolve()
        await Promise.resolve()
      }
      return { shell, frames, answer, cleared: () => cleared, state }
    }

    it('hands each drawn frame to the shell and leaves the rig unpainted once it paints', async () => {
      const fake = fakeShell(true)
      const { wrapper, display } = mountRenderer({}, true, fake.shell)
      const el = wrapper.element as HTMLElement
      // The first frame is drawn by both, so nothing is missing while the shell starts.
      expect(fake.frames).toHaveLength(1)
      expect(part(el, 'tail').style.transform).toBe('rotate(-1.6494deg)')
      const first = fake.frames[0]!
      expect(first.scale).toBe(0.375)
      // Only what is seen, back to front, by its path in the bundle.
      const keys = first.images.map((image) => image[0])
      expect(keys[0]).toBe('/layers/tail.png')
      expect(keys).toContain('/layers/head.png')
      expect(keys).not.toContain('/layers/head-typing.png')
      for (const image of first.images) {
        expect(image).toHaveLength(8)
        expect(image[7]).toBeGreaterThan(0)
      }
      await fake.answer()
      await wrapper.vm.$nextTick()
      expect(el.classList.contains('is-shell-painted')).toBe(true)
      const tail = part(el, 'tail').style.transform
      const written: string[] = []
      const seen = new MutationObserver((records) => records.forEach((r) => written.push(r.type)))
      seen.observe(el.querySelector('.nello-layered__rig')!, {
        attributes: true,
        subtree: true,
        childList: true,
      })
      for (let t = 0; t <= 3200; t += 1000 / 60) {
        display.runTo(t)
        await fake.answer()
      }
      seen.disconnect()
      // A breath is painted by the shell at 12 pictures a second or more; the page writes nothing.
      expect(fake.frames.length).toBeGreaterThanOrEqual(12 * 3.2)
      expect(written).toEqual([])
      expect(part(el, 'tail').style.transform).toBe(tail)
      wrapper.unmount()
      expect(fake.cleared()).toBe(1)
    })

    // The window's own pacing: the renderer's timer frames, the test's clock.
    const ownPace: MotionEnvironment = {
      now: () => Date.now(),
      isHidden: () => false,
      onVisibilityChange: () => () => {},
    }

    /**
     * Where his feet (the body's pivot on the canvas) land in each frame the shell is handed over
     * a hop, as a film sees them, and at rest before it, when the shell takes `stallMs` to answer
     * the frames from `stallAtMs` after the hop began and answers every other frame at once.
     */
    async function hopFrames(stallAtMs: number, stallMs: number) {
      vi.useFakeTimers()
      const fake = fakeShell(true)
      const { wrapper } = mountRenderer({}, false, fake.shell, ownPace)
      try {
        const bodyY = (m: FigureMessage) => {
          const [, , b, , d, , f] = m.images.find((i) => i[0] === '/layers/body.png')!
          return b * 151 + d * 363 + f
        }
        const advance = async (ms: number, answering: boolean) => {
          for (let t = 0; t < ms; t += 4) {
            vi.advanceTimersByTime(4)
            if (answering) await fake.answer()
          }
        }
        await fake.answer()
        await advance(500, true)
        const rest = bodyY(fake.frames.at(-1)!)
        const before = fake.frames.length
        await wrapper.setProps({
          request: { ...idle, animationId: 'item-complete', key: 'behavior:1', phase: 'react' },
        })
        await advance(stallAtMs, true)
        const stallFrom = fake.frames.length
        await advance(stallMs, false)
        const duringStall = fake.frames.length - stallFrom
        await advance(1500, true)
        return { rest, ys: fake.frames.slice(before).map(bodyY), duringStall }
      } finally {
        wrapper.unmount()
        vi.useRealTimers()
      }
    }

    /** How high a hop is painted, in device px above his resting place. */
    async function paintedHop(stallAtMs: number, stallMs: number): Promise<number> {
      const { rest, ys } = await hopFrames(stallAtMs, stallMs)
      return rest - Math.min(...ys)
    }

    it('paints the top of a hop however long the shell takes over a frame', async () => {
      const full = await paintedHop(0, 0)
      // 78 canvas px up, at 0.375 device px each.
      expect(full).toBeGreaterThan(28)
      for (const [at, stall] of [
        [150, 250],
        [200, 120],
        [240, 400],
        [60, 1000],
      ]) {
        expect(await paintedHop(at!, stall!), `a ${stall} ms stall at ${at} ms`).toBeGreaterThan(
          full - 1,
        )
      }
    })

    it('hands each frame over as it is drawn, in order, never held for an answer', async () => {
      const answered = await hopFrames(0, 0)
      for (const [at, stall] of [
        [0, 1500],
        [150, 250],
        [60, 1000],
      ]) {
        const stalled = await hopFrames(at!, stall!)
        // The very frames, in the same order, whether the shell answers or not (and, the stall
        // being longer, more of his breathing after them).
        expect(stalled.ys.slice(0, answered.ys.length), `a ${stall} ms stall at ${at} ms`).toEqual(
          answered.ys,
        )
        // A reaction follows the page's own pace all through the stall: 12 pictures a second and
        // more, while anything of the hop is left to play.
        if (stall! >= 1000) expect(stalled.duringStall).toBeGreaterThanOrEqual(12)
      }
    })

    it('draws him itself when the shell cannot paint', async () => {
      const fake = fakeShell(false)
      const { wrapper, display } = mountRenderer({}, false, fake.shell)
      const el = wrapper.element as HTMLElement
      await fake.answer()
      display.runTo(3200)
      await fake.answer()
      expect(fake.frames).toHaveLength(1)
      expect(el.classList.contains('is-shell-painted')).toBe(false)
      expect(part(el, 'tail').style.transform).not.toBe('rotate(-1.6494deg)')
      wrapper.unmount()
      expect(fake.cleared()).toBe(0)
    })

    it('keeps his picture as his window is shown, only when it shows him at rest', async () => {
      const cases: Array<{ what: string; props: Record<string, unknown>; kept: boolean }> = [
        { what: 'at rest', props: {}, kept: true },
        { what: 'at rest, still', props: { request: { ...idle, reduceMotion: true } }, kept: true },
        { what: 'in a pose image', props: { poseUrl: 'test:///poses/drag.png' }, kept: false },
        {
          what: 'in a reaction',
          props: {
            request: { ...idle, animationId: 'happy', key: 'reaction:pet:1', phase: 'react' },
          },
          kept: false,
        },
      ]
      for (const c of cases) {
        const fake = fakeShell(true)
        const kept: FigureMessage[] = []
        fake.shell.keep = async (message) => void kept.push(message)
        const shown = ref(false)
        const { wrapper, display } = mountRenderer(c.props, false, fake.shell, undefined, shown)
        await fake.answer()
        display.runTo(1200)
        await fake.answer()
        expect(kept, `${c.what}: nothing before the window is shown`).toHaveLength(0)
        shown.value = true
        await wrapper.vm.$nextTick()
        expect(kept.length, c.what).toBe(c.kept ? 1 : 0)
        // The very picture the shell was handed last: the same images, places and opacities.
        if (c.kept)
          expect(kept[0], c.what).toEqual({ scale: 0.375, images: fake.frames.at(-1)!.images })
        // Once a start.
        shown.value = false
        await wrapper.vm.$nextTick()
        shown.value = true
        await wrapper.vm.$nextTick()
        expect(kept.length, c.what).toBe(c.kept ? 1 : 0)
        wrapper.unmount()
      }
    })

    it('takes the drawing back, and clears the shell, when the shell fails a later frame', async () => {
      const fake = fakeShell(true)
      const { wrapper, display } = mountRenderer({}, false, fake.shell)
      const el = wrapper.element as HTMLElement
      await fake.answer()
      display.runTo(1000)
      await fake.answer()
      await wrapper.vm.$nextTick()
      expect(el.classList.contains('is-shell-painted')).toBe(true)
      const painted = fake.frames.length
      expect(painted).toBeGreaterThan(1)
      const tail = part(el, 'tail').style.transform
      fake.state.paints = false
      display.runTo(1100)
      await fake.answer()
      await wrapper.vm.$nextTick()
      expect(el.classList.contains('is-shell-painted')).toBe(false)
      // Its last picture would stand under the page's own.
      expect(fake.cleared()).toBe(1)
      expect(part(el, 'tail').style.transform).not.toBe(tail)
      // Every part the shell painted shows again as the page draws it.
      for (const img of el.querySelectorAll<HTMLElement>('.nello-layered__rig img')) {
        if (img.style.visibility === 'hidden') expect(Number(img.style.opacity)).toBe(0)
      }
      const sent = fake.frames.length
      display.runTo(3200)
      await fake.answer()
      expect(fake.frames).toHaveLength(sent)
      wrapper.unmount()
    })

    it('takes the drawing back at a refusal among frames in flight, and clears them', async () => {
      // The first frame refused, or a later one after the shell has painted some.
      for (const refused of [0, 3]) {
        const fake = fakeShell(true)
        const { wrapper, display } = mountRenderer({}, false, fake.shell)
        const el = wrapper.element as HTMLElement
        display.runTo(1000)
        const sent = fake.frames.length
        expect(sent, `refused ${refused}`).toBeGreaterThan(refused + 2)
        // The frames after the refused one are painted: the shell may show one of them.
        fake.state.verdict = (n) => n !== refused
        await fake.answer()
        await wrapper.vm.$nextTick()
        expect(el.classList.contains('is-shell-painted'), `refused ${refused}`).toBe(false)
        expect(fake.cleared(), `refused ${refused}`).toBe(1)
        const tail = part(el, 'tail').style.transform
        display.runTo(2000)
        await fake.answer()
        expect(fake.frames, `refused ${refused}`).toHaveLength(sent)
        expect(part(el, 'tail').style.transform, `refused ${refused}`).not.toBe(tail)
        wrapper.unmount()
        expect(fake.cleared(), `refused ${refused}`).toBe(1)
      }
    })

    it('sends a pose image as the one image of the frame', async () => {
      const fake = fakeShell(true)
      const { wrapper } = mountRenderer({ poseUrl: 'test:///poses/drag.png' }, false, fake.shell)
      expect(fake.frames[0]!.images.map((image) => image[0])).toEqual(['/poses/drag.png'])
      wrapper.unmount()
    })
  })
})
