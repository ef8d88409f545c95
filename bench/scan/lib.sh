# What the scan benchmarks share; sourced, not run. Expects $repo (the source tree) and
# $build (the build directory) to be set.

# Brings a Release build of the given targets in $build up to date with the source tree
# (configured on first use): a benchmark of programs built from older sources would
# measure those.
build_release() {
  echo "== building $* in $build"
  mkdir -p "$build"
  { { [ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARKOLEN_BUILD_UI=OFF; } &&
    cmake --build "$build" -j"${BUILD_JOBS:-5}" --target "$@"; } >"$build/bench-build.log" 2>&1 ||
    { tail -20 "$build/bench-build.log" >&2; exit 1; }
}

# Sets $work to a new directory under TMPDIR, removed at exit unless KEEP=1.
make_work() {  # NAME
  work=$(mktemp -d "${TMPDIR:-/tmp}/vk-$1-XXXXXX")
  trap '[ "${KEEP:-0}" = 1 ] || rm -rf "$work"' EXIT
}

# Reads every file of a tree once, so that the runs start from a warm page cache.
warm() { find "$1" -xdev -type f -print0 | xargs -0 -P"$(nproc)" cat >/dev/null 2>&1 || true; }

# Stops unless /usr/bin/time is there: measure needs it.
need_time() {
  [ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
}

# measure NAME COMMAND...: one timed run, "NAME wall user system peak-KB" appended to
# $results. The output goes to $OUT (default /dev/null). A status other than 0 ends the
# script, except varkolen-cli's 1 (changes) and 3 (incomplete: files it may not read),
# and what the script's own measure_ok NAME STATUS accepts, where it has one.
measure() {
  local name=$1 rc=0
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"${OUT:-/dev/null}" 2>"$work/err" || rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ] && [ "$rc" -ne 3 ] &&
    ! { declare -F measure_ok >/dev/null && measure_ok "$name" "$rc"; }; then
    echo "$name failed ($rc):" >&2
    tail -5 "$work/err" >&2
    exit 1
  fi
  echo "$name $(tail -1 "$work/time")" >>"$results"
}

# profile HOME: a program directory holding the benchmarks' profile, BENCH.PRF (drive C,
# every file, CRC-32 and MD5).
profile() {
  mkdir -p "$1"
  printf '[Varkolen]\r\nNumExtensions=0\r\nProgramOptions=0\r\nScanDrives=C\r\nScanOptions=16\r\n' \
    >"$1/BENCH.PRF"
}
