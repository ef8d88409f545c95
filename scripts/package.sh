#!/usr/bin/env bash
# Builds the Debian package varkolen_<version>-1_<arch>.deb with CPack into build-pkg/
# (or BUILD_DIR): the programs, their MD5 library, man pages, menu entry, icons and the
# nightly scan's units, installed under /usr. Installs what the build needs as root.
#   scripts/package.sh [BUILD_DIR]      (JOBS sets the build jobs, default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-pkg}

bash scripts/install-deps.sh
# Only what the package holds is built; the tests are not needed for it.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target varkolen varkolen-cli lorvane MD5 man_pages
rm -f "$build"/varkolen_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/varkolen_*.deb
