#!/usr/bin/env python3
"""varkolen-cli scan --json and check --json on a drive with hostile names: every line
must be valid JSON to Python's json module, every name must come back as the exact bytes
on disk (surrogateescape), and each event must say what the text lines say.

  json_lines_test.py VARKOLEN_CLI
"""

import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
ROOT = os.geteuid() == 0
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def copy_for_other_user(work):
    """A copy of the program and its MD5 library in `work`, which nobody can reach: the
    build tree may lie where only root may go (a clone under /root)."""
    global CLI
    bin_dir = os.path.join(work, "bin")
    os.mkdir(bin_dir, 0o755)
    source = os.path.dirname(os.path.abspath(CLI))
    for name in os.listdir(source):
        if name.startswith("libMD5.so"):
            shutil.copy(os.path.join(source, name), bin_dir, follow_symlinks=False)
    CLI = shutil.copy(CLI, bin_dir)


def run(work, drive, *args, parse=True):
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": work,
        "VARKOLEN_HOME": os.path.join(work, "home"),
        "VARKOLEN_DRIVES": "C=" + drive,
        "VARKOLEN_NO_SOUND": "1",
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "XDG_RUNTIME_DIR": os.path.join(work, "run"),
        "LC_ALL": "C",
    }
    # As root every file can be read: the unreadable file needs an ordinary user.
    prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if ROOT else []
    done = subprocess.run(prefix + [CLI] + list(args), cwd=work, env=env, capture_output=True)
    events = []
    if not parse:
        return done.returncode, done.stdout, done.stderr
    for number, line in enumerate(done.stdout.split(b"\n")[:-1], 1):
        try:
            events.append(json.loads(line))
        except ValueError as e:
            failures.append("%s: line %d is not JSON (%s): %r" % (args, number, e, line))
    check(done.stdout.endswith(b"\n"), "%s: the output does not end with a line end" % (args,))
    return done.returncode, events, done.stderr


def of(events, kind):
    return [e for e in events if e["event"] == kind]


def main():
    work = tempfile.mkdtemp()
    try:
        drive = os.path.join(work, "c")
        names = {
            "plain": b"A.EXE",
            "not UTF-8": b"bad\xff\xfe\xc3(.EXE",
            "UTF-8": "sub/\u00e9\u65e5\u672c.EXE".encode(),
            "quote": b'q"uote.EXE',
            "backslash": b"back\\slash.EXE",
            "newline": b"new\nline\t\x7f.EXE",
            "C1 controls": b"c1\x85\xc2\x9b\xe2\x80\xa8.EXE",
            "long": b"d" * 200 + b"/" + b"f" * 200 + b".EXE",
            "unreadable": b"locked.EXE",
        }
        for name in names.values():
            path = os.path.join(os.fsencode(drive), name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"first " + name)
        os.chmod(os.path.join(drive, "locked.EXE"), 0)
        for d in ("home", "config", "run"):
            os.mkdir(os.path.join(work, d), 0o700)
        with open(os.path.join(work, "J.PRF"), "wb") as f:
            f.write(b"[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\nScanOptions=18\r\n")
        if ROOT:
            os.chmod(work, 0o755)
            subprocess.run(["chown", "-R", "nobody:nogroup", work], check=True)
            copy_for_other_user(work)

        # ---- a first scan: everything is added
        status, events, err = run(work, drive, "scan", "--json", "J.PRF")
        check(err == b"", "first scan wrote to standard error: %r" % err)
        check(events and events[0]["event"] == "scan-started", "first event: %r" % events[:1])
        check(events and events[-1]["event"] == "scan-end", "last event: %r" % events[-1:])
        started = of(events, "scan-started")
        check(len(started) == 1 and started[0]["drive"] == "C", "scan-started: %r" % started)
        if started:
            stamp = datetime.datetime.fromisoformat(started[0]["time"])
            check(stamp.utcoffset() is not None, "the start time has no offset: %r" % started[0])
        added = {os.fsencode(e["path"]): e for e in of(events, "added")}
        for what in ("plain", "not UTF-8", "UTF-8", "quote", "backslash", "newline", "C1 controls",
                     "long"):
            path = os.path.join(os.fsencode(drive), names[what])
            check(path in added, "%s name not added with its exact bytes: %r" % (what, sorted(added)))
            if path in added:
                e = added[path]
                check(os.path.exists(os.fsencode(e["path"])), "%s: path does not exist" % what)
                # The drive form: "\" separates, a host "\" is written "/".
                drive_form = names[what].replace(b"\\", b"\x00").replace(b"/", b"\\").replace(b"\x00", b"/")
                check(os.fsencode(e["name"]) == b"C:\\" + drive_form, "%s: name %r" % (what, e["name"]))
                check(e["values"]["size"] == len(b"first " + names[what]), "%s: size %r" % (what, e))
        # One event for its one warnings line, and it is not added.
        locked = of(events, "not-accessible")
        check(not any(os.fsencode(e["path"]).endswith(b"/locked.EXE") for e in of(events, "added")),
              "the unreadable file was added")
        check(len(locked) == 1 and all(e["errno"] == 13 and os.fsencode(e["path"]).endswith(b"/locked.EXE")
                             for e in locked), "not-accessible: %r" % locked)
        warnings = [e["text"] for e in of(events, "warning")]
        check(warnings == [], "warnings: %r" % warnings)
        ends = of(events, "drive-end")
        check(len(ends) == 1 and ends[0]["files"] == 9, "drive-end: %r" % ends)
        end = events[-1] if events else {}
        # A baseline: the added files are no news, the unreadable one leaves it incomplete.
        check(end.get("status") == status == 8, "first scan status %r, scan-end %r" % (status, end))
        check(isinstance(end.get("bytes"), int) and end["bytes"] > 0, "scan-end bytes: %r" % end)

        # ---- a change and a removal
        with open(os.path.join(drive, "A.EXE"), "wb") as f:
            f.write(b"second, longer")
        os.remove(os.path.join(os.fsencode(drive), names["UTF-8"]))
        os.chmod(os.path.join(drive, "locked.EXE"), 0o644)
        status, events, err = run(work, drive, "scan", "--json", "J.PRF")
        changed = of(events, "changed")
        check(len(changed) == 1, "changed: %r" % changed)
        if changed:
            c = changed[0]
            check(os.fsencode(c["path"]) == os.path.join(os.fsencode(drive), b"A.EXE"), "changed path %r" % c)
            check(c["checksum"] is True and c["size"] is True, "changed flags %r" % c)
            check(c["saved"]["size"] == len(b"first A.EXE") and c["current"]["size"] == 14,
                  "changed sizes %r" % c)
            check(c["saved"]["crc32"] != c["current"]["crc32"], "changed checksums %r" % c)
            for values in (c["saved"], c["current"]):
                datetime.datetime.fromisoformat(values["date"])
        removed = of(events, "removed")
        check(len(removed) == 1 and os.fsencode(removed[0]["path"]).endswith(names["UTF-8"]),
              "removed: %r" % removed)
        warnings = [e["text"] for e in of(events, "warning")]
        check(not any("changed" in w for w in warnings), "the changed line is told twice: %r" % warnings)
        end = events[-1] if events else {}
        # The file readable now is new (1), one is gone (2), one changed (4).
        check(status & 7 == 7 and end.get("status") == status and end.get("changed") == 1
              and end.get("added") == 1 and end.get("missing") == 1 and end.get("removed") == 1,
              "second scan: status %r, %r" % (status, end))

        # ---- check: one object, by the host path in its own bytes
        bad = os.path.join(os.fsencode(drive), names["not UTF-8"])
        status, events, err = run(work, drive, "check", "--json", bad)
        check(len(events) == 1, "check gave %d objects" % len(events))
        if events:
            e = events[0]
            check(e["event"] == "check" and os.fsencode(e["path"]) == bad, "check: %r" % e)
            check(e["in_database"] and e["readable"] and not e["checksum"], "check flags: %r" % e)
            check(e["saved"] == e["current"] and e["status"] == status == 0, "check values: %r" % e)

        # ---- check by a host path with a backslash: the drive form carries it as "/"
        odd = os.path.join(os.fsencode(drive), names["backslash"])
        status, events, err = run(work, drive, "check", "--json", odd)
        check(len(events) == 1 and os.fsencode(events[0]["path"]) == odd
              and events[0]["name"] == "C:\\back/slash.EXE" and status == 0,
              "check of a backslash name: %r %r" % (events, err))

        # ---- the text lines stay the default
        status, out, _ = run(work, drive, "check", bad, parse=False)
        check(status == 0 and out.startswith(b"File Name: C:\\bad\xff"), "check without --json: %r" % out)
        status, out, _ = run(work, drive, "scan", "J.PRF", parse=False)
        check(out.startswith(b"Scan started for drive C:, "), "scan without --json: %r" % out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("json lines test passed")


main()
