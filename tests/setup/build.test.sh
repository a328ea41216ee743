#!/usr/bin/env bash
# With vite gone from node_modules, the build and the page runner stop at once
# and say why, and ask no registry for a vite of their own choosing.
source "$(dirname "$0")/sandbox.sh"
machine_node
start_registry

# node_modules as the project's own, each package a link, so that vite can go.
mkdir -p "$project/node_modules/.bin"
for entry in "$root"/node_modules/* "$root"/node_modules/.package-lock.json; do
  ln -s "$entry" "$project/node_modules/"
done
for tool in "$root"/node_modules/.bin/*; do ln -s "$(realpath "$tool")" "$project/node_modules/.bin/${tool##*/}"; done
cmake -S "$project" -B "$work/build" -G Ninja >"$work/out" 2>&1 || fail "the build does not configure: $(cat "$work/out")"
# The command that builds the front end in a build folder configured before vite went.
ninja -C "$work/build" -t commands dist.stamp | tail -n 1 >"$work/web-build-command"
rm "$project/node_modules/vite" "$project/node_modules/.bin/vite"

# shellcheck disable=SC2016 # expanded in the sandbox
while IFS='|' read -r what command; do
  echo "--- $what (at ${SECONDS}s)"
  in_sandbox bash -c "$command" "$work" >"$work/out" 2>&1 && fail "$what went on without vite"
  grep -qF "node_modules/.bin/vite" "$work/out" || fail "$what should name the missing vite: $(cat "$work/out")"
  [[ ! -s $requests ]] || fail "$what asked for a download: $(cat "$requests")"
done <<'EOF'
the front end's build step|. "$0/web-build-command"
a new configuration|tools/build.sh "$0/build"
the page runner without a build|SW_DIST="$0/dist" node tests/pages/run.mjs
EOF
grep -qF "run tools/setup.sh" "$work/out" || fail "the page runner should say what to run: $(cat "$work/out")"
echo "the build's tools without vite: passed in ${SECONDS}s"
