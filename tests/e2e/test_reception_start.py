#!/usr/bin/env python3
"""The first bytes and the framing of reception, end to end with the built
program in a real terminal (tmux) against the emulator: bytes already
waiting when the program sets the port up are delivered once, with no
phantom bytes, in the plain echo and in flight-data mode; a kept capture
(BRV BRVDaten TextSpeicher) of flight records with short w records among
them equals the bytes sent, and Alt+F6 and kxmodul --igc on it write a B
record for each G record; flight records
after a text sentence too long for the receive buffer are all stored and
shown."""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import time

from kxe2e import (BANNER, EXAMPLES, PROGRAM, Checks, Program, capture_path, difference, read_bytes, running,
                   wait_for, wait_for_size)

KEPT = ["BRV", "BRVDaten", "TextSpeicher"]

check = Checks()


def example_g_records():
    """The G records of the example stored flight, back to back."""
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        stored = f.read()
    return [stored[at:at + 48] for at in range(0, len(stored), 48) if stored[at + 1:at + 2] == b"G"]


def time_of(record):
    return "%02X:%02X:%02X" % (record[4], record[5], record[6])


def shown_times(screen):
    return re.findall(r"(\d\d:\d\d:\d\d)\.\dUhr", screen)


def after_banner(screen):
    return screen.split("<Alt>+<X>", 1)[-1]


@contextlib.contextmanager
def waiting_bytes(args, before, **program_options):
    """(scratch, emulator, program): the program started after the emulator
    has sent `before` into the line."""
    folder = tempfile.mkdtemp(prefix="kxe2e-")
    path = os.path.join(folder, "early.bin")
    with open(path, "wb") as f:
        f.write(before)
    try:
        with running(args, emulator_options=["--send", path],
                     before=lambda emulator: emulator.finished("file .*"), **program_options) as session:
            yield session
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def byte_waiting_at_set_up_plain_echo():
    before = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"
    later = b"0123456789ghijkl"
    # Not waiting for the banner: phantom line feeds would clear it away.
    with waiting_bytes([], before, started=None) as (scratch, emulator, program):
        wait_for(lambda: program.has_open(emulator.device), "the program's serial device")
        emulator.send_bytes(later)
        wait_for(lambda: later.decode() in program.screen(), "the bytes sent after the start")
        screen = program.screen()
        shown = "".join(after_banner(screen).split())
        check(BANNER in screen and shown == (before + later).decode(),
              "plain echo: each byte shown once below the banner, nothing else:\n" + screen.rstrip())


def byte_waiting_at_set_up_flight_data():
    before = bytes(range(0x80, 0xA0))
    later = bytes(range(0x40, 0x60))
    with waiting_bytes(KEPT, before) as (scratch, emulator, program):
        emulator.send_bytes(later)
        wait_for(lambda: emulator.finished("file .*data.bin"), "the bytes sent after the start")
        # The file may lag by a dump line while the program runs.
        wait_for_size(capture_path(scratch), len(before + later) - 16, quiet=2.0)
        check(program.end() == 0, "Alt+X ends the program")
        kept = read_bytes(capture_path(scratch))
        check(kept == before + later, "flight data: the kept capture holds each byte once, nothing else: %s"
              % difference(kept, before + later))


def kept_capture_converts_to_b_records():
    records = example_g_records()
    with open(os.path.join(EXAMPLES, "FLUG.IGC"), "rb") as f:
        fixes = [line for line in f.read().split(b"\r\n") if line.startswith(b"B")]
    # Short w records of 25 and 27 bytes among the G records, as an
    # instrument sends them: the kept capture stores each at its own length.
    w25, w27 = b"$w\x19" + bytes(22), b"$w\x1b" + bytes(24)
    sent = b"".join(record + (w25 if n % 5 == 1 else w27 if n % 7 == 3 else b"") for n, record in enumerate(records))
    with running(KEPT) as (scratch, emulator, program):
        emulator.send_bytes(sent)
        wait_for(lambda: emulator.finished("file .*"), "the emulator's records", seconds=30)
        path = capture_path(scratch)
        wait_for_size(path, len(sent) - 16, quiet=2.0)
        check(program.end() == 0, "Alt+X ends the capture run")
        kept = read_bytes(path)
        check(kept == sent, "the kept capture holds the %d records and the w records sent: %s"
              % (len(records), difference(kept, sent)))

        tool = subprocess.run([PROGRAM, "--igc", os.path.basename(path), "-o", "TOOL.IGC"], cwd=scratch,
                              capture_output=True, env=dict(os.environ, LANG="C", LC_ALL="C"))
        by_tool = [line for line in read_bytes(os.path.join(scratch, "TOOL.IGC")).split(b"\r\n")
                   if line.startswith(b"B")] if tool.returncode == 0 else []
        check(by_tool == fixes, "--igc: one B record for each G record sent (%d of %d): %r"
              % (len(by_tool), len(fixes), tool.stderr))

        with open(os.path.join(scratch, "kxmodul.ini"), "w") as f:
            f.write("[Verzeichnisse]\nBRVDatenSpeicher = %s\nIGC-Datei = KEPT.IGC\n" % os.path.basename(path))
        # Tall enough for the display's page below the start lines.
        converter = Program(scratch, "/dev/null/none", rows=200)
        try:
            converter.keys("M-s")  # the conversion takes the file name the display has read
            wait_for(lambda: "BRVDatenDarstellung" in converter.screen(), "the stored-data display")
            converter.keys("Escape")
            converter.keys("M-F6")
            wait_for(lambda: "Ende Konvertierung: KEPT.IGC" in converter.screen(), "the end of the conversion")
            written = [line for line in read_bytes(os.path.join(scratch, "KEPT.IGC")).split(b"\r\n")
                       if line.startswith(b"B")]
            check(len(written) == len(records), "one B record for each of the %d records: %d"
                  % (len(records), len(written)))
            check(written == fixes, "the B records are those of the example flight: %r" % written[:2])
        finally:
            converter.close()


def records_after_an_overlong_text_sentence():
    records = example_g_records()[:12]
    sentence = b"$KXINF," + b"A" * 242 + b"\r"  # 250 bytes, then its line feed
    with running(["BRV", "BRVDaten"]) as (scratch, emulator, program):
        program.keys("M-d")  # decoded records shown
        time.sleep(0.3)
        emulator.send_bytes(sentence + b"\n" + b"".join(records))
        wait_for(lambda: emulator.finished("file .*"), "the emulator's data", seconds=30)
        stored = wait_for_size(capture_path(scratch), 48 * len(records), quiet=2.0)
        check(stored == b"".join(records), "the 12 records are stored: %s" % difference(stored, b"".join(records)))
        expected = [time_of(record) for record in records]
        check(shown_times(program.screen()) == expected, "the 12 records are shown: %s"
              % shown_times(program.screen()))


if __name__ == "__main__":
    check.main([byte_waiting_at_set_up_plain_echo, byte_waiting_at_set_up_flight_data,
                kept_capture_converts_to_b_records, records_after_an_overlong_text_sentence])
