import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// Vitest's failure reporter uses Map.groupBy, which Node 20 lacks; without it a failing test
// crashes the report instead of printing it.
if (typeof (Map as { groupBy?: unknown }).groupBy !== 'function') {
  Object.defineProperty(Map, 'groupBy', {
    configurable: true,
    writable: true,
    value<T, K>(items: Iterable<T>, key: (item: T, index: number) => K): Map<K, T[]> {
      const groups = new Map<K, T[]>()
      let index = 0
      for (const item of items) {
        const k = key(item, index++)
        const group = groups.get(k)
        if (group) group.push(item)
        else groups.set(k, [item])
      }
      return groups
    },
  })
}

export default defineConfig({
  plugins: [vue()],
  // The bundle is served from the program's private scheme, so every asset URL stays relative.
  base: './',
  build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0 },
  test: { environment: 'happy-dom', setupFiles: ['src/testing/allLocales.ts'] },
})
