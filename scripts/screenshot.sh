#!/usr/bin/env bash
# Starts varkolen under Xvfb on a sample drive, lets it scan (a profile with "Execute
# Profile at Load") and saves a picture of the main window as
# docs/screenshots/main-window.png.
#
#   scripts/screenshot.sh [BUILD_DIR]      (default: build)
#
# Needs Xvfb, xwd, xwininfo, ImageMagick's convert and a window manager for the frame
# (Debian: xvfb x11-apps x11-utils imagemagick openbox); as root it installs them when
# they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
program="$build/bin/varkolen"
out="$root/docs/screenshots/main-window.png"

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xwd >/dev/null || need+=(x11-apps)
command -v xwininfo >/dev/null || need+=(x11-utils)
convert -version 2>/dev/null | grep -q ImageMagick || need+=(imagemagick)
command -v openbox >/dev/null || need+=(openbox)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "screenshot.sh: missing ${need[*]}; install them with apt-get" >&2
    exit 1
  fi
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi
# Always brought up to date: a picture of an old build shows an old window.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j 6 --target varkolen

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- a sample drive C: with programs, libraries and drivers ----
drive="$work/c"
home="$work/home"
mkdir -p "$home"
make_file() {  # path size
  mkdir -p "$(dirname "$drive/$1")"
  head -c "$2" /dev/urandom >"$drive/$1"
}
i=0
for dir in OS2 OS2/APPS OS2/DLL OS2/BOOT OS2/SYSTEM APPS/EDITOR "APPS/MY TOOLS" TCPIP/BIN MMOS2 IBMLAN/NETPROG; do
  for name in SETUP PMSHELL VIEW CMD INSTALL HELPMGR KBD MOUSE PRINT FONTS CLOCK DISKS; do
    i=$((i + 1))
    case $((i % 4)) in
      0) ext=EXE ;; 1) ext=DLL ;; 2) ext=SYS ;; 3) ext=COM ;;
    esac
    make_file "$dir/$name$i.$ext" $((1000 + i * 737))
  done
done
make_file "APPS/MY TOOLS/MY FILE.EXE" 40960
make_file "OS2/README.TXT" 1200
# A few large (sparse) files make the scan last long enough to count files.
for big in OS2/INSTALL/DISK1.EXE OS2/INSTALL/DISK2.EXE MMOS2/VIDEO.DLL; do
  mkdir -p "$(dirname "$drive/$big")"
  truncate -s 200M "$drive/$big"
done

export VARKOLEN_HOME="$home/"
export VARKOLEN_DRIVES="C=$drive"
export VARKOLEN_NO_SOUND=1
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# No national settings of its own: the picture shows the time format a new user sees.

write_profile() {  # program_options
  printf '[Varkolen]\r\nExtension[0]=COM\r\nExtension[1]=DLL\r\nExtension[2]=EXE\r\nExtension[3]=SYS\r\nNumExtensions=4\r\nProgramOptions=%s\r\nScanDrives=C\r\nScanOptions=16\r\nVersion=1.0\r\n' "$1" >"$home/DEFAULT.PRF"
}

# A display number nobody uses: Xvfb picks it and tells it.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshot.sh: Xvfb did not start" >&2; exit 1; }
display=":$(head -n 1 "$work/display")"
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# First run: the scan adds every file to the database and closes the program at its end
# ("Execute Profile at Load" and "Close Program at End").
write_profile 12
timeout 60 "$program" >"$work/first.log" 2>&1 || { echo "first run failed:"; cat "$work/first.log"; }

# Change a few files so the second scan has something to warn about.
head -c 5000 /dev/urandom >>"$drive/APPS/MY TOOLS/MY FILE.EXE"
head -c 3000 /dev/urandom >"$drive/OS2/DLL/PMSHELL16.DLL" 2>/dev/null || true
for f in "$drive"/OS2/SYSTEM/*.SYS; do printf 'x' | dd of="$f" bs=1 seek=10 conv=notrunc status=none; break; done
touch -d '2024-03-01 10:00' "$drive"/TCPIP/BIN/*.COM

# Second run, kept open: its result is the picture.
write_profile 4
"$program" >"$work/second.log" 2>&1 &
app_pid=$!
window=
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/\("varkolen" "Varkolen"\)/ {print $1; exit}' || true)
  [ -n "$window" ] && break
  sleep 0.1
done
sleep 4
mkdir -p "$(dirname "$out")"
if [ -n "$window" ]; then
  # The window with the frame the window manager put around it: its topmost parent
  # below the root.
  root_id=$(xwininfo -root | awk '/Window id:/ {print $4; exit}')
  frame=$window
  for _ in 1 2 3 4 5; do
    parent=$(xwininfo -id "$frame" -tree | awk '/Parent window id:/ {print $4; exit}')
    [ -z "$parent" ] || [ "$parent" = "$root_id" ] && break
    frame=$parent
  done
  geometry=$(xwininfo -id "$frame" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {printf "%dx%d+%d+%d", w, h, x, y}')
  xwd -root -silent | convert xwd:- -crop "$geometry" +repage "$out"
else
  xwd -root -silent | convert xwd:- "$out"
fi
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
echo "saved $out"
