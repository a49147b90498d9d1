#!/usr/bin/env python3
"""Flight simulation end to end: the built program in a real terminal (tmux)
replays the example flight (examples/FLUG.NMA with the example profile) to
the instrument emulator over a pseudo-terminal in real time after Alt+Q.
Every sentence the emulator received has a valid checksum; each position
sentence after the first starts 18 ticks (within two) after the sentence
before it has been sent completely; gpsd's gpsdecode decodes the received
stream to the positions of the file."""

import json
import os
import subprocess

from kxe2e import EXAMPLES, Checks, running, wait_for

TICK_MS = 65536 * 1000 / 1193182
CHAR_MS = 11 * 1000 / 4800  # 8 data bits, 2 stop bits

check = Checks()


def received_sentences(log):
    """(bytes, first arrival ms, last arrival ms) of every line the emulator received."""
    sentences, current, first = [], bytearray(), None
    for line in log.splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[1] != "rx":
            continue
        at, byte = float(fields[0]), int(fields[2], 16)
        if not current:
            first = at
        current.append(byte)
        if byte == 0x0A:
            sentences.append((bytes(current), first, at))
            current = bytearray()
    return sentences


def nmea_degrees(value, hemisphere):
    whole = int(float(value) / 100)
    degrees = whole + (float(value) - 100 * whole) / 60
    return -degrees if hemisphere in "SW" else degrees


def file_positions(path):
    positions = []
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            if line.startswith(b"$GPRMC,"):
                fields = line.decode().split(",")
                positions.append((round(nmea_degrees(fields[3], fields[4]), 6),
                                  round(nmea_degrees(fields[5], fields[6]), 6)))
    return positions


def replay_of_the_example_flight():
    with open(os.path.join(EXAMPLES, "kxmodul.ini")) as f:
        profile = f.read()
    with running(profile=profile, files=[os.path.join(EXAMPLES, "FLUG.NMA")], columns=80,
                 ends_within=15) as (scratch, emulator, program):
        program.keys("M-q")
        wait_for(lambda: "FlugSimulation: FLUG.NMA" in program.screen(), "the start of the simulation")
        wait_for(lambda: "Ende der Simulation!" in program.screen(), "the end of the simulation", seconds=90)
        log = emulator.log_text()

        sentences = received_sentences(log)
        texts = [s for s, _, _ in sentences]
        rmc = [i for i, s in enumerate(texts) if s.startswith(b"$GPRMC,")]
        expected = file_positions(os.path.join(EXAMPLES, "FLUG.NMA"))
        check(len(rmc) == len(expected), "every position sentence arrived: %d of %d" % (len(rmc), len(expected)))
        check(all(s.startswith((b"$GPRMC,", b"$GPRMB,")) for s in texts), "only RMC and RMB sentences arrive")

        units = [l for l in log.splitlines() if " unit " in l]
        check(len(units) == len(texts), "each line is one unit: %d units, %d lines" % (len(units), len(texts)))
        check(all("checksum=good" in u for u in units), "every sentence has a valid checksum")
        check(" nmea GPRMB checksum=good route START -> WENDE1" in log, "the route sentence carries the names")

        for i in rmc[1:]:
            gap = sentences[i][1] - (sentences[i - 1][2] + CHAR_MS)
            check(16 * TICK_MS <= gap <= 20 * TICK_MS,
                  "position sentence %d starts %.0f ms (%.1f ticks) after the one before" % (i, gap, gap / TICK_MS))

        decoded = subprocess.run(["gpsdecode"], input=b"".join(texts), capture_output=True, check=True).stdout
        positions = []
        for line in decoded.decode().splitlines():
            report = json.loads(line)
            if report.get("class") == "TPV" and "lat" in report:
                positions.append((round(report["lat"], 6), round(report["lon"], 6)))
        # gpsdecode reports no position for the first RMC of a stream.
        check(positions == expected[1:], "gpsdecode decodes the positions of the file:\n%s\n%s"
              % (positions, expected[1:]))

        check(program.end() == 0, "exit code 0")


if __name__ == "__main__":
    check.main([replay_of_the_example_flight])
