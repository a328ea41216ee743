// Runs the page tests (tests/pages/**/*.spec.mjs) with node's test runner
// against the built front end; builds it first when no build is there.
//   node tests/pages/run.mjs [name ...]   only the specs whose file names hold a name
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { ensureWeb } from "../../tools/web-build.mjs";

const names = process.argv.slice(2);
const dist = resolve(process.env.SW_DIST ?? "build/dist");
ensureWeb(dist);
const specs = readdirSync("tests/pages", { recursive: true })
  .filter((f) => String(f).endsWith(".spec.mjs"))
  .map((f) => join("tests/pages", String(f)))
  .filter((f) => names.length === 0 || names.some((n) => f.includes(n)))
  .sort();
if (specs.length === 0) {
  console.log(names.length ? `no page test named ${names.join(", ")}` : "no page tests");
  process.exit(names.length ? 1 : 0);
}
const r = spawnSync(process.execPath, ["--test", "--test-concurrency=2", "--test-reporter=spec", ...specs], {
  stdio: "inherit",
  env: { ...process.env, SW_DIST: dist },
});
process.exit(r.status ?? 1);
