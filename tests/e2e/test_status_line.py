#!/usr/bin/env python3
"""The status line: in a terminal one row taller than the console (80x41)
the row below it names the COM port with its device, the mode and the
capture file with a byte count that grows while a flight arrives, and the
waypoint number during an upload (R); in a terminal without a spare row
(80x40) the terminal's title carries the same text and gets its old value
back at the end. Control characters in the device's name or the print
folder's reach the title as the glyphs the status row shows, so they can
neither set the title nor clear the screen."""

import os
import re
import sys
import time

from kxe2e import Checks, running, wait_for

SOURCE = os.environ.get("KX_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
PROFILE = ("[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nWendepunkt-Datei = WP.KXT\n"
           "[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n")
WAYPOINTS = os.path.join(SOURCE, "examples", "WP.KXT")
check = Checks()


def byte_count(text):
    found = re.search(r"\.DAT (\d+) Bytes", text)
    return int(found.group(1)) if found else None


def watch_count(read, what):
    """The byte counts read while a flight arrives, until they stop growing."""
    counts = []
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        count = byte_count(read())
        if count is not None and (not counts or count != counts[-1]):
            counts.append(count)
        elif counts and counts[-1] > 0 and len(counts) > 2:
            time.sleep(1.0)
            if byte_count(read()) == counts[-1]:
                break
        time.sleep(0.1)
    check(len(counts) >= 3 and counts == sorted(counts) and counts[-1] > counts[0],
          "%s: the byte count grows while the flight arrives: %r" % (what, counts[:12]))
    return counts


def status_row_below_the_console():
    with running(["BRV", "BRVDaten"], profile=PROFILE, files=[WAYPOINTS], columns=80, rows=41) as (
            scratch, emulator, program):
        def status():
            return program.screen().split("\n")[40]

        first = wait_for(lambda: "Bytes" in status() and status(), "the status row")
        check(first.startswith("COM1 " + emulator.device), "the port and its device first: %r" % first)
        check("BRV BRVDaten" in first, "the mode: %r" % first)
        emulator.command("flight 120")
        counts = watch_count(status, "status row")
        capture = [name for name in os.listdir(scratch) if name.endswith(".DAT")]
        size = os.path.getsize(os.path.join(scratch, capture[0])) if capture else -1
        check(counts[-1:] == [size], "the last count is the capture file's size %d: %r" % (size, counts[-1:]))
        check(status().startswith("COM1 "), "the console's scrolling leaves the status row alone: %r" % status())

        program.keys("R")
        seen = set()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and "Datei-Ende!" not in program.screen():
            seen.update(re.findall(r"Wendepunkt (\d+)", status()))
            time.sleep(0.05)
        numbers = sorted(int(n) for n in seen)
        check(len(numbers) >= 2 and numbers[0] <= 2, "the upload's progress on the status row: %r" % numbers)
        wait_for(lambda: "Wendepunkt" not in status(), "the progress gone after the upload")
        check(program.end() == 0, "Alt+X ends the program")


def status_in_the_title():
    with running(["BRV", "BRVDaten"], profile=PROFILE, files=[WAYPOINTS], columns=80, rows=40) as (
            scratch, emulator, program):
        def title():
            return program.pane("#{pane_title}")

        shown = wait_for(lambda: "Bytes" in title() and title(), "the status in the title")
        check(shown.startswith("COM1 " + emulator.device) and "BRV BRVDaten" in shown,
              "the title names port, device and mode: %r" % shown)
        check("Bytes" not in program.screen(), "no status row on a terminal without a spare row")
        emulator.command("flight 120")
        watch_count(title, "title")
        check(program.end() == 0, "Alt+X ends the program")
        restored = title()
        check("Bytes" not in restored and "COM1" not in restored, "the old title back at the end: %r" % restored)


# An OSC that would set the title, then the sequence that clears the screen
# (a profile value ends at ";", so the print folder's name has only the
# latter).
HOSTILE = "\x1b]2;INJECTED\x07\x1b[2J"
CLEAR = "\x1b[2J"


def glyphs(text):
    """The text as the status row draws it: Esc and BEL as their glyphs."""
    return text.replace("\x1b", "\u2190").replace("\x07", "\u2022")


def title_free_of_controls(program, set_now, expected, what):
    """The title once set_now(title) says the program has set it: it shows
    expected, holds no control character, and the program's start text is
    on the screen still (or again)."""
    def title():
        return program.pane("#{pane_title}")

    shown = wait_for(lambda: set_now(title()) and title(), what + " in the title", seconds=10)
    check(expected in shown, "%s: the title shows it as glyphs: %r" % (what, shown))
    check(not re.search("[\x00-\x1f\x7f-\x9f]", shown), "%s: no control character in the title: %r" % (what, shown))
    deadline = time.monotonic() + 3
    while "Programm-Ende" not in program.screen() and time.monotonic() < deadline:
        time.sleep(0.1)
    check("Programm-Ende" in program.screen(), "%s: the screen is not cleared:\n%s" % (what, program.screen()))


def device_name_with_escapes_in_the_title():
    # The shell's printf makes the control bytes of the device's name.
    device = "/x" + HOSTILE.replace("\x1b", "\\033").replace("\x07", "\\007")
    with running(["-p", "\"$(printf '%s')\"" % device, "BRV", "BRVDaten"], columns=80, rows=40, started=None) as (
            scratch, emulator, program):
        title_free_of_controls(program, lambda title: "COM1" in title or "INJECTED" in title,
                               "COM1 /x" + glyphs(HOSTILE), "the device's name")
        program.keys("M-x")
        check(program.exit_status() == 3, "the device that cannot be opened ends the run with exit status 3")


def print_folder_with_escapes_in_the_title():
    profile = "[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nP40Speicher = x%s\n" % CLEAR
    with running(["BRV"], profile=profile, emulator_options=["--printer"], columns=80, rows=40) as (
            scratch, emulator, program):
        before = wait_for(lambda: "Bytes" in program.pane("#{pane_title}") and program.pane("#{pane_title}"),
                          "the status in the title")
        program.keys("M-p")
        title_free_of_controls(program, lambda title: title != before, "x" + glyphs(CLEAR) + "\\",
                               "the print folder's name")
        program.keys("M-p")
        check(program.end() == 0, "Alt+X ends the program")


if __name__ == "__main__":
    sys.exit(check.run([status_row_below_the_console, status_in_the_title, device_name_with_escapes_in_the_title,
                        print_folder_with_escapes_in_the_title], sys.argv[1:]))
