#!/usr/bin/env python3
"""kxmodul --waypoints run as a pilot runs it: the example CUP file becomes
the instrument's .KXT file (names in the instrument's characters, cut and
made unique, feet in metres) with the report of what changed; an existing
file is never overwritten; a file with nothing readable exits 1 naming its
lines; wrong command lines exit 2; --near/--radius/--max keep the nearest
points first by the WGS84 distance (checked with GeographicLib's GeodSolve);
the profile's name lengths and type table are used; --to cup and --to gpx
write files that GPSBabel reads to the same positions."""

import os
import shutil
import subprocess
import tempfile

from kxe2e import EXAMPLES, PROGRAM, Checks

check = Checks()
CUP = os.path.join(EXAMPLES, "WP.CUP")

EXPECTED_KXT = (
    "BIRRFELD,BIRR,A,4726.62,N,00814.02,E,396,122.475\r\n"
    "SCHAENIS,SCHA,A,4710.22,N,00903.95,E,416,122.175\r\n"
    "UEBERLIN,UEBF,A,4747.50,N,00909.60,E,457,123.500\r\n"
    "UEBERLI2,UEBS,F,4746.50,N,00909.60,E,427,\r\n"
    "HOERNLI,HOER,L,4722.28,N,00856.47,E,1132,\r\n"
    "RHEINFAL,RHFB,L,4740.65,N,00836.93,E,388,\r\n"
    "WASSERKU,WAKU,A,5029.88,N,00957.25,E,900,122.600\r\n"
    "MUENSTER,MUTE,A,5158.72,N,00741.55,E,60,\r\n")


def run(folder, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("TEMP",)}
    env.update(LANG="C", LC_ALL="C")
    return subprocess.run([PROGRAM, "--waypoints", *args], cwd=folder, env=env, capture_output=True, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def in_folder(case):
    def wrapped():
        folder = tempfile.mkdtemp(prefix="kxwaypoints-")
        try:
            shutil.copy(CUP, folder)
            case(folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    wrapped.__name__ = case.__name__
    return wrapped


@in_folder
def example_cup_becomes_the_kxt_file(folder):
    result = run(folder, "WP.CUP")
    out = result.stdout.decode()
    check(result.returncode == 0, "exit 0: %r" % result.stderr)
    check(read(os.path.join(folder, "WP.KXT")) == EXPECTED_KXT.encode(), "the .KXT file:\n%s" %
          read(os.path.join(folder, "WP.KXT")).decode(errors="replace"))
    check('WP.CUP: line 5: "Überlingen Süd" -> UEBERLI2 (renamed: the name was taken)' in out,
          "the renamed point with its original name:\n" + out)
    check('WP.CUP: line 4: "Überlingen Flugplatz" -> UEBERLIN\n' in out, "the shortened name:\n" + out)
    check("not carried: 3 descriptions, 4 runways, 8 countries" in out, "the fields not carried:\n" + out)
    check("-> WP.KXT: 8 waypoints (0 lines skipped, 0 points refused, 4 names shortened, 1 renamed)" in out,
          "the summary:\n" + out)

    again = run(folder, "WP.CUP")
    check(again.returncode == 1 and b"cannot write WP.KXT: File exists" in again.stderr,
          "an existing file is refused: %r" % again.stderr)
    check(read(os.path.join(folder, "WP.KXT")) == EXPECTED_KXT.encode(), "and left as it was")

    piped = run(folder, "WP.CUP", "-o", "-")
    check(piped.returncode == 0 and piped.stdout == EXPECTED_KXT.encode() and b"8 waypoints" in piped.stderr,
          "-o - writes to standard output, the report to standard error: %r" % piped.stderr)


@in_folder
def nothing_readable_exits_1_naming_the_lines(folder):
    with open(os.path.join(folder, "bad.cup"), "w") as f:
        f.write("name,code,country,lat,lon,elev,style\n\"A\",A,DE,4799.000N,00815.000E,420m,1\n"
                "\"B\",B,DE,4730.000N,,420m,1\n\"Z\",Z,DE,0000.000N,00000.000E,420m,1\n")
    result = run(folder, "bad.cup")
    out = result.stdout.decode()
    check(result.returncode == 1, "exit 1 when nothing could be read: %d" % result.returncode)
    check("bad.cup: line 2: not a latitude (4799.000N), skipped" in out and
          "bad.cup: line 3: field missing (lon), skipped" in out and "bad.cup: line 4: position 0/0, refused" in out,
          "every line named:\n" + out)
    check(not os.path.exists(os.path.join(folder, "bad.KXT")), "nothing written")


@in_folder
def wrong_command_lines_exit_2(folder):
    for args in ([], ["WP.CUP", "--radius", "10"], ["WP.CUP", "--to", "igc"], ["WP.CUP", "--max", "0"],
                 ["WP.CUP", "--near"], ["WP.CUP", "--bogus"], ["WP.CUP", "--near", "Nowhere"],
                 ["WP.CUP", "--near", "BIRR", "--radius", "-3"]):
        result = run(folder, *args)
        check(result.returncode == 2, "%s: exit 2, got %d %r" % (args, result.returncode, result.stderr))
    check(sorted(os.listdir(folder)) == ["WP.CUP"], "nothing written: %s" % os.listdir(folder))


def geod_km(a, b):
    out = subprocess.run(["GeodSolve", "-i", "-p", "3"], input="%f %f %f %f\n" % (*a, *b), capture_output=True,
                         text=True, check=True).stdout
    return float(out.split()[2]) / 1000


def kxt_position(line):
    f = line.split(",")
    lat = int(f[3][:2]) + float(f[3][2:]) / 60
    lon = int(f[5][:3]) + float(f[5][3:]) / 60
    return (lat if f[4] == "N" else -lat, lon if f[6] == "E" else -lon)


@in_folder
def near_radius_and_max_keep_the_nearest_first(folder):
    birrfeld = (47 + 26.617 / 60, 8 + 14.017 / 60)
    lines = EXPECTED_KXT.splitlines()
    by_distance = sorted(lines, key=lambda line: geod_km(birrfeld, kxt_position(line)))
    within = [line for line in by_distance if geod_km(birrfeld, kxt_position(line)) <= 70]
    check(0 < len(within) < len(lines), "the radius splits the example: %d of %d" % (len(within), len(lines)))

    result = run(folder, "WP.CUP", "--near", "birr", "--radius", "70", "-o", "near.KXT")
    got = read(os.path.join(folder, "near.KXT")).decode().splitlines()
    check(result.returncode == 0 and [g.split(",")[0] for g in got] == [w.split(",")[0] for w in within],
          "within 70 km, nearest first: %s against %s" % (got, within))
    check(("%d of 8 points kept, nearest first" % len(within)) in result.stdout.decode(), result.stdout.decode())

    result = run(folder, "WP.CUP", "--near", "47.4436,8.2336", "--max", "3", "-o", "three.KXT")
    got = read(os.path.join(folder, "three.KXT")).decode().splitlines()
    check(result.returncode == 0 and [g.split(",")[0] for g in got] == [b.split(",")[0] for b in by_distance[:3]],
          "--max 3 near a position: %s" % got)


@in_folder
def profile_lengths_and_type_table(folder):
    with open(os.path.join(folder, "kxmodul.ini"), "w") as f:
        f.write("[Wendepunkt]\nMaxLaengeName1 = 12\nMaxLaengeName2 = 3\nTyp-Tabelle = 2F,3F,4A,5A,7S\n")
    result = run(folder, "WP.CUP", "-o", "own.KXT")
    lines = read(os.path.join(folder, "own.KXT")).decode().splitlines()
    check(result.returncode == 0 and lines[2].startswith("UEBERLINGEN,UEB,F,") and
          lines[3].startswith("UEBERLINGEN2,UEB,F,") and lines[4].startswith("HOERNLI,HOE,S,"),
          "12 and 3 characters, the profile's letters: %s" % lines[:5])


def babel_positions(path, fmt):
    out = subprocess.run(["gpsbabel", "-i", fmt, "-f", path, "-o", "unicsv", "-F", "-"], capture_output=True,
                         text=True, check=True).stdout.splitlines()
    return [(float(line.split(",")[1]), float(line.split(",")[2])) for line in out[1:]]


@in_folder
def instrument_files_to_cup_and_gpx_for_other_programs(folder):
    shutil.copy(os.path.join(EXAMPLES, "WP.KXT"), folder)
    shutil.copy(os.path.join(EXAMPLES, "WP.TXT"), folder)
    expected = [kxt_position(line) for line in read(os.path.join(folder, "WP.KXT")).decode().splitlines()]
    for source, to in (("WP.KXT", "cup"), ("WP.KXT", "gpx"), ("WP.TXT", "cup")):
        result = run(folder, source, "--to", to, "-o", "out-%s.%s" % (source, to))
        check(result.returncode == 0, "%s --to %s: %r" % (source, to, result.stderr))
        theirs = babel_positions(os.path.join(folder, "out-%s.%s" % (source, to)), to)
        if source == "WP.KXT":
            check(len(theirs) == len(expected) and all(abs(a - c) < 0.0005 and abs(b - d) < 0.0005
                                                       for (a, b), (c, d) in zip(theirs, expected)),
                  "GPSBabel reads %s --to %s at the same positions: %s" % (source, to, theirs))
        else:
            check(len(theirs) == 5 and abs(theirs[0][0] - 47.5) < 0.0005 and abs(theirs[0][1] - 8.25) < 0.0005,
                  "the fixed-column file's points: %s" % theirs)


if __name__ == "__main__":
    check.main([example_cup_becomes_the_kxt_file, nothing_readable_exits_1_naming_the_lines,
                wrong_command_lines_exit_2, near_radius_and_max_keep_the_nearest_first,
                profile_lengths_and_type_table, instrument_files_to_cup_and_gpx_for_other_programs],
               needs=("gpsbabel", "GeodSolve"))
