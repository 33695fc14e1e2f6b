import { describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { routes } from '../router'

describe('routes', () => {
  const router = createRouter({ history: createMemoryHistory(), routes })
  const cases: Array<[string, string | null, unknown]> = [
    ['/', '/', undefined],
    ['/memo', '/memo/:id?', ''],
    ['/memo/abc', '/memo/:id?', 'abc'],
    ['/timer/7', '/timer/:id?', '7'],
    ['/reminder', '/reminder/:id?', ''],
    ['/focus', '/focus', undefined],
    ['/calendar', '/calendar', undefined],
    ['/calendar/x', null, undefined],
    ['/companion', '/companion', undefined],
    ['/companion-menu', '/companion-menu', undefined],
    ['/companion-list', '/companion-list', undefined],
    ['/settings', null, undefined],
  ]
  it.each(cases)('%s shows the route %s', (path, matched, id) => {
    const route = router.resolve(path)
    expect(route.matched.at(-1)?.path ?? null).toBe(matched)
    if (id !== undefined) expect(route.params.id ?? '').toBe(id)
  })
})
