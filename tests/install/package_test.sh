#!/usr/bin/env bash
# Checks a package built by scripts/package.sh: its control fields, its maintainer
# scripts and that it holds exactly the installed files under /usr and /etc.
#   package_test.sh DEB
set -euo pipefail
deb=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$(dirname "$0")/../.."

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^project(Varkolen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(field Package)" = varkolen ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version-1" ] || fail "Version is '$(field Version)', not $version-1"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# The dependencies come from the libraries the programs link, not from a list.
depends=$(field Depends)
for library in libc6 libmd0 libssl3 libstdc++6 libasound2 libqt6widgets6; do
  [[ "$depends" == *"$library "* || "$depends" == *"$library" ]] || fail "Depends lacks $library: $depends"
done
[[ "$depends" != *libMD5* ]] || fail "Depends names the private MD5 library: $depends"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/varkolen/NIGHTLY.PRF ] || fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script is missing or not executable"
  sh -n "$work/control/$script" || fail "$script does not parse"
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
sort >"$work/expected" <<'LIST'
./etc/varkolen/NIGHTLY.PRF
./usr/bin/lorvane
./usr/bin/varkolen
./usr/bin/varkolen-cli
./usr/lib/systemd/system/varkolen-scan.service
./usr/lib/systemd/system/varkolen-scan.timer
./usr/lib/varkolen/libMD5.so
./usr/share/applications/varkolen.desktop
./usr/share/icons/hicolor/128x128/apps/varkolen.png
./usr/share/icons/hicolor/16x16/apps/varkolen.png
./usr/share/icons/hicolor/22x22/apps/varkolen.png
./usr/share/icons/hicolor/24x24/apps/varkolen.png
./usr/share/icons/hicolor/256x256/apps/varkolen.png
./usr/share/icons/hicolor/32x32/apps/varkolen.png
./usr/share/icons/hicolor/48x48/apps/varkolen.png
./usr/share/icons/hicolor/64x64/apps/varkolen.png
./usr/share/man/man1/lorvane.1.gz
./usr/share/man/man1/varkolen-cli.1.gz
./usr/share/man/man1/varkolen.1.gz
LIST
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the list above"

# The programs in it are stripped and bind the MD5 library from /usr/lib/varkolen.
dpkg-deb -x "$deb" "$work/root"
for program in varkolen varkolen-cli lorvane; do
  file=$work/root/usr/bin/$program
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = '$ORIGIN/../lib/varkolen' ] || fail "$program has RUNPATH '$runpath'"
  ! readelf -S "$file" | grep -q '\.debug_info' || fail "$program is not stripped"
done
echo "package test passed: $(basename "$deb")"
