#!/usr/bin/env python3
"""make bench: whole-process figures of the built program beside picocom on
the same kind of stream in the same run (CPU as utime+stime over wall time,
peak memory from /proc), its memory under a burst, its time per sent byte,
the IGC conversion and the waypoint conversion beside GPSBabel, the reception cost per byte with and
without session recording, then the in-process benchmarks. Each figure is printed with the commands
behind it; a missed goal is reported as such. The exit code is 0 unless the
bench itself could not run."""

import contextlib
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import traceback

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
os.environ["KX_BUILD"] = BUILD
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peers import InstrumentEmulator, Picocom, Program, QuietPty, wait_for  # noqa: E402
from procfs import CpuWindow, cpu_source, memory_kb  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
EXAMPLES = os.path.join(SOURCE, "examples")
FLIGHT_DATA_MODE = ["BRV", "BRVDaten"]
LINE_RATE_SECONDS = 60
RECORDING_SECONDS = 30
IDLE_SECONDS = 20
BURST_BYTES = 2 * 1024 * 1024
BURST_SECONDS = 10
CHARACTER_MS = 11 * 1000 / 4800  # 4800 baud, 8 data bits, 2 stop bits, start bit
SIMULATION_SENTENCES = 14
IGC_RECORDS = 100_000
CUP_POINTS = 20_000

rows = []  # (figure, measured, goal, met: True, False or None for no goal)


def section(title, commands, lines):
    print("== " + title)
    for command in commands:
        print("   $ " + command)
    for line in lines:
        print("   " + line)
    print(flush=True)


def ratio_text(a, b):
    return "%.2f" % (a / b) if b > 0 else "n/a (picocom used no measurable CPU)"


def closing(*peers):
    for peer in peers:
        try:
            peer.close()
        except Exception:  # noqa: BLE001 - the next peer is closed all the same
            traceback.print_exc()


def sent_bytes(emulator):
    """Bytes of the whole records the emulator has sent so far, from its
    send-done lines."""
    total = 0
    for line in emulator.log_text().splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[1] == "send-done":
            total += int(fields[2])
    return total


@contextlib.contextmanager
def side_by_side():
    """(program, its emulator, picocom, its emulator, commands): the program
    in flight-data mode and picocom, each on the line of an emulator of its
    own started alike; all ended afterwards."""
    ours_emu, their_emu = InstrumentEmulator(), InstrumentEmulator()
    program = picocom = None
    try:
        program = Program(ours_emu.device, FLIGHT_DATA_MODE)
        picocom = Picocom(their_emu.device)
        commands = ["program:  " + program.command_line, "   its emulator:  " + ours_emu.describe(),
                    "picocom:  " + picocom.command_line, "   its emulator:  " + their_emu.describe()]
        yield program, ours_emu, picocom, their_emu, commands
    finally:
        closing(*(p for p in (program, picocom) if p), ours_emu, their_emu)


def line_rate():
    """Figures 1 and 2: the program and picocom receive the same generated
    flight from two emulators started alike, side by side, for the same
    minute of wall time."""
    with side_by_side() as (program, ours_emu, picocom, their_emu, commands):
        time.sleep(0.5)
        read_before = picocom.bytes_read()
        for emulator in (ours_emu, their_emu):
            emulator.command("flight 3000")
        time.sleep(2.0)
        with CpuWindow([program.pid, picocom.pid]) as window:
            time.sleep(LINE_RATE_SECONDS)
        peaks = [memory_kb(program.pid, "VmHWM"), memory_kb(picocom.pid, "VmHWM")]
        sent = [sent_bytes(ours_emu), sent_bytes(their_emu)]
        got = [program.stored_bytes(), picocom.bytes_read() - read_before]
    if got[1] < sent[1] // 2:
        raise RuntimeError("picocom received %d of %d bytes sent: it did not take the stream" % (got[1], sent[1]))
    ours, theirs = window.share(0), window.share(1)
    section("flight data at line rate (480 bytes/s), %.1f s of wall time, both at once" % window.seconds, commands, [
        "CPU: %s, over the same wall-clock window" % cpu_source(),
        "program (BRV BRVDaten, capture file and console file): %.3f %% of a core (%.3f s CPU)"
        % (ours, window.used[0]),
        "picocom (received bytes to /dev/null):                 %.3f %% of a core (%.3f s CPU)"
        % (theirs, window.used[1]),
        "ratio program/picocom: %s (goal: at most 1.5)" % ratio_text(ours, theirs),
        "peak memory (VmHWM): program %d kB, picocom %d kB" % tuple(peaks),
        "received: program stored %d bytes, picocom read %d (rchar of /proc/PID/io); their emulators had sent %d and %d bytes in whole "
        "records by then (the record under way not counted)" % (got[0], got[1], sent[0], sent[1]),
    ])
    rows.append(("CPU at line rate, %d s: program / picocom" % LINE_RATE_SECONDS, "%.3f %% / %.3f %% = %s"
                 % (ours, theirs, ratio_text(ours, theirs)), "ratio <= 1.5",
                 theirs > 0 and ours / theirs <= 1.5))
    rows.append(("peak memory (VmHWM) in that run: program / picocom", "%d kB / %d kB" % tuple(peaks), "", None))


def recording_cost():
    """Reception cost per byte with and without --record: two programs
    receive the same generated flight from two emulators started alike, at
    line rate, side by side over the same wall-clock window; CPU time over
    the bytes each received."""
    ours_emu, rec_emu = InstrumentEmulator(), InstrumentEmulator()
    plain = recording = None
    try:
        plain = Program(ours_emu.device, FLIGHT_DATA_MODE)
        recording = Program(rec_emu.device, ["--record", "bench.session", *FLIGHT_DATA_MODE])
        time.sleep(0.5)
        for emulator in (ours_emu, rec_emu):
            emulator.command("flight 3000")
        commands = ["without: " + plain.command_line, "   its emulator:  " + ours_emu.describe(),
                    "with:    " + recording.command_line, "   its emulator:  " + rec_emu.describe()]
        time.sleep(2.0)
        before = [plain.stored_bytes(), recording.stored_bytes()]
        with CpuWindow([plain.pid, recording.pid]) as window:
            time.sleep(RECORDING_SECONDS)
        got = [plain.stored_bytes() - before[0], recording.stored_bytes() - before[1]]
        session_kb = os.path.getsize(os.path.join(recording.scratch, "bench.session")) // 1024
    finally:
        closing(*(p for p in (plain, recording) if p), ours_emu, rec_emu)
    if min(got) <= 0:
        raise RuntimeError("a program received nothing: %s" % got)
    per_byte = [window.used[i] / got[i] * 1e6 for i in (0, 1)]
    section("reception with and without session recording, %.1f s of wall time, both at once" % window.seconds,
            commands, [
                "CPU: %s, over the same wall-clock window; bytes: growth of each capture file" % cpu_source(),
                "without --record: %.3f s CPU for %d bytes, %.2f us a byte" % (window.used[0], got[0], per_byte[0]),
                "with --record:    %.3f s CPU for %d bytes, %.2f us a byte (session file %d kB, one write a byte)"
                % (window.used[1], got[1], per_byte[1], session_kb),
                "ratio with/without: %s (a byte takes 2083 us on the line at 4800 baud)"
                % ratio_text(per_byte[1], per_byte[0]),
            ])
    rows.append(("reception CPU a byte, with / without --record", "%.2f us / %.2f us = %s"
                 % (per_byte[1], per_byte[0], ratio_text(per_byte[1], per_byte[0])), "", None))


def idle():
    """Figure 5: both wait on a quiet line for the same stretch of time."""
    with side_by_side() as (program, _, picocom, _, commands):
        time.sleep(2.0)
        with CpuWindow([program.pid, picocom.pid]) as window:
            time.sleep(IDLE_SECONDS)
    ours, theirs = window.share(0), window.share(1)
    section("idle on a quiet line, %.1f s of wall time, both at once" % window.seconds, commands, [
        "CPU: %s" % cpu_source(),
        "program: %.3f %% of a core (%.4f s CPU)   goal: at most 0.1 %%" % (ours, window.used[0]),
        "picocom: %.3f %% of a core (%.4f s CPU)" % (theirs, window.used[1]),
    ])
    rows.append(("idle CPU, %d s: program (picocom beside it)" % IDLE_SECONDS, "%.3f %% (picocom %.3f %%)"
                 % (ours, theirs), "<= 0.1 %", ours <= 0.1))


def flight_records(size):
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        records = f.read()
    return (records * (size // len(records) + 1))[:size]


def burst():
    """Figure 3: 2 MiB of flight records offered to the pseudo-terminal as
    fast as the kernel takes them while the program receives flight data."""
    line = QuietPty()
    program = None
    try:
        program = Program(line.device, FLIGHT_DATA_MODE)
        time.sleep(2.0)
        idle_rss, idle_hwm = memory_kb(program.pid, "VmRSS"), memory_kb(program.pid, "VmHWM")
        data = flight_records(BURST_BYTES)
        taken, start = 0, time.monotonic()
        deadline = start + BURST_SECONDS
        while taken < len(data) and time.monotonic() < deadline:
            _, writable, _ = select.select([], [line.master], [], max(0.0, deadline - time.monotonic()))
            line.drain()
            if writable:
                try:
                    taken += os.write(line.master, data[taken:taken + 65536])
                except BlockingIOError:
                    pass
        offered = time.monotonic() - start
        time.sleep(1.0)
        line.drain()
        rss, hwm = memory_kb(program.pid, "VmRSS"), memory_kb(program.pid, "VmHWM")
        commands = ["program:  " + program.command_line, "line:     " + line.describe(),
                    "burst:    the bench writes the records of examples/FLUG.DAT, repeated to %d bytes, into the "
                    "master without pause (non-blocking writes of up to 64 KiB whenever it is writable) for at "
                    "most %d s" % (BURST_BYTES, BURST_SECONDS)]
    finally:
        closing(*(p for p in (program,) if p), line)
    grow_rss, grow_hwm = rss - idle_rss, hwm - idle_hwm
    met = max(grow_rss, grow_hwm) <= 1024
    section("burst of %d bytes into the line (flight-data mode)" % BURST_BYTES, commands, [
        "the kernel took %d of the %d bytes in %.1f s%s" % (taken, BURST_BYTES, offered, "" if taken == BURST_BYTES
                                                              else " (it took no more before the end)"),
        "VmRSS: idle %d kB, 1 s after the burst %d kB (%+d kB)" % (idle_rss, rss, grow_rss),
        "VmHWM: idle %d kB, 1 s after the burst %d kB (%+d kB)" % (idle_hwm, hwm, grow_hwm),
        "goal: both within 1024 kB of the idle figure",
    ])
    rows.append(("memory under a %d-byte burst (%d bytes taken)" % (BURST_BYTES, taken),
                 "VmRSS %+d kB, VmHWM %+d kB" % (grow_rss, grow_hwm), "<= +1024 kB", met))


def sentence_gaps(log):
    """Times between consecutive received bytes of one sentence (a byte and
    the next before the line feed), in ms, and the number of whole sentences."""
    gaps, previous, sentences = [], None, 0
    for line in log.splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[1] != "rx":
            continue
        at, byte = float(fields[0]), int(fields[2], 16)
        if previous is not None:
            gaps.append(at - previous)
        previous = None if byte == 0x0A else at
        sentences += byte == 0x0A
    return gaps, sentences


def byte_time():
    """Figure 4: the flight simulation (Alt+Q) sends long NMEA sentences back
    to back; the emulator logs the time each byte arrives."""
    emulator = InstrumentEmulator()
    program = None
    try:
        with open(os.path.join(EXAMPLES, "kxmodul.ini")) as f:
            profile = f.read()
        program = Program(emulator.device, [], profile=profile, files=[os.path.join(EXAMPLES, "FLUG.NMA")])
        program.keys(b"\x1bq")  # Alt+Q
        wait_for(lambda: sentence_gaps(emulator.log_text())[1] >= SIMULATION_SENTENCES,
                 "%d sentences of the simulation" % SIMULATION_SENTENCES, seconds=60)
        commands = ["program:  " + program.command_line + "   (with examples/kxmodul.ini and examples/FLUG.NMA; "
                    "keys Alt+Q, then Alt+X after %d sentences)" % SIMULATION_SENTENCES,
                    "emulator: " + emulator.describe()]
        gaps, sentences = sentence_gaps(emulator.log_text())
    finally:
        closing(*(p for p in (program,) if p), emulator)
    median = statistics.median(gaps)
    deciles = statistics.quantiles(gaps, n=10)
    met = abs(median - CHARACTER_MS) <= 0.1
    section("time per sent byte, flight simulation at 4800 baud 8N2", commands, [
        "%d gaps between consecutive bytes of %d sentences, from the emulator's arrival times" % (len(gaps), sentences),
        "median %.3f ms, 10th percentile %.3f ms, 90th %.3f ms" % (median, deciles[0], deciles[-1]),
        "one character time on the line: %.3f ms; ratio median/line %.3f (goal: median within +-0.1 ms)"
        % (CHARACTER_MS, median / CHARACTER_MS),
    ])
    rows.append(("time per sent byte, median (line: %.3f ms)" % CHARACTER_MS, "%.3f ms = %.3f x the line"
                 % (median, median / CHARACTER_MS), "+-0.1 ms", met))


def wall_seconds(argv, cwd, runs=5):
    """Median wall-clock seconds of a whole process over runs."""
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run(argv, cwd=cwd, check=True, capture_output=True, env=dict(os.environ, LANG="C", LC_ALL="C"))
        times.append(time.monotonic() - start)
    return statistics.median(times)


def igc_conversion():
    """Figure 5: kxmodul --igc on a stored file of 100,000 records beside
    GPSBabel reading and writing an IGC file of the same fixes."""
    folder = tempfile.mkdtemp(prefix="kxbench-igc-")
    try:
        stored = os.path.join(folder, "flug.dat")
        with open(stored, "wb") as f:
            f.write(flight_records(IGC_RECORDS * 48))
        program = os.path.join(BUILD, "kxmodul")
        subprocess.run([program, "--igc", "flug.dat", "--date", "120724", "-o", "in.igc"], cwd=folder, check=True,
                       capture_output=True)
        fixes = sum(1 for line in open(os.path.join(folder, "in.igc"), "rb") if line.startswith(b"B"))
        ours_argv = [program, "--igc", "flug.dat", "--date", "120724", "-d", "out"]
        theirs_argv = ["gpsbabel", "-i", "igc", "-f", "in.igc", "-o", "igc", "-F", "gpsbabel.igc"]
        os.mkdir(os.path.join(folder, "out"))
        # Each run of ours writes the next flight number of the day; the
        # folder holds at most the 99 flights of a day.
        ours = wall_seconds(ours_argv, folder)
        theirs = wall_seconds(theirs_argv, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    met = ours <= theirs
    section("IGC conversion of %d records (%d fixes), whole processes, wall clock, median of 5" % (IGC_RECORDS, fixes),
            ["ours:   " + " ".join(ours_argv), "theirs: " + " ".join(theirs_argv) + "   (in.igc: the same fixes)"],
            ["kxmodul --igc %.3f s, GPSBabel igc to igc %.3f s; ratio %s (goal: at most 1)"
             % (ours, theirs, ratio_text(ours, theirs))])
    rows.append(("IGC conversion, %d records: kxmodul / GPSBabel" % IGC_RECORDS, "%.3f s / %.3f s = %s"
                 % (ours, theirs, ratio_text(ours, theirs)), "<= 1", met))


def cup_file(points):
    """A competition-like CUP file of points: UTF-8 names (many alike once
    cut to 8 characters), elevations in feet, styles, frequencies,
    descriptions with commas, spread over the Alps; the same bytes each time."""
    lines = ["name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc,userdata,pics"]
    for i in range(points):
        lat = 45.5 + (i * 7919 % 30000) / 10000
        lon = 6.0 + (i * 104729 % 90000) / 10000
        lines.append('"Überlingen Süd %d",U%04d,DE,%02d%06.3fN,%03d%06.3fE,%dft,%d,090,800m,30m,"%s","Feld, Nr. %d",,' % (
            i, i % 10000, int(lat), (lat % 1) * 60, int(lon), (lon % 1) * 60, 1000 + i % 9000, i % 22,
            "122.475" if i % 3 == 0 else "", i))
    return ("\r\n".join(lines) + "\r\n").encode()


def waypoint_conversion():
    """kxmodul --waypoints on a CUP file of 20,000 points (into the .KXT
    file) beside GPSBabel reading the same file into unicsv, whole
    processes, alternating, median of 5 each."""
    folder = tempfile.mkdtemp(prefix="kxbench-cup-")
    try:
        with open(os.path.join(folder, "comp.cup"), "wb") as f:
            f.write(cup_file(CUP_POINTS))
        program = os.path.join(BUILD, "kxmodul")
        ours, theirs = [], []
        env = dict(os.environ, LANG="C", LC_ALL="C")
        for run in range(5):
            # A new output file each run: the tool never overwrites one.
            ours_argv = [program, "--waypoints", "comp.cup", "-o", "comp-%d.KXT" % run]
            theirs_argv = ["gpsbabel", "-i", "cup", "-f", "comp.cup", "-o", "unicsv", "-F", "comp-%d.csv" % run]
            for argv, times in ((ours_argv, ours), (theirs_argv, theirs)):
                start = time.monotonic()
                subprocess.run(argv, cwd=folder, check=True, capture_output=True, env=env)
                times.append(time.monotonic() - start)
        written = sum(1 for _ in open(os.path.join(folder, "comp-0.KXT"), "rb"))
        read = sum(1 for _ in open(os.path.join(folder, "comp-0.csv"), "rb")) - 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    ours_s, theirs_s = statistics.median(ours), statistics.median(theirs)
    met = ours_s <= theirs_s
    section("waypoint conversion of a CUP file of %d points, whole processes, wall clock, median of 5, alternating"
            % CUP_POINTS,
            ["ours:   " + " ".join(ours_argv[:-1]) + " comp-N.KXT",
             "theirs: " + " ".join(theirs_argv[:-1]) + " comp-N.csv"],
            ["kxmodul --waypoints %.3f s (%d waypoints written, names made unique), GPSBabel cup to unicsv %.3f s "
             "(%d points read); ratio %s (goal: at most 1)" % (ours_s, written, theirs_s, read,
                                                               ratio_text(ours_s, theirs_s))])
    rows.append(("CUP of %d points: kxmodul --waypoints / GPSBabel" % CUP_POINTS, "%.3f s / %.3f s = %s"
                 % (ours_s, theirs_s, ratio_text(ours_s, theirs_s)), "<= 1", met))


TOOL_SIZES = (10_000, 100_000, 1_000_000)
TOOL_ROUNDS = 3


def streaming_tools():
    """The tools on stored files of 10 k, 100 k and 1 M records beside
    GPSBabel reading the IGC file of the same fixes: wall time and peak
    memory of whole processes (GNU time's maximum resident set, since a
    process forked from this script starts from the script's memory),
    programs interleaved in each of the rounds, median and spread. With
    KX_TOOLS_BEFORE naming another kxmodul, its figures are taken in the
    same rounds."""
    gnu_time = "/usr/bin/time"
    if not os.path.exists(gnu_time) or shutil.which("gpsbabel") is None:
        section("streaming tools", [], ["not taken: GNU time (/usr/bin/time) and gpsbabel are needed"])
        return
    programs = [("kxmodul", os.path.join(BUILD, "kxmodul"))]
    if os.environ.get("KX_TOOLS_BEFORE"):
        programs.append(("before", os.path.abspath(os.environ["KX_TOOLS_BEFORE"])))
    folder = tempfile.mkdtemp(prefix="kxbench-tools-")
    env = dict(os.environ, LANG="C", LC_ALL="C")

    def measured(argv):
        """Seconds and peak KiB of one run; None when it failed."""
        report = os.path.join(folder, "time.txt")
        start = time.monotonic()
        result = subprocess.run([gnu_time, "-f", "%M", "-o", report, *argv], cwd=folder, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - start
        with open(report) as f:
            peak = int(f.read().split()[-1])
        return (seconds, peak) if result.returncode == 0 else None

    def spread(values):
        return "%.3g" % (max(values) - min(values)) if values else "-"

    commands, lines = [], []
    peaks = {}  # label: {records: median peak MB}
    try:
        for records in TOOL_SIZES:
            stored = "flug-%d.dat" % records
            with open(os.path.join(folder, stored), "wb") as f:
                f.write(flight_records(records * 48))
            subprocess.run([programs[0][1], "--igc", stored, "--date", "120724", "-o", "in-%d.igc" % records],
                           cwd=folder, env=env, check=True, capture_output=True)
            runs = []  # (label, argv builder for a round)
            for name, program in programs:
                runs += [
                    (name + " --igc", lambda r, p=program, n=name: [p, "--igc", stored, "--date", "120724", "-o",
                                                                    "out-%s-%s.igc" % (n, r)]),
                    (name + " --decode --csv", lambda r, p=program: [p, "--decode", stored, "--csv"]),
                    (name + " --decode", lambda r, p=program: [p, "--decode", stored]),
                    (name + " --nmea", lambda r, p=program, n=name: [p, "--nmea", stored, "--date", "120724",
                                                                     "-o", "out-%s-%s.nma" % (n, r)]),
                    (name + " --plot", lambda r, p=program, n=name: [p, "--plot", stored, "-o",
                                                                     "out-%s-%s.svg" % (n, r)]),
                ]
            igc = "in-%d.igc" % records
            runs += [
                ("GPSBabel igc to igc", lambda r: ["gpsbabel", "-i", "igc", "-f", igc, "-o", "igc", "-F",
                                                   "gb-%s.igc" % r]),
                ("GPSBabel igc to unicsv", lambda r: ["gpsbabel", "-i", "igc", "-f", igc, "-o", "unicsv", "-F",
                                                      "gb-%s.csv" % r]),
                ("GPSBabel igc to nmea", lambda r: ["gpsbabel", "-i", "igc", "-f", igc, "-o", "nmea", "-F",
                                                    "gb-%s.nma" % r]),
            ]
            figures = {label: [] for label, _ in runs}
            for round_ in range(TOOL_ROUNDS):
                for label, argv in runs:
                    figures[label].append(measured(argv(round_)))
                for name in os.listdir(folder):
                    if name.startswith(("out-", "gb-")):
                        os.unlink(os.path.join(folder, name))
            if records == TOOL_SIZES[-1] or not commands:
                commands += ["%s: %s" % (label, " ".join(argv("N"))) for label, argv in runs]
            lines.append("%d records (%s, %d bytes):" % (records, stored, records * 48))
            for label, _ in runs:
                taken = [f for f in figures[label] if f is not None]
                if not taken:
                    lines.append("  %-26s failed (the file refused: larger than it reads)" % label)
                    continue
                seconds, megabytes = [f[0] for f in taken], [f[1] / 1024 for f in taken]
                lines.append("  %-26s %8.3f s (spread %s)  peak %7.1f MB (spread %s)"
                             % (label, statistics.median(seconds), spread(seconds), statistics.median(megabytes),
                                spread(megabytes)))
                figures[label] = (statistics.median(seconds), statistics.median(megabytes))
            ours_igc, theirs_igc = figures["kxmodul --igc"], figures["GPSBabel igc to igc"]
            if isinstance(ours_igc, tuple) and isinstance(theirs_igc, tuple):
                rows.append(("--igc, %d records: kxmodul / GPSBabel" % records, "%.3f s / %.3f s = %s"
                             % (ours_igc[0], theirs_igc[0], ratio_text(ours_igc[0], theirs_igc[0])), "<= 1",
                             ours_igc[0] <= theirs_igc[0]))
            for label, _ in runs:
                if isinstance(figures[label], tuple):
                    peaks.setdefault(label, {})[records] = figures[label][1]
            os.unlink(os.path.join(folder, stored))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    # Flat: 1 M records take about the memory of 100 k. --plot draws a
    # sample of half its bound to its bound of records: bounded, no goal.
    small, large = TOOL_SIZES[-2], TOOL_SIZES[-1]
    for label in sorted(peaks):
        if label.startswith("kxmodul") and small in peaks[label] and large in peaks[label]:
            a, b = peaks[label][small], peaks[label][large]
            plot = label.endswith("--plot")
            rows.append(("%s peak memory, %d k / %d k records" % (label, small // 1000, large // 1000),
                         "%.1f MB / %.1f MB" % (a, b), "bounded" if plot else "flat (+25 %)",
                         None if plot else b <= a * 1.25))
    section("streaming tools on stored files beside GPSBabel on the IGC file of the same fixes; wall clock and "
            "peak memory (GNU time's maximum resident set), median of %d interleaved rounds" % TOOL_ROUNDS,
            commands, lines)


def benchmark_rows(name):
    binary = os.path.join(BUILD, "bench", name)
    if not os.path.exists(binary):
        return None, None
    argv = [binary, "--benchmark_format=csv", "--benchmark_min_time=1"]
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
    return " ".join(argv), [line.split(",") for line in out.splitlines() if line.startswith('"BM_')]


def in_process():
    """Figure 6 and the console figures: in-process, CPU time, no comparison."""
    command, lines = benchmark_rows("kxbench_reception")
    if lines is None:
        section("in-process benchmarks", [], ["not built (Google Benchmark missing)"])
        return
    flight = os.path.getsize(os.path.join(EXAMPLES, "FLUG.DAT"))
    name, _, _, cpu, unit = lines[0][:5]
    cpu_ns = float(cpu) * {"ns": 1, "us": 1e3, "ms": 1e6}[unit.strip('"')]
    rate = flight / (cpu_ns / 1e9)
    reports = ["%s: %.0f us CPU for the %d bytes of examples/FLUG.DAT, %.1f MB/s of CPU time"
               % (name.strip('"'), cpu_ns / 1e3, flight, rate / 1e6)]
    rows.append(("in-process: decoding flight records from memory", "%.1f MB/s of CPU time" % (rate / 1e6), "", None))
    commands = [command]
    command, lines = benchmark_rows("kxbench_console")
    commands.append(command)
    for fields in lines:
        name, _, _, cpu, unit = fields[:5]
        reports.append("%s: %.0f %s CPU a call" % (name.strip('"'), float(cpu), unit.strip('"')))
        rows.append(("in-process: " + name.strip('"') + ", display in memory", "%.0f %s CPU a call"
                     % (float(cpu), unit.strip('"')), "", None))
    section("in-process benchmarks (Google Benchmark; CPU time inside one process, the display in memory, "
            "framing and decoding of the instrument's binary records with the decoded display on; "
            "compared with nothing)", commands, reports)


def main():
    print("bench of %s, %d processors; every process in the C locale\n" % (BUILD, os.cpu_count()), flush=True)
    failed = []
    only = sys.argv[2:]  # figure names, for a quicker look at some
    for figure in (line_rate, recording_cost, idle, burst, byte_time, igc_conversion, waypoint_conversion,
                   streaming_tools, in_process):
        if only and figure.__name__ not in only:
            continue
        try:
            figure()
        except Exception:  # noqa: BLE001 - the other figures are still taken
            traceback.print_exc()
            failed.append(figure.__name__)
    width = max([len(r[0]) for r in rows] + [6])
    print("%-*s  %-36s %-14s %s" % (width, "figure", "measured", "goal", "met"))
    for name, value, goal, met in rows:
        print("%-*s  %-36s %-14s %s" % (width, name, value, goal, "" if met is None else "yes" if met else "NO"))
    if failed:
        print("\nthe bench could not take: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
