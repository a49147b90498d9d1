#!/usr/bin/env python3
"""Stored flight data end to end in a real terminal (tmux) with the example
profile: Alt+S shows the example flight-data file (examples/FLUG.DAT) page by
page with the paging keys, Esc returns to reception, Alt+F6 writes the IGC
file. It equals examples/FLUG.IGC, and GPSBabel, a real IGC reader, reads it
back to every fix of the stored file with its position, altitudes and date."""

import csv
import io
import math
import os
import re
import struct
import subprocess
import time

from kxe2e import EXAMPLES, Checks, running, wait_for

check = Checks()


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def instrument_float(data):
    """The instrument's 4-byte float as the program converts it."""
    if data[0] < 2:
        return 0.0
    ieee = bytes([data[3], data[2], (data[1] & 0x7F) | ((data[0] & 1) << 7), (((data[0] >> 1) | (data[1] & 0x80)) - 1) & 0xFF])
    return struct.unpack("<f", ieee)[0]


def fixes(stored):
    """(time, latitude, longitude, altitude, QFE) of every G record, in the
    program's single precision."""
    result = []
    for at in range(0, len(stored) - 24, 48):
        record = stored[at:at + 48]
        if record[1:2] != b"G":
            continue
        degrees = [single(single(instrument_float(record[k:k + 4]) * 90.0) / math.acos(0.0)) for k in (22, 26)]
        altitude, qfe = struct.unpack("<h", record[8:10])[0], struct.unpack("<h", record[46:48])[0]
        result.append(("%02X:%02X:%02X" % (record[4] & 0x3F, record[5], record[6]), *degrees, altitude, qfe))
    return result


def shown_times(screen):
    return re.findall(r"(\d\d:\d\d:\d\d)\.\dUhr", screen)


def pages_and_igc_file_of_the_example_flight():
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        stored = f.read()
    expected = fixes(stored)
    times = ["%02X:%02X:%02X" % (stored[k + 4], stored[k + 5], stored[k + 6]) for k in range(0, len(stored), 48)]

    def dated(scratch):
        # IGC-Datum = Datei: the date of a file without a capture-file name
        # is its modification date; the example flight was on 12 July 2024.
        noon = time.mktime((2024, 7, 12, 12, 0, 0, 0, 0, -1))
        os.utime(os.path.join(scratch, "FLUG.DAT"), (noon, noon))

    with open(os.path.join(EXAMPLES, "kxmodul.ini")) as f:
        profile = f.read()
    # Tall enough that the five pages fit without the console starting anew.
    with running(profile=profile, files=[os.path.join(EXAMPLES, "FLUG.DAT")], prepare=dated,
                 device="/dev/null/none", rows=200, ends_within=15) as (scratch, emulator, program):
        pages = []

        def page_after(key, first, last):
            """Presses key and waits until the page of records first..last follows the pages before."""
            pages.extend(times[first:last + 1])
            program.keys(key)
            wait_for(lambda: shown_times(program.screen()) == pages, "records %d to %d after %s" % (first, last, key))

        page_after("M-s", 0, 14)
        check("BRVDatenDarstellung" in program.screen(), "the display announces itself")
        page_after("PPage", 15, 29)  # Page-Up: the next page
        page_after("Up", 14, 28)     # one record earlier
        page_after("Down", 15, 29)   # one record later
        page_after("NPage", 0, 14)   # Page-Down: the previous page
        program.keys("Escape")
        time.sleep(0.5)

        igc = os.path.join(scratch, "FLUG.IGC")
        program.keys("M-F6")
        wait_for(lambda: "Ende Konvertierung: FLUG.IGC" in program.screen(), "the end of the conversion")
        with open(igc, "rb") as f:
            written = f.read()
        with open(os.path.join(EXAMPLES, "FLUG.IGC"), "rb") as f:
            check(written == f.read(), "the IGC file equals examples/FLUG.IGC")
        check(written.startswith(b"AZKQ00001\r\nHFDTE120724\r\nB"), "A record, date line, B records")

        read = subprocess.run(["gpsbabel", "-t", "-i", "igc", "-f", igc, "-o", "unicsv", "-F", "-"],
                              capture_output=True, text=True)
        check(read.returncode == 0, "GPSBabel reads the file: %s" % read.stderr)
        rows = list(csv.DictReader(io.StringIO(read.stdout)))
        # GPSBabel gives the pressure and the GNSS altitude as two tracks.
        check(len(rows) == 2 * len(expected), "every fix in both tracks: %d rows, %d fixes" % (len(rows), len(expected)))
        for half in (rows[:len(expected)], rows[len(expected):]):
            altitudes = {float(r["Altitude"]) for r in half}
            track = "pressure" if altitudes <= {float(e[3]) for e in expected} else "GNSS"
            for row, (at, lat, lon, alt, qfe) in zip(half, expected):
                check(row["Date"] == "2024/07/12" and row["Time"] == at, "date and time %s: %s" % (at, row))
                check(abs(float(row["Latitude"]) - lat) < 1e-5 and abs(float(row["Longitude"]) - lon) < 1e-5,
                      "position at %s: %s, expected %.6f %.6f" % (at, row, lat, lon))
                wanted = alt if track == "pressure" else qfe
                check(float(row["Altitude"]) == wanted, "%s altitude at %s: %s, expected %d" % (track, at, row, wanted))

        # Without a serial device (COM1 names none) the end says so.
        check(program.end() == 3, "exit status 3: the serial device could not be opened")


if __name__ == "__main__":
    check.main([pages_and_igc_file_of_the_example_flight])
