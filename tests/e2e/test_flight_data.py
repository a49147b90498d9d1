#!/usr/bin/env python3
"""Flight-data reception end to end: the built program (kxmodul BRV BRVDaten)
in a real terminal (tmux) receives the emulator's generated
flight. The capture file, read while the program runs, holds exactly the
records sent, in order; with Alt+D the decoded lines appear. Killed with
SIGKILL in the middle of a flight, every record sent completely before is in
the file, and nothing but whole records. On a quiet line the program sleeps
without waking until the flight comes."""

import os
import re
import signal
import time

from kxe2e import Checks, capture_path, read_bytes, running, wait_for, wake_ups

LENGTH = {"G": 48, "R": 48, "w": 27}
FLIGHT_DATA = ["BRV", "BRVDaten"]

check = Checks()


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


def whole_flight_decoded_lines_with_alt_d():
    with running(FLIGHT_DATA) as (scratch, emulator, program):
        program.keys("M-d")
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
        screen = program.screen()
        check(re.search(r"12:00:5\d\.\dUhr +\d+m", screen), "decoded lines are shown:\n" + screen)
        check("kein GPS-Emfang" in screen, "R records are shown without GPS")
        program.keys("M-x")
        wait_for(lambda: not os.path.exists(path), "the capture file deleted at the end (no TextSpeicher)")


def sigkill_in_the_middle_of_a_flight():
    with running(FLIGHT_DATA) as (scratch, emulator, program):
        emulator.command("flight 300")
        path = capture_path(scratch)
        wait_for(lambda: len(read_bytes(path)) > 40 * 48, "some records in the capture file", seconds=30)
        killed_ms = (time.monotonic() - emulator.started) * 1000
        program.signal(signal.SIGKILL)
        time.sleep(0.5)
        records, rest = split_records(read_bytes(path))
        sent = [(n, kind) for at, n, kind in sent_records(emulator.log_text()) if at < killed_ms - 300]
        check(len(sent) > 30, "records were sent before the kill")
        check(records[:len(sent)] == sent, "every record sent before the kill is in the file")
        check(rest == b"", "the file ends with a whole record: %r" % rest[:20])


def quiet_line_no_wake_ups():
    """Nothing is due on a quiet line: no timer wakes the program (on a
    laptop every wake-up costs battery). A second after Alt+D for its own
    redraw, then 5 s counted; a record sent afterwards still arrives."""
    with running(FLIGHT_DATA) as (scratch, emulator, program):
        program.keys("M-d")
        time.sleep(1.0)
        before = wake_ups(program.pid)
        time.sleep(5.0)
        woken = wake_ups(program.pid) - before
        check(woken <= 2, "quiet line: %d wake-ups in 5 s, none expected" % woken)
        emulator.command("flight 1")
        wait_for(lambda: read_bytes(capture_path(scratch)), "the record after the quiet")


if __name__ == "__main__":
    check.main([whole_flight_decoded_lines_with_alt_d, sigkill_in_the_middle_of_a_flight, quiet_line_no_wake_ups])
