#!/usr/bin/env python3
"""IGC flights read by the tools, run as a pilot runs them: --decode and
--plot read an IGC file (the picture with its summary and declared task);
--igc without a file converts the newest kept capture; --nmea turns an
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
import struct
import tempfile
import zlib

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


def png_pixels(path):
    """(width, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG as rsvg-convert writes it."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "8-bit RGB or RGBA"
            size = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows = zlib.decompress(idat), width * size, []
    previous = bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * size:x * size + 3]) for x in range(width)])
        previous = line
    return width, rows


def track_pixel(fixes, task, latitude, longitude):
    """Where the picture puts a position: the fixes and the task points fitted
    into the track area (760 x 520 at 20, 60, 30 pixels margin), one scale
    for both axes, north up, centred."""
    metres_per_degree = 6371000.0 * math.pi / 180
    ref_lat, ref_lon = fixes[0]
    cos_lat = math.cos(sum(la for la, _ in fixes) / len(fixes) * math.pi / 180)
    plane = lambda la, lo: (math.remainder(lo - ref_lon, 360) * cos_lat * metres_per_degree,
                            (la - ref_lat) * metres_per_degree)
    points = [plane(la, lo) for la, lo in fixes + task]
    west, east = min(0, *(p[0] for p in points)), max(0, *(p[0] for p in points))
    south, north = min(0, *(p[1] for p in points)), max(0, *(p[1] for p in points))
    scale = min((760 - 60) / max(east - west, 100), (520 - 60) / max(north - south, 100))
    x0 = 20 + 760 / 2 - (west + east) / 2 * scale
    y0 = 60 + 520 / 2 + (south + north) / 2 * scale
    e, n = plane(latitude, longitude)
    return x0 + e * scale, y0 - n * scale


def near_colour(rows, x, y, colour, radius=2):
    """Whether a pixel within radius of (x, y) has the colour (within a little)."""
    for yy in range(round(y) - radius, round(y) + radius + 1):
        for xx in range(round(x) - radius, round(x) + radius + 1):
            if all(abs(a - b) <= 24 for a, b in zip(rows[yy][xx], colour)):
                return True
    return False


@in_folder
def decode_and_plot_read_an_igc_file(folder):
    text, fixes = midnight_flight()
    # A declared task: takeoff, start, two turn points, finish, landing.
    task = [("3345000S", "07030000W", "Start"), ("3340000S", "07026000W", "Nord"),
            ("3351000S", "07034000W", "Sued-West"), ("3344000S", "07031000W", "Ziel")]
    c_lines = ["C311224235000000000000002Dreieck", "C0000000N00000000ETakeoff"]
    c_lines += ["C%s%s%s" % point for point in task]
    c_lines += ["C0000000N00000000ELanding"]
    text = text.replace("I023636LAD", "\r\n".join(c_lines) + "\r\nI023636LAD")
    with open(os.path.join(folder, "DREIECK.IGC"), "w") as f:
        f.write(text)
    decode = run(folder, "--decode", "DREIECK.IGC")
    lines = decode.stdout.decode().splitlines()
    check(decode.returncode == 0 and len(lines) == 40 and lines[0].startswith("23:59:40Uhr UTC")
          and lines[20].startswith("00:00:00Uhr UTC"), "--decode: a line per fix: %r" % lines[:2])
    table = run(folder, "--decode", "DREIECK.IGC", "--csv")
    rows = list(csv.DictReader(io.StringIO(table.stdout.decode())))
    check(table.returncode == 0 and len(rows) == 40, "--decode --csv: a row per fix (%d)" % len(rows))
    check(all(abs(float(r["latitude"]) - f[2]) <= 1e-6 and abs(float(r["longitude"]) - f[3]) <= 1e-6
              and r["time"] == f[1] + ".0" for r, f in zip(rows, fixes)), "the rows hold the fixes")

    plot = run(folder, "--plot", "DREIECK.IGC")
    out = plot.stdout.decode().splitlines()
    check(plot.returncode == 0 and out[0] == "DREIECK.IGC -> DREIECK.svg" and
          out[1].startswith("31.12.2024, takeoff 23:59:40, landing 00:00:21, 0:00:41 in the air, highest 1539 m, "),
          "--plot: the picture and the summary: %r %r" % (out, plot.stderr))
    render = subprocess.run(["rsvg-convert", "-o", "DREIECK.png", "DREIECK.svg"], cwd=folder, capture_output=True)
    check(render.returncode == 0 and render.stderr == b"", "rsvg-convert renders it: %r" % render.stderr)
    _, rows = png_pixels(os.path.join(folder, "DREIECK.png"))
    track = [(f[2], f[3]) for f in fixes]
    points = [(-(int(la[:2]) + int(la[2:7]) / 60000), -(int(lo[:3]) + int(lo[3:8]) / 60000)) for la, lo, _ in task]
    x, y = track_pixel(track, points, *track[0])
    check(near_colour(rows, x, y, (0x00, 0xa0, 0x00)), "the start mark at %.0f, %.0f" % (x, y))
    for (la, lo), (_, _, name) in zip(points, task):
        x, y = track_pixel(track, points, la, lo)
        check(near_colour(rows, x, y, (0x90, 0x00, 0xb0)), "the mark of %s at %.0f, %.0f" % (name, x, y))


@in_folder
def igc_without_a_file_converts_the_newest_capture(folder):
    empty = run(folder, "--igc")
    check(empty.returncode == 1 and empty.stderr ==
          b"kxmodul: no kept capture file (DDMMYYYL.DAT) in the current folder\n", "none: exit 1: %r" % empty.stderr)
    # Two captures of a run, the later one newer; a stored file of another name newest of all.
    for name, when in (("1207124A.DAT", 1000000000), ("1307124B.DAT", 1000000100), ("FLUG.DAT", 1000000200)):
        shutil.copy(os.path.join(EXAMPLES, "FLUG.DAT"), os.path.join(folder, name))
        os.utime(os.path.join(folder, name), (when, when))
    result = run(folder, "--igc")
    check(result.returncode == 0 and result.stdout == b"1307124B.DAT -> 2024-07-13-XXX-KXM-01.IGC: 46 fixes\n",
          "--igc converts the newest capture: %r %r" % (result.stdout, result.stderr))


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
def nmea_of_an_undated_igc_file_needs_a_date(folder):
    with open(os.path.join(folder, "OHNE.IGC"), "w") as f:
        f.write("AXKX001\r\nB2359594730000N00815000EA0120000800\r\nB0000004730010N00815000EA0120000800\r\n")
    refused = run(folder, "--nmea", "OHNE.IGC")
    check(refused.returncode == 1 and refused.stderr == b"kxmodul: OHNE.IGC: no date line (HFDTE); use --date\n",
          "refused without --date: %r" % refused.stderr)
    dated = run(folder, "--nmea", "OHNE.IGC", "--date", "120724")
    with open(os.path.join(folder, "OHNE.NMA"), "rb") as f:
        dates = [line.split(b",")[9] for line in f.read().splitlines() if line.startswith(b"$GPRMC")]
    check(dated.returncode == 0 and dates == [b"120724", b"130724"], "dated by --date, on at midnight: %r" % dates)


@in_folder
def wrong_command_lines_exit_2(folder):
    shutil.copy(os.path.join(EXAMPLES, "FLUG.IGC"), folder)
    for args in (["--nmea"], ["--nmea", "FLUG.IGC", "-o"], ["--nmea", "FLUG.IGC", "--bogus"],
                 ["--nmea", "FLUG.IGC", "FLUG.IGC"], ["--nmea", "FLUG.IGC", "--date", "310224"]):
        result = run(folder, *args)
        check(result.returncode == 2 and result.stderr.startswith(b"kxmodul: ") and result.stdout == b"",
              "%s: exit 2 (%d, %r)" % (" ".join(args), result.returncode, result.stderr))
    with open(os.path.join(folder, "EMPTY.IGC"), "w") as f:
        f.write("AXKX001\r\nHFDTE120724\r\n")
    empty = run(folder, "--nmea", "EMPTY.IGC")
    check(empty.returncode == 1 and b"no fixes in EMPTY.IGC" in empty.stderr, "no fixes: exit 1: %r" % empty.stderr)
    check(sorted(os.listdir(folder)) == ["EMPTY.IGC", "FLUG.IGC"], "nothing written: %s" % os.listdir(folder))


if __name__ == "__main__":
    check.main([nmea_of_an_igc_file_reads_back_as_the_same_fixes, decode_and_plot_read_an_igc_file,
                igc_without_a_file_converts_the_newest_capture, nmea_never_overwrites,
                nmea_of_an_undated_igc_file_needs_a_date,
                nmea_of_a_stored_file_is_that_of_its_igc_file, wrong_command_lines_exit_2],
               needs=("gpsbabel", "gpsdecode", "rsvg-convert"))
