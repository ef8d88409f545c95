# What the scan benchmarks share; sourced, not run. Expects $repo (the source tree) and
# $build (the build directory) to be set.

# Makes a Release build of the given targets in $build unless their programs are there.
build_release() {
  local target missing=0
  for target in "$@"; do [ -x "$build/bin/$target" ] || missing=1; done
  [ "$missing" = 0 ] && return 0
  echo "== building $* in $build"
  mkdir -p "$build"
  { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARKOLEN_BUILD_UI=OFF &&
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
