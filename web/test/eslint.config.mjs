// ESLint over the page's scripts (browser and worker), this test and the
// build's packing of the converter's code (Node).
import js from '@eslint/js';
import globals from 'globals';

const rules = {
  'no-unused-vars': ['error', {args: 'after-used', caughtErrors: 'none'}],
  'eqeqeq': 'error',
  'no-var': 'error',
  'prefer-const': 'error',
  'no-implicit-globals': 'error',
  'curly': ['error', 'multi-line'],
};

// Run from web/ with -c test/eslint.config.mjs: paths are web/'s.
export default [
  js.configs.recommended,
  {
    // The page's classic scripts share one global scope: convert.js defines
    // what app.js and worker.js use, the libraries and the module add theirs.
    files: ['app.js', 'convert.js', 'worker.js'],
    languageOptions: {
      sourceType: 'script',
      ecmaVersion: 2022,
      globals: {...globals.browser, ...globals.worker},
    },
    rules: {...rules, 'no-implicit-globals': 'off'},
  },
  {
    files: ['convert.js'],
    rules: {'no-unused-vars': ['error', {varsIgnorePattern: '^(converterFrom|convertArchive|readImage|mapOf|STATE_NAMES|directoryOf|wordsOf|geometryOf|partOf|partName|PART_LIMIT|partBytes|fileOf|tooLarge|withEnding|libraryRow|missingPart|failedRow|summaryRow|finishRows|summaryCsv|mergeReads)$'}]},
  },
  {
    // The test's functions that puppeteer runs in the page see its globals.
    files: ['test/browser_test.mjs', 'test/eslint.config.mjs', 'pack_wasm.mjs'],
    languageOptions: {sourceType: 'module', ecmaVersion: 2024, globals: {...globals.node, ...globals.browser}},
    rules,
  },
  {ignores: ['node_modules/', 'test/node_modules/']},
];
