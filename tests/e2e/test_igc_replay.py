#!/usr/bin/env python3
"""An IGC flight replayed end to end: the built program in a real terminal
(tmux) replays an IGC file that crosses midnight UTC to the instrument
emulator over a pseudo-terminal after Alt+Q. Every sentence arrives with a
valid checksum; gpsd's gpsdecode reads the stream as valid fixes, in order,
one a second, whose dates move on at midnight; --start starts at a time of
the flight."""

import json
import os
import re
import subprocess

from kxe2e import EXAMPLES, Checks, running, wait_for
from test_flight_simulation import CHAR_MS, TICK_MS, received_sentences

check = Checks()

FIXES = 12


def midnight_igc(scratch):
    """FLUG.igc: FIXES fixes a second apart from 23:59:54 UTC on 31.12.2024,
    heading north-east."""
    lines = ["AXKX001", "HFDTEDATE:311224,01"]
    for i in range(FIXES):
        t = (23 * 3600 + 59 * 60 + 54 + i) % 86400
        lines.append("B%02d%02d%02d%07dN%08dEA%05d%05d" % (t // 3600, t // 60 % 60, t % 60, 4730000 + 20 * i,
                                                           815000 + 25 * i, 1200 + i, 1250 + i))
    with open(os.path.join(scratch, "FLUG.igc"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")


def profile(extra=""):
    with open(os.path.join(EXAMPLES, "kxmodul.ini")) as f:
        text = f.read()
    text = text.replace("FlugSimulator-Datei = FLUG.NMA", "FlugSimulator-Datei = FLUG.igc")
    return text.replace("Simulator-Ausgabe = RMC,RMB", "Simulator-Ausgabe = RMC,GGA\n" + extra)


def replayed(args=(), extra=""):
    """The sentences the emulator received from a replay of FLUG.igc."""
    with running(args=args, profile=profile(extra), prepare=midnight_igc, columns=80, ends_within=15) as (
            scratch, emulator, program):
        program.keys("M-q")
        wait_for(lambda: "IGC-Datei: %d Fixpunkte, 0 fehlerhafte Zeilen übersprungen" % FIXES in program.screen(),
                 "the start of the IGC replay")
        wait_for(lambda: "Ende der Simulation!" in program.screen(), "the end of the simulation", seconds=60)
        log = emulator.log_text()
        screen = program.screen()
        check(program.end() == 0, "exit code 0")
    units = [l for l in log.splitlines() if " unit " in l]
    check(units and all("checksum=good" in u for u in units), "every sentence has a valid checksum")
    return received_sentences(log), screen


def decoded(sentences):
    out = subprocess.run(["gpsdecode"], input=b"".join(s for s, _, _ in sentences), capture_output=True,
                         check=True).stdout
    return [r for r in map(json.loads, out.decode().splitlines()) if r.get("class") == "TPV"]


def replay_across_midnight():
    sentences, _ = replayed()
    texts = [s for s, _, _ in sentences]
    rmc = [i for i, s in enumerate(texts) if s.startswith(b"$GPRMC,")]
    check(len(rmc) == FIXES, "every fix arrived as an RMC: %d of %d" % (len(rmc), FIXES))
    check(all(re.match(rb"\$GP(RMC|GGA),", s) for s in texts), "only RMC and GGA sentences arrive")
    for i in rmc[1:]:
        gap = sentences[i][1] - (sentences[i - 1][2] + CHAR_MS)
        check(16 * TICK_MS <= gap <= 20 * TICK_MS, "RMC %d starts %.1f ticks after the sentence before" % (
            i, gap / TICK_MS))
    reports = decoded(sentences)
    # gpsdecode reports nothing for the first RMC of a stream, and a fix only
    # once the next begins: the last fix goes out as an RMC alone, its GGA
    # being the file's last line, which a replay reads and does not send.
    check(len(reports) == FIXES - 2 and all(r.get("mode") == 3 for r in reports),
          "every fix valid (3D): %r" % [r.get("mode") for r in reports])
    times = [r["time"] for r in reports]
    expected = ["2024-12-31T23:59:%02d.000Z" % s for s in range(55, 60)] + [
        "2025-01-01T00:00:%02d.000Z" % s for s in range(0, FIXES - 7)]
    check(times == expected, "fixes one a second, in order, into the new year: %r" % times)


def replay_from_a_start_time():
    sentences, screen = replayed(args=("--start", "00:00:03"), extra="Start-Zeit = 23:59:58\n")
    check("Start-Zeit 00:00:03: ab Fixpunkt 10" in screen, "the start fix is said: %r" % screen[-400:])
    first = next(s for s, _, _ in sentences if s.startswith(b"$GPRMC,"))
    check(first.split(b",")[1] == b"000003.00" and first.split(b",")[9] == b"010125",
          "the first RMC is the fix of 00:00:03 on 1.1.2025: %r" % first)


if __name__ == "__main__":
    check.main([replay_across_midnight, replay_from_a_start_time], needs=("gpsdecode", "tmux"))
