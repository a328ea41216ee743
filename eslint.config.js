import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import importX, { createNodeResolver } from "eslint-plugin-import-x";
import { readdirSync } from "node:fs";
import { join } from "node:path";

// Imports flow one way: store → shared (lib, then ui) → one feature → frame →
// the page entries. A feature never imports another feature or the frame.
// The rule resolves each import, static or import(), to its file.
const features = readdirSync(join(import.meta.dirname, "web", "views"), { withFileTypes: true })
  .filter((e) => e.isDirectory())
  .map((e) => `web/views/${e.name}`);
const top = ["web/frame", "web/main.tsx", "web/promo"];
const zone = (target, from) => ({
  target,
  from,
  message: `${target} may not import this: imports run store → shared → features → frame; put what features share in web/shared.`,
});
const boundaries = [
  zone("web/store", ["web/shared", "web/views", ...top]),
  zone("web/shared/lib", ["web/shared/ui", "web/views", ...top]),
  zone("web/shared", ["web/views", ...top]),
  ...features.map((f) => zone(f, [...features.filter((other) => other !== f), ...top])),
  zone("web/frame", ["web/main.tsx", "web/promo"]),
];

// Type-aware rules where the code is typed. The shell's commands reject with the
// shell's error text, so the code and its fakes throw and reject with strings;
// a test's async fake needs no await.
const typeChecked = {
  extends: [js.configs.recommended, ...tseslint.configs.recommendedTypeChecked],
  languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
  rules: {
    "@typescript-eslint/only-throw-error": "off",
    "@typescript-eslint/prefer-promise-reject-errors": "off",
    "@typescript-eslint/require-await": "off",
  },
};

export default tseslint.config(
  { ignores: ["dist", "build", "build-*", "node_modules", "artifacts", ".tools"] },
  {
    files: ["web/**/*.{ts,tsx}", "src/framework/page/*.ts"],
    ...typeChecked,
    languageOptions: { ...typeChecked.languageOptions, globals: globals.browser },
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      // Rules that follow imports read the files they reach with the TypeScript parser.
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".mjs", ".json"] })],
    },
    rules: {
      ...typeChecked.rules,
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      "@typescript-eslint/no-explicit-any": "error",
      "import-x/no-restricted-paths": ["error", { zones: boundaries, basePath: import.meta.dirname }],
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
    },
  },
  // Tests keep a method aside to put it back or to call it with `.call`, and
  // hand a spied method to vi.mocked: none of them loses its `this`.
  {
    files: ["web/**/*.test.{ts,tsx}", "src/framework/page/*.test.ts"],
    rules: { "@typescript-eslint/unbound-method": "off" },
  },
  // The scripts the shell places on every page, before any of the page's own.
  {
    files: ["src/framework/page/*.js"],
    extends: [js.configs.recommended],
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
  {
    files: ["bench/**/*.ts", "vite.config.ts"],
    ...typeChecked,
    languageOptions: { ...typeChecked.languageOptions, globals: globals.node },
  },
  // Scripts of the tests, tools and benchmarks run in Node and hand functions to pages.
  {
    files: ["tests/**/*.mjs", "tools/**/*.mjs", "bench/**/*.mjs", "eslint.config.js"],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
