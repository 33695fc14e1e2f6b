import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  // The bundle is served from the program's private scheme, so every asset URL stays relative.
  base: './',
  build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0 },
  test: { environment: 'happy-dom', setupFiles: ['src/testing/allLocales.ts'] },
})
