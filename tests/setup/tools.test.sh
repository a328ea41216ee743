#!/usr/bin/env bash
# Every command that the start and test commands and the scripts they run call
# comes with set-up: from a package of tools/debian-packages.txt, from Debian's
# required packages, from the Node.js set-up brings or from node_modules. A new
# call of a command that set-up does not bring fails here, wherever it is called
# from; a layer whose tool is missing names it and its package.
source "$(dirname "$0")/sandbox.sh"
machine_node
start_registry

echo "--- the project as it is (at ${SECONDS}s)"
node "$root/tools/called-tools.mjs" --check >"$work/out" 2>&1 || fail "$(cat "$work/out")"

echo "--- new calls of commands set-up does not bring (at ${SECONDS}s)"
ln -s "$root/node_modules" "$project/node_modules"
git -C "$project" init -q
cat >>"$project/tools/test.sh" <<'EOF'
step "packaging" cpack --version
step "docs" "$bin/typedoc"
EOF
printf '%s\n' 'x() { setsid timeout 5 env A=1 xvfb-run "$@"; }' >>"$project/tests/window/run.sh"
cat >"$project/tests/pages/text.spec.mjs" <<'EOF'
import { execFileSync } from "node:child_process";
export const text = (pdf) => execFileSync("pdfseparate", [pdf, "page-%d.pdf"]);
EOF
cat >"$project/tests/window/new.test.mjs" <<'EOF'
import { x } from "./lib.mjs";
x("sw-no-such-tool", "--help");
EOF
# xauth listed as if it came with xvfb.
sed -i -e '/^xauth /d' -e 's/^\(xvfb  *Xvfb\)$/\1 xauth/' "$project/tools/debian-packages.txt"
git -C "$project" add -A
status=0
(cd "$project" && node tools/called-tools.mjs --check) >"$work/out" 2>&1 || status=$?
((status == 1)) || fail "the check should fail, ended with status $status: $(cat "$work/out")"
line() { grep -n -F "$2" "$project/$1" | tail -n 1 | cut -d: -f1; }
expected="tests/pages/text.spec.mjs:2 calls pdfseparate, which comes with the Debian package poppler-utils: add it, with the command, to tools/debian-packages.txt
tests/window/new.test.mjs:2 calls sw-no-such-tool, which no Debian package of tools/debian-packages.txt brings and this machine does not have
tests/window/run.sh:$(line tests/window/run.sh xvfb-run) calls xvfb-run, which comes with the Debian package xvfb: add it, with the command, to tools/debian-packages.txt
tools/debian-packages.txt: xauth comes with xauth here, not with xvfb
tools/test.sh:$(line tools/test.sh cpack) calls cpack, which comes with the Debian package cmake: add it, with the command, to tools/debian-packages.txt
tools/test.sh:$(line tools/test.sh typedoc) calls node_modules/.bin/typedoc, which npm ci did not install"
[[ $(sort "$work/out") == "$(sort <<<"$expected")" ]] || fail "the check should say exactly:
$expected
It said:
$(cat "$work/out")"

echo "--- clang-tidy missing (at ${SECONDS}s)"
rm "$work/sys/clang-tidy"
said="it comes with the Debian package clang-tidy, which tools/setup.sh installs"
in_sandbox node tools/called-tools.mjs --layer clang-tidy -- tools/tidy.sh build >"$work/out" 2>&1 &&
  fail "the layer went on without clang-tidy"
grep -qxF "clang-tidy: tools/tidy.sh calls clang-tidy, which is not installed: $said (as root or through sudo)" "$work/out" ||
  fail "the layer should name clang-tidy and its package: $(cat "$work/out")"
in_sandbox tools/tidy.sh build >"$work/out" 2>&1 && fail "tidy went on without clang-tidy"
grep -qF "tidy: clang-tidy is not installed: $said" "$work/out" ||
  fail "tidy should name clang-tidy and its package: $(cat "$work/out")"
echo "the commands set-up brings: passed in ${SECONDS}s"
