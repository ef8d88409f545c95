#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed programs from
# there: they must bind the installed MD5 library and keep their files in the user's
# data directory, not beside themselves. Then checks what the install holds: the
# man pages render without warnings, the units pass systemd-analyze verify (where it
# exists), the shipped profile survives being loaded unchanged.
#   install_test.sh BUILD_DIR PREFIX SOURCE_DIR
set -euo pipefail
build=$1 prefix=$2 source=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
dest=$work/dest
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }
bin=$dest$prefix/bin

for f in bin/varkolen-cli bin/lorvane lib/varkolen/libMD5.so share/man/man1/varkolen-cli.1.gz \
         share/man/man1/lorvane.1.gz lib/systemd/system/varkolen-scan.service \
         lib/systemd/system/varkolen-scan.timer; do
  [ -f "$dest$prefix/$f" ] || fail "$prefix/$f is not installed"
done
sysconf=$(find "$dest" -path '*/varkolen/NIGHTLY.PRF' -print -quit)
[ -n "$sysconf" ] || fail "NIGHTLY.PRF is not installed"

# The loader finds the installed library, not the one in the build tree.
for program in varkolen-cli lorvane; do
  found=$(ldd "$bin/$program" | awk '$1 == "libMD5.so" { print $3 }')
  case "$found" in
    "$dest$prefix"/*) ;;
    *) fail "$program binds libMD5.so from '$found'" ;;
  esac
done

# The installed programs run as an ordinary user (root's directory is /var/lib/varkolen).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
user_home=$work/home
drive=$work/drive
mkdir -p "$user_home" "$drive/BIN"
printf 'program\n' >"$drive/BIN/TOOL.EXE"
[ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$user_home"

run_installed() {  # XDG_DATA_HOME PROGRAM ARGS...
  local data=$1
  shift
  env -i PATH=/usr/bin:/bin HOME="$user_home" ${data:+XDG_DATA_HOME=$data} \
    VARKOLEN_DRIVES="C=$drive" VARKOLEN_NO_SOUND=1 LANG=C "${as_user[@]}" "$@"
}

run_installed "" "$bin/varkolen-cli" scan >"$work/scan.out" 2>&1 ||
  { cat "$work/scan.out" >&2; fail "installed varkolen-cli scan"; }
data=$user_home/.local/share/varkolen
[ -f "$data/VRKDB_C.DAT" ] || { cat "$work/scan.out" >&2; fail "no database in $data"; }
[ "$(stat -c %a "$data")" = 700 ] || fail "$data has mode $(stat -c %a "$data")"
[ "$(stat -c %a "$user_home/.local/share")" = 700 ] || fail "$user_home/.local/share is not 0700"
grep -q 'TOOL.EXE added to database.' "$work/scan.out" || fail "the scan did not add TOOL.EXE"
extra=$(find "$bin" -mindepth 1 ! -name varkolen-cli ! -name lorvane ! -name varkolen)
[ -z "$extra" ] || fail "files appeared beside the programs: $extra"

# lorvane FULL lists the same program directory.
run_installed "" "$bin/lorvane" /FULL >"$work/lorvane.out" 2>/dev/null || fail "installed lorvane"
grep -q 'VRKDB_C.DAT' "$work/lorvane.out" || { cat "$work/lorvane.out" >&2; fail "lorvane /FULL"; }

# XDG_DATA_HOME moves it.
mkdir -p "$work/data" && [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$work/data"
run_installed "$work/data" "$bin/varkolen-cli" scan >/dev/null 2>&1 || fail "scan with XDG_DATA_HOME"
[ -f "$work/data/varkolen/VRKDB_C.DAT" ] || fail "XDG_DATA_HOME is not used"

# Loading a profile writes it back; the shipped one is written in the form it comes
# back in, so the nightly run leaves the package's file as it was installed.
profile=$user_home/NIGHTLY.PRF
cp "$sysconf" "$profile"
[ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$profile"
status=0
run_installed "" "$bin/varkolen-cli" scan "$profile" >"$work/nightly.out" 2>&1 || status=$?
[ "$status" -lt 16 ] || { cat "$work/nightly.out" >&2; fail "NIGHTLY.PRF can not be loaded"; }
cmp -s "$profile" "$source/packaging/NIGHTLY.PRF" ||
  fail "loading NIGHTLY.PRF changed it: $(diff "$source/packaging/NIGHTLY.PRF" "$profile" | cat -A)"

# Every man page renders without a warning.
for page in "$dest$prefix"/share/man/man1/*.1.gz; do
  out=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff failed on $page: $out"
  [ -z "$out" ] || fail "$(basename "$page"): $out"
done

if command -v systemd-analyze >/dev/null; then
  # verify wants the program it starts to exist: point it into the DESTDIR.
  units=$work/units
  mkdir -p "$units"
  sed "s|^ExecStart=$prefix/bin/|ExecStart=$bin/|" \
    "$dest$prefix/lib/systemd/system/varkolen-scan.service" >"$units/varkolen-scan.service"
  cp "$dest$prefix/lib/systemd/system/varkolen-scan.timer" "$units/"
  grep -q "^ExecStart=$bin/varkolen-cli scan " "$units/varkolen-scan.service" ||
    fail "ExecStart does not start $prefix/bin/varkolen-cli"
  out=$(MANPATH=$dest$prefix/share/man systemd-analyze verify \
          "$units/varkolen-scan.service" "$units/varkolen-scan.timer" 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
  echo "systemd-analyze is not installed; the units are not verified"
fi

if command -v desktop-file-validate >/dev/null && [ -f "$dest$prefix/share/applications/varkolen.desktop" ]; then
  out=$(desktop-file-validate "$dest$prefix/share/applications/varkolen.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi
echo "install test passed"
