#!/usr/bin/env bash
# A million small files: the scan against the plainest parallel hasher, from a warm
# page cache, interleaved, the minimum of RUNS runs each, on all cores and on one:
#   varkolen-cli scan, first scan and rescan (default workers)
#   find -print0 | xargs -0 -P$(nproc) md5sum (one CPU: -P1, that is md5sum itself)
# Prints wall time, CPU time (user + system), peak RSS, bytes of peak RSS a file and
# each time's ratio to xargs md5sum on the same CPUs, then the targets.
#
# Usage: bench/scan/many_files.sh [TREE]
#   Without TREE FILES (default 1000000) files of 200 B-8 KB are generated, 100 to a
#   directory. A TREE is only read.
# Environment: BUILD_DIR (default build-bench-scan; its Release build of varkolen-cli is
#   brought up to date first), RUNS (3), ONE_CPU (0: the CPU the one-CPU runs are pinned to;
#   "off" skips them), KEEP=1 keeps the work directory, TMPDIR for the work directory.
# Exit status 1 when a target is missed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench-scan}
runs=${RUNS:-3}
files=${FILES:-1000000}
one_cpu=${ONE_CPU:-0}
cpus=$(nproc)

. "$here/lib.sh"
need_time
build_release varkolen-cli
cli=$build/bin/varkolen-cli
make_work many

if [ $# -ge 1 ]; then
  tree=$(cd "$1" && pwd)
else
  tree=$work/tree
  echo "== generating $files files of 200 B-8 KB in $tree"
  python3 "$here/make_tree.py" "$tree" "$files" 0 0
fi
count=$(find "$tree" -xdev -type f | wc -l)
bytes=$(du -sxb "$tree" | cut -f1)
warm "$tree"

results=$work/results
: >"$results"

# vk NAME PIN...: a first scan into a fresh home, then a rescan.
vk() {
  local name=$1 home=$work/home-$1
  shift
  rm -rf "$home"
  profile "$home"
  local envs=(env VARKOLEN_HOME="$home" VARKOLEN_DRIVES="C=$tree" VARKOLEN_NO_SOUND=1)
  measure "$name.first" "$@" "${envs[@]}" "$cli" scan "$home/BENCH.PRF"
  measure "$name.again" "$@" "${envs[@]}" "$cli" scan "$home/BENCH.PRF"
}
md5() {  # NAME PROCESSES PIN...
  local name=$1 procs=$2
  shift 2
  measure "$name" "$@" bash -c 'find "$0" -type f -print0 | xargs -0 -P"$1" md5sum' "$tree" "$procs"
}

echo "== $count files, $((bytes / 1048576)) MB in $tree; $cpus CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')); load $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$runs"); do
  echo "   run $run of $runs"
  vk all
  md5 xargs "$cpus"
  if [ "$one_cpu" != off ]; then
    vk one taskset -c "$one_cpu"
    md5 xargs1 1 taskset -c "$one_cpu"
  fi
done
echo "== load at the end $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$results" "$cpus" "$count" <<'PY'
import sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    name, wall, user, system, rss = line.split()
    runs[name].append((float(wall), float(user) + float(system), int(rss)))
cpus, count = sys.argv[2], int(sys.argv[3])
best = {n: min(r) for n, r in runs.items()}
peak = {n: max(x[2] for x in r) for n, r in runs.items()}
def wall(n): return best[n][0]
rows = [
    ("varkolen-cli scan, first scan", "all.first", "xargs"),
    ("varkolen-cli scan, rescan", "all.again", "xargs"),
    ("find | xargs -P%s md5sum" % cpus, "xargs", "xargs"),
    ("one CPU: varkolen-cli scan, first scan", "one.first", "xargs1"),
    ("one CPU: varkolen-cli scan, rescan", "one.again", "xargs1"),
    ("one CPU: find | xargs md5sum", "xargs1", "xargs1"),
]
print("%-40s %8s %8s %9s %7s %7s" % ("", "wall s", "CPU s", "peak RSS", "B/file", "ratio"))
for label, name, ref in rows:
    if name not in best: continue
    w, cpu, _ = best[name]
    print("%-40s %8.2f %8.2f %6d MB %7d %7.2f"
          % (label, w, cpu, peak[name] // 1024, peak[name] * 1024 // max(count, 1), w / wall(ref)))
print("ratio: the time over xargs md5sum's on the same CPUs")
targets = []
for kind, what in (("first", "first scan"), ("again", "rescan")):
    r = wall("all." + kind) / wall("xargs")
    targets.append(("%s <= 1.0 x xargs -P%s md5sum (%.2f)" % (what, cpus, r), r <= 1.0))
per_file = max(peak["all.first"], peak["all.again"]) * 1024 / max(count, 1)
targets.append(("peak RSS <= 230 bytes a file (%.0f)" % per_file, per_file <= 230))
missed = 0
for text, ok in targets:
    print("%s %s" % ("ok  " if ok else "MISS", text))
    missed += not ok
sys.exit(1 if missed else 0)
PY
