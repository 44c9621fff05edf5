'use strict';
// ESLint's recommended rules for the services, their tests and tools, and the
// end-to-end tests (ES modules) beside them.
// The lint packages are the services' (services/node_modules), pinned in their lock file.
const fromServices = (name) => require(require.resolve(name, { paths: [`${__dirname}/services`] }));
const js = fromServices('@eslint/js');
const globals = fromServices('globals');

module.exports = [
  { ignores: ['**/node_modules/**', 'build*/**'] },
  js.configs.recommended,
  {
    files: ['**/*.js'],
    languageOptions: { ecmaVersion: 2023, sourceType: 'commonjs', globals: { ...globals.node } },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { ecmaVersion: 2023, sourceType: 'module', globals: { ...globals.node } },
  },
  {
    rules: {
      // A name starting with "_" is deliberately unused (a handler's unused argument).
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
];
