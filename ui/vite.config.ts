import { configDefaults, defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// Tests of plain logic (no component, no document) run in Node: a fresh DOM for each of these files
// was most of their time. A test that comes to need a document moves to the DOM project by leaving
// this list.
const logicTests = [
  'src/app/__tests__/router.test.ts',
  'src/calendar/__tests__/{dates,editorModel,grid}.test.ts',
  'src/companion/behaviour/__tests__/{scheduler,selection,store}.test.ts',
  'src/companion/input/__tests__/{directionFrame,models}.test.ts',
  'src/companion/manifest/__tests__/*.test.ts',
  'src/companion/motion/__tests__/*.test.ts',
  'src/companion/render/__tests__/{rig,sheetCache,spriteFrames,windowSize}.test.ts',
  'src/i18n/__tests__/i18n.test.ts',
  'src/memo/__tests__/{blockShortcuts,formatUpdatedAt,memoEditor,menuNavigation}.test.ts',
  'src/shell/__tests__/{inputSettle,windowKind}.test.ts',
  'src/timer/__tests__/timerDisplay.test.ts',
]

export default defineConfig({
  plugins: [vue()],
  // The bundle is served from the program's private scheme, so every asset URL stays relative.
  base: './',
  build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0 },
  test: {
    // A stray it.only fails the run instead of quietly skipping the rest of its file.
    allowOnly: false,
    // A slow machine (CI beside a build) can take over the default 5 s for a mounted window; a hang
    // still fails.
    testTimeout: 30_000,
    projects: [
      { extends: true, test: { name: 'logic', environment: 'node', include: logicTests } },
      {
        extends: true,
        test: {
          name: 'dom',
          environment: 'happy-dom',
          exclude: [...configDefaults.exclude, ...logicTests],
        },
      },
    ],
  },
})
