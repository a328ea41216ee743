#!/usr/bin/env bash
# Start-up benchmark: the program against WebKitGTK's MiniBrowser on the same
# built page, both showing the main layout with the seed data in maximised
# windows of one size, and the program with the most entries its storage holds
# against the program with the seed data (bench.mjs says how it compares).
# Usage: bench/startup/run.sh [path-to-scribwell] [runs]
# The build given (by default the shipped build/scribwell) is the one timed; it
# needs no driving. The program's profiles are prepared through WebDriver,
# which only the test build takes (SW_BENCH_DRIVER_BIN, by default
# build/scribwell-test).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/node-env.sh"
bin=$(realpath "${1:-$root/build/scribwell}")
driver_bin=${SW_BENCH_DRIVER_BIN:-$root/build/scribwell-test}
for b in "$bin" "$driver_bin"; do
  if [ ! -x "$b" ]; then
    echo "bench/startup: $b is not built (tools/build.sh build -DSW_TEST_VARIANT=ON builds both)" >&2
    exit 2
  fi
done
export SW_BENCH_BIN=$bin
export SW_BIN=$(realpath "$driver_bin")
export SW_BENCH_DIST=${SW_BENCH_DIST:-$(dirname "$bin")/dist}
export SW_BENCH_RUNS=${2:-${SW_BENCH_RUNS:-7}}

source "$root/tests/window/desktop.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  stop_desktop
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export SW_ARTIFACTS=${SW_ARTIFACTS:-$work}

# The window manager maximises MiniBrowser's window as the program maximises its own.
mkdir -p "$work/config/openbox"
sed 's|<applications>|&<application class="MiniBrowser"><maximized>yes</maximized></application>|' \
  /etc/xdg/openbox/rc.xml >"$work/config/openbox/rc.xml"
XDG_CONFIG_HOME="$work/config" start_desktop "$work"

export NO_AT_BRIDGE=1
# The session bus and the services it starts talk a lot; keep that aside.
dbus-run-session -- node "$here/bench.mjs" 2>"$work/stderr.log" | grep --line-buffered -v '^SpiRegistry daemon' ||
  { status=$?; cat "$work/stderr.log" >&2; exit $status; }
