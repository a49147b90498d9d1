#!/usr/bin/env python3
"""Flight-data reception end to end: the built program (kxmodul BRV BRVDaten)
in a real terminal (tmux) receives the emulator's generated
flight. The capture file, read while the program runs, holds exactly the
records sent, in order; with Alt+D the decoded lines appear. Killed with
SIGKILL in the middle of a flight, every record sent completely before is in
the file, and nothing but whole records."""

import os
import shutil
import re
import signal
import subprocess
import sys
import time

from kxe2e import BANNER, PROGRAM, Emulator, Tmux, capture_path, read_bytes, scratch_with_profile, wait_for

failures = []
LENGTH = {"G": 48, "R": 48, "w": 27}


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def sent_records(log):
    """(time in ms, record number, kind) of each record the emulator sent whole."""
    return [(float(m.group(1)), int(m.group(2)), m.group(3))
            for m in re.finditer(r"^(\d+\.\d+) send-done \d+ bytes round 1: record (\d+) (\w)$", log, re.M)]


def split_records(data):
    """The capture file as (record number, kind) from its time field, and the
    bytes left over that are no whole record."""
    records, pos = [], 0
    while pos + 3 <= len(data) and data[pos:pos + 1] == b"$" and chr(data[pos + 1]) in LENGTH:
        kind = chr(data[pos + 1])
        size = LENGTH[kind]
        if data[pos + 2] != size or pos + size > len(data):
            break
        time_at = pos + (9 if kind == "w" else 4)
        h, m, s = (int("%02X" % b) for b in data[time_at:time_at + 3])
        records.append(((h - 12) * 3600 + m * 60 + s, kind))
        pos += size
    return records, data[pos:]


def start(tmux, emulator, scratch):
    shell = ("cd %s && env -u TEMP LANG=C.UTF-8 TERM=xterm KXMODUL_COM1=%s %s BRV BRVDaten; sleep 600"
             % (scratch, emulator.device, PROGRAM))
    tmux("new-session", "-d", "-s", "kx", "-x", "100", "-y", "40", shell)
    wait_for(lambda: BANNER in tmux.screen(), "the banner")


def program_pid(tmux):
    shell_pid = tmux("display-message", "-p", "-t", "kx", "#{pane_pid}").strip()
    pids = subprocess.run(["pgrep", "-P", shell_pid, "-x", "kxmodul"], capture_output=True, text=True).stdout.split()
    return int(pids[0])


def whole_flight():
    print("== the whole flight, decoded lines with Alt+D")
    emulator = Emulator()
    tmux = Tmux()
    scratch = scratch_with_profile()
    try:
        start(tmux, emulator, scratch)
        tmux("send-keys", "-t", "kx", "M-d")
        time.sleep(0.3)
        emulator.command("flight 60")
        wait_for(lambda: len(sent_records(emulator.log_text())) == 60, "the emulator's 60 records", seconds=30)
        sent = [(n, kind) for _, n, kind in sent_records(emulator.log_text())]
        expected_size = sum(LENGTH[kind] for _, kind in sent)
        path = capture_path(scratch)
        wait_for(lambda: len(read_bytes(path)) >= expected_size, "the records in the capture file")
        records, rest = split_records(read_bytes(path))
        check(records == sent, "the file holds the records sent, in order: %s" % records[:5])
        check(rest == b"", "nothing but whole records: %r" % rest[:20])
        screen = tmux.screen()
        check(re.search(r"12:00:5\d\.\dUhr +\d+m", screen), "decoded lines are shown:\n" + screen)
        check("kein GPS-Emfang" in screen, "R records are shown without GPS")
        tmux("send-keys", "-t", "kx", "M-x")
        wait_for(lambda: not os.path.exists(path), "the capture file deleted at the end (no TextSpeicher)")
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def killed_mid_flight():
    print("== SIGKILL in the middle of a flight")
    emulator = Emulator()
    started = time.monotonic()
    tmux = Tmux()
    scratch = scratch_with_profile()
    try:
        start(tmux, emulator, scratch)
        pid = program_pid(tmux)
        emulator.command("flight 300")
        path = capture_path(scratch)
        wait_for(lambda: len(read_bytes(path)) > 40 * 48, "some records in the capture file", seconds=30)
        killed_ms = (time.monotonic() - started) * 1000
        os.kill(pid, signal.SIGKILL)
        time.sleep(0.5)
        records, rest = split_records(read_bytes(path))
        sent = [(n, kind) for at, n, kind in sent_records(emulator.log_text()) if at < killed_ms - 300]
        check(len(sent) > 30, "records were sent before the kill")
        check(records[:len(sent)] == sent, "every record sent before the kill is in the file")
        check(rest == b"", "the file ends with a whole record: %r" % rest[:20])
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    whole_flight()
    killed_mid_flight()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
