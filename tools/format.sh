#!/usr/bin/env bash
# Lays out the C++ (clang-format) and the TypeScript, scripts and stylesheets (Prettier)
# the one way the configuration in the repository's root says.
# Usage: tools/format.sh [--check]   (--check changes nothing and fails on a file laid out otherwise)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/node-env.sh
source tools/need.sh
sw_need format clang-format
check=false
[[ ${1:-} == --check ]] && check=true
mapfile -t cxx < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')
mapfile -t web < <(git ls-files '*.ts' '*.tsx' '*.js' '*.mjs' '*.css' | grep -v '^web/public/')
if $check; then
  clang-format --dry-run --Werror "${cxx[@]}"
  node_modules/.bin/prettier --check "${web[@]}"
else
  clang-format -i "${cxx[@]}"
  node_modules/.bin/prettier --write --log-level warn "${web[@]}"
fi
