import js from '@eslint/js'
import pluginVue from 'eslint-plugin-vue'
import tseslint from 'typescript-eslint'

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
      // Texts go through useText(), whose keys are checked against the catalogue.
      'no-restricted-imports': [
        'error',
        {
          paths: [
            {
              name: 'vue-i18n',
              importNames: ['useI18n'],
              message: 'Use useText() from src/i18n: its keys are checked against the catalogue.',
            },
          ],
        },
      ],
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
