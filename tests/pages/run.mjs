// Runs every page test (tests/pages/**/*.spec.mjs) with node's test runner
// against the built front end; builds it first when no build is there.
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { ensureWeb } from "../../tools/web-build.mjs";

const dist = resolve(process.env.SW_DIST ?? "build/dist");
ensureWeb(dist);
const specs = readdirSync("tests/pages", { recursive: true })
  .filter((f) => String(f).endsWith(".spec.mjs"))
  .map((f) => join("tests/pages", String(f)))
  .sort();
if (specs.length === 0) {
  console.log("no page tests");
  process.exit(0);
}
const r = spawnSync(process.execPath, ["--test", "--test-concurrency=2", "--test-reporter=spec", ...specs], {
  stdio: "inherit",
  env: { ...process.env, SW_DIST: dist },
});
process.exit(r.status ?? 1);
