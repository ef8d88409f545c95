#!/usr/bin/env bash
# A tree whose files have several names (symbolic links the walk follows, hard links):
# the scan reads each file once, however many names reach it. From a warm page cache,
# interleaved, the median of RUNS runs each:
#   varkolen-cli scan, first scan and rescan (default workers), and with
#     VARKOLEN_JOBS=1 (which reads every name)
#   find -type f -print0 | xargs -0 -P$(nproc) md5sum (regular files: each once)
# Prints wall time, CPU time (user + system) and peak RSS, the bytes under all names and
# under distinct files, then checks that a rescan by the one-thread path finds nothing
# changed after the parallel first scan (every value it saved is the one-thread value).
#
# Usage: bench/scan/several_names.sh [TREE]
#   Without TREE a copy of /usr is made (cp -a keeps its links) with a hard-linked copy
#   of its lib directory beside it (cp -al). A TREE is only read.
# Environment: BUILD_DIR (default build-bench-scan; its Release build of varkolen-cli is
#   brought up to date first), RUNS (5), KEEP=1 keeps the work directory, TMPDIR for it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench-scan}
runs=${RUNS:-5}
cpus=$(nproc)

. "$here/lib.sh"
need_time
build_release varkolen-cli
cli=$build/bin/varkolen-cli
make_work names

if [ $# -ge 1 ]; then
  tree=$(cd "$1" && pwd)
else
  tree=$work/usr
  echo "== copying /usr to $tree, and its lib as hard links beside it"
  cp -a /usr "$tree"
  cp -al "$tree/lib" "$tree/lib-linked"
fi

# Bytes under every name the walk reads (regular files and links to them on the same
# file system) and under distinct files.
python3 - "$tree" <<'EOF'
import os, stat, sys
root = sys.argv[1]
dev = os.lstat(root).st_dev
names = 0; total = 0; seen = {}
for d, dirs, files in os.walk(root):
    dirs[:] = [x for x in dirs if os.lstat(os.path.join(d, x)).st_dev == dev]
    for f in files:
        p = os.path.join(d, f)
        try:
            st = os.stat(p)
        except OSError:
            continue
        if not stat.S_ISREG(st.st_mode) or st.st_dev != dev:
            continue
        names += 1; total += st.st_size; seen[(st.st_dev, st.st_ino)] = st.st_size
print(f"{names} names, {total / 1e9:.2f} GB under them; {len(seen)} files, "
      f"{sum(seen.values()) / 1e9:.2f} GB distinct")
EOF
warm "$tree"

results=$work/results
: >"$results"
scan() {  # name jobs
  local home=$work/home-$1
  profile "$home"
  local envs=(env VARKOLEN_HOME="$home" VARKOLEN_DRIVES="C=$tree" VARKOLEN_NO_SOUND=1)
  [ "$2" = default ] || envs+=(VARKOLEN_JOBS="$2")
  rm -f "$home"/VRKDB_*
  measure "$1.first" "${envs[@]}" "$cli" scan "$home/BENCH.PRF"
  measure "$1.again" "${envs[@]}" "$cli" scan "$home/BENCH.PRF"
}
for ((run = 0; run < runs; run++)); do
  scan vk default
  scan vk1 1
  measure xargs sh -c "find '$tree' -xdev -type f -print0 | xargs -0 -P$cpus md5sum"
done

python3 - "$results" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, wall, user, sys_, rss = line.split()
    rows.setdefault(name, []).append((float(wall), float(user) + float(sys_), int(rss)))
print(f"{'case':28} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9}")
for name in ["vk.first", "vk.again", "vk1.first", "vk1.again", "xargs"]:
    r = rows[name]
    print(f"{name:28} {statistics.median(x[0] for x in r):8.2f} "
          f"{statistics.median(x[1] for x in r):8.2f} {max(x[2] for x in r) / 1024:9.1f}")
EOF

# The one-thread path finds every value of the parallel first scan as it reads it.
home=$work/home-check
profile "$home"
env VARKOLEN_HOME="$home" VARKOLEN_DRIVES="C=$tree" VARKOLEN_NO_SOUND=1 "$cli" scan "$home/BENCH.PRF" >/dev/null 2>&1 || true
rc=0
env VARKOLEN_HOME="$home" VARKOLEN_DRIVES="C=$tree" VARKOLEN_NO_SOUND=1 VARKOLEN_JOBS=1 \
  "$cli" scan "$home/BENCH.PRF" >"$work/check.out" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "the one-thread rescan found differences (exit $rc):" >&2
  head -20 "$work/check.out" >&2
  exit 1
fi
echo "one-thread rescan after the parallel first scan: nothing changed"
