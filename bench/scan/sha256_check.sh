#!/usr/bin/env bash
# Checks that a first scan with Sha256=1 gives every file of a tree the SHA-256 that
# sha256sum gives it, and prints the times of that scan and of one without SHA-256.
#
# Usage: bench/scan/sha256_check.sh [TREE]   (default /usr; the tree is only read)
# Environment: BUILD_DIR (default build-bench-scan; its Release build of varkolen-cli is
#   brought up to date first).
# Exit status 1 when a digest differs or a file has none.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench-scan}
tree=$(cd "${1:-/usr}" && pwd)
. "$here/lib.sh"
build_release varkolen-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\nScanOptions=16\r\n' >"$work/P.PRF"
printf '[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\nScanOptions=16\r\nSha256=1\r\n' \
  >"$work/S.PRF"
export VARKOLEN_DRIVES="C=$tree" VARKOLEN_NO_SOUND=1
scan() {  # profile, home: prints the wall seconds of a first scan
  mkdir -p "$2"
  local start end
  start=$(date +%s.%N)
  (cd "$work" && VARKOLEN_HOME="$2" "$build/bin/varkolen-cli" scan --json "$1" >"$2/events")
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
plain=$(scan P.PRF "$work/plain")
hashed=$(scan S.PRF "$work/sha")
echo "first scan of $tree: ${plain}s without SHA-256, ${hashed}s with it"

python3 - "$work/sha/events" <<'PY'
import json, subprocess, sys
digests = {}
for line in open(sys.argv[1], encoding="utf-8", errors="surrogateescape"):
    event = json.loads(line)
    if event.get("event") == "added":
        digests[event["path"]] = event.get("sha256", "")
paths = list(digests)
differ = 0
for i in range(0, len(paths), 1000):
    chunk = paths[i:i + 1000]
    out = subprocess.run(["sha256sum", "-z", "--"] + chunk, capture_output=True, check=True)
    for record in out.stdout.split(b"\0"):
        if not record:
            continue
        digest, name = record.split(b"  ", 1)
        name = name.decode("utf-8", "surrogateescape")
        if digests.get(name, "").lower() != digest.decode():
            differ += 1
            print("differs:", name, file=sys.stderr)
print(f"{len(paths)} files, {differ} SHA-256 digests differ from sha256sum's")
sys.exit(1 if differ or not paths else 0)
PY
