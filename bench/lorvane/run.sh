#!/usr/bin/env bash
# Times lorvane against md5sum and rhash on the same files, all in the page cache:
#   1. one 1 GiB file, ALL           vs md5sum                 (target <= 1.10x)
#   2. the same file, ALL            vs rhash --crc32 --md5    (target <= 0.80x)
#   3. the same file, CRC32 alone    vs rhash --crc32          (target <= 0.60x)
#   4. 50,000 files of 1-8 KB, S ALL vs rhash -r --crc32 --md5 (target <= 1.00x)
# Each figure is the best of 3 runs after a warming run. Prints a table; exits 1 when a
# target is missed.
#
# Environment: BUILD_DIR (Release build, made when missing), BENCH_DATA (test files,
# kept between runs), BIG_MB (size of the large file, default 1024).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench-lorvane}"
BENCH_DATA="${BENCH_DATA:-${TMPDIR:-/tmp}/lorvane-bench}"
BIG_MB="${BIG_MB:-1024}"
SMALL_COUNT=50000

if ! command -v rhash >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q rhash >/dev/null ||
      { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q rhash >/dev/null; }
  else
    echo "rhash is missing: apt-get install -y rhash" >&2
    exit 2
  fi
fi

mkdir -p "$BUILD_DIR"
if ! { cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVARKOLEN_BUILD_UI=OFF &&
       cmake --build "$BUILD_DIR" -j6 --target lorvane; } >"$BUILD_DIR/bench-build.log" 2>&1; then
  cat "$BUILD_DIR/bench-build.log" >&2
  exit 2
fi
LORVANE="$BUILD_DIR/bin/lorvane"

# ---- test files ----
mkdir -p "$BENCH_DATA"
BIG="$BENCH_DATA/big.bin"
if [ ! -f "$BIG" ] || [ "$(stat -c %s "$BIG")" -ne $((BIG_MB * 1048576)) ]; then
  echo "making $BIG ($BIG_MB MiB)..." >&2
  head -c $((BIG_MB * 1048576)) /dev/urandom >"$BIG"
fi
SMALL="$BENCH_DATA/small"
if [ ! -f "$SMALL.complete" ]; then
  echo "making $SMALL_COUNT small files..." >&2
  rm -rf "$SMALL"
  python3 - "$SMALL" "$SMALL_COUNT" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
for i in range(count):
    d = os.path.join(root, "d%02d" % (i // 1000), "e%d" % (i % 1000 // 250))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%05d.dat" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 8192)))
open(root + ".complete", "w").close()
PY
fi

export VARKOLEN_DRIVES="C=$BENCH_DATA"
export VARKOLEN_HOME="$BENCH_DATA"
# Warm the cache.
cat "$BIG" >/dev/null
find "$SMALL" -type f -exec cat {} + >/dev/null

# Best wall-clock seconds of 3 runs (after one warming run) of a command.
best_of_3() {
  "$@" >/dev/null 2>&1
  local best="" t0 t1 t
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

# The checks agree before anything is timed.
want=$(md5sum "$BIG" | cut -c1-32 | tr a-f A-F)
got=$("$LORVANE" 'C:\big.bin' MD5 2>/dev/null | grep -o '[0-9A-F]\{32\}' | head -1)
if [ "$want" != "$got" ]; then
  echo "lorvane's digest $got differs from md5sum's $want" >&2
  exit 1
fi
rows=$("$LORVANE" 'C:\small\*' S 2>/dev/null | tail -1)
if [ "$rows" != "$SMALL_COUNT Files"$'\r' ]; then
  echo "lorvane listed '$rows', not $SMALL_COUNT files" >&2
  exit 1
fi

missed=0
report() {  # name, lorvane seconds, other seconds, other name, target ratio
  local ratio ok
  ratio=$(echo "$2 / $3" | bc -l)
  ok=$(echo "$ratio <= $5" | bc -l)
  [ "$ok" -eq 1 ] || missed=1
  printf '%-34s lorvane %7.3f s  %-24s %7.3f s  ratio %5.2f  (target <= %.2f) %s\n' \
    "$1" "$2" "$4" "$3" "$ratio" "$5" "$([ "$ok" -eq 1 ] && echo ok || echo MISSED)"
}

big_all=$(best_of_3 "$LORVANE" 'C:\big.bin' ALL)
big_crc=$(best_of_3 "$LORVANE" 'C:\big.bin' CRC32)
md5=$(best_of_3 md5sum "$BIG")
rh_both=$(best_of_3 rhash --crc32 --md5 "$BIG")
rh_crc=$(best_of_3 rhash --crc32 "$BIG")
small_all=$(best_of_3 "$LORVANE" 'C:\small\*' S ALL)
rh_small=$(best_of_3 rhash -r --crc32 --md5 "$SMALL")

echo "lorvane $("$LORVANE" 2>/dev/null | head -1 | tr -d '\r'), $(rhash --version), md5sum $(md5sum --version | head -1 | awk '{print $NF}')"
report "1 GiB file, ALL" "$big_all" "$md5" "md5sum" 1.10
report "1 GiB file, ALL" "$big_all" "$rh_both" "rhash --crc32 --md5" 0.80
report "1 GiB file, CRC32" "$big_crc" "$rh_crc" "rhash --crc32" 0.60
report "$SMALL_COUNT files 1-8 KB, S ALL" "$small_all" "$rh_small" "rhash -r --crc32 --md5" 1.00
exit "$missed"
