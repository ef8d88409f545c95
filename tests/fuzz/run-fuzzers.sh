#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in a build directory of their own and
# runs each for a short time. Usage: tests/fuzz/run-fuzzers.sh [seconds-per-harness]
# (default 20). The build directory is $FUZZ_BUILD_DIR, else build-fuzz in the tree.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-20}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${FUZZ_JOBS:-6}"

# The libraries get coverage instrumentation too, so the fuzzer sees into them.
CC=clang CXX=clang++ \
CFLAGS="-fsanitize=fuzzer-no-link,address" CXXFLAGS="-fsanitize=fuzzer-no-link,address" \
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARKOLEN_BUILD_FUZZERS=ON -DVARKOLEN_BUILD_UI=OFF >/dev/null
harnesses=(database_load_fuzzer profile_fuzzer)
cmake --build "$build" -j"$jobs" --target "${harnesses[@]}"

status=0
for h in "${harnesses[@]}"; do
  corpus="$build/corpus/$h"
  mkdir -p "$corpus"
  echo "== $h (${seconds}s)"
  if ! ASAN_OPTIONS=detect_leaks=1 "$build/bin/$h" -max_total_time="$seconds" \
      -max_len=4096 -artifact_prefix="$build/$h-" "$corpus" 2>"$build/$h.log"; then
    echo "$h found a failure; see $build/$h.log" >&2
    tail -n 40 "$build/$h.log" >&2
    status=1
  else
    tail -n 1 "$build/$h.log"
  fi
done
exit $status
