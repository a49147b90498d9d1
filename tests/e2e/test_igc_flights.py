#!/usr/bin/env python3
"""IGC flights read by the tools, run as a pilot runs them: --nmea turns an
IGC file (one that crosses midnight UTC, with high-precision extensions)
or a stored flight-data file into the sentences a GPS receiver sends, which
GPSBabel and gpsd read back as the same valid fixes; an existing file is
never overwritten; wrong command lines exit 2."""

import csv
import io
import json
import math
import os
import shutil
import subprocess
import tempfile

from kxe2e import EXAMPLES, PROGRAM, Checks

check = Checks()


def run(folder, *args):
    env = dict(os.environ, LANG="C", LC_ALL="C")
    return subprocess.run([PROGRAM, *args], cwd=folder, env=env, capture_output=True, timeout=60)


def in_folder(case):
    def wrapped():
        folder = tempfile.mkdtemp(prefix="kxigc-")
        try:
            case(folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    wrapped.__name__ = case.__name__
    return wrapped


def midnight_flight():
    """An IGC file of 40 fixes from 23:59:40 UTC on 31.12.2024 into 2025, in
    the south-west, circling, with LAD/LOD decimals; and its fixes as
    (date, time, latitude, longitude, pressure altitude, GNSS altitude)."""
    lines = ["AXKX001", "HFDTEDATE:311224,01", "HFPLTPILOTINCHARGE:Test", "I023636LAD3737LOD"]
    fixes = []
    seconds = 23 * 3600 + 59 * 60 + 40
    for i in range(40):
        angle = i * 0.25
        # Positions in ten-thousandths of a minute, so LAD and LOD carry one more digit.
        lat = 33 * 600000 + 45 * 10000 + int(3000 * math.cos(angle)) + 17 * i
        lon = 70 * 600000 + 30 * 10000 + int(3000 * math.sin(angle)) + 3 * i
        t = seconds % 86400
        date = "2024/12/31" if seconds < 86400 else "2025/01/01"
        pressure, gnss = 1500 + i, (1550 + i) if i % 7 else 0
        lines.append("B%02d%02d%02d%02d%05dS%03d%05dWA%05d%05d%d%d" % (
            t // 3600, t // 60 % 60, t % 60, lat // 600000, lat % 600000 // 10, lon // 600000,
            lon % 600000 // 10, pressure, gnss, lat % 10, lon % 10))
        fixes.append((date, "%02d:%02d:%02d" % (t // 3600, t // 60 % 60, t % 60), -lat / 600000, -lon / 600000,
                      pressure, gnss))
        seconds += 1 if i != 20 else 3
    return "\r\n".join(lines) + "\r\n", fixes


@in_folder
def nmea_of_an_igc_file_reads_back_as_the_same_fixes(folder):
    text, fixes = midnight_flight()
    with open(os.path.join(folder, "MIDNIGHT.igc"), "w") as f:
        f.write(text)
    result = run(folder, "--nmea", "MIDNIGHT.igc", "-o", "OUT.NMA")
    check(result.returncode == 0 and result.stdout == b"MIDNIGHT.igc -> OUT.NMA: 40 fixes\n",
          "--nmea: exit 0 and what it wrote: %d %r %r" % (result.returncode, result.stdout, result.stderr))
    babel = subprocess.run(["gpsbabel", "-t", "-i", "nmea,gpgga=0", "-f", "OUT.NMA", "-o", "unicsv", "-F", "-"],
                           cwd=folder, capture_output=True, text=True)
    rows = list(csv.DictReader(io.StringIO(babel.stdout)))
    check(babel.returncode == 0 and len(rows) == len(fixes), "GPSBabel lists %d fixes: %d %r" % (
        len(fixes), len(rows), babel.stderr))
    for row, (date, time, lat, lon, _, _) in zip(rows, fixes):
        if not check(row["Date"] == date and row["Time"] == time and abs(float(row["Latitude"]) - lat) <= 1e-5 and
                     abs(float(row["Longitude"]) - lon) <= 1e-5,
                     "fix %s %s %.7f %.7f read back as %r" % (date, time, lat, lon, row)):
            break
    # gpsd leaves out the first RMC of a stream: 39 positions, each a 3D fix.
    with open(os.path.join(folder, "OUT.NMA"), "rb") as f:
        decoded = subprocess.run(["gpsdecode", "-D", "1"], input=f.read(), capture_output=True)
    reports = [json.loads(line) for line in decoded.stdout.decode().splitlines() if line.startswith("{")]
    positions = [r for r in reports if r.get("class") == "TPV"]
    check(len(positions) == len(fixes) - 1 and all(r.get("mode") == 3 for r in positions),
          "gpsdecode: %d valid 3D fixes: %r" % (len(fixes) - 1, [r.get("mode") for r in positions]))
    check(b"bad checksum" not in decoded.stderr, "no bad checksum: %r" % decoded.stderr)
    altitudes = [r.get("altMSL") for r in positions]
    # GNSS altitude, the pressure altitude where the logger recorded none.
    check(altitudes == [float(g or p) for (_, _, _, _, p, g) in fixes[1:]], "altitudes: %r" % altitudes)


@in_folder
def nmea_never_overwrites(folder):
    shutil.copy(os.path.join(EXAMPLES, "FLUG.IGC"), folder)
    first = run(folder, "--nmea", "FLUG.IGC")
    check(first.returncode == 0 and os.path.exists(os.path.join(folder, "FLUG.NMA")),
          "--nmea FLUG.IGC writes FLUG.NMA: %r" % first.stderr)
    with open(os.path.join(folder, "FLUG.NMA"), "rb") as f:
        before = f.read()
    again = run(folder, "--nmea", "FLUG.IGC")
    check(again.returncode == 1 and b"cannot write FLUG.NMA: File exists" in again.stderr,
          "a second run refuses: %d %r" % (again.returncode, again.stderr))
    with open(os.path.join(folder, "FLUG.NMA"), "rb") as f:
        check(f.read() == before, "FLUG.NMA unchanged")


@in_folder
def nmea_of_a_stored_file_is_that_of_its_igc_file(folder):
    shutil.copy(os.path.join(EXAMPLES, "FLUG.DAT"), os.path.join(folder, "1207124A.DAT"))
    shutil.copy(os.path.join(EXAMPLES, "FLUG.IGC"), folder)
    stored = run(folder, "--nmea", "1207124A.DAT")
    igc = run(folder, "--nmea", "FLUG.IGC")
    check(stored.returncode == 0 and igc.returncode == 0, "both exit 0: %r %r" % (stored.stderr, igc.stderr))
    with open(os.path.join(folder, "1207124A.NMA"), "rb") as a, open(os.path.join(folder, "FLUG.NMA"), "rb") as b:
        check(a.read() == b.read(), "the same sentences from FLUG.DAT and FLUG.IGC")


@in_folder
def wrong_command_lines_exit_2(folder):
    shutil.copy(os.path.join(EXAMPLES, "FLUG.IGC"), folder)
    for args in (["--nmea"], ["--nmea", "FLUG.IGC", "-o"], ["--nmea", "FLUG.IGC", "--bogus"],
                 ["--nmea", "FLUG.IGC", "FLUG.IGC"]):
        result = run(folder, *args)
        check(result.returncode == 2 and result.stderr.startswith(b"kxmodul: ") and result.stdout == b"",
              "%s: exit 2 (%d, %r)" % (" ".join(args), result.returncode, result.stderr))
    with open(os.path.join(folder, "EMPTY.IGC"), "w") as f:
        f.write("AXKX001\r\nHFDTE120724\r\n")
    empty = run(folder, "--nmea", "EMPTY.IGC")
    check(empty.returncode == 1 and b"no fixes in EMPTY.IGC" in empty.stderr, "no fixes: exit 1: %r" % empty.stderr)
    check(sorted(os.listdir(folder)) == ["EMPTY.IGC", "FLUG.IGC"], "nothing written: %s" % os.listdir(folder))


if __name__ == "__main__":
    check.main([nmea_of_an_igc_file_reads_back_as_the_same_fixes, nmea_never_overwrites,
                nmea_of_a_stored_file_is_that_of_its_igc_file, wrong_command_lines_exit_2],
               needs=("gpsbabel", "gpsdecode"))
