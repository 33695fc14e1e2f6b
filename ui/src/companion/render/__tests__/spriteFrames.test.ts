import { describe, expect, it } from 'vitest'
import type { RenderRequest } from '../../manifest/types'
import { nextPlay, spriteFrame, type SpriteTiming } from '../spriteFrames'

const request = (over: Partial<RenderRequest>): RenderRequest => ({
  animationId: 'wave',
  key: 'a',
  phase: 'react',
  directionFrame: null,
  reduceMotion: false,
  ...over,
})

const loop: SpriteTiming = { frameCount: 4, frameDurationMs: 100, mode: 'sustained' }
const shot: SpriteTiming = { frameCount: 4, frameDurationMs: 100, mode: 'oneShot' }
const idle: SpriteTiming = { frameCount: 4, frameDurationMs: 240, mode: 'sustained' }

describe('sprite frames', () => {
  const cases: Array<[string, Partial<RenderRequest>, SpriteTiming, number, number]> = [
    ['idle breathes on frame 0', { animationId: 'idle', phase: null }, idle, 100, 0],
    ['idle breathes on frame 1 after 900 ms', { animationId: 'idle', phase: null }, idle, 950, 1],
    ['an idle posture first shows frame 2', { animationId: 'idle' }, idle, 100, 2],
    ['then frame 3', { animationId: 'idle' }, idle, 300, 3],
    ['then breathes', { animationId: 'idle' }, idle, 500, 0],
    [
      'directional shows the direction frame',
      { directionFrame: 7 },
      { ...loop, frameCount: 9, mode: 'directional' },
      500,
      7,
    ],
    [
      'directional defaults to the centre',
      {},
      { ...loop, frameCount: 9, mode: 'directional' },
      0,
      4,
    ],
    ['prepare shows frame 0', { phase: 'prepare' }, loop, 500, 0],
    ['recover shows the recover frame', { phase: 'recover' }, loop, 500, 3],
    ['reduced motion holds frame 2 of a one-shot', { reduceMotion: true }, shot, 0, 2],
    ['reduced motion holds the first loop frame', { reduceMotion: true }, loop, 0, 1],
    ['a one-shot shows frame 1', {}, shot, 50, 1],
    ['then frame 2', {}, shot, 150, 2],
    ['a loop alternates 1', {}, loop, 50, 1],
    ['a loop alternates 2', {}, loop, 150, 2],
    ['no phase shows frame 0 first', { phase: null }, loop, 50, 0],
    ['then loops', { phase: null }, loop, 150, 1],
    ['a two-frame loop holds its first loop frame', {}, { ...loop, frameCount: 2 }, 250, 1],
  ]
  it.each(cases)('%s', (_label, over, timing, at, frame) => {
    const play = nextPlay(null, request(over), timing, 0)
    expect(spriteFrame(play, timing, at).frame).toBe(frame)
  })

  it('goes on with a running loop through a new key, and restarts where it must', () => {
    const first = nextPlay(null, request({}), loop, 0)
    expect(nextPlay(first, request({ key: 'b' }), loop, 500).startedAt).toBe(0)
    expect(nextPlay(first, request({ key: 'b', phase: 'prepare' }), loop, 500).startedAt).toBe(500)
    expect(nextPlay(first, request({ key: 'b' }), shot, 500).startedAt).toBe(500)
    expect(nextPlay(first, request({ animationId: 'other' }), loop, 500).startedAt).toBe(500)
    const idleFirst = nextPlay(null, request({ animationId: 'idle' }), idle, 0)
    expect(
      nextPlay(idleFirst, request({ animationId: 'idle', key: 'c' }), idle, 700).startedAt,
    ).toBe(700)
  })
})
