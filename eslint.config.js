// Lint of the chrome page: React's rules of hooks and of rendering, every one of them an error,
// so the build stops where a component or a hook breaks them.

import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const hooks = reactHooks.configs.flat.recommended;

export default [
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser },
    plugins: hooks.plugins,
    rules: Object.fromEntries(Object.keys(hooks.rules).map((rule) => [rule, "error"])),
  },
];
