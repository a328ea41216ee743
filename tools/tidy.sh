#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the shell's sources,
# with the compile database of a configured build (its generated headers must
# be there, so build it first); fails on any finding.
# Usage: tools/tidy.sh [build-dir] [file...]   (default: build, every src/**/*.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/need.sh
sw_need tidy clang-tidy
dir=${1:-build}
shift || true
if [[ ! -f $dir/compile_commands.json ]]; then
  echo "tidy: no $dir/compile_commands.json: run tools/build.sh $dir first" >&2
  exit 2
fi
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'src/*.cpp')
fi
# One process a file, as many at once as there are processors; a file's
# findings are printed together.
printf '%s\0' "${files[@]}" |
  xargs -0 -n1 -P"$(nproc)" sh -c 'out=$(clang-tidy -p "$0" --quiet "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }' "$dir"
echo "tidy: ${#files[@]} files, no findings"
