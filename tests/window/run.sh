#!/usr/bin/env bash
# Runs the real-window tests against the built program under Xvfb with openbox,
# one file after another, each within its own time limit (SW_WINDOW_FILE_LIMIT
# seconds, 600 unless set: a limit only catches a hang), and ends by naming each
# file that failed, ran out of time or never ran.
# Usage: tests/window/run.sh <path-to-scribwell-test> [test files...]
# scribwell-test is the program as WebDriver may drive it (CMake option
# SW_TEST_VARIANT); the shipped scribwell beside it is tested for ignoring that.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:?usage: run.sh <path-to-scribwell-test> [test files...]}")
shift
tests=("$@")
((${#tests[@]})) || tests=("$here"/*.test.mjs)
limit=${SW_WINDOW_FILE_LIMIT:-600}
export SW_BIN=$bin
export SW_RELEASE_BIN=${SW_RELEASE_BIN:-$(dirname "$bin")/scribwell}
export SW_ARTIFACTS=${SW_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$SW_ARTIFACTS"

source "$here/desktop.sh"
work=$(mktemp -d)
pids=()
file=""
passed=()
failed=()
unfinished=()
report() {
  local name done=$((${#passed[@]} + ${#failed[@]} + ${#unfinished[@]})) not_run=()
  for name in "${tests[@]:done}"; do
    [[ $name == "$file" ]] || not_run+=("$(basename "$name")")
  done
  echo "window tests: ${#passed[@]} of ${#tests[@]} files passed"
  ((${#failed[@]} == 0)) || echo "failed: ${failed[*]}"
  ((${#unfinished[@]} == 0)) || echo "stopped after $limit s: ${unfinished[*]}"
  [[ -z $file ]] || echo "stopped while running: $(basename "$file")"
  ((${#not_run[@]} == 0)) || echo "never ran: ${not_run[*]}"
}
cleanup() {
  # Each file runs in a session of its own: whatever it started and left goes with it.
  [[ -z ${session:-} ]] || kill -TERM -- "-$session" 2>/dev/null || true
  stop_desktop
  rm -rf "$work"
}
trap 'report; cleanup' EXIT
trap 'exit 130' INT TERM

start_desktop "$work"

# A private session bus for each file, so that nothing the programs start
# through it (an accessibility bus, portals) outlives the file.
export NO_AT_BRIDGE=1
for file in "${tests[@]}"; do
  echo "--- $(basename "$file")"
  start=$SECONDS
  setsid dbus-run-session -- timeout -k 10 "$limit" node --test --test-reporter=spec "$file" \
    2> >(grep --line-buffered -vE '^dbus-daemon\[|^SpiRegistry daemon' >&2) &
  session=$!
  status=0
  wait "$session" || status=$?
  kill -TERM -- "-$session" 2>/dev/null || true
  session=""
  case $status in
    0) passed+=("$(basename "$file")") ;;
    124 | 137) unfinished+=("$(basename "$file")") ;;
    *) failed+=("$(basename "$file")") ;;
  esac
  echo "--- $(basename "$file"): exit status $status after $((SECONDS - start)) s"
done
file=""
((${#failed[@]} + ${#unfinished[@]} == 0))
