# Sourced by the benches that drive the program on a desktop of their own
# (Xvfb with openbox), after `set -euo pipefail`:
#   need_built <bench> <how to build> <binary>...   stops with status 2 unless each is built
#   bench_work                  $work, a temporary folder removed at exit with the desktop;
#                               SW_ARTIFACTS in it unless set
#   start_desktop "$work"       from tests/window/desktop.sh
#   bench_node <script> [args]  runs it under a session bus of its own
_bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$_bench_root/tools/node-env.sh"
source "$_bench_root/tests/window/desktop.sh"

need_built() {
  local name=$1 how=$2 b
  shift 2
  for b; do
    if [ ! -x "$b" ]; then
      echo "$name: $b is not built ($how)" >&2
      exit 2
    fi
  done
}

bench_work() {
  work=$(mktemp -d)
  pids=()
  trap _bench_cleanup EXIT INT TERM
  export SW_ARTIFACTS=${SW_ARTIFACTS:-$work}
}

_bench_cleanup() {
  stop_desktop
  rm -rf "$work"
}

# The session bus and the services it starts talk a lot: their stderr is kept
# aside and shown only when the script fails.
bench_node() {
  local status
  export NO_AT_BRIDGE=1
  dbus-run-session -- node "$@" 2>"$work/stderr.log" | grep --line-buffered -v '^SpiRegistry daemon' ||
    {
      status=$?
      cat "$work/stderr.log" >&2
      exit $status
    }
}
