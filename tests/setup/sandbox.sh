# Sourced by the set-up tests: a copy of the project in a fresh folder, run with
# an empty environment and a PATH of the machine's commands behind stand-ins, a
# stand-in registry on 127.0.0.1 that is also the proxy of every other address,
# so that no test reaches the network, and a stand-in apt that installs nothing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
project=$work/project
stand_ins=$work/bin
requests=$work/requests.log
registry_pid=""
cleanup() {
  [[ -z $registry_pid ]] || kill "$registry_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The project's files as git lists them, without what a build or set-up left.
mkdir -p "$project" "$work/home"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$project"

# The machine's commands but its Node.js, npm, sudo and apt; the first of a name wins, as on PATH.
mkdir -p "$stand_ins" "$work/sys"
for dir in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
  [[ -d $dir && ! -L $dir ]] || continue
  find "$dir" -mindepth 1 -maxdepth 1 ! -name node ! -name nodejs ! -name npm ! -name npx ! -name corepack \
    ! -name sudo ! -name apt-get ! -name apt-cache -print0 | xargs -0 -r ln -s -t "$work/sys" 2>/dev/null || true
done

# Writes an executable stand-in: stand_in <name> <shell script body>. What was
# there goes first: a link to the machine's command must not be written through.
stand_in() {
  rm -f "$stand_ins/$1"
  printf '#!/bin/sh\n%s\n' "$2" >"$stand_ins/$1"
  chmod +x "$stand_ins/$1"
}

# The Node.js, npm and npx this test runs with, as the machine's.
machine_node() {
  local tool
  for tool in node npm npx; do ln -sfn "$(command -v "$tool")" "$stand_ins/$tool"; done
}

# sudo runs the command as it is. apt-get notes what it is asked and installs
# nothing but nodejs (with its npm), as the machine's Node.js. apt-cache offers
# Debian 12's Node.js unless the test writes another version to $work/candidate.
echo "18.19.0+dfsg-6~deb12u2" >"$work/candidate"
stand_in apt-get "echo \"\$*\" >>'$work/apt.log'
case \" \$* \" in *' nodejs '*) for t in node npm npx; do ln -sfn \"\$(cat '$work/machine-node-dir')/\$t\" '$stand_ins/'\$t; done ;; esac"
stand_in sudo 'exec "$@"'
stand_in apt-cache "printf 'nodejs:\n  Installed: (none)\n  Candidate: %s\n' \"\$(cat '$work/candidate')\""
dirname "$(command -v node)" >"$work/machine-node-dir"
touch "$work/apt.log"

# Starts the stand-in registry, serving the files of a folder, or failing every
# request without one; sets `registry` to its address.
start_registry() {
  local port fd
  : >"$requests"
  exec {fd}< <(exec node "$root/tests/setup/registry.mjs" "$requests" "$@")
  registry_pid=$!
  read -r -u "$fd" port || fail "the stand-in registry did not start"
  registry=http://127.0.0.1:$port/
}

# Runs a command in the copy of the project, as a fresh shell there would.
in_sandbox() {
  local proxy=${registry%/}
  (cd "$project" && env -i HOME="$work/home" PATH="$stand_ins:$work/sys" TERM=dumb \
    npm_config_registry="$registry" npm_config_cache="$work/npm-cache" npm_config_fetch_retries=0 \
    http_proxy="$proxy" https_proxy="$proxy" HTTP_PROXY="$proxy" \
    HTTPS_PROXY="$proxy" no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 "$@")
}
