// When a memo window's edits are stored, whatever happens between the keys: the window's own
// change notices, another window's, the slash menu opening and closing, a new line, a failed or
// a slow pass. The rule: an edit is sent 1.5 s after the last edit, at most 5 s after the first.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { EditorKeys } from '../editorBlocks'
import {
  createMemoEditor,
  SAVE_DELAY_MS,
  SAVE_MAX_WAIT_MS,
  SAVE_RETRY_DELAYS_MS,
} from '../memoEditor'
import type { Memo } from '../types'

const ID = '0d7f3b1e-6a55-4c1f-8f0e-2b8e7d3c9a41'
// xdotool's pace in the report's flow.
const KEY_MS = 25

function newMemo(title = ''): Memo {
  return {
    id: ID,
    title,
    pinned: false,
    createdAt: '2024-06-01 09:00:00',
    updatedAt: '2024-06-01 09:00:00',
    blocks: [{ id: 1, memoId: ID, type: 'text', content: '', position: 0, items: [] }],
  }
}

type Step =
  | { title: string }
  | { body: string }
  | 'return in title'
  | 'return in body'
  | { pause: number }
  | 'own notice'
  | { otherWindowRenames: string }
  | 'slash menu closed by Escape'
  | { slashMenuOpen: boolean }
  | 'next write fails'
  | { nextWriteTakes: number }

interface Write {
  at: number
  kind: 'meta' | 'content'
  title?: string
  body?: string
}

function harness() {
  const start = Date.now()
  const writes: Write[] = []
  const edits: number[] = []
  let stored = newMemo()
  const outcomes: Array<'fail' | number> = []
  async function outcome(): Promise<void> {
    const next = outcomes.shift()
    if (next === 'fail') throw 'database is locked'
    if (typeof next === 'number') await new Promise((resolve) => setTimeout(resolve, next))
  }
  const editor = createMemoEditor(ID, {
    services: {
      getMemo: async () => structuredClone(stored),
      async updateMemoMeta(_id, title) {
        writes.push({ at: Date.now() - start, kind: 'meta', title })
        await outcome()
        stored = { ...stored, title }
        // The native side announces the write before it answers.
        editor.onMemoChanged({ id: ID, kind: 'upserted' })
      },
      async saveMemoContent(_id, blocks) {
        const body = blocks.map((b) => b.content).join('|')
        writes.push({ at: Date.now() - start, kind: 'content', body })
        await outcome()
        editor.onMemoChanged({ id: ID, kind: 'upserted' })
      },
    },
    send: async () => {},
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle),
    label: `memo-${ID}`,
    track: (operation) => operation,
    closeWindow: async () => {},
    keys: new EditorKeys(),
  })
  const edited = () => edits.push(Date.now() - start)
  const body = () => editor.blocks.value.find((b) => b.type === 'text')!

  async function run(step: Step): Promise<void> {
    if (step === 'return in title') {
      editor.leaveTitle()
    } else if (step === 'return in body') {
      const block = body()
      const text = block.content ?? ''
      const at = { block: block.key, item: null, offset: text.length }
      if (!editor.keydown(at, { key: 'Enter' })) {
        editor.setText(block.key, `${text}\n`, text.length + 1)
        edited()
      }
    } else if (step === 'own notice') {
      editor.onMemoChanged({ id: ID, kind: 'upserted' })
    } else if (step === 'slash menu closed by Escape') {
      const block = body()
      const text = block.content ?? ''
      editor.keydown({ block: block.key, item: null, offset: text.length }, { key: 'Escape' })
    } else if (step === 'next write fails') {
      outcomes.push('fail')
    } else if ('title' in step) {
      for (const char of step.title) {
        editor.setTitle(editor.title.value + char)
        edited()
        await vi.advanceTimersByTimeAsync(KEY_MS)
      }
    } else if ('body' in step) {
      for (const char of step.body) {
        const block = body()
        const text = (block.content ?? '') + char
        editor.setText(block.key, text, text.length)
        edited()
        await vi.advanceTimersByTimeAsync(KEY_MS)
      }
    } else if ('slashMenuOpen' in step) {
      expect(editor.typeMenu.value?.source === 'slash').toBe(step.slashMenuOpen)
    } else if ('pause' in step) {
      await vi.advanceTimersByTimeAsync(step.pause)
    } else if ('otherWindowRenames' in step) {
      stored = { ...stored, title: step.otherWindowRenames }
      editor.onMemoChanged({ id: ID, kind: 'upserted' })
    } else {
      outcomes.push(step.nextWriteTakes)
    }
  }

  return { editor, writes, edits, run, body: () => body().content }
}

// The report's flow, then the same with each event that could reset the save's timer put in.
const REPORT: Step[] = [
  { title: 'paths' },
  'return in title',
  { pause: 300 },
  { body: '/' },
  { slashMenuOpen: true },
  { body: 'usr/share is where' },
  { slashMenuOpen: false },
  'return in body',
  { body: 'second line' },
]

const CASES: Array<{ name: string; steps: Step[] }> = [
  { name: 'the flow of the report', steps: REPORT },
  {
    name: "the window's own notices between the keys",
    steps: [
      { title: 'paths' },
      'own notice',
      'return in title',
      { pause: 300 },
      { body: '/usr' },
      'own notice',
      { body: '/share is where' },
      'return in body',
      'own notice',
      { body: 'second line' },
      'own notice',
    ],
  },
  {
    name: 'a pass taking the title before the body is typed',
    steps: [{ title: 'paths' }, 'return in title', { pause: 1600 }, ...REPORT.slice(3)],
  },
  {
    name: 'a rename from another window meanwhile',
    steps: [...REPORT.slice(0, 6), { otherWindowRenames: 'elsewhere' }, ...REPORT.slice(6)],
  },
  {
    name: 'the slash menu opened and closed by Escape',
    steps: [
      { title: 'paths' },
      'return in title',
      { body: '/' },
      { pause: 700 },
      'slash menu closed by Escape',
      { slashMenuOpen: false },
      { body: 'usr/' },
      { pause: 700 },
      { body: 'share is where' },
      'return in body',
      { body: 'second line' },
    ],
  },
  {
    name: 'continuous typing for longer than the longest wait',
    steps: [
      { title: 'paths' },
      'return in title',
      { body: 'a'.repeat(150) },
      'return in body',
      { body: 'second line' },
    ],
  },
]

/** The first write at or after `at` (of any kind: a pass writes the title first). */
function firstWriteFrom(writes: Write[], at: number): Write | undefined {
  return writes.find((w) => w.at >= at)
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2024-06-01T09:00:00Z') })
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('when edits are sent', () => {
  it.each(CASES)(
    '$name: 1.5 s after the last edit, at most 5 s after the first',
    async ({ steps }) => {
      const h = harness()
      await h.editor.load()
      for (const step of steps) await h.run(step)
      await vi.advanceTimersByTimeAsync(SAVE_MAX_WAIT_MS + 1000)

      // Every edit is taken by a pass that starts within the rule's bounds.
      for (const [n, at] of h.edits.entries()) {
        const next = h.edits[n + 1]
        const pauseFollows = next === undefined || next - at > SAVE_DELAY_MS
        const due = pauseFollows ? at + SAVE_DELAY_MS : at + SAVE_MAX_WAIT_MS
        const write = firstWriteFrom(h.writes, at)
        expect(write, `the edit at ${at} ms`).toBeDefined()
        expect(write!.at, `the edit at ${at} ms`).toBeLessThanOrEqual(due)
      }
      // The last write holds the body as the window shows it, at the latest 1.5 s after the last key.
      const last = h.writes.filter((w) => w.kind === 'content').at(-1)!
      expect(last.body).toBe(h.body())
      expect(last.at).toBeLessThanOrEqual(h.edits.at(-1)! + SAVE_DELAY_MS)
      expect(h.editor.dirty.value).toBe(false)
    },
  )

  it('keeps to the pause after a failed pass, and retries what the failure left', async () => {
    const h = harness()
    await h.editor.load()
    await h.run('next write fails')
    await h.run({ title: 'paths' })
    await h.run({ pause: SAVE_DELAY_MS })
    expect(h.writes.map((w) => w.kind)).toEqual(['meta'])
    // Edits after the failure are saved 1.5 s after the last of them, not at the retry's 2 s.
    await h.run('return in title')
    await h.run({ body: 'abc' })
    const lastKey = h.edits.at(-1)!
    await h.run({ pause: SAVE_RETRY_DELAYS_MS[0] })
    expect(h.writes.map((w) => [w.kind, w.at])).toEqual([
      ['meta', 5 * KEY_MS + SAVE_DELAY_MS - KEY_MS],
      ['meta', lastKey + SAVE_DELAY_MS],
      ['content', lastKey + SAVE_DELAY_MS],
    ])
    expect(h.editor.unsaved.value).toBe(false)
  })

  it('saves the keys typed during a slow pass as soon as it ends, within the bounds', async () => {
    const h = harness()
    await h.editor.load()
    await h.run({ title: 'paths' })
    // The pass for the title is held for 3 s (a busy database) while the body is typed.
    await h.run({ nextWriteTakes: 3000 })
    await h.run({ pause: SAVE_DELAY_MS })
    const held = h.writes[0].at
    await h.run('return in title')
    await h.run({ body: 'body' })
    await h.run({ pause: 3000 + SAVE_DELAY_MS })
    const content = h.writes.filter((w) => w.kind === 'content')
    // The held pass wrote the empty body; the next pass starts the moment it ends.
    expect(content.map((w) => w.body)).toEqual(['', 'body'])
    expect(content[1].at).toBe(held + 3000)
  })
})
