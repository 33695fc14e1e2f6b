// @vitest-environment node
// The calendar colours each theme and system scheme draws, read from the window's style sheet by
// the rules of the cascade it uses: a rule for the window, or for the window under one theme,
// alone or inside a colour-scheme query.
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import postcss, { type AtRule, type Rule } from 'postcss'
import { describe, expect, it } from 'vitest'

const SHEET = readFileSync(fileURLToPath(new URL('../calendar.css', import.meta.url)), 'utf8')
const COLOURS = ['orange', 'green', 'blue', 'purple', 'rose'] as const

const LIGHT = ['#b76532', '#528065', '#4e7d9a', '#8b6a9e', '#b26880']
const DARK = ['#e6a16b', '#90b79a', '#8fb9d0', '#baa0ce', '#d9a0b1']

type Theme = 'light' | 'dark' | 'system'

/** The calendar colours on a page with this theme attribute on a system of this scheme. */
function palette(theme: Theme, systemDark: boolean): string[] {
  const found: { weight: number; order: number; name: string; value: string }[] = []
  let order = 0
  postcss.parse(SHEET).walkRules((rule: Rule) => {
    const declarations = rule.nodes.filter(
      (node) => node.type === 'decl' && /^--calendar-[a-z]+$/.test(node.prop),
    )
    if (declarations.length === 0) return
    const parent = rule.parent
    let media: string | null = null
    if (parent?.type === 'atrule') {
      const at = parent as AtRule
      expect(at.name, 'an at-rule this cascade knows').toBe('media')
      media = at.params
    }
    if (media !== null) {
      const scheme = /^\(prefers-color-scheme: (light|dark)\)$/.exec(media)
      expect(scheme, `a media query this cascade knows: ${media}`).not.toBeNull()
      if ((scheme![1] === 'dark') !== systemDark) return
    }
    for (const selector of rule.selectors) {
      const match = /^(?::root\[data-theme='(light|dark|system)'\] )?\.calendar-window$/.exec(
        selector,
      )
      expect(match, `a selector this cascade knows: ${selector}`).not.toBeNull()
      if (match![1] !== undefined && match![1] !== theme) continue
      for (const node of declarations) {
        if (node.type !== 'decl') continue
        found.push({
          weight: match![1] === undefined ? 0 : 1,
          order: order++,
          name: node.prop,
          value: node.value,
        })
      }
    }
  })
  found.sort((a, b) => a.weight - b.weight || a.order - b.order)
  const values = new Map(found.map((entry) => [entry.name, entry.value]))
  return COLOURS.map((colour) => values.get(`--calendar-${colour}`) ?? '')
}

describe('calendar palette', () => {
  const cases: { theme: Theme; systemDark: boolean; want: string[] }[] = [
    { theme: 'light', systemDark: false, want: LIGHT },
    { theme: 'light', systemDark: true, want: LIGHT },
    { theme: 'dark', systemDark: false, want: DARK },
    { theme: 'dark', systemDark: true, want: DARK },
    { theme: 'system', systemDark: false, want: LIGHT },
    { theme: 'system', systemDark: true, want: DARK },
  ]
  for (const c of cases) {
    it(`theme ${c.theme} on a ${c.systemDark ? 'dark' : 'light'} system`, () => {
      expect(palette(c.theme, c.systemDark)).toEqual(c.want)
    })
  }
})
