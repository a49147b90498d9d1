#!/usr/bin/env python3
"""Nothing received is lost while the reception loop is held up, end to end:
the built program in a real terminal (tmux), started as BRV BRVDaten
TextSpeicher so that its capture file keeps every received byte, receives
the emulator's generated flight while it is stopped with SIGSTOP for 30 s,
while the Alt+S display stays open for 20 s, while F8 waits for a quiet
line to send its waypoint, and while Alt+F6 converts a large stored file.
Each time the capture file ends up equal, byte for byte, to everything the
emulator sent (its own record of the bytes it put on the line). After a stop
of 5 s the bytes that waited meanwhile are taken at once, not at the line's
pace."""

import os
import re
import signal
import time

from kxe2e import EXAMPLES, Checks, capture_path, difference, read_bytes, running, wait_for, wait_for_size

KEPT = ["BRV", "BRVDaten", "TextSpeicher"]
STORED = "[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nBRVDatenSpeicher = %s\nIGC-Datei = FLUG.IGC\n"
WAYPOINTS = ("[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nWendepunkt-Datei = WP.KXT\n"
             "[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n")
TALL = 200  # rows: the display's page fits below the hex dump without the console starting anew

check = Checks()


def stream(emulator, scratch, records=1000):
    """Starts the generated flight (about ten records a second) and waits
    until the first records are in the capture file."""
    emulator.command("flight %d" % records)
    wait_for(lambda: len(read_bytes(capture_path(scratch))) >= 96, "the first records in the capture file")


def everything_arrived(scratch, emulator, program, what):
    """Stops the flight where it is (a record may be cut: the capture keeps
    bytes, not records), waits for the capture file to catch up and ends the
    program; the kept file then equals what was sent."""
    emulator.command("stop")
    dropped = wait_for(lambda: re.search(r"control stop, (\d+) jobs dropped", emulator.log_text()), "the stop")
    check(int(dropped.group(1)) > 0, "%s: the flight still streamed afterwards" % what)
    kept_equals_sent(scratch, emulator, program, what)


def kept_equals_sent(scratch, emulator, program, what):
    sent = emulator.sent()
    # The file may lag by a dump line while the program runs, and the last
    # bytes may still be on the line: they are taken before Alt+X.
    wait_for_size(capture_path(scratch), len(sent) - 16)
    time.sleep(1.0)
    check(program.end() == 0, "%s: Alt+X ends the program" % what)
    kept = read_bytes(capture_path(scratch))
    check(kept == sent, "%s: the capture file holds every byte sent: %s" % (what, difference(kept, sent)))


def displayed(program):
    """Whether the stored-data display shows records (the capture run itself
    shows only a hex dump)."""
    return "Uhr " in program.screen()


def stopped_for_30_seconds():
    with running(KEPT) as (scratch, emulator, program):
        stream(emulator, scratch)
        program.signal(signal.SIGSTOP)
        wait_for(lambda: program.state() == "T", "the program stopped")
        time.sleep(30)
        program.signal(signal.SIGCONT)
        time.sleep(2)
        everything_arrived(scratch, emulator, program, "SIGSTOP for 30 s")


def lag_after_a_stop_is_gone_at_once():
    """What waited in the kernel during a 5 s stop reaches the capture file
    within a few seconds of SIGCONT; at the line's own pace the program
    would stay 5 s behind for as long as the stream goes on."""
    with running(KEPT) as (scratch, emulator, program):
        stream(emulator, scratch)
        program.signal(signal.SIGSTOP)
        wait_for(lambda: program.state() == "T", "the program stopped")
        time.sleep(5)
        waiting = len(emulator.sent())
        program.signal(signal.SIGCONT)
        continued = time.monotonic()
        # The file may lag by a dump line.
        wait_for(lambda: len(read_bytes(capture_path(scratch))) >= waiting - 16,
                 "the %d bytes sent until SIGCONT in the capture file" % waiting, seconds=3)
        print("caught up %.2f s after SIGCONT" % (time.monotonic() - continued))
        everything_arrived(scratch, emulator, program, "SIGSTOP for 5 s")


def stored_data_display_open_for_20_seconds():
    profile = STORED % "FLUG.DAT"
    with running(KEPT, profile, [os.path.join(EXAMPLES, "FLUG.DAT")], rows=TALL) as (scratch, emulator, program):
        stream(emulator, scratch)
        program.keys("M-s")
        wait_for(lambda: displayed(program), "the stored-data display")
        time.sleep(20)
        program.keys("Escape")
        time.sleep(2)
        everything_arrived(scratch, emulator, program, "Alt+S open for 20 s")


def waypoint_waits_for_a_quiet_line():
    with running(KEPT, WAYPOINTS, [os.path.join(EXAMPLES, "WP.KXT")]) as (scratch, emulator, program):
        # 150 records, about 7,000 bytes: F8 waits for the line to fall quiet
        # before it sends its waypoint.
        stream(emulator, scratch, 150)
        program.keys("F8")
        wait_for(lambda: emulator.finished("record 149 \\w"), "the emulator's last record", seconds=60)
        wait_for(lambda: "unit text KXWPU" in emulator.log_text(), "the waypoint after the stream", seconds=30)
        wait_for(lambda: emulator.finished("acknowledge"), "the instrument's acknowledgement")
        log = emulator.log_text()
        check(log.index("unit text KXWPU") > log.index("record 149 "), "F8 sends its waypoint once the stream has ended")
        kept_equals_sent(scratch, emulator, program, "F8 during a 7,000-byte stream")


def conversion_of_a_large_file():
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        large = f.read() * 2000  # 100,000 records, several seconds of work
    fixes = sum(1 for at in range(0, len(large), 48) if large[at + 1:at + 2] == b"G")
    with running(KEPT, STORED % "GROSS.DAT", rows=TALL) as (scratch, emulator, program):
        with open(os.path.join(scratch, "GROSS.DAT"), "wb") as f:
            f.write(large)
        stream(emulator, scratch)
        # The conversion takes the file name the display has read.
        program.keys("M-s")
        wait_for(lambda: displayed(program), "the stored-data display")
        program.keys("Escape")
        time.sleep(0.3)
        started = time.monotonic()
        program.keys("M-F6")
        # Watched in the IGC file: the hex dump of the records that waited
        # meanwhile can scroll the closing message away at once.
        igc = os.path.join(scratch, "FLUG.IGC")
        wait_for(lambda: read_bytes(igc).count(b"\nB") == fixes, "a B record for each of the %d fixes" % fixes,
                 seconds=240)
        print("the conversion took %.1f s" % (time.monotonic() - started))
        time.sleep(2)
        everything_arrived(scratch, emulator, program, "Alt+F6 on 100,000 records")


if __name__ == "__main__":
    check.main([stopped_for_30_seconds, lag_after_a_stop_is_gone_at_once, stored_data_display_open_for_20_seconds,
                waypoint_waits_for_a_quiet_line, conversion_of_a_large_file])
