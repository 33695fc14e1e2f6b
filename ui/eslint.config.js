import js from '@eslint/js'
import pluginVue from 'eslint-plugin-vue'
import tseslint from 'typescript-eslint'
import noImportCircle from './eslint/noImportCircle.js'

// The folders of src/, lowest row first. A file imports files of its own folder and of the
// folders on lower rows only, never of its own row or a higher one: the records that cross the
// bridge lie below it, the app that puts the windows together above them all. A new folder takes
// a row here. main.ts stands above every row.
const layers = [
  ['protocol', 'i18n'],
  ['bridge'],
  ['shell'],
  ['stores'],
  ['windows', 'components'],
  ['calendar', 'focus', 'memo', 'reminder', 'timer', 'updates', 'usage'],
  ['companion'],
  ['dashboard'],
  ['app', 'testing'],
]

// The areas: one may use another's state, never its components (the main window composes them).
const areas = ['calendar', 'companion', 'focus', 'memo', 'reminder', 'timer', 'updates', 'usage']

// Texts go through useText(), whose keys are checked against the catalogue.
const useI18nImport = {
  name: 'vue-i18n',
  importNames: ['useI18n'],
  message: 'Use useText() from src/i18n: its keys are checked against the catalogue.',
}

/** `../` as often as needed, then one of the folders: any relative import into them. */
function into(folders, rest = '(/|$)') {
  return `^(\\.\\./)+(${folders.join('|')})${rest}`
}

function layerRules(row, folder) {
  const above = layers
    .slice(row)
    .flat()
    .filter((other) => other !== folder)
  const message = `src/${folder}/ imports only its own files and the folders below it in the layer table of eslint.config.js.`
  const patterns = [{ regex: into(above), message }]
  if (areas.includes(folder)) {
    const others = areas.filter((other) => other !== folder)
    patterns.push({
      regex: into(others, '/.*\\.vue$'),
      message: `src/${folder}/ uses no other area's components: shared ones live in src/components/.`,
    })
  }
  if (folder === 'protocol') {
    patterns.push({
      regex: '^[^.]',
      message: 'src/protocol/ holds types only and imports nothing.',
    })
  }
  return {
    files: [`src/${folder}/**/*.{ts,vue}`],
    ignores: ['src/**/__tests__/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        { paths: folder === 'i18n' ? [] : [useI18nImport], patterns },
      ],
      'no-restricted-syntax': [
        'error',
        ...patterns.map(({ regex, message }) => ({
          selector: `ImportExpression[source.value=/${regex.replaceAll('/', '\\/')}/]`,
          message,
        })),
      ],
    },
  }
}

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    files: ['**/*.{ts,vue}'],
    rules: {
      // The type checker knows the DOM and every import; this rule only misreads type names.
      'no-undef': 'off',
      // Only the bridge module talks to the page bridge of the desktop shell.
      'no-restricted-globals': [
        'error',
        { name: '__QUILLET__', message: 'Use the typed helpers of src/bridge/.' },
      ],
      'no-restricted-properties': [
        'error',
        {
          object: 'window',
          property: '__QUILLET__',
          message: 'Use the typed helpers of src/bridge/.',
        },
        {
          object: 'globalThis',
          property: '__QUILLET__',
          message: 'Use the typed helpers of src/bridge/.',
        },
      ],
      'no-restricted-imports': ['error', { paths: [useI18nImport] }],
      // User and network text is always rendered as text.
      'vue/no-v-html': 'error',
      'vue/multi-word-component-names': 'off',
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/html-self-closing': 'off',
      'vue/html-indent': 'off',
      'vue/html-closing-bracket-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
    },
  },
  {
    // The one place that wraps vue-i18n's lookup.
    files: ['src/i18n/**'],
    rules: { 'no-restricted-imports': 'off' },
  },
  ...layers.flatMap((folders, row) => folders.map((folder) => layerRules(row, folder))),
  {
    files: ['src/**/*.{ts,vue}'],
    plugins: { quillet: { rules: { 'no-import-circle': noImportCircle } } },
    rules: { 'quillet/no-import-circle': 'error' },
  },
  {
    // The bridge client itself, and the recording fake bridge of the tests.
    files: ['src/bridge/**', 'src/testing/**', 'src/**/__tests__/**'],
    rules: {
      'no-restricted-globals': 'off',
      'no-restricted-properties': 'off',
      'vue/one-component-per-file': 'off',
    },
  },
)
