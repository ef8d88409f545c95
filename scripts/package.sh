#!/usr/bin/env bash
# Builds the two Debian packages into build-pkg/ (or BUILD_DIR):
#   varkolen-cli_<version>-1_<arch>.deb  varkolen-cli, lorvane, their MD5 library, man
#                                        pages, the nightly scan's units and profile
#   varkolen_<version>-1_<arch>.deb      the window, its menu entry and icons
# with Debian's hardening flags (dpkg-buildflags), dependencies from dpkg-shlibdeps and
# the file times of SOURCE_DATE_EPOCH (default: the commit's time), so that two builds
# of one commit give the same packages. Installs what the build needs as root.
#   scripts/package.sh [BUILD_DIR]      (JOBS sets the build jobs, default: all cores;
#                                        MAINTAINER the packages' Maintainer)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-pkg}
source=$PWD

bash scripts/install-deps.sh
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

# Fortify, stack protector, relro, bindnow and PIE, as Debian builds its packages.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags=$(dpkg-buildflags --get CFLAGS) cxxflags=$(dpkg-buildflags --get CXXFLAGS)
cppflags=$(dpkg-buildflags --get CPPFLAGS) ldflags=$(dpkg-buildflags --get LDFLAGS)
# The build tree's path is left out of the programs.
prefix_map="-ffile-prefix-map=$source=. -ffile-prefix-map=$PWD/$build=."
maintainer=()
[ -n "${MAINTAINER:-}" ] && maintainer=(-DVARKOLEN_MAINTAINER="$MAINTAINER")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$cflags $cppflags $prefix_map" -DCMAKE_CXX_FLAGS="$cxxflags $cppflags $prefix_map" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" "${maintainer[@]}"
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target varkolen varkolen-cli lorvane MD5 man_pages

work=$build/deb
rm -rf "$work" "$build"/*.deb
mkdir -p "$work/debian"
cp "$build/packaging/debian/control" "$build/packaging/debian/changelog" "$work/debian/"
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$work/debian/changelog" -S Version)

stage() {  # PACKAGE COMPONENT
  local package=$1 component=$2 root=$work/debian/$1
  DESTDIR=$PWD/$root cmake --install "$build" --component "$component" --strip >/dev/null
  local doc=$root/usr/share/doc/$package
  install -d "$doc"
  install -m 0644 packaging/debian/copyright "$doc/copyright"
  gzip -9nc "$work/debian/changelog" >"$doc/changelog.Debian.gz"
  install -d "$root/usr/share/lintian/overrides"
  install -m 0644 "packaging/debian/$package.lintian-overrides" "$root/usr/share/lintian/overrides/$package"
  install -d "$root/DEBIAN"
  # What the compiler notes of itself is of no use installed.
  find "$root/usr" -type f \( -path "$root/usr/bin/*" -o -name '*.so' \) |
    while read -r binary; do objcopy --remove-section=.comment "$binary"; done
}
stage varkolen-cli cli
stage varkolen gui
cli=$work/debian/varkolen-cli
install -m 0644 packaging/debian/README.Debian "$cli/usr/share/doc/varkolen-cli/README.Debian"
install -m 0644 "$build/packaging/debian/varkolen-cli.conffiles" "$cli/DEBIAN/conffiles"
for script in postinst prerm postrm; do
  install -m 0755 "packaging/debian/$script" "$cli/DEBIAN/$script"
done
# A shared library is not executable; a private one needs no shlibs file.
chmod 0644 "$cli/usr/lib/varkolen/libMD5.so"

(
  cd "$work"
  dpkg-shlibdeps -Tdebian/varkolen-cli.substvars -l"$PWD/debian/varkolen-cli/usr/lib/varkolen" \
    debian/varkolen-cli/usr/bin/* debian/varkolen-cli/usr/lib/varkolen/libMD5.so
  dpkg-shlibdeps -Tdebian/varkolen.substvars -l"$PWD/debian/varkolen-cli/usr/lib/varkolen" \
    debian/varkolen/usr/bin/varkolen
  for package in varkolen-cli varkolen; do
    echo "misc:Depends=" >>"debian/$package.substvars"
    dpkg-gencontrol -p"$package" -Pdebian/"$package" -Tdebian/"$package".substvars
  done
)
for package in varkolen-cli varkolen; do
  root=$work/debian/$package
  # Every file and directory gets the same time and the modes Debian expects.
  find "$root" -path "$root/DEBIAN" -prune -o -type d -exec chmod 0755 {} +
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
     xargs -0 md5sum >DEBIAN/md5sums)
  chmod 0644 "$root/DEBIAN/md5sums"
  find "$root" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$root" "$build/${package}_${version}_${arch}.deb" >/dev/null
done
ls "$build"/*.deb
