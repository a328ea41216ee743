#!/usr/bin/env bash
# Set-up that cannot install stops and says why: `npm ci` against a registry that
# fails every request (also when npm then ends with status 0, as it can after
# "Exit handler never called!"), and missing Debian packages for a user who is
# not root and has no sudo. npm looks for no newer npm of its own on the way.
source "$(dirname "$0")/sandbox.sh"
machine_node
start_registry

real_npm=$(command -v npm)
for npm_ends in "with its own status" "with status 0"; do
  echo "--- npm ci against a failing registry, npm ending $npm_ends (at ${SECONDS}s)"
  if [[ $npm_ends == "with status 0" ]]; then
    stand_in npm "'$real_npm' \"\$@\"; echo 'npm error Exit handler never called!'; exit 0"
  fi
  rm -rf "$project/node_modules"
  : >"$requests"
  in_sandbox tools/setup.sh >"$work/out" 2>&1 && fail "set-up went on without its packages: $(cat "$work/out")"
  for said in "setup: npm ci did not install the front-end packages" "node_modules/.package-lock.json is missing" \
    "npm error code E503" "reaches the npm registry ${registry%/}"; do
    grep -qF "$said" "$work/out" || fail "set-up should say \"$said\": $(cat "$work/out")"
  done
  grep -q "^GET /" "$requests" || fail "npm asked the registry nothing"
  # npm's notice of a newer npm, which the project pins against, asks for npm's own versions.
  ! grep -E "^GET /npm(/latest)?$" "$requests" || fail "npm looked for a newer npm of its own"
done

echo "--- Debian packages missing, neither root nor sudo (at ${SECONDS}s)"
rm "$stand_ins/sudo"
stand_in id 'if [ "$1" = -u ]; then echo 1000; else exec /usr/bin/id "$@"; fi'
stand_in dpkg-query '/usr/bin/dpkg-query "$@" | grep -vE "^(chromium|minisign) "'
in_sandbox tools/setup.sh >"$work/out" 2>&1 && fail "set-up went on without its Debian packages"
grep -qF "these Debian packages are missing: chromium minisign" "$work/out" &&
  grep -qF "Ask an administrator to install them (apt-get install chromium minisign)" "$work/out" ||
  fail "set-up should name the packages to ask an administrator for: $(cat "$work/out")"
[[ ! -s $work/apt.log ]] || fail "set-up ran apt-get without root: $(cat "$work/apt.log")"
echo "set-up that cannot install: passed in ${SECONDS}s"
