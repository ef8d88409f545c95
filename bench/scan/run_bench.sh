#!/usr/bin/env bash
# Scan speed of varkolen-cli against Debian's aide on the same tree, with the same
# attributes (size, mtime, CRC-32, MD5) and one worker each (VARKOLEN_JOBS=1), from a
# warm page cache:
#   first scan  vs  aide --init
#   rescan      vs  aide --check
# and the cost per file of a first scan at 20,000 and 200,000 files.
#
# Usage: bench/scan/run_bench.sh [BUILD_DIR]   (a Release build of varkolen-cli)
# Environment: SMALL (default 20000), LARGE (8), LARGE_MB (64), SCALE ("20000 200000"),
# KEEP=1 keeps the work directory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build-scanner-release}
cli=$build/bin/varkolen-cli
small=${SMALL:-20000}
large=${LARGE:-8}
large_mb=${LARGE_MB:-64}

if [ ! -x "$cli" ]; then
  echo "no $cli; build it first:" >&2
  echo "  cmake -S $repo -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target varkolen-cli" >&2
  exit 1
fi

# aide is only needed here, for the comparison.
if ! command -v aide >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "aide is missing; run as root or: apt-get install -y aide" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends aide >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-XXXXXX")
cleanup() { [ "${KEEP:-0}" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

now() { date +%s.%N; }
seconds() { python3 -c "print(f'{$2 - $1:.2f}')"; }

# Runs a first scan of a tree with MD5 and every extension; prints the seconds.
varkolen_scan() {  # tree home
  local tree=$1 home=$2 t0 t1 rc=0
  mkdir -p "$home"
  printf '[Varkolen]\r\nNumExtensions=0\r\nProgramOptions=0\r\nScanDrives=C\r\nScanOptions=16\r\n' \
    >"$home/BENCH.PRF"
  t0=$(now)
  VARKOLEN_HOME=$home VARKOLEN_DRIVES="C=$tree" VARKOLEN_NO_SOUND=1 VARKOLEN_JOBS=1 \
    "$cli" scan "$home/BENCH.PRF" >"$home/out.txt" 2>"$home/err.txt" || rc=$?
  t1=$(now)
  [ "$rc" -le 1 ] || { echo "varkolen-cli failed ($rc)" >&2; cat "$home/err.txt" >&2; exit 1; }
  seconds "$t0" "$t1"
}

aide_run() {  # mode(init|check) tree dir
  local mode=$1 tree=$2 dir=$3 t0 t1 rc=0
  cat >"$dir/aide.conf" <<CONF
database_in=file:$dir/aide.db
database_out=file:$dir/aide.db.new
gzip_dbout=no
num_workers=1
report_url=file:$dir/aide.report
R = s+m+crc32+md5
$tree R
CONF
  t0=$(now)
  aide --config="$dir/aide.conf" --"$mode" >/dev/null 2>"$dir/aide.err" || rc=$?
  t1=$(now)
  # aide --check exits with a bit set per kind of change; 14 and above are errors.
  [ "$rc" -lt 14 ] || { echo "aide --$mode failed ($rc)" >&2; cat "$dir/aide.err" >&2; exit 1; }
  [ "$mode" != init ] || mv "$dir/aide.db.new" "$dir/aide.db"
  seconds "$t0" "$t1"
}

warm() { find "$1" -type f -print0 | xargs -0 cat >/dev/null; }

echo "== tree: $small small files (0.2-8 KB), $large large files of $large_mb MB"
tree=$work/tree
python3 "$here/make_tree.py" "$tree" "$small" "$large" "$large_mb"
bytes=$(du -sb "$tree" | cut -f1)
echo "   $((bytes / 1048576)) MB in total"
warm "$tree"

mkdir -p "$work/aide"
v_first=$(varkolen_scan "$tree" "$work/vk")
a_init=$(aide_run init "$tree" "$work/aide")
v_again=$(varkolen_scan "$tree" "$work/vk")
a_check=$(aide_run check "$tree" "$work/aide")
printf '%-28s %10s %10s\n' "" "varkolen" "aide"
printf '%-28s %9ss %9ss\n' "first scan / --init" "$v_first" "$a_init"
printf '%-28s %9ss %9ss\n' "rescan / --check" "$v_again" "$a_check"

echo "== first scan per file, small files only"
for n in ${SCALE:-20000 200000}; do
  t=$work/scale$n
  python3 "$here/make_tree.py" "$t" "$n" 0 0
  warm "$t"
  s=$(varkolen_scan "$t" "$work/vk$n")
  python3 -c "print(f'   {$n:>7} files: {$s:7.2f} s  {$s / $n * 1e6:7.1f} us/file')"
  rm -rf "$t"
done
