#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are
# missing. As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config   # the build (and nm, which a test runs)
  libmd-dev
  libssl-dev                         # SHA-256 and HMAC of the database seals (libcrypto)
  qt6-base-dev                       # the windows; the offscreen platform of the tests
  fonts-dejavu-core fonts-dejavu-extra   # the faces that stand in for the system's own
  libasound2-dev
  libgtest-dev
  python3 python3-dbfread            # the tests read the exported dBase files with it
  clang libclang-rt-dev              # the fuzzers
  clang-format                       # the layout check of CI
  locales                            # a test builds a Turkish locale of its own
  groff-base man-db                  # the man pages are rendered and checked
  systemd desktop-file-utils         # the units and the menu entry are checked
  dpkg-dev file lintian              # the packages: dpkg-shlibdeps, dpkg-gencontrol and their check
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
