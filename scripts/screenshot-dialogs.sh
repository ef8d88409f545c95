#!/usr/bin/env bash
# Shows each dialog of varkolen under Xvfb with sample contents and saves one picture of
# each into docs/screenshots/: edit-profile.png, export.png, about.png,
# information-changed.png, information-unchanged.png and help.png.
#
#   scripts/screenshot-dialogs.sh [BUILD_DIR]      (default: build)
#
# Needs Xvfb (Debian: xvfb); as root it installs it when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
out="$root/docs/screenshots"

if ! command -v Xvfb >/dev/null || ! command -v xwininfo >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "screenshot-dialogs.sh: missing Xvfb; install xvfb and x11-utils with apt-get" >&2
    exit 1
  fi
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb x11-utils
fi
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j 6 --target varkolen-dialog-shots
shots="$build/bin/varkolen-dialog-shots"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A sample drive C: and D: with a few programs.
mkdir -p "$work/c/OS2/APPS" "$work/c/VARKOLEN" "$work/d/TOOLS" "$work/home" "$work/run"
chmod 700 "$work/run"
head -c 48213 /dev/urandom >"$work/c/OS2/APPS/PMSHELL.EXE"
head -c 7210 /dev/urandom >"$work/d/TOOLS/UNPACK.COM"

export VARKOLEN_HOME="$work/home/"
export VARKOLEN_DRIVES="C=$work/c;D=$work/d"
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/run"
# No national settings of its own: the time format a new user sees (as in the main
# window's picture).

# A display number nobody uses: Xvfb picks it and tells it.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshot-dialogs.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$out"
"$shots" "$out" "$work/c/OS2/APPS/PMSHELL.EXE" 'C:\OS2\APPS\PMSHELL.EXE' 'D:\TOOLS\UNPACK.COM'
