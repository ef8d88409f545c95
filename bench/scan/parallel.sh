#!/usr/bin/env bash
# The scan on every core against the tools a user would pick to hash a tree quickly,
# from a warm page cache, interleaved, the minimum of RUNS runs each:
#   varkolen-cli scan, first scan and rescan: default workers, VARKOLEN_JOBS=1, and
#     VARKOLEN_JOBS=2 on two CPUs
#   find -print0 | xargs -0 -P$(nproc) md5sum
#   hashdeep -r -c md5, and its audit (-a -k) as the rescan
#   aide --init / --check with num_workers at the CPU count (size, mtime, CRC-32, MD5)
#   lorvane 'C:\*' S ALL, default workers and VARKOLEN_JOBS=1
#   on one CPU: varkolen-cli scan (default workers) and md5sum over the same files
# then one large file alone: md5sum, lorvane FILE ALL and a first scan of it, and the
# tree's own limit: the larger of its walk (find) plus a read of every file once (cat on
# every core) and the MD5 stream of its largest file (md5sum).
# Prints wall time, CPU time (user + system), peak RSS and each time's ratio to
# varkolen-cli (its first scan for first scans, its rescan for rescans), then the targets.
#
# Usage: bench/scan/parallel.sh [TREE]
#   Without TREE a mixed tree is generated: FILES (default 100000) files of 1-64 KB and
#   LARGE (default 12) files of 1-100 MB. A TREE is only read.
# Environment: BUILD_DIR (default build-bench-scan; its Release build of varkolen-cli and
#   lorvane is brought up to date first), RUNS (3), BIG_MB (1024; 0 skips the large file),
#   AIDE=0 skips aide, ONE_CPU (0: the CPU the one-CPU runs are pinned to; "off" skips
#   them), KEEP=1 keeps the work directory, TMPDIR for the work directory.
# Installs hashdeep, aide and time from Debian as root when they are missing.
# Exit status 1 when a target is missed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench-scan}
runs=${RUNS:-3}
files=${FILES:-100000}
large=${LARGE:-12}
big_mb=${BIG_MB:-1024}
one_cpu=${ONE_CPU:-0}
cpus=$(nproc)

need=()
command -v hashdeep >/dev/null 2>&1 || need+=(hashdeep)
[ "${AIDE:-1}" = 0 ] || command -v aide >/dev/null 2>&1 || need+=(aide)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: ${need[*]}; run as root or: apt-get install -y ${need[*]}" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

. "$here/lib.sh"
build_release varkolen-cli lorvane
cli=$build/bin/varkolen-cli
lorvane=$build/bin/lorvane
make_work parallel

if [ $# -ge 1 ]; then
  tree=$(cd "$1" && pwd)
else
  tree=$work/tree
  echo "== generating $files files of 1-64 KB and $large of 1-100 MB in $tree"
  python3 "$here/make_mixed_tree.py" "$tree" "$files" "$large"
fi
count=$(find "$tree" -xdev -type f | wc -l)
bytes=$(du -sxb "$tree" | cut -f1)
# Each file once, however many names it has; and the largest, alone in a directory.
distinct=$(find "$tree" -xdev -type f -printf '%i %s\n' | sort -u -k1,1 | awk '{s += $2} END {printf "%.0f\n", s}')
largest=$(find "$tree" -xdev -type f -printf '%s\t%p\n' | sort -n | tail -1 | cut -f2-)
largest_bytes=$(stat -c %s "$largest")
mkdir -p "$work/largest"
ln "$largest" "$work/largest/" 2>/dev/null || cp "$largest" "$work/largest/"
warm "$tree"

results=$work/results
: >"$results"
# aide --check ends with a bit a kind of change it found.
measure_ok() { [ "$1" = aide.check ] && [ "$2" -lt 14 ]; }

# vk NAME JOBS CPUS(all or a taskset list) ROOT: a first scan into a fresh home, then a rescan.
vk() {
  local name=$1 jobs=$2 cpu=$3 root=$4 home=$work/home-$1
  local pin=()
  [ "$cpu" = all ] || pin=(taskset -c "$cpu")
  rm -rf "$home"
  profile "$home"
  local envs=(env VARKOLEN_HOME="$home" VARKOLEN_DRIVES="C=$root" VARKOLEN_NO_SOUND=1)
  [ "$jobs" = default ] || envs+=(VARKOLEN_JOBS="$jobs")
  measure "$name.first" "${pin[@]}" "${envs[@]}" "$cli" scan "$home/BENCH.PRF"
  measure "$name.again" "${pin[@]}" "${envs[@]}" "$cli" scan "$home/BENCH.PRF"
}
lorvane_run() {  # NAME JOBS ROOT SPEC
  local envs=(env VARKOLEN_DRIVES="C=$3" VARKOLEN_HOME="$work")
  [ "$2" = default ] || envs+=(VARKOLEN_JOBS="$2")
  measure "$1" "${envs[@]}" "$lorvane" "$4" S ALL
}
aide_run() {  # mode
  local dir=$work/aide
  mkdir -p "$dir"
  cat >"$dir/aide.conf" <<CONF
database_in=file:$dir/aide.db
database_out=file:$dir/aide.db.new
gzip_dbout=no
num_workers=$cpus
report_url=file:$dir/aide.report
R = s+m+crc32+md5
$tree R
CONF
  measure "aide.$1" aide --config="$dir/aide.conf" --"$1"
  [ "$1" != init ] || mv "$dir/aide.db.new" "$dir/aide.db"
}

echo "== $count files, $((bytes / 1048576)) MB in $tree; $cpus CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')); load $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$runs"); do
  echo "   run $run of $runs"
  vk vk default all "$tree"
  measure xargs bash -c 'find "$0" -type f -print0 | xargs -0 -P"$1" md5sum' "$tree" "$cpus"
  OUT=$work/known measure hashdeep.first hashdeep -r -c md5 "$tree"
  measure hashdeep.again hashdeep -r -c md5 -a -k "$work/known" "$tree"
  lorvane_run lorvane default "$tree" 'C:\*'
  vk vk1 1 all "$tree"
  vk vk2 2 0,1 "$tree"
  lorvane_run lorvane1 1 "$tree" 'C:\*'
  if [ "${AIDE:-1}" != 0 ]; then
    rm -f "$work/aide/aide.db"
    aide_run init
    aide_run check
  fi
  if [ "$one_cpu" != off ]; then
    vk one default "$one_cpu" "$tree"
    measure md5sum1 taskset -c "$one_cpu" bash -c 'find "$0" -type f -print0 | xargs -0 md5sum' "$tree"
  fi
  # The tree's limit: its walk, a read of its largest file (for the rate one core reads
  # at) and a first scan of that file alone (its one MD5 stream).
  measure limit.walk find "$tree" -xdev -type f -printf ''
  measure limit.dd dd if="$largest" of=/dev/null bs=1M
  rm -rf "$work/home-largest"
  profile "$work/home-largest"
  measure limit.stream env VARKOLEN_HOME="$work/home-largest" VARKOLEN_DRIVES="C=$work/largest" \
    VARKOLEN_NO_SOUND=1 "$cli" scan "$work/home-largest/BENCH.PRF"
done
echo "== load at the end $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$big_mb" != 0 ]; then
  big=$work/big
  mkdir -p "$big"
  head -c $((big_mb * 1048576)) /dev/urandom >"$big/large.bin"
  cat "$big/large.bin" >/dev/null
  for run in $(seq 1 "$runs"); do
    measure one.md5sum md5sum "$big/large.bin"
    measure one.lorvane env VARKOLEN_DRIVES="C=$big" VARKOLEN_HOME="$work" "$lorvane" 'C:\large.bin' ALL
    rm -rf "$work/home-one"
    profile "$work/home-one"
    measure one.scan env VARKOLEN_HOME="$work/home-one" VARKOLEN_DRIVES="C=$big" VARKOLEN_NO_SOUND=1 \
      "$cli" scan "$work/home-one/BENCH.PRF"
  done
fi

python3 - "$results" "$cpus" "$distinct" "$largest_bytes" <<'PY'
import sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    name, wall, user, system, rss = line.split()
    runs[name].append((float(wall), float(user) + float(system), int(rss)))
best = {n: min(r) for n, r in runs.items()}
peak = {n: max(x[2] for x in r) for n, r in runs.items()}
def wall(n): return best[n][0]
rows = [
    ("varkolen-cli scan, first scan", "vk.first", "vk.first"),
    ("varkolen-cli scan, rescan", "vk.again", "vk.again"),
    ("  VARKOLEN_JOBS=1, first scan", "vk1.first", "vk.first"),
    ("  VARKOLEN_JOBS=1, rescan", "vk1.again", "vk.again"),
    ("  VARKOLEN_JOBS=2 on 2 CPUs, first scan", "vk2.first", "vk.first"),
    ("  VARKOLEN_JOBS=2 on 2 CPUs, rescan", "vk2.again", "vk.again"),
    ("find | xargs -P%s md5sum" % sys.argv[2], "xargs", "vk.first"),
    ("one CPU: varkolen-cli scan, first scan", "one.first", "md5sum1"),
    ("one CPU: varkolen-cli scan, rescan", "one.again", "md5sum1"),
    ("one CPU: find | xargs md5sum", "md5sum1", "md5sum1"),
    ("limit: find -type f (the walk)", "limit.walk", "vk.first"),
    ("limit: dd of the largest file", "limit.dd", "vk.first"),
    ("limit: first scan of the largest file", "limit.stream", "vk.first"),
    ("hashdeep -r -c md5", "hashdeep.first", "vk.first"),
    ("hashdeep -r -c md5 -a (audit)", "hashdeep.again", "vk.again"),
    ("aide --init, num_workers=%s" % sys.argv[2], "aide.init", "vk.first"),
    ("aide --check, num_workers=%s" % sys.argv[2], "aide.check", "vk.again"),
    ("lorvane 'C:\\*' S ALL", "lorvane", "vk.first"),
    ("  VARKOLEN_JOBS=1", "lorvane1", "vk.first"),
    ("one large file: md5sum", "one.md5sum", "one.md5sum"),
    ("  lorvane FILE ALL", "one.lorvane", "one.md5sum"),
    ("  varkolen-cli scan, first scan", "one.scan", "one.md5sum"),
]
print("%-40s %9s %9s %10s %8s" % ("", "wall s", "CPU s", "peak RSS", "ratio"))
for label, name, ref in rows:
    if name not in best: continue
    w, cpu, _ = best[name]
    print("%-40s %9.2f %9.2f %7d MB %8.2f" % (label, w, cpu, peak[name] // 1024, w / wall(ref)))
print("ratio: the time over varkolen-cli's (first scan or rescan); the large file's over md5sum's;")
print("       on one CPU over md5sum's on that CPU")
distinct, largest = int(sys.argv[3]), int(sys.argv[4])
# Every file read once on every core at the rate one core reads the largest.
read = distinct / (largest / max(wall("limit.dd"), 1e-3) * int(sys.argv[2]))
limit = max(wall("limit.walk") + read, wall("limit.stream"))
print("limit: the larger of the walk + a read of %.2f GB on every core (%.2f s) and the largest"
      % (distinct / 1e9, read))
print("       file's stream: %.2f s" % limit)
targets = []
def target(text, ok): targets.append((text, ok))
for kind in ("first", "again"):
    v = wall("vk." + kind)
    what = "first scan" if kind == "first" else "rescan"
    target("%s <= 0.5 x xargs -P md5sum (%.2f)" % (what, v / wall("xargs")), v <= 0.5 * wall("xargs"))
    target("%s <= 0.35 x hashdeep -r (%.2f)" % (what, v / wall("hashdeep.first")),
           v <= 0.35 * wall("hashdeep.first"))
    target("%s >= 8 x faster than VARKOLEN_JOBS=1 (%.1f)" % (what, wall("vk1." + kind) / v),
           wall("vk1." + kind) >= 8 * v)
    target("%s, VARKOLEN_JOBS=2 on 2 CPUs no slower than one thread (%.2f)"
           % (what, wall("vk2." + kind) / wall("vk1." + kind)), wall("vk2." + kind) <= wall("vk1." + kind))
target("first scan <= 0.25 x xargs -P md5sum (%.2f)" % (wall("vk.first") / wall("xargs")),
       wall("vk.first") <= 0.25 * wall("xargs"))
target("first scan within 1.5 x the limit (%.2f)" % (wall("vk.first") / limit),
       wall("vk.first") <= 1.5 * limit)
if "md5sum1" in best:
    target("one CPU: first scan <= 0.7 x md5sum (%.2f)" % (wall("one.first") / wall("md5sum1")),
           wall("one.first") <= 0.7 * wall("md5sum1"))
target("lorvane S ALL <= 0.5 x hashdeep -r (%.2f)" % (wall("lorvane") / wall("hashdeep.first")),
       wall("lorvane") <= 0.5 * wall("hashdeep.first"))
extra = (max(peak["vk.first"], peak["vk.again"]) - max(peak["vk1.first"], peak["vk1.again"])) / 1024
target("peak RSS <= one thread's + 64 MB (+%.0f MB)" % extra, extra <= 64)
if "one.md5sum" in best:
    for name, label in (("one.lorvane", "lorvane FILE ALL"), ("one.scan", "scan of one large file")):
        r = wall(name) / wall("one.md5sum")
        target("%s <= 1.0 x md5sum (%.2f)" % (label, r), r <= 1.0)
missed = 0
for text, ok in targets:
    print("%s %s" % ("ok  " if ok else "MISS", text))
    missed += not ok
sys.exit(1 if missed else 0)
PY
