#!/usr/bin/env bash
# The nightly scan of an installed varkolen-cli across a package upgrade, as an
# administrator meets it, on a machine where it may install packages (a fresh bookworm:
# ../shared/tools/fresh-machine 'bash tests/packaging/upgrade_scenario.sh'). Builds and
# installs the package, takes a baseline of /usr as the unit runs it, upgrades a package
# of its own making from a local .deb, and checks:
#   - the night after the upgrade tells that package's files "changed by package", and
#     only those, with status 0 (AcceptPackageUpdates=1 saves them);
#   - the next night tells nothing of them;
#   - a file of another package edited by hand gives "does not match package" and bit 4.
# Removes its packages at the end. Needs root.
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
work=$(mktemp -d)
trap 'dpkg -r vk-demo vk-other >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

bash scripts/package.sh build-pkg >"$work/package.log" 2>&1 ||
  { tail -20 "$work/package.log" >&2; fail "package build"; }
apt-get install -y -qq ./build-pkg/varkolen-cli_*_"$(dpkg --print-architecture)".deb \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "install"; }

# A package of two versions, and another one, with files under /usr/share/vk-demo.
make_deb() {  # name version file contents
  local dir=$work/$1-$2
  mkdir -p "$dir/DEBIAN" "$dir/usr/share/vk-demo"
  printf 'Package: %s\nVersion: %s\nArchitecture: all\nMaintainer: t <t@example.org>\n' \
    "$1" "$2" >"$dir/DEBIAN/control"
  printf 'Description: a package of the upgrade scenario\n' >>"$dir/DEBIAN/control"
  printf '%s\n' "$4" >"$dir/usr/share/vk-demo/$3"
  (cd "$dir" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
  dpkg-deb -b "$dir" "$work/$1_$2_all.deb" >/dev/null
}
make_deb vk-demo 1 tool.txt "version one"
make_deb vk-demo 2 tool.txt "version two, a longer one"
make_deb vk-other 1 other.txt "the other package"
dpkg -i "$work/vk-demo_1_all.deb" "$work/vk-other_1_all.deb" >/dev/null

nightly() {  # as varkolen-scan.service runs it; prints the status
  local status=0
  setpriv --reuid=_varkolen --regid=_varkolen --clear-groups \
    --inh-caps=+dac_read_search --ambient-caps=+dac_read_search \
    env -i PATH=/usr/bin:/bin VARKOLEN_HOME=/var/lib/varkolen VARKOLEN_DRIVES=C=/usr \
    VARKOLEN_NO_SOUND=1 varkolen-cli scan /etc/varkolen/NIGHTLY.PRF \
    >"$work/out" 2>"$work/err" || status=$?
  echo "$status"
}
mkdir -p /var/lib/varkolen /var/log/varkolen
chown _varkolen:_varkolen /var/lib/varkolen /var/log/varkolen
chmod 700 /var/lib/varkolen

status=$(nightly)
echo "baseline: status $status, $(grep -c 'does not match package' "$work/err" || true) files that do not match their packages"
[ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "the baseline gives $status"; }

dpkg -i "$work/vk-demo_2_all.deb" >/dev/null
status=$(nightly)
told=$(grep 'changed by package ' "$work/out" || true)
echo "after the upgrade: status $status"; echo "$told"
[ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "the night after the upgrade gives $status"; }
[ "$told" = 'C:\share\vk-demo\tool.txt changed by package vk-demo 2.' ] ||
  fail "the upgrade is told as: $told"
grep -qx '1 files changed by packages on drive C:.' "$work/out" || fail "no summary"

status=$(nightly)
[ "$status" -eq 0 ] || fail "the second night gives $status"
! grep -q 'changed by package ' "$work/out" || fail "the second night tells the upgrade again"

echo "edited by hand" >>/usr/share/vk-demo/other.txt
status=$(nightly)
cat "$work/err"
[ $((status & 4)) -ne 0 ] || fail "an edited file of a package gives $status"
grep -qx 'C:\\share\\vk-demo\\other.txt does not match package vk-other 1.' "$work/err" ||
  fail "no line for the edited file"
echo "PASS: the upgrade scenario"
