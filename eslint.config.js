import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import { readdirSync } from "node:fs";
import { posix } from "node:path";

// Imports flow one way: store → shared (lib, then ui) → one feature → frame →
// the page entries. A feature never imports another feature or the frame.
// What a folder may not import, as folders below web/:
function forbiddenFor(dir) {
  const top = ["frame", "main", "promo"];
  if (dir === "store" || dir.startsWith("store/")) return ["shared", "views", ...top];
  if (dir === "shared/lib" || dir.startsWith("shared/lib/")) return ["shared/ui", "views", ...top];
  if (dir === "shared" || dir.startsWith("shared/")) return ["views", ...top];
  const feature = /^views\/([^/]+)/.exec(dir)?.[1];
  if (feature) return [...features.filter((f) => f !== feature).map((f) => `views/${f}`), ...top];
  if (dir === "frame" || dir.startsWith("frame/")) return ["main", "promo"];
  return [];
}

const web = posix.join(import.meta.dirname.split("\\").join("/"), "web");
const folders = readdirSync(web, { recursive: true, withFileTypes: true })
  .filter((e) => e.isDirectory())
  .map((e) => posix.relative(web, posix.join(e.parentPath.split("\\").join("/"), e.name)))
  .filter((d) => d !== "public" && !d.startsWith("public/"));
const features = readdirSync(posix.join(web, "views"), { withFileTypes: true })
  .filter((e) => e.isDirectory())
  .map((e) => e.name);

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Imports are relative, so each folder gets the paths from where it stands:
// the shortest one and the one through web/ itself.
function boundaryRules(dir) {
  const up = "../".repeat(dir.split("/").length);
  return forbiddenFor(dir).map((target) => ({
    regex: `^(?:${[...new Set([posix.relative(dir, target), up + target])].map(escape).join("|")})(?:/|\\.[a-z]+$|$)`,
    message: `web/${dir} may not import web/${target}: imports run store → shared → features → frame; put what features share in web/shared.`,
  }));
}

const boundaries = folders
  .map((dir) => ({ dir, patterns: boundaryRules(dir) }))
  .filter((b) => b.patterns.length > 0)
  .map(({ dir, patterns }) => ({
    files: [`web/${dir}/*.{ts,tsx}`],
    rules: { "no-restricted-imports": ["error", { patterns }] },
  }));

export default tseslint.config(
  { ignores: ["dist", "build", "build-*", "node_modules", "artifacts", ".tools"] },
  {
    files: ["web/**/*.{ts,tsx}", "src/framework/page/*.ts"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      "@typescript-eslint/no-explicit-any": "error",
    },
  },
  // The scripts the shell places on every page, before any of the page's own.
  {
    files: ["src/framework/page/*.js"],
    extends: [js.configs.recommended],
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
  ...boundaries,
  {
    files: ["bench/**/*.ts", "vite.config.ts"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: globals.node },
  },
  // Scripts of the tests, tools and benchmarks run in Node and hand functions to pages.
  {
    files: ["tests/**/*.mjs", "tools/**/*.mjs", "bench/**/*.mjs", "eslint.config.js"],
    extends: [js.configs.recommended],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
