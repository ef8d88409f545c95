#!/usr/bin/env bash
# Checks that every C++ file of the project is laid out as .clang-format says (CI runs
# it). With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cc' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
echo "formatting checked: ${#files[@]} files"
