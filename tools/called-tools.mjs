// Finds the commands that the project's scripts call, so that every one of them
// is known to come with set-up: from a Debian package of tools/debian-packages.txt,
// from Debian's required packages (on every Debian machine), from the Node.js that
// set-up brings, or from node_modules/.bin.
//
//   node tools/called-tools.mjs --layer <name> -- <command...>
//       before a test layer runs: says which tool the layer's command and the
//       scripts it runs call but this machine lacks, with the package that brings
//       it, and fails when one is missing.
//   node tools/called-tools.mjs --list
//       each command that the README's two commands call, with where and what it is.
//   node tools/called-tools.mjs --check [root]
//       the README's two commands and every script and module they run: fails on
//       a command that set-up does not bring, and on a line of the package list
//       whose command comes from another package on this machine.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync, statSync } from "node:fs";
import { basename, dirname, isAbsolute, join, relative, resolve } from "node:path";

// --- shell ------------------------------------------------------------------

// Commands that run the rest of their words as a command, with the options
// that take a value of their own.
const WRAPPERS = {
  env: { valued: ["-u", "--unset", "-C", "--chdir", "-S", "--split-string"], assignments: true },
  sudo: { valued: ["-u", "-g", "-C", "-D", "-h", "-p", "-r", "-t", "-U"], assignments: true },
  timeout: { valued: ["-k", "--kill-after", "-s", "--signal"], operands: 1 },
  setsid: { valued: [] },
  nice: { valued: ["-n", "--adjustment"] },
  nohup: { valued: [] },
  stdbuf: { valued: ["-i", "-o", "-e"] },
  xargs: { valued: ["-a", "-d", "-E", "-I", "-L", "-n", "-P", "-s", "--delimiter", "--max-args", "--max-procs"] },
  "dbus-run-session": { valued: ["--config-file", "--dbus-daemon"] },
  exec: { valued: ["-a"] },
  builtin: { valued: [] },
  time: { valued: [] },
  "!": { valued: [] },
};
const KEYWORDS_THEN_COMMAND = new Set(["if", "then", "else", "elif", "while", "until", "do", "{", "!", "time"]);
const KEYWORDS_ALONE = new Set(["fi", "done", "}", "esac", "]]"]);
const ASSIGNMENT = /^[A-Za-z_][A-Za-z0-9_]*(\[[^\]]*\])?\+?=/;

// Splits shell text into words and operators. A word keeps its raw text (with
// quotes) and its text once quotes are removed; substitutions inside a word
// ($(...), `...`, <(...)) are scanned as scripts of their own, into `nested`.
function lex(text, nested, firstLine) {
  const tokens = [];
  const heredocs = [];
  let i = 0;
  let line = firstLine;
  const n = text.length;

  // Returns the index just past the `)` that closes a substitution opened before `from`.
  function skipSubstitution(from) {
    let depth = 1;
    let j = from;
    while (j < n && depth > 0) {
      const c = text[j];
      if (c === "\\") j += 2;
      else if (c === "'") j = text.indexOf("'", j + 1) + 1 || n;
      else if (c === '"') j = skipDouble(j + 1);
      else if (c === "#" && /[\s(;|&]/.test(text[j - 1] ?? "\n"))
        j = text.indexOf("\n", j) === -1 ? n : text.indexOf("\n", j);
      else {
        if (c === "(") depth++;
        else if (c === ")") depth--;
        j++;
      }
    }
    return j;
  }
  // Returns the index just past a double-quoted text's closing quote, scanning its substitutions.
  function skipDouble(from) {
    let j = from;
    while (j < n && text[j] !== '"') {
      if (text[j] === "\\") j += 2;
      else if (text.startsWith("$((", j)) j = skipSubstitution(j + 3) + 1;
      else if (text.startsWith("$(", j)) {
        const end = skipSubstitution(j + 2);
        nested.push({ text: text.slice(j + 2, end - 1), line });
        j = end;
      } else if (text[j] === "`") {
        const end = text.indexOf("`", j + 1);
        nested.push({ text: text.slice(j + 1, end), line });
        j = end + 1;
      } else j++;
    }
    return j + 1;
  }

  while (i < n) {
    const c = text[i];
    if (c === "\n") {
      tokens.push({ op: "\n", line });
      line++;
      i++;
      for (const doc of heredocs.splice(0)) {
        // The body runs to a line that is the delimiter alone.
        while (i < n) {
          const end = text.indexOf("\n", i) === -1 ? n : text.indexOf("\n", i);
          const body = text.slice(i, end);
          i = end + 1;
          line++;
          if ((doc.strip ? body.replace(/^\t+/, "") : body) === doc.delimiter) break;
        }
      }
      continue;
    }
    if (c === " " || c === "\t") {
      i++;
      continue;
    }
    if (c === "\\" && text[i + 1] === "\n") {
      i += 2;
      line++;
      continue;
    }
    if (c === "#") {
      const end = text.indexOf("\n", i);
      i = end === -1 ? n : end;
      continue;
    }
    if (text.startsWith("((", i)) {
      i = skipSubstitution(i + 2) + 1;
      tokens.push({ word: "((", raw: "((", line });
      continue;
    }
    const op = /^(&&|\|\||;;&|;;|;&|\|&|[;&|()])/.exec(text.slice(i, i + 3));
    if (op) {
      tokens.push({ op: op[1], line });
      i += op[1].length;
      continue;
    }
    const redirect = /^(\d*|\{\w+\})(<<<|<<-|<<|&>>|&>|>>|>&|<&|<>|>\||[<>])/.exec(text.slice(i, i + 12));
    if (redirect && (redirect[1] === "" || /[\s;|&(]/.test(text[i - 1] ?? "\n"))) {
      i += redirect[0].length;
      if (text[i] === "(" && (redirect[2] === "<" || redirect[2] === ">")) {
        // Process substitution: <(...) or >(...).
        const end = skipSubstitution(i + 1);
        nested.push({ text: text.slice(i + 1, end - 1), line });
        tokens.push({ word: "<(...)", raw: "<(...)", literal: false, line });
        i = end;
        continue;
      }
      tokens.push({ redirect: redirect[2], line });
      if (redirect[2] === "<<" || redirect[2] === "<<-") {
        while (text[i] === " " || text[i] === "\t") i++;
        const m = /^(['"]?)([^\s'"<>;&|)]+)\1/.exec(text.slice(i));
        if (m) {
          heredocs.push({ delimiter: m[2], strip: redirect[2] === "<<-" });
          tokens.push({ word: m[0], raw: m[0], literal: true, line });
          i += m[0].length;
        }
      }
      continue;
    }
    // A word.
    let raw = "";
    let plain = "";
    let literal = true;
    while (i < n && !/[\s;&|()<>]/.test(text[i])) {
      const ch = text[i];
      if (ch === "\\") {
        raw += text.slice(i, i + 2);
        plain += text[i + 1] ?? "";
        i += 2;
      } else if (ch === "'") {
        const end = text.indexOf("'", i + 1);
        raw += text.slice(i, end + 1);
        plain += text.slice(i + 1, end);
        i = end + 1;
      } else if (ch === '"') {
        const end = skipDouble(i + 1);
        const inner = text.slice(i + 1, end - 1);
        raw += text.slice(i, end);
        plain += inner;
        if (/[$`]/.test(inner)) literal = false;
        i = end;
      } else if (text.startsWith("$((", i)) {
        const end = skipSubstitution(i + 3) + 1;
        raw += text.slice(i, end);
        plain += text.slice(i, end);
        literal = false;
        i = end;
      } else if (text.startsWith("$(", i)) {
        const end = skipSubstitution(i + 2);
        nested.push({ text: text.slice(i + 2, end - 1), line });
        raw += text.slice(i, end);
        plain += text.slice(i, end);
        literal = false;
        i = end;
      } else if (ch === "`") {
        const end = text.indexOf("`", i + 1);
        nested.push({ text: text.slice(i + 1, end), line });
        raw += text.slice(i, end + 1);
        plain += text.slice(i, end + 1);
        literal = false;
        i = end + 1;
      } else if (text.startsWith("${", i)) {
        let depth = 0;
        let j = i;
        do {
          if (text[j] === "{") depth++;
          else if (text[j] === "}") depth--;
          j++;
        } while (j < n && depth > 0);
        raw += text.slice(i, j);
        plain += text.slice(i, j);
        literal = false;
        i = j;
      } else {
        if (ch === "$" && /[\w@*#?$!-]/.test(text[i + 1] ?? "")) literal = false;
        raw += ch;
        plain += ch;
        i++;
        // An array assignment takes its parenthesised list as part of the word.
        if (ch === "=" && text[i] === "(" && ASSIGNMENT.test(raw)) {
          const end = skipSubstitution(i + 1);
          nested.push({ text: `: ${text.slice(i + 1, end - 1)}`, line });
          raw += text.slice(i, end);
          i = end;
        }
      }
    }
    tokens.push({ word: plain, raw, literal, line });
  }
  return tokens;
}

// The simple commands of a shell script: for each, its words (from the command
// word on, after assignments and redirections) and its line.
function simpleCommands(text, firstLine = 1) {
  const out = [];
  const scripts = [{ text, line: firstLine }];
  while (scripts.length) {
    const nested = [];
    const script = scripts.shift();
    const tokens = lex(script.text, nested, script.line);
    scripts.push(...nested);
    let words = [];
    let line = 0;
    let skipNext = false;
    let caseDepth = 0;
    let inPattern = false;
    let inTest = false;
    let inFor = false;
    const flush = () => {
      if (words.length) out.push({ words, line });
      words = [];
    };
    for (let k = 0; k < tokens.length; k++) {
      const t = tokens[k];
      if (inTest) {
        // [[ ... ]] tests words; its < and > compare.
        if (t.word === "]]") inTest = false;
        continue;
      }
      if (t.redirect) {
        skipNext = true;
        continue;
      }
      if (t.op) {
        skipNext = false;
        if (inPattern) {
          if (t.op === ")") inPattern = false;
          continue;
        }
        if (t.op === "(" && words.length === 1 && tokens[k + 1]?.op === ")") {
          // A function's definition: name () { ... }
          out.push({ define: words[0].word, line: t.line });
          words = [];
          k++;
          continue;
        }
        flush();
        inFor = false;
        if ((t.op === ";;" || t.op === ";&" || t.op === ";;&") && caseDepth) inPattern = true;
        continue;
      }
      if (skipNext) {
        skipNext = false;
        continue;
      }
      if (inPattern) {
        if (t.word === "esac") {
          caseDepth--;
          inPattern = false;
        }
        continue;
      }
      if (inFor) continue;
      if (words.length === 0) {
        if (t.raw === "((") continue;
        if (t.word === "[[" && t.literal) {
          inTest = true;
          continue;
        }
        if (t.literal && t.word === "case") {
          // case WORD in: the patterns come next.
          caseDepth++;
          k += 2;
          inPattern = true;
          continue;
        }
        if (t.literal && (t.word === "for" || t.word === "select")) {
          inFor = true;
          continue;
        }
        if (t.literal && t.word === "function") {
          out.push({ define: tokens[k + 1].word, line: t.line });
          k++;
          continue;
        }
        if (t.literal && t.word === "esac" && caseDepth) {
          caseDepth--;
          continue;
        }
        if (t.literal && (KEYWORDS_THEN_COMMAND.has(t.word) || KEYWORDS_ALONE.has(t.word))) continue;
        if (ASSIGNMENT.test(t.raw)) continue;
        line = t.line;
      }
      words.push(t);
    }
    flush();
  }
  return out;
}

// What a simple command runs: the word that names the command, once wrappers
// (env, timeout, xargs, ...) and the project's own runner functions are seen
// through; scripts given to `sh -c` and the names given to `command -v` too.
function commandWords(words, runners, vars = new Map()) {
  const found = [];
  let k = 0;
  while (k < words.length) {
    let w = words[k];
    if (!w.literal) {
      // A folder kept in a variable of the script: "$bin/tsc".
      const m = /^"?\$\{?(\w+)\}?(\/[\w./-]+)"?$/.exec(w.raw);
      if (m && vars.has(m[1])) w = { word: vars.get(m[1]) + m[2], raw: vars.get(m[1]) + m[2], literal: true };
    }
    if (!w.literal) {
      // A runner's own "$@" is where its callers' commands run.
      if (w.raw === '"$@"') found.push({ runs: true });
      return found;
    }
    const name = w.word;
    if (name === "command" || name === "type" || name === "hash") {
      let j = k + 1;
      const lookup = words[j]?.word === "-v" || words[j]?.word === "-V" || name !== "command";
      while (words[j]?.word.startsWith("-")) j++;
      if (lookup) {
        for (; j < words.length; j++) if (words[j].literal) found.push({ name: words[j].word });
        return found;
      }
      k = j;
      continue;
    }
    const wrapper = WRAPPERS[name];
    if (wrapper) {
      let j = k + 1;
      for (;;) {
        const next = words[j];
        if (!next) return found;
        if (next.word === "--") {
          j++;
          break;
        }
        if (wrapper.assignments && ASSIGNMENT.test(next.raw)) j++;
        else if (wrapper.valued.includes(next.word)) j += 2;
        else if (next.word.startsWith("-") && next.word.length > 1) j++;
        else break;
      }
      j += wrapper.operands ?? 0;
      if (name !== "exec" && name !== "builtin" && name !== "time" && name !== "!") found.push({ name });
      k = j;
      continue;
    }
    if (name === "sw_need") {
      // tools/need.sh: the names after the caller's are commands it needs.
      for (const x of words.slice(k + 2)) if (x.literal) found.push({ name: x.word });
      return found;
    }
    found.push({ name });
    if ((name === "sh" || name === "bash") && words.length > k + 1) {
      const c = words.findIndex((x, j) => j > k && x.word === "-c");
      if (c !== -1 && words[c + 1]?.raw.startsWith("'")) found.push({ script: words[c + 1].word });
    }
    const runner = runners.get(name);
    if (runner !== undefined) {
      k += 1 + runner;
      continue;
    }
    return found;
  }
  return found;
}

// --- JavaScript -------------------------------------------------------------

const SPAWNERS = "execFileSync|execFile|spawnSync|spawn";

// The commands a module runs by name: through child_process, or through a
// function of its own (or one it imports) that hands its first argument to it.
function jsCommands(text, importedWrappers) {
  const found = [];
  const lineOf = (index) => text.slice(0, index).split("\n").length;
  const wrappers = new Set(importedWrappers);
  for (const m of text.matchAll(/function\s+(\w+)\s*\(\s*(\w+)[^)]*\)\s*\{/g)) {
    const body = text.slice(m.index, text.indexOf("\n}", m.index) + 2);
    if (new RegExp(`\\b(${SPAWNERS})\\(\\s*${m[2]}\\b`).test(body)) wrappers.add(m[1]);
  }
  const callers = [SPAWNERS, "execSync", "exec", ...wrappers].join("|");
  for (const m of text.matchAll(new RegExp(`(?<![.\\w])(${callers})\\(\\s*(["'\`])([^"'\`$]+)\\2`, "g"))) {
    const command = m[1] === "execSync" || m[1] === "exec" ? m[3].trim().split(/\s+/)[0] : m[3];
    found.push({ name: command, line: lineOf(m.index) });
  }
  return { found, wrappers };
}

// --- files ------------------------------------------------------------------

const JS = /\.(mjs|js|cjs)$/;
function kindOf(file) {
  if (JS.test(file)) return "js";
  if (file.endsWith(".sh")) return "sh";
  let head = "";
  try {
    head = readFileSync(file, "utf8").slice(0, 80);
  } catch {
    return null;
  }
  return /^#!.*\b(bash|sh)\b/.test(head) ? "sh" : null;
}

function trackedFiles(root) {
  return execFileSync("git", ["-C", root, "ls-files", "--cached", "--others", "--exclude-standard", "-z"], {
    encoding: "utf8",
  })
    .split("\0")
    .filter(Boolean);
}

// Paths a file names that are the project's own scripts and modules: imports,
// and words such as tools/build.sh, "$here/desktop.sh" or tests/setup/*.test.sh,
// taken from the project's root or from the file's own folder.
function mentionedFiles(root, file, text, known) {
  const out = new Set();
  const candidates = new Set();
  for (const m of text.matchAll(/[\w./*${}"@-]*[\w*]\.(?:sh|mjs|js|cjs)\b/g)) {
    // A pattern alone ('*.mjs') picks files to read, not scripts to run.
    if (m[0].startsWith("*")) continue;
    const bare = m[0].replace(/^.*(\$\{?\w+\}?|\$\([^)]*\)|")+\/?/, "").replace(/"/g, "");
    if (bare) candidates.add(bare);
  }
  for (const bare of candidates) {
    for (const base of [dirname(file), "."]) {
      const wanted = join(base, bare);
      const pattern = new RegExp(`^${wanted.replace(/[.+^()|[\]\\]/g, "\\$&").replace(/\*/g, "[^/]*")}$`);
      for (const f of known) if (pattern.test(f)) out.add(f);
    }
  }
  return [...out];
}

// --- the machine ------------------------------------------------------------

function packageList(root) {
  const list = new Map();
  const text = readFileSync(join(root, "tools/debian-packages.txt"), "utf8");
  for (const line of text.split("\n")) {
    if (!line.trim() || line.startsWith("#")) continue;
    const [pkg, ...commands] = line.trim().split(/\s+/);
    list.set(pkg, commands);
  }
  return list;
}

function onPath(name) {
  for (const dir of (process.env.PATH ?? "").split(":")) {
    const file = join(dir || ".", name);
    try {
      if (statSync(file).isFile()) return file;
    } catch {
      // not in this folder
    }
  }
  return null;
}

function run(cmd, args) {
  try {
    return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return "";
  }
}

// Which package owns each file, from dpkg's own lists: one read instead of a
// dpkg-query a command.
let owners = null;
function ownerOfFile(file) {
  if (!owners) {
    owners = new Map();
    const info = "/var/lib/dpkg/info";
    for (const name of existsSync(info) ? readdirSync(info) : []) {
      if (!name.endsWith(".list")) continue;
      const pkg = name.slice(0, -5).split(":")[0];
      for (const path of readFileSync(join(info, name), "utf8").split("\n")) if (path) owners.set(path, pkg);
    }
  }
  return owners.get(file) ?? null;
}

// The Debian package that owns a command: the first owned file on the way
// through its links (alternatives included), under either name of a merged /usr.
function ownerOf(file) {
  const seen = new Set();
  let at = file;
  while (at && !seen.has(at)) {
    seen.add(at);
    const owner = ownerOfFile(at) ?? ownerOfFile(at.startsWith("/usr/") ? at.slice(4) : `/usr${at}`);
    if (owner) return owner;
    let next;
    try {
      next = readlinkSync(at);
    } catch {
      break;
    }
    at = isAbsolute(next) ? next : resolve(dirname(at), next);
  }
  return null;
}

// Where a command is on this machine and the package it comes from: of the
// copies on PATH, the first that a package owns.
function locate(name) {
  const dirs = (process.env.PATH ?? "").split(":");
  const paths = name.startsWith("/") ? [name] : dirs.map((d) => join(d || ".", name));
  let first = null;
  for (const p of paths) {
    if (!existsSync(p)) continue;
    first ??= p;
    const owner = ownerOf(p);
    if (owner) return { path: p, owner };
  }
  return first ? { path: first, owner: null } : null;
}

const fields = new Map();
function packageField(pkg, field) {
  const key = `${pkg}\0${field}`;
  if (!fields.has(key)) fields.set(key, run("dpkg-query", ["-W", `-f=\${${field}}`, pkg]).trim());
  return fields.get(key);
}
const dependsOf = (pkg) =>
  packageField(pkg, "Depends")
    .split(/[,|]/)
    .map((d) => d.trim().split(/[\s:(]/)[0])
    .filter(Boolean);

// --- what the scripts call ----------------------------------------------------

function shellBuiltins() {
  return new Set(run("bash", ["-c", "compgen -b; compgen -k"]).split("\n").filter(Boolean));
}

// Every command that the given files call: [{ name, file, line }], with the
// shell functions they define left out.
function callsOf(root, files) {
  const parsed = files.map((file) => {
    const text = readFileSync(join(root, file), "utf8");
    return { file, text, kind: kindOf(join(root, file)) };
  });
  // Functions, and which of them run their arguments after how many shifts.
  const functions = new Set();
  const runners = new Map();
  for (const p of parsed.filter((f) => f.kind === "sh")) {
    p.commands = simpleCommands(p.text);
    p.vars = new Map([...p.text.matchAll(/^\s*(\w+)=([\w./-]+)$/gm)].map((m) => [m[1], m[2]]));
    let current = null;
    let shifts = 0;
    for (const c of p.commands) {
      if (c.define) {
        functions.add(c.define);
        current = c.define;
        shifts = 0;
        continue;
      }
      if (c.words[0].word === "shift") shifts += Number(c.words[1]?.word ?? 1) || 1;
      if (current && commandWords(c.words, new Map()).some((f) => f.runs)) runners.set(current, shifts);
    }
  }
  const exported = new Map();
  for (const p of parsed.filter((f) => f.kind === "js")) exported.set(p.file, jsCommands(p.text, []).wrappers);
  const builtins = shellBuiltins();
  const calls = [];
  for (const p of parsed) {
    if (p.kind === "sh") {
      const queue = [...p.commands];
      while (queue.length) {
        const c = queue.shift();
        if (c.define) continue;
        for (const f of commandWords(c.words, runners, p.vars)) {
          if (f.script) queue.push(...simpleCommands(f.script, c.line));
          else if (f.name && !builtins.has(f.name) && !functions.has(f.name))
            calls.push({ name: f.name, file: p.file, line: c.line });
        }
      }
    } else {
      const imported = [];
      for (const m of p.text.matchAll(/import\s*\{([^}]*)\}\s*from\s*["'](\.[^"']+)["']/g)) {
        const from = join(dirname(p.file), m[2]);
        const theirs = exported.get(from) ?? new Set();
        for (const name of m[1].split(",").map((s) => s.trim())) if (theirs.has(name)) imported.push(name);
      }
      for (const f of jsCommands(p.text, imported).found) calls.push({ ...f, file: p.file });
    }
    // A command named by its full path, anywhere in the text.
    for (const m of p.text.matchAll(/(?<![\w./$-])(\/(?:usr\/)?(?:local\/)?s?bin\/[\w.+-]+)(?![\w/.-])/g)) {
      calls.push({ name: m[1], file: p.file, line: p.text.slice(0, m.index).split("\n").length });
    }
  }
  return calls;
}

// Set-up runs apt through sudo where sudo is installed, and never installs it.
const USED_WHERE_PRESENT = new Set(["sudo"]);

// Sorts calls into the project's own files, npm tools and machine commands.
function classify(root, call) {
  const { name } = call;
  if (name.startsWith("-") || name === "" || USED_WHERE_PRESENT.has(name)) return { kind: "ignored" };
  const npm = /(^|\/)node_modules\/\.bin\/([^/]+)$/.exec(name);
  if (npm) return { kind: "npm", tool: npm[2], present: existsSync(join(root, "node_modules/.bin", npm[2])) };
  if (name.includes("/") && !/^\/(usr\/)?(local\/)?s?bin\//.test(name)) return { kind: "project" };
  if (["node", "npm", "npx", "nodejs"].includes(basename(name))) return { kind: "node" };
  return { kind: "system", tool: name };
}

function packageOf(list, tool) {
  const name = basename(tool);
  for (const [pkg, commands] of list) if (commands.includes(name)) return pkg;
  return null;
}

// The project's files that a command runs: the scripts it names, the files of
// their test folders, and what those name in turn (the build's CMake files name
// the scripts it runs).
function filesRun(root, argv) {
  const tracked = trackedFiles(root);
  const known = tracked.filter((f) => kindOf(join(root, f)));
  const start = argv.map((w) => relative(root, resolve(root, w))).filter((f) => known.includes(f));
  const seen = new Set();
  const queue = [...start];
  if (start.includes("tools/build.sh")) {
    for (const f of tracked.filter((t) => /(^|\/)CMakeLists\.txt$|\.cmake$/.test(t)))
      queue.push(...mentionedFiles(root, f, readFileSync(join(root, f), "utf8"), known));
  }
  while (queue.length) {
    const f = queue.shift();
    if (seen.has(f)) continue;
    seen.add(f);
    const folder = /^tests\/[^/]+\//.exec(f)?.[0];
    if (folder) queue.push(...known.filter((k) => k.startsWith(folder)));
    queue.push(...mentionedFiles(root, f, readFileSync(join(root, f), "utf8"), known));
  }
  return [...seen];
}

function describeMissing(list, tool) {
  const pkg = packageOf(list, tool);
  return pkg
    ? `it comes with the Debian package ${pkg}, which tools/setup.sh installs (as root or through sudo)`
    : "and no Debian package of tools/debian-packages.txt brings it";
}

function layer(root, name, argv) {
  const list = packageList(root);
  const words = argv.map((w) => ({ word: w, raw: w, literal: true }));
  const calls = commandWords(words, new Map())
    .filter((f) => f.name)
    .map((f) => ({ name: f.name, file: "the test command", line: 0 }));
  calls.push(...callsOf(root, filesRun(root, argv)));
  const missing = new Map();
  for (const call of calls) {
    const c = classify(root, call);
    if (c.kind === "npm" && !c.present)
      missing.set(
        `node_modules/.bin/${c.tool}`,
        `${call.file}: node_modules/.bin/${c.tool} is missing: run tools/setup.sh`,
      );
    if (c.kind === "system" && !onPath(c.tool) && !existsSync(c.tool)) {
      missing.set(c.tool, `${call.file} calls ${c.tool}, which is not installed: ${describeMissing(list, c.tool)}`);
    }
  }
  for (const line of missing.values()) console.error(`${name}: ${line}`);
  return missing.size ? 1 : 0;
}

function check(root) {
  const list = packageList(root);
  const files = filesRun(root, ["tools/start.sh", "tools/test.sh"]);
  const problems = [];
  const seen = new Set();
  for (const call of callsOf(root, files)) {
    const c = classify(root, call);
    const where = `${call.file}:${call.line}`;
    if (c.kind === "npm" && !c.present)
      problems.push(`${where} calls node_modules/.bin/${c.tool}, which npm ci did not install`);
    if (c.kind !== "system" || seen.has(c.tool)) continue;
    seen.add(c.tool);
    if (packageOf(list, c.tool)) continue;
    const found = locate(c.tool);
    if (found?.owner && packageField(found.owner, "Priority") === "required") continue;
    problems.push(
      found?.owner
        ? `${where} calls ${c.tool}, which comes with the Debian package ${found.owner}: add it, with the command, to tools/debian-packages.txt`
        : `${where} calls ${c.tool}, which no Debian package of tools/debian-packages.txt brings${found ? "" : " and this machine does not have"}`,
    );
  }
  // Each command of the list comes with its own line's package (or with what
  // that package depends on), here where set-up has installed them all.
  for (const [pkg, commands] of list) {
    for (const command of commands) {
      const found = locate(command);
      if (!found) problems.push(`tools/debian-packages.txt: ${command} of ${pkg} is not installed here`);
      else if (found.owner !== pkg && !dependsOf(pkg).includes(found.owner ?? ""))
        problems.push(
          `tools/debian-packages.txt: ${command} comes with ${found.owner ?? "no package"} here, not with ${pkg}`,
        );
    }
  }
  for (const p of problems) console.error(p);
  if (problems.length === 0) console.log(`every command that ${files.length} scripts call comes with set-up`);
  return problems.length ? 1 : 0;
}

const args = process.argv.slice(2);
const projectRoot = realpathSync(resolve(dirname(new URL(import.meta.url).pathname), ".."));
if (args[0] === "--layer" && args[2] === "--") process.exit(layer(projectRoot, args[1], args.slice(3)));
else if (args[0] === "--list") {
  for (const c of callsOf(projectRoot, filesRun(projectRoot, ["tools/start.sh", "tools/test.sh"])))
    console.log(`${c.name}\t${c.file}:${c.line}\t${classify(projectRoot, c).kind}`);
} else if (args[0] === "--check") process.exit(check(args[1] ? resolve(args[1]) : projectRoot));
else {
  console.error("usage: called-tools.mjs --layer <name> -- <command...> | --list | --check [root]");
  process.exit(2);
}
