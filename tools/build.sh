#!/usr/bin/env bash
# Configures and builds the shell (which also builds and embeds the front end).
# Usage: tools/build.sh [build-dir] [--target name]... [extra cmake args...]
# Without a target it builds every one, the unit tests included.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/node-env.sh
source tools/need.sh
# CMake runs the compilers, pkg-config and ninja itself.
sw_need build cmake ninja cc c++ pkg-config
dir=${1:-build}; shift || true
targets=()
args=()
while (($#)); do
  if [[ $1 == --target && $# -ge 2 ]]; then
    targets+=(--target "$2")
    shift 2
  else
    args+=("$1")
    shift
  fi
done
cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
