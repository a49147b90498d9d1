#!/usr/bin/env python3
"""The upload straight from other programs' waypoint files, end to end: the
built program (kxmodul BRV BRVDaten) in a real terminal (tmux) against the
emulator. R with the example CUP file (UTF-8 names, feet, two long names
that cut alike) named in the profile sends one "$KXWPU," per point, the
names unique and ASCII, exactly the sentences of the converted .KXT file;
a file with one bad line sends nothing at all, not even "$KXWPI,", and the
console names the line; the example .KXT file goes out byte for byte as
before."""

import os
import re
import time

from kxe2e import EXAMPLES, Checks, running, wait_for
from test_waypoint_tool import EXPECTED_KXT

check = Checks()


def profile(waypoints, switches="Hoehe = Ja\nFrequenz = Ja\n"):
    return ("[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nWendepunkt-Datei = %s\n"
            "[Wendepunkt]\nWendepunkt-Datei = %s\n%s" % (waypoints, waypoints, switches))


def framed(text):
    checksum = 0
    for byte in text[1:].encode():
        checksum ^= byte
    return ("%s*%02X\r\n" % (text, checksum)).encode()


def received(log):
    """The bytes the emulator received, in order, from its rx lines."""
    return bytes(int(line.split()[2], 16) for line in log.splitlines() if re.match(r"^\S+ rx ", line))


def stored(log):
    return re.findall(r"instrument waypoint \d+ \"?(\$KXWPU,[^\s\"]*)", log)


def cup_sends_each_point_once_unique_and_ascii():
    with running(["BRV", "BRVDaten"], profile("WP.CUP"), [os.path.join(EXAMPLES, "WP.CUP")]) as (_, emulator, program):
        program.keys("R")
        wait_for(lambda: "Datei-Ende!" in program.screen(), "the end of the upload", seconds=60)
        log = emulator.log_text()
        sentences = stored(log)
        expected = ["$KXWPU," + line for line in EXPECTED_KXT.splitlines()]
        check(sentences == expected, "the converted points, once each, in order:\n%s" % "\n".join(sentences))
        names = [s.split(",")[1] for s in sentences]
        check(len(set(names)) == len(names) and all(n.isascii() and n.isprintable() for n in names),
              "names unique and ASCII: %s" % names)
        check(len(re.findall(r"unit text KXWPU", log)) == len(expected), "one sentence a point")
        check(received(log) == framed("$KXWPI,Replace") + b"".join(framed(s) for s in expected),
              "nothing else went out:\n%r" % received(log)[:300])


def one_bad_line_sends_nothing_and_names_it():
    def prepare(scratch):
        with open(os.path.join(EXAMPLES, "WP.CUP"), "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[5] = lines[5].replace(b"4722.283N", b"4772.283N")  # line 6: minutes of 72
        with open(os.path.join(scratch, "WP.CUP"), "wb") as f:
            f.write(b"\r\n".join(lines))

    with running(["BRV", "BRVDaten"], profile("WP.CUP"), prepare=prepare) as (_, emulator, program):
        program.keys("R")
        wait_for(lambda: "Nichts gesendet" in program.screen(), "the refusal")
        time.sleep(2.0)
        screen = program.screen()
        check("Zeile 6: keine Breite (4772.283N)" in screen, "the line and its reason:\n" + screen)
        check("Nichts gesendet: 1 fehlerhafte Zeile(n) in WP.CUP." in screen, "nothing sent:\n" + screen)
        check(received(emulator.log_text()) == b"", "not a byte went out: %r" % received(emulator.log_text()))
        check("instrument upload" not in emulator.log_text(), "the instrument's memory untouched")


def example_kxt_goes_out_byte_for_byte_as_before():
    with running(["BRV", "BRVDaten"], profile("WP.KXT", ""), [os.path.join(EXAMPLES, "WP.KXT")]) as (
            _, emulator, program):
        program.keys("R")
        wait_for(lambda: "Datei-Ende!" in program.screen(), "the end of the upload", seconds=60)
        with open(os.path.join(EXAMPLES, "WP.KXT")) as f:
            lines = [line for line in f.read().splitlines() if line]
        # Altitude and frequency off: the first seven fields and two commas.
        expected = framed("$KXWPI,Replace") + b"".join(
            framed("$KXWPU," + ",".join(line.split(",")[:7]) + ",,") for line in lines)
        got = received(emulator.log_text())
        check(got == expected, "the bytes on the line:\n%r\nexpected\n%r" % (got, expected))


if __name__ == "__main__":
    check.main([cup_sends_each_point_once_unique_and_ascii, one_bad_line_sends_nothing_and_names_it,
                example_kxt_goes_out_byte_for_byte_as_before], needs=("tmux",))
