// The page's command map and the shell's dispatcher name the same commands:
// a command only one side knows fails at run time with "not found".
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const root = resolve(import.meta.dirname, "../..");

function pageCommands(): string[] {
  const file = resolve(root, "web/store/bridge.ts");
  const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest);
  const map = source.statements.find(
    (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "ShellCommands",
  );
  return (map?.members ?? []).map((m) => (m.name && ts.isIdentifier(m.name) ? m.name.text : "")).sort();
}

// The names the dispatcher matches: `name == "x"` tests and `{"x", ...}` table rows.
function shellCommands(): string[] {
  const text = readFileSync(resolve(root, "src/lib/dispatch.cpp"), "utf8");
  const names = [...text.matchAll(/(?:name == |\{\s*)"([a-z][a-z0-9_]*)"/g)].map((m) => m[1]);
  return [...new Set(names)].sort();
}

describe("shell command names", () => {
  it("are the same in the page's map and the shell's dispatcher", () => {
    const page = pageCommands();
    expect(page).toContain("get_app_version");
    expect(page).toEqual(shellCommands());
  });
});
