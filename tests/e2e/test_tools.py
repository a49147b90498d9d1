#!/usr/bin/env python3
"""The command-line tools on stored flight-data files, run as a pilot runs
them (no terminal, no serial line): --igc names each file by the IGC long
name from the date of the flight, never overwrites, converts a flight once
(unless --force), writes the profile's header values whole and in ASCII,
says when the date is the file's modification time, and writes the
example's IGC file; --decode gives the decoded lines and, with --csv, rows
that read back to the example's positions; --plot writes one SVG picture;
a file without records is refused by every tool; wrong command lines exit
2."""

import csv
import hashlib
import io
import os
import random
import shutil
import subprocess
import tempfile
import time
import xml.dom.minidom

from kxe2e import EXAMPLES, PROGRAM, Checks
from test_stored_data import fixes

check = Checks()


def run(folder, *args, timeout=60, stdout=subprocess.PIPE):
    env = {k: v for k, v in os.environ.items() if k not in ("TEMP",)}
    env.update(LANG="C", LC_ALL="C")
    return subprocess.run([PROGRAM, *args], cwd=folder, env=env, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=timeout)


def example(folder, name):
    shutil.copy(os.path.join(EXAMPLES, "FLUG.DAT"), os.path.join(folder, name))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def gpsbabel_fixes(path):
    """The fixes GPSBabel reads from an IGC file (one track per altitude)."""
    result = subprocess.run(["gpsbabel", "-t", "-i", "igc", "-f", path, "-o", "unicsv", "-F", "-"],
                            capture_output=True, text=True)
    return len(list(csv.DictReader(io.StringIO(result.stdout)))) // 2 if result.returncode == 0 else -1


def in_folder(case):
    def wrapped():
        folder = tempfile.mkdtemp(prefix="kxtools-")
        try:
            case(folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    wrapped.__name__ = case.__name__
    return wrapped


@in_folder
def igc_long_name_and_never_overwritten(folder):
    example(folder, "1207124A.DAT")
    first = run(folder, "--igc", "1207124A.DAT")
    check(first.returncode == 0, "--igc exits 0: %r" % first.stderr)
    name = os.path.join(folder, "2024-07-12-XXX-KXM-01.IGC")
    check(os.path.exists(name), "the long name from the capture-file date: %s" % os.listdir(folder))
    if not os.path.exists(name):
        return
    check(read(name) == read(os.path.join(EXAMPLES, "FLUG.IGC")), "the IGC file equals examples/FLUG.IGC")
    check(b"2024-07-12-XXX-KXM-01.IGC: 46 fixes" in first.stdout, "what was written: %r" % first.stdout)
    before = read(name)
    second = run(folder, "--igc", "1207124A.DAT", "--force")
    check(second.returncode == 0 and os.path.exists(os.path.join(folder, "2024-07-12-XXX-KXM-02.IGC")),
          "a second run with --force writes the next flight number: %s" % sorted(os.listdir(folder)))
    check(read(name) == before, "the first file is unchanged")
    check(not [n for n in os.listdir(folder) if n.startswith(".")], "no temporary file is left")

    taken = run(folder, "--igc", "1207124A.DAT", "-o", "2024-07-12-XXX-KXM-01.IGC")
    check(taken.returncode == 1 and b"File exists" in taken.stderr and read(name) == before,
          "-o onto an existing file is refused and leaves it: %r" % taken.stderr)

    gpsbabel = subprocess.run(["gpsbabel", "-t", "-i", "igc", "-f", name, "-o", "unicsv", "-F", "-"],
                              capture_output=True, text=True)
    rows = list(csv.DictReader(io.StringIO(gpsbabel.stdout)))
    check(gpsbabel.returncode == 0 and len(rows) == 2 * 46, "GPSBabel reads every fix: %d rows" % len(rows))


@in_folder
def igc_date_from_each_source(folder):
    example(folder, "1207124A.DAT")
    example(folder, "flug.dat")
    august = time.mktime((2023, 8, 1, 12, 0, 0, 0, 0, -1))
    os.utime(os.path.join(folder, "flug.dat"), (august, august))
    os.mkdir(os.path.join(folder, "igc"))
    cases = [
        ("--date", ["1207124A.DAT", "--date", "050324"], "2024-03-05", b"HFDTE050324"),
        ("capture-file name", ["1207124A.DAT"], "2024-07-12", b"HFDTE120724"),
        ("modification date", ["flug.dat"], "2023-08-01", b"HFDTE010823"),
    ]
    for what, args, date, line in cases:
        # --force: the three files hold the same flight.
        result = run(folder, "--igc", *args, "-d", "igc", "--force")
        path = os.path.join(folder, "igc", date + "-XXX-KXM-01.IGC")
        check(result.returncode == 0 and os.path.exists(path), "%s: %s written (%r)" % (what, path, result.stderr))
        if os.path.exists(path):
            check(read(path).split(b"\r\n")[1] == line, "%s: the date line %r" % (what, line))
        # Only a date guessed from the file's time is told, with the way to give it.
        told = b"kxmodul: %s: date from the file's modification time; use --date\n" % args[0].encode()
        check(result.stderr == (told if what == "modification date" else b""),
              "%s: what standard error says: %r" % (what, result.stderr))


@in_folder
def igc_header_lines_from_the_profile(folder):
    example(folder, "1207124A.DAT")
    with open(os.path.join(folder, "kxmodul.ini"), "w") as f:
        f.write("[Daten-Ausgabe]\nIGC-Pilot = Hanna Reitsch\nIGC-Flugzeugtyp = ASK 21\nIGC-Kennzeichen = D-1234\n"
                "IGC-Wettbewerbskennung = HR\nIGC-Seriennummer = 7.q-x\n")
    result = run(folder, "--igc", "1207124A.DAT")
    path = os.path.join(folder, "2024-07-12-XXX-7QX-01.IGC")
    check(result.returncode == 0 and os.path.exists(path), "the serial from the profile in the name, letters and "
          "digits only: %s"
          % os.listdir(folder))
    if os.path.exists(path):
        lines = read(path).split(b"\r\n")
        check(lines[:6] == [b"AZKQ00001", b"HFDTE120724", b"HFPLTPILOT:Hanna Reitsch", b"HFGTYGLIDERTYPE:ASK 21",
                            b"HFGIDGLIDERID:D-1234", b"HFCIDCOMPETITIONID:HR"], "header lines: %r" % lines[:6])
        check(lines[6].startswith(b"B"), "the B records follow")


@in_folder
def igc_converts_a_flight_once(folder):
    example(folder, "1207124A.DAT")
    example(folder, "flug.dat")
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        flight = f.read()
    # The example without its last ten records: another flight of that day.
    with open(os.path.join(folder, "1207124B.DAT"), "wb") as f:
        f.write(flight[:40 * 48])
    first = run(folder, "--igc", "1207124A.DAT")
    name = "2024-07-12-XXX-KXM-01.IGC"
    check(first.returncode == 0 and os.path.exists(os.path.join(folder, name)), "the first conversion: %r"
          % first.stderr)
    listing = sorted(os.listdir(folder))
    # The same fixes are the same flight, whatever the file's name, the date
    # given or the header lines of the profile.
    for what, args, profile in (
        ("the same file again", ["1207124A.DAT"], None),
        ("a copy under another name", ["flug.dat", "--date", "120724"], None),
        ("another date", ["flug.dat", "--date", "010101"], None),
        ("header lines added to the profile", ["1207124A.DAT"], "[Daten-Ausgabe]\nIGC-Pilot = Hanna Reitsch\n"),
    ):
        if profile is not None:
            with open(os.path.join(folder, "kxmodul.ini"), "w") as f:
                f.write(profile)
            listing = sorted(os.listdir(folder))
        again = run(folder, "--igc", *args)
        check(again.returncode == 0 and again.stdout == b"%s: already converted as %s\n" % (args[0].encode(),
                                                                                          name.encode())
              and again.stderr == b"", "%s: told, exit 0: %d %r %r" % (what, again.returncode, again.stdout,
                                                                       again.stderr))
        check(sorted(os.listdir(folder)) == listing, "%s: nothing written: %s" % (what, sorted(os.listdir(folder))))
    other = run(folder, "--igc", "1207124B.DAT")
    check(other.returncode == 0 and b"2024-07-12-XXX-KXM-02.IGC: 36 fixes" in other.stdout,
          "another flight of the day is the next flight number: %r %r" % (other.stdout, other.stderr))
    forced = run(folder, "--igc", "flug.dat", "--date", "120724", "--force")
    check(forced.returncode == 0 and b"2024-07-12-XXX-KXM-03.IGC: 46 fixes" in forced.stdout,
          "--force writes the flight anyway: %r %r" % (forced.stdout, forced.stderr))
    # Without a fix only the same file is the same conversion.
    with open(os.path.join(folder, "r.dat"), "wb") as f:
        f.write((b"$R" + bytes([48]) + bytes(45)) * 3)
    without_fix = [run(folder, "--igc", "r.dat", "--date", "010125") for _ in range(2)]
    check([r.stdout for r in without_fix] == [b"r.dat -> 2025-01-01-XXX-KXM-01.IGC: 0 fixes\n",
                                              b"r.dat: already converted as 2025-01-01-XXX-KXM-01.IGC\n"],
          "a flight without a fix is written once: %r" % [r.stdout for r in without_fix])
    os.mkdir(os.path.join(folder, "igc"))
    elsewhere = run(folder, "--igc", "1207124A.DAT", "-d", "igc")
    check(elsewhere.returncode == 0 and os.path.exists(os.path.join(folder, "igc", name)),
          "another target folder holds no conversion yet: %r" % elsewhere.stdout)
    twice = run(folder, "--igc", "1207124A.DAT", "-d", "igc")
    check(twice.returncode == 0 and twice.stdout == b"1207124A.DAT: already converted as igc/%s\n" % name.encode(),
          "found in the target folder: %r" % twice.stdout)


@in_folder
def igc_header_values_whole_and_in_ascii(folder):
    example(folder, "1207124A.DAT")
    cases = [
        ("a slash and a semicolon belong to the value", "IGC-Flugzeugtyp = LS8/18 ; 15 m  \t\n".encode(),
         [b"HFGTYGLIDERTYPE:LS8/18 ; 15 m"]),
        ("UTF-8", "IGC-Pilot = Jürgen Käßmann-Öztürk\nIGC-Kennzeichen = D-ÄÖÜ\n".encode(),
         [b"HFPLTPILOT:Juergen Kaessmann-Oeztuerk", b"HFGIDGLIDERID:D-AeOeUe"]),
        ("code page 437", "IGC-Pilot = Jürgen Käßmann-Öztürk\nIGC-Kennzeichen = D-ÄÖÜ\n".encode("cp437"),
         [b"HFPLTPILOT:Juergen Kaessmann-Oeztuerk", b"HFGIDGLIDERID:D-AeOeUe"]),
        ("no ASCII form, control characters", "IGC-Pilot = Zoë€ \x01Ω\x7fMa\rx\nIGC-Wettbewerbskennung = ÜB\n"
         .encode(), [b"HFPLTPILOT:Zoe Max", b"HFCIDCOMPETITIONID:UeB"]),
        # A fix after a lone CR, in UTF-8 and in code page 437: no line of its own.
        ("a B record after a carriage return", b"IGC-Pilot = H\xc3\xa4nna\rB1200004900000N00800000EA0100001000\x1b\n"
         b"IGC-Flugzeugtyp = K\x84\rB1200104900000N00800000EA0100001000\x0b\n",
         [b"HFPLTPILOT:HaennaB1200004900000N00800000EA0100001000",
          b"HFGTYGLIDERTYPE:KaeB1200104900000N00800000EA0100001000"]),
    ]
    for what, keys, lines in cases:
        with open(os.path.join(folder, "kxmodul.ini"), "wb") as f:
            f.write(b"[Daten-Ausgabe]\n" + keys)
        result = run(folder, "--igc", "1207124A.DAT", "-o", "out.igc")
        path = os.path.join(folder, "out.igc")
        check(result.returncode == 0 and os.path.exists(path), "%s: written (%r)" % (what, result.stderr))
        if os.path.exists(path):
            header = read(path).split(b"\r\n")[2:2 + len(lines) + 1]
            check(header == lines + [header[-1]] and header[-1].startswith(b"B"),
                  "%s: header lines %r" % (what, header))
            check(gpsbabel_fixes(path) == 46, "%s: GPSBabel reads the 46 fixes, no more: %d" % (what,
                                                                                            gpsbabel_fixes(path)))
            os.remove(path)


@in_folder
def files_without_records_are_refused(folder):
    with open(os.path.join(EXAMPLES, "FLUG.NMA"), "rb") as f:
        nmea = f.read()
    with open(os.path.join(EXAMPLES, "FLUG.IGC"), "rb") as f:
        igc = f.read()
    files = [
        ("empty", "leer.dat", b""),
        # Without "$": no byte that could start a record.
        ("random bytes", "zufall.dat", random.Random(28).randbytes(4800).replace(b"$", b"#")),
        ("NMEA text", "flug.nma", nmea),
        ("an IGC file", "FLUG.IGC", igc),
        ("a name with a control character", "b\x1bse.dat", b""),
    ]
    tools = [["--igc"], ["--igc", "-o", "x.igc"], ["--decode"], ["--decode", "--csv"], ["--plot"]]
    for what, name, data in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        listing = sorted(os.listdir(folder))
        # --decode and --plot read an IGC file as a flight (test_igc_flights.py).
        for tool in tools if name != "FLUG.IGC" else tools[:2]:
            result = run(folder, tool[0], name, *tool[1:])
            shown = name.replace("\x1b", "?").encode()
            check(result.returncode == 1 and result.stdout == b""
                  and result.stderr == b"kxmodul: no flight-data records in %s\n" % shown,
                  "%s, %s: refused (%d, %r, %r)" % (what, " ".join(tool), result.returncode, result.stdout[:80],
                                                    result.stderr))
            check(sorted(os.listdir(folder)) == listing, "%s, %s: nothing written: %s" % (what, " ".join(tool),
                                                                                        sorted(os.listdir(folder))))


@in_folder
def decode_csv_reads_back_to_the_positions(folder):
    example(folder, "FLUG.DAT")
    text = run(folder, "--decode", "FLUG.DAT")
    check(text.returncode == 0 and text.stdout.count(b"Uhr") == 50, "one decoded line per record")
    result = run(folder, "--decode", "FLUG.DAT", "--csv")
    rows = list(csv.DictReader(io.StringIO(result.stdout.decode())))
    expected = fixes(read(os.path.join(EXAMPLES, "FLUG.DAT")))
    with_fix = [r for r in rows if r["fix"] == "1"]
    check(result.returncode == 0 and len(rows) == 50 and len(with_fix) == len(expected),
          "50 rows, %d with a fix: %d, %d" % (len(expected), len(rows), len(with_fix)))
    for row, (at, lat, lon, _alt, _qfe) in zip(with_fix, expected):
        check(row["time"].startswith(at) and abs(float(row["latitude"]) - lat) < 1e-6
              and abs(float(row["longitude"]) - lon) < 1e-6, "row %s: %s %s" % (at, row["latitude"], row["longitude"]))


@in_folder
def plot_writes_one_svg_and_never_overwrites(folder):
    example(folder, "FLUG.DAT")
    first = run(folder, "--plot", "FLUG.DAT")
    path = os.path.join(folder, "FLUG.svg")
    check(first.returncode == 0 and os.path.exists(path), "--plot writes FLUG.svg: %r" % first.stderr)
    if not os.path.exists(path):
        return
    document = xml.dom.minidom.parse(path).documentElement
    check(document.tagName == "svg" and document.getAttribute("xmlns") == "http://www.w3.org/2000/svg",
          "a standalone SVG document")
    before = read(path)
    again = run(folder, "--plot", "FLUG.DAT")
    check(again.returncode == 1 and b"File exists" in again.stderr and read(path) == before,
          "a second run leaves the picture: %r" % again.stderr)
    other = run(folder, "--plot", "FLUG.DAT", "-o", "zwei.svg")
    check(other.returncode == 0 and read(os.path.join(folder, "zwei.svg")) == before, "-o names the picture")


@in_folder
def inputs_other_than_regular_files_are_refused_at_once(folder):
    os.mkfifo(os.path.join(folder, "fifo.dat"))
    os.symlink("/dev/zero", os.path.join(folder, "zero.dat"))
    os.mkdir(os.path.join(folder, "ordner.dat"))
    cases = [
        ("a FIFO", "fifo.dat", b"Not a regular file"),
        ("a link to /dev/zero", "zero.dat", b"Not a regular file"),
        ("a directory", "ordner.dat", b"Is a directory"),
    ]
    tools = [["--igc", "--date", "120724"], ["--decode"], ["--decode", "--csv"], ["--plot"]]
    listing = sorted(os.listdir(folder))
    for what, name, reason in cases:
        for tool in tools:
            try:
                result = run(folder, tool[0], name, *tool[1:], timeout=10)
            except subprocess.TimeoutExpired:
                check(False, "%s, %s: still waiting after 10 s" % (what, " ".join(tool)))
                continue
            check(result.returncode == 1 and result.stdout == b""
                  and result.stderr == b"kxmodul: %s: %s\n" % (name.encode(), reason),
                  "%s, %s: refused with the reason (%d, %r)" % (what, " ".join(tool), result.returncode,
                                                                result.stderr[-200:]))
            check(sorted(os.listdir(folder)) == listing, "%s, %s: nothing written" % (what, " ".join(tool)))


def peak_run(folder, output, *args):
    """Runs the program with standard output into the file output; its exit
    status and peak memory in KiB. A child's peak starts from its parent's
    memory at the fork: this script holds no large output at any time. In
    the sanitizer build AddressSanitizer keeps freed memory in quarantine
    (256 MB by default), which would grow with the file whatever the tool
    holds: it is switched off for these runs."""
    asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=0") if o)
    env = dict(os.environ, LANG="C", LC_ALL="C", ASAN_OPTIONS=asan)
    with open(os.path.join(folder, output), "wb") as out:
        process = subprocess.Popen([PROGRAM, *args], cwd=folder, env=env, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def repeated_digest(first, then, times):
    """The digest of first followed by then times times."""
    h = hashlib.sha256(first)
    for _ in range(times):
        h.update(then)
    return h.hexdigest()


@in_folder
def stored_files_of_any_size_are_read_as_they_go(folder):
    # Some 20 MiB of records (beyond the 16 MiB once read whole): the
    # example's 50 again and again. Each output is that of the example
    # twice, its second part repeated (a record's display line and the
    # midnights the NMEA dates count depend on the one before).
    example = read(os.path.join(EXAMPLES, "FLUG.DAT"))
    times = 20 * 1024 * 1024 // len(example) + 1
    for name, copies in (("FLUG.DAT", 1), ("zwei.dat", 2), ("mittel.dat", times // 10), ("gross.dat", times)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(example * copies)
    peaks = {}
    for tool in (["--igc", "--date", "120724", "-o"], ["--decode"], ["--decode", "--csv"],
                 ["--nmea", "--date", "120724", "-o"], ["--plot", "-o"]):
        shown = " ".join(tool[:3 if "--csv" in tool else 1])
        outputs = {}
        for name in ("FLUG.DAT", "zwei.dat", "mittel.dat", "gross.dat"):
            written = "%s%s.out" % (name, tool[0])
            status, peak = peak_run(folder, "stdout", tool[0], name, *tool[1:], *([written] if tool[-1] == "-o" else []))
            check(status == 0, "%s %s: exit 0 (%d)" % (shown, name, status))
            if status == 0:
                if tool[-1] != "-o":
                    os.replace(os.path.join(folder, "stdout"), os.path.join(folder, written))
                outputs[name] = os.path.join(folder, written)
                peaks[(shown, name)] = peak
        if len(outputs) < 4:
            continue
        if tool[0] == "--plot":
            with open(outputs["gross.dat"], "rb") as f:
                check(b"%d records" % (50 * times) in f.read(4096), "--plot: all %d records" % (50 * times))
            continue
        one, two = read(outputs["FLUG.DAT"]), read(outputs["zwei.dat"])
        if tool[0] == "--igc":
            # The head, the fixes again and again.
            fixes = b"".join(line for line in one.splitlines(True) if line.startswith(b"B"))
            head = one[:len(one) - len(fixes)]
            expected = repeated_digest(head, fixes, times)
        elif tool[0] == "--nmea":
            check(two.count(b"$GPRMC") == 2 * one.count(b"$GPRMC"), "--nmea: the sentences of each fix")
            # Sentences differ by their dates: counted, not compared.
            with open(outputs["gross.dat"], "rb") as f:
                count = sum(line.startswith(b"$GPRMC") for line in f)
            check(count == one.count(b"$GPRMC") * times, "--nmea: %d fixes' sentences, %d" % (
                one.count(b"$GPRMC") * times, count))
            continue
        else:
            expected = repeated_digest(one, two[len(one):], times - 1)
        check(digest(outputs["gross.dat"]) == expected, "%s: the example's output %d times" % (shown, times))
    # Memory stays that of a tenth of the file: nothing grows with it.
    for (tool, name), peak in sorted(peaks.items()):
        if name == "gross.dat" and (tool, "mittel.dat") in peaks:
            small = peaks[(tool, "mittel.dat")]
            check(peak < small + 2048, "%s: %d KiB for 20 MiB, %d KiB for 2 MiB" % (tool, peak, small))


@in_folder
def a_failed_write_to_standard_output_is_exit_1(folder):
    example(folder, "FLUG.DAT")
    shutil.copy(os.path.join(EXAMPLES, "WP.CUP"), folder)
    # 713,899 bytes decoded: the stream's buffer is written out many times.
    with open(os.path.join(folder, "lang.dat"), "wb") as f:
        f.write(read(os.path.join(EXAMPLES, "FLUG.DAT")) * 100)
    for args in (["--decode", "lang.dat"], ["--decode", "lang.dat", "--csv"], ["--decode", "FLUG.DAT"],
                 ["--igc", "FLUG.DAT", "--date", "120724"], ["--plot", "FLUG.DAT"], ["--help"], ["--version"],
                 ["--ports"], ["--waypoints", "WP.CUP", "-o", "-"], ["--waypoints", "WP.CUP", "-o", "NEW.KXT"]):
        with open("/dev/full", "wb") as full:
            result = run(folder, *args, stdout=full)
        check(result.returncode == 1
              and result.stderr.endswith(b"kxmodul: cannot write to standard output: No space left on device\n"),
              "%s into /dev/full: exit 1 with the reason (%d, %r)" % (" ".join(args), result.returncode,
                                                                     result.stderr))


@in_folder
def dates_are_days_of_the_calendar(folder):
    # Capture names: day, month, year - 1900, a letter ("3102244A.DAT" is of 2144).
    for name in ("FLUG.DAT", "3102124A.DAT", "3102244A.DAT", "2902123A.DAT", "2902124A.DAT", "0013124A.DAT"):
        example(folder, name)
    refused = b"kxmodul: %s: the date in the name, %s, is not a day of the calendar; use --date\n"
    usage = b"Try 'kxmodul --help' for more information.\n"
    cases = [
        ("--date 31 February", ["FLUG.DAT", "--date", "310224"], 2,
         b"kxmodul: date '310224' is not a day of the calendar\n" + usage, None),
        ("--date 29 February 2023", ["FLUG.DAT", "--date", "290223"], 2,
         b"kxmodul: date '290223' is not a day of the calendar\n" + usage, None),
        ("--date 29 February 2024", ["FLUG.DAT", "--date", "290224"], 0, b"", "2024-02-29-XXX-KXM-01.IGC"),
        ("a capture name of 31 February", ["3102124A.DAT"], 1, refused % (b"3102124A.DAT", b"31.02.2024"), None),
        ("a capture name of 31 February 2144", ["3102244A.DAT"], 1, refused % (b"3102244A.DAT", b"31.02.2144"), None),
        ("a capture name of 29 February 2023", ["2902123A.DAT"], 1, refused % (b"2902123A.DAT", b"29.02.2023"), None),
        ("a capture name of month 13", ["0013124A.DAT"], 1, refused % (b"0013124A.DAT", b"00.13.2024"), None),
        ("a capture name of 29 February 2024", ["2902124A.DAT"], 0, b"", "2024-02-29-XXX-KXM-02.IGC"),
        ("--date over an impossible name", ["3102124A.DAT", "--date", "010324"], 0, b"",
         "2024-03-01-XXX-KXM-01.IGC"),
    ]
    for what, args, status, stderr, written in cases:
        listing = sorted(os.listdir(folder))
        result = run(folder, "--igc", *args, "--force")
        check(result.returncode == status and result.stderr == stderr,
              "%s: exit %d, %r (%d, %r)" % (what, status, stderr, result.returncode, result.stderr))
        added = sorted(set(os.listdir(folder)) - set(listing))
        check(added == ([written] if written else []), "%s: written %s" % (what, added))


@in_folder
def wrong_command_lines_exit_2(folder):
    example(folder, "FLUG.DAT")
    for args in (["--igc", "FLUG.DAT", "-o"], ["--igc", "FLUG.DAT", "--date", "310299x"],
                 ["--igc", "FLUG.DAT", "FLUG.DAT", "-o", "x.igc"], ["--igc", "FLUG.DAT", "-o", "a", "-d", "b"],
                 ["--igc", "FLUG.DAT", "--bogus"], ["--decode"], ["--decode", "FLUG.DAT", "--bogus"], ["--plot"], ["--plot", "FLUG.DAT", "-o"],
                 ["--plot", "FLUG.DAT", "FLUG.DAT"]):
        result = run(folder, *args)
        check(result.returncode == 2 and result.stderr.startswith(b"kxmodul: ") and result.stdout == b"",
              "%s: exit 2 with a message on standard error (%d, %r)" % (" ".join(args), result.returncode,
                                                                        result.stderr))
    missing = run(folder, "--igc", "FEHLT.DAT")
    check(missing.returncode == 1 and b"FEHLT.DAT: No such file or directory" in missing.stderr,
          "a missing file: exit 1 with the reason: %r" % missing.stderr)
    check(sorted(os.listdir(folder)) == ["FLUG.DAT"], "nothing written: %s" % os.listdir(folder))


if __name__ == "__main__":
    check.main([igc_long_name_and_never_overwritten, igc_date_from_each_source, igc_header_lines_from_the_profile,
                igc_converts_a_flight_once, igc_header_values_whole_and_in_ascii, files_without_records_are_refused,
                decode_csv_reads_back_to_the_positions, plot_writes_one_svg_and_never_overwrites,
                inputs_other_than_regular_files_are_refused_at_once, stored_files_of_any_size_are_read_as_they_go,
                a_failed_write_to_standard_output_is_exit_1,
                dates_are_days_of_the_calendar, wrong_command_lines_exit_2])
