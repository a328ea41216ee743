// WebKit's local storage of the program's origin as an earlier version of the
// program left it, made with SQLite (python3's module), for the tests and the
// bench of the shell's records.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// The store under the web profile folder with these items, in ItemTable with
// UTF-16LE values. empty: the database file is 0 bytes and every record is in
// its -wal, as when WebKit's process was killed.
export function makeWebKitStore(profile, items, { empty = false } = {}) {
  const dir = join(profile, "localstorage");
  mkdirSync(dir, { recursive: true });
  const input = join(profile, "items.json");
  writeFileSync(input, JSON.stringify(items));
  execFileSync("python3", [
    "-c",
    `import json, os, shutil, sqlite3, sys
items = json.load(open(sys.argv[2], encoding="utf-8"))
live = sys.argv[1] + ".live"
c = sqlite3.connect(live, isolation_level=None)
c.execute("PRAGMA journal_mode=WAL")
c.execute("PRAGMA wal_autocheckpoint=0")
c.execute("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE PRIMARY KEY NOT NULL, value BLOB NOT NULL)")
c.execute("BEGIN")
for k, v in items.items():
    c.execute("INSERT INTO ItemTable VALUES (?, ?)", (k, v.encode("utf-16-le", "surrogatepass")))
c.execute("COMMIT")
for s in ["", "-wal", "-shm"]:
    shutil.copy(live + s, sys.argv[1] + s)
if sys.argv[3] == "1":
    open(sys.argv[1], "w").close()
os._exit(0)`,
    join(dir, "app_localhost_0.localstorage"),
    input,
    empty ? "1" : "0",
  ]);
  for (const f of readdirSync(dir)) if (f.includes(".live")) rmSync(join(dir, f));
  rmSync(input);
  return dir;
}
