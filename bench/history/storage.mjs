// Local storage in the program, measured by WebKit's own refusals (the longest
// text it still takes): how full the storage is after a first start's seed data
// (consent, the categories, and the sample entries and default tags that the
// first saved entry stores), and how many typical entries (data.mjs) fit beside
// them; and whether the program's count of its usage (keys and values, 1 byte a
// character, 2 when any lies above U+00FF) is WebKit's. Run by storage.sh.
import { newHome, openMainLayout, quickSave, startProgram } from "../../tests/window/lib.mjs";
import { STORAGE_BYTES, typicalEntries } from "./data.mjs";

const rows = [];
function figure(name, value, goal, ok) {
  rows.push(ok);
  console.log(`  ${name.padEnd(64)} ${value.padStart(18)}   goal ${goal} ${ok ? "ok" : "MISSED"}`);
}
const info = (name, value) => console.log(`  ${name.padEnd(64)} ${value.padStart(18)}`);

// In the page: the room left (the longest ASCII text under a one-character key
// that WebKit still takes) and the usage by the program's count.
const MEASURE = `const room = () => {
    let lo = 0, hi = 6_000_000;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      try { localStorage.setItem("p", "x".repeat(mid)); localStorage.removeItem("p"); lo = mid; } catch { hi = mid - 1; }
    }
    return lo + 1;
  };
  const cost = (t) => (/[\\u0100-\\uffff]/.test(t) ? 2 : 1) * t.length;
  const counted = () => Object.keys(localStorage).reduce((n, k) => n + cost(k) + cost(localStorage.getItem(k)), 0);`;

const TYPICAL = typicalEntries(4500);
const perEntry = TYPICAL.reduce((n, e) => n + JSON.stringify(e).length, 0) / TYPICAL.length;
const MIN_FIT = 3700;

const app = await startProgram({ home: newHome(), name: "bench-storage" });
try {
  await openMainLayout(app);
  if ((await quickSave(app, "第一条记录")) !== "saved") throw new Error("the first entry was not saved");
  const seed = await app.run(`${MEASURE} const r = room(); return { room: r, counted: counted() };`);
  const used = STORAGE_BYTES - seed.room;
  console.log(`local storage of the program: ${STORAGE_BYTES.toLocaleString("en")} bytes (5 MiB)`);
  figure(
    "after the seed data and a first entry: share used",
    `${((100 * used) / STORAGE_BYTES).toFixed(2)} % (${used.toLocaleString("en")} B)`,
    "<= 1 %",
    used <= STORAGE_BYTES / 100,
  );
  figure("the program's count of that usage, less WebKit's", `${seed.counted - used} B`, "0 B", seed.counted === used);

  // The typical entries after those already stored, as many as WebKit takes.
  const fit = await app.run(
    `const typical = args[0];
    const stored = localStorage.getItem("sw-entries").slice(1, -1);
    const list = (n) => "[" + typical.slice(0, n).map((e) => JSON.stringify(e)).join(",") + (n ? "," : "") + stored + "]";
    let lo = 0, hi = typical.length;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      try { localStorage.setItem("sw-entries", list(mid)); lo = mid; } catch { hi = mid - 1; }
    }
    localStorage.setItem("sw-entries", list(lo));
    return lo;`,
    TYPICAL,
  );
  info("a typical entry: stored JSON (100-800 Chinese characters, 2-3 tags)", `${perEntry.toFixed(0)} characters`);
  info(
    "typical entries by the count alone, in the room the seed left",
    // Each with its comma, two bytes a character.
    String(Math.floor(seed.room / (2 * (perEntry + 1)))),
  );
  figure(
    `typical entries that fit beside the seed (${(fit / 8 / 250).toFixed(1)} years at 8 a working day)`,
    fit.toLocaleString("en"),
    `>= ${MIN_FIT.toLocaleString("en")}`,
    fit >= MIN_FIT,
  );
  const full = await app.run(`${MEASURE} return { room: room(), counted: counted() };`);
  figure(
    "full: the program's count, less WebKit's",
    `${full.counted - (STORAGE_BYTES - full.room)} B`,
    "0 B",
    full.counted === STORAGE_BYTES - full.room,
  );
  info("room left when full", `${full.room.toLocaleString("en")} B`);
} finally {
  await app.close();
}
const missed = rows.filter((ok) => !ok).length;
console.log(missed ? `\n${missed} goal(s) missed` : "\nall goals met");
process.exit(missed ? 1 : 0);
