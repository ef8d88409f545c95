#!/usr/bin/env bash
# Checks the two packages built by scripts/package.sh: their control fields and
# dependencies (varkolen-cli names no window system nor sound library), lintian, the
# files each holds, the maintainer scripts, the programs' hardening and the nightly
# unit's exposure.
#   package_test.sh BUILD_DIR      (the directory holding both .debs)
set -euo pipefail
dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$(dirname "$0")/../.."

version=$(sed -n 's/^project(Varkolen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
cli=$dir/varkolen-cli_${version}-1_${arch}.deb
gui=$dir/varkolen_${version}-1_${arch}.deb
[ -f "$cli" ] || fail "no $cli"
[ -f "$gui" ] || fail "no $gui"

has() {  # DEPENDS LIBRARY
  [[ ", $1," == *", $2 "* || ", $1," == *", $2,"* ]]
}
for deb in "$cli" "$gui"; do
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Version)" = "$version-1" ] || fail "$deb: Version is '$(field Version)'"
  [ "$(field Architecture)" = "$arch" ] || fail "$deb: Architecture is '$(field Architecture)'"
  [[ "$(field Maintainer)" == *"<"*@*.*">" ]] || fail "$deb: Maintainer '$(field Maintainer)'"
  [[ "$(field Depends)" != *libMD5* ]] || fail "$deb names the private MD5 library: $(field Depends)"
done
# The dependencies come from the libraries the programs link, not from a list.
depends=$(dpkg-deb -f "$cli" Depends)
for library in libc6 libmd0 libssl3 libstdc++6; do
  has "$depends" "$library" || fail "varkolen-cli lacks $library: $depends"
done
for library in libasound2 libqt6 libgl libx11 libegl libopengl; do
  [[ "$depends" != *"$library"* ]] || fail "varkolen-cli depends on $library: $depends"
done
depends=$(dpkg-deb -f "$gui" Depends)
has "$depends" "varkolen-cli (= $version-1)" || fail "varkolen does not depend on its varkolen-cli: $depends"
for library in libqt6widgets6 libasound2; do
  has "$depends" "$library" || fail "varkolen lacks $library: $depends"
done

# lintian: neither an error nor a warning (pedantic and informational tags are shown).
if command -v lintian >/dev/null; then
  out=$(lintian --pedantic --display-info --tag-display-limit 0 "$cli" "$gui" 2>&1) || true
  echo "$out"
  ! grep -E '^[EW]: ' <<<"$out" >/dev/null || fail "lintian reports errors or warnings"
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
list() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
list "$cli" >"$work/cli.files"
sort >"$work/cli.expected" <<'LIST'
./etc/varkolen/NIGHTLY.PRF
./usr/bin/lorvane
./usr/bin/varkolen-cli
./usr/lib/systemd/system/varkolen-scan.service
./usr/lib/systemd/system/varkolen-scan.timer
./usr/lib/varkolen/libMD5.so
./usr/share/doc/varkolen-cli/README.Debian
./usr/share/doc/varkolen-cli/changelog.Debian.gz
./usr/share/doc/varkolen-cli/copyright
./usr/share/lintian/overrides/varkolen-cli
./usr/share/man/man1/lorvane.1.gz
./usr/share/man/man1/varkolen-cli.1.gz
LIST
diff -u "$work/cli.expected" "$work/cli.files" || fail "varkolen-cli's files differ from the list above"
list "$gui" >"$work/gui.files"
sort >"$work/gui.expected" <<'LIST'
./usr/bin/varkolen
./usr/share/applications/varkolen.desktop
./usr/share/doc/varkolen/changelog.Debian.gz
./usr/share/doc/varkolen/copyright
./usr/share/lintian/overrides/varkolen
./usr/share/icons/hicolor/128x128/apps/varkolen.png
./usr/share/icons/hicolor/16x16/apps/varkolen.png
./usr/share/icons/hicolor/22x22/apps/varkolen.png
./usr/share/icons/hicolor/24x24/apps/varkolen.png
./usr/share/icons/hicolor/256x256/apps/varkolen.png
./usr/share/icons/hicolor/32x32/apps/varkolen.png
./usr/share/icons/hicolor/48x48/apps/varkolen.png
./usr/share/icons/hicolor/64x64/apps/varkolen.png
./usr/share/man/man1/varkolen.1.gz
LIST
diff -u "$work/gui.expected" "$work/gui.files" || fail "varkolen's files differ from the list above"

# Maintainer scripts: they parse, leave systemctl to Debian's helpers but for the
# daemon-reload, make the scan's user and its directories, and purge the log only.
dpkg-deb -e "$cli" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/varkolen/NIGHTLY.PRF ] || fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script is missing or not executable"
  sh -n "$work/control/$script" || fail "$script does not parse"
  ! grep -E 'systemctl' "$work/control/$script" | grep -v 'daemon-reload' | grep -q . ||
    fail "$script calls systemctl for more than daemon-reload"
done
grep -q 'useradd --system' "$work/control/postinst" || fail "postinst makes no system user"
grep -q "deb-systemd-helper update-state 'varkolen-scan.timer'" "$work/control/postinst" ||
  fail "postinst does not record the timer's state"
grep -q 'rm -rf /var/log/varkolen' "$work/control/postrm" || fail "purge keeps the log"
! grep -q 'rm -rf /var/lib/varkolen' "$work/control/postrm" || fail "purge removes the baseline"

# The programs: stripped, hardened, binding the MD5 library from /usr/lib/varkolen;
# varkolen-cli and lorvane bind no window system and no sound library.
dpkg-deb -x "$cli" "$work/root"
dpkg-deb -x "$gui" "$work/root"
for program in varkolen varkolen-cli lorvane; do
  file=$work/root/usr/bin/$program
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = '$ORIGIN/../lib/varkolen' ] || fail "$program has RUNPATH '$runpath'"
  sections=$(readelf -S "$file") dynamic=$(readelf -d "$file") segments=$(readelf -l "$file")
  symbols=$(nm -D "$file")
  ! grep -q '\.debug_info' <<<"$sections" || fail "$program is not stripped"
  grep -q 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "$program is not linked with bindnow"
  grep -q GNU_RELRO <<<"$segments" || fail "$program has no relro"
  [ "$(readelf -h "$file" | awk '/Type:/ { print $2 }')" = DYN ] || fail "$program is not PIE"
  grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "$program has no stack protector"
  grep -Eq ' __[a-z_]+_chk@' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" || fail "$program is not fortified"
done
grep -q 'NEEDED.*libc\.so' <<<"$(readelf -d "$work/root/usr/lib/varkolen/libMD5.so")" || fail "libMD5.so is not linked against libc"
for program in varkolen-cli lorvane; do
  needed=$(readelf -d "$work/root/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  ! grep -Ei 'qt|gl|x11|xcb|asound|pulse' <<<"$needed" || fail "$program binds $needed"
done

# The nightly unit's exposure, as systemd-analyze security rates it (at most 4.0).
if systemd-analyze --help 2>/dev/null | grep -q -- '--offline'; then
  unit=$work/root/usr/lib/systemd/system/varkolen-scan.service
  out=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1) || true
  score=$(sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p' <<<"$out")
  [ -n "$score" ] || fail "systemd-analyze security gave no score: $out"
  awk -v s="$score" 'BEGIN { exit !(s <= 4.0) }' || { echo "$out"; fail "the unit's exposure is $score, above 4.0"; }
  echo "varkolen-scan.service exposure: $score"
fi
echo "package test passed: $(basename "$cli") $(basename "$gui")"
