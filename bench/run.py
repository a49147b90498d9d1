#!/usr/bin/env python3
"""make bench: whole-process figures of the built program beside picocom on
the same kind of line and the same stream, in the same run. Each side-by-side
figure takes both programs in turn over several rounds (the order swapped
each round, so a drift of the machine falls on both alike) and prints the
median and the spread (min-max) of each, their ratio and the commands behind
it. The line-rate figures are taken with the screen drawn in a terminal
(tmux) in three modes. Then the program's own figures: memory and storage
under a burst, time per sent byte, reception with session recording, the
conversions beside GPSBabel and the in-process benchmarks. A missed goal is
reported as missed. The exit code is 0 unless the bench itself could not
run."""

import contextlib
import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import traceback

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
os.environ["KX_BUILD"] = BUILD
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peers import (BANNER, PROGRAM, InstrumentEmulator, PlainProgram, QuietPty, kxmodul_in_terminal,  # noqa: E402
                   picocom_argv, picocom_in_terminal, scratch_with_profile, wait_for)
from procfs import CpuWindow, bytes_read, cpu_source, memory_kb  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
EXAMPLES = os.path.join(SOURCE, "examples")
FLIGHT_DATA_MODE = ["BRV", "BRVDaten"]
ROUNDS = 3
LINE_BYTES_PER_SECOND = 480  # 4800 baud, ten bits a byte as the emulator paces them
LINE_RATE_SECONDS = 15
IDLE_SECONDS = 10
STALL_SECONDS = 10
AFTER_STALL_SECONDS = 30
START_ROUNDS = 5
RECORDING_SECONDS = 30
RECORD_BYTES = 48
BURST_RUNS = 2
BURST_RECORDS = 21_845  # whole records under the run limit of 1,048,576 bytes: 2 runs carry 2 MiB less 32 bytes
BURST_SECONDS = 60
BURST_SETTLE_SECONDS = 10
CHARACTER_MS = 11 * 1000 / 4800  # 4800 baud, 8 data bits, 2 stop bits, start bit
SIMULATION_SENTENCES = 14
IGC_RECORDS = 100_000
CUP_POINTS = 20_000

# (figure, kxmodul, picocom or other side, ratio, goal, met: True, False or
# None for no goal)
rows = []


def section(title, commands, lines):
    print("== " + title)
    for command in commands:
        print("   $ " + command)
    for line in lines:
        print("   " + line)
    print(flush=True)


def spread(values, digits=3):
    """The median and the spread (min-max) of a figure's rounds."""
    return "%.*f (%.*f-%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


def ratio(ours, theirs):
    return ours / theirs if theirs > 0 else None


def ratio_text(value):
    return "n/a" if value is None else "%.2fx" % value


def closing(*peers):
    for peer in peers:
        if peer is None:
            continue
        try:
            peer.close()
        except Exception:  # noqa: BLE001 - the next peer is closed all the same
            traceback.print_exc()


def interleaved(sides, rounds=ROUNDS):
    """{name: [result of each round]}: measure(round) of each side in turn,
    the order swapped every round."""
    results = {name: [] for name in sides}
    order = list(sides)
    for number in range(rounds):
        for name in order if number % 2 == 0 else reversed(order):
            results[name].append(sides[name](number))
    return results


def side_by_side(measure):
    """(kxmodul's results, picocom's): measure(side) of each in turn over
    ROUNDS rounds."""
    results = interleaved({side: lambda _, side=side: measure(side) for side in ("kxmodul", "picocom")})
    return results["kxmodul"], results["picocom"]


def column(ours, theirs, key):
    """[kxmodul's values, picocom's] of one figure over the rounds."""
    return [[r[key] for r in ours], [r[key] for r in theirs]]


def commands(ours, theirs, stream):
    """The commands behind a side-by-side figure, for its section."""
    return ["kxmodul: " + ours[0]["command"], "picocom: " + theirs[0]["command"],
            "each on the line of its own emulator: %s; %s" % (ours[0]["line"], stream)]


def sent_bytes(emulator):
    """Bytes the emulator has put on the line so far (its own record of them)."""
    return os.path.getsize(emulator.sent_path)


def flight_records(size):
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        records = f.read()
    return (records * (size // len(records) + 1))[:size]


def nmea_text(size):
    """The example flight's NMEA sentences, repeated to whole sentences of
    about size bytes."""
    with open(os.path.join(EXAMPLES, "FLUG.NMA"), "rb") as f:
        text = f.read()
    text = text * (size // len(text) + 1)
    return text[:text.index(b"\n", size) + 1]


class Mode:
    """What the program shows, and picocom's nearest way of showing the same
    stream: echo (text shown as it comes), the decoded flight data (Alt+D;
    picocom shows the binary records with their control and 8-bit bytes as
    hex) and the hex dump of "TextSpeicher" (picocom with every byte as
    hex). Where the program stores what it receives, picocom keeps a log
    file of every byte."""

    def __init__(self, name, args, keys, stream, imap, stores):
        self.name, self.args, self.keys, self.stream, self.imap, self.stores = name, args, keys, stream, imap, stores

    def start_stream(self, emulator, seconds):
        """The stream for about seconds at line rate: NMEA text or the
        emulator's generated flight of binary records."""
        if self.stream == "nmea":
            emulator.send_bytes(nmea_text(seconds * LINE_BYTES_PER_SECOND), "stream.nma")
        else:
            emulator.command("flight %d" % (seconds * LINE_BYTES_PER_SECOND // RECORD_BYTES + 1))

    def stream_text(self):
        return ("examples/FLUG.NMA repeated (NMEA text), sent with the emulator's 'send'" if self.stream == "nmea"
                else "the emulator's generated flight ('flight N', binary records)")


MODES = [
    Mode("echo", [], [], "nmea", None, False),
    Mode("flight data, Alt+D", FLIGHT_DATA_MODE, ["M-d"], "flight", "spchex,8bithex", True),
    Mode("TextSpeicher", ["BRV", "BRVDaten", "TextSpeicher"], [], "flight",
         "spchex,tabhex,crhex,lfhex,8bithex,nrmhex", True),
]
# Idle: flight-data mode with the decoded display off, as the program starts.
IDLE_MODE = Mode("flight data", FLIGHT_DATA_MODE, [], "flight", "spchex,8bithex", True)
PICOCOM_LOG = "PICOCOM.DAT"


def in_terminal(side, device, mode):
    """kxmodul or picocom drawn in a terminal of its own on device, in mode."""
    if side == "kxmodul":
        peer = kxmodul_in_terminal(device, mode.args)
        for key in mode.keys:
            peer.keys(key)
        return peer
    return picocom_in_terminal(device, mode.imap, PICOCOM_LOG if mode.stores else None)


def line_rate_run(side, mode):
    """One round of one side: the stream at line rate for LINE_RATE_SECONDS
    after 3 s to settle; CPU of the program and of its terminal, bytes sent
    and read in that window, peak memory."""
    emulator, peer = InstrumentEmulator(), None
    try:
        peer = in_terminal(side, emulator.device, mode)
        mode.start_stream(emulator, LINE_RATE_SECONDS + 8)
        time.sleep(3.0)
        sent, read = sent_bytes(emulator), bytes_read(peer.pid)
        with CpuWindow([peer.pid, peer.terminal_pid]) as window:
            time.sleep(LINE_RATE_SECONDS)
        sent, read = sent_bytes(emulator) - sent, bytes_read(peer.pid) - read
        peak = memory_kb(peer.pid, "VmHWM")
        command, line = peer.command_line, emulator.command_line.strip()
    finally:
        closing(peer, emulator)
    if read < sent * 0.9:
        raise RuntimeError("%s read %d of the %d bytes sent in the window (%s)" % (side, read, sent, mode.name))
    return {"cpu": window.share(0), "terminal": window.share(1), "peak": peak, "sent": sent, "read": read,
            "per_byte": window.used[0] / max(read, 1) * 1e6,
            "seconds": window.seconds, "command": command, "line": line}


def line_rate():
    """CPU at line rate in each mode with the screen drawn, and peak memory."""
    for mode in MODES:
        ours, theirs = side_by_side(lambda side, mode=mode: line_rate_run(side, mode))
        cpu, terminal, peak, per_byte = (column(ours, theirs, key) for key in ("cpu", "terminal", "peak", "per_byte"))
        cpu_ratio = ratio(statistics.median(cpu[0]), statistics.median(cpu[1]))
        peak_ratio = ratio(statistics.median(peak[0]), statistics.median(peak[1]))
        section("line rate (%d bytes/s), %s: %d rounds of %d s each, the two in turn, screen drawn in tmux"
                % (LINE_BYTES_PER_SECOND, mode.name, len(ours), LINE_RATE_SECONDS),
                commands(ours, theirs, "stream: " + mode.stream_text()),
                ["CPU: %s; median (min-max) of %d rounds" % (cpu_source(), len(ours)),
                 "kxmodul: %s %% of a core; its terminal (tmux server) %s %%" % (spread(cpu[0]), spread(terminal[0])),
                 "picocom: %s %% of a core; its terminal (tmux server) %s %%" % (spread(cpu[1]), spread(terminal[1])),
                 "ratio of the medians kxmodul/picocom: CPU %s (goal: at most 1.0x), terminal %s"
                 % (ratio_text(cpu_ratio), ratio_text(ratio(statistics.median(terminal[0]),
                                                            statistics.median(terminal[1])))),
                 "peak memory (VmHWM): kxmodul %s kB, picocom %s kB, ratio %s (goal: at most 2x)"
                 % (spread(peak[0], 0), spread(peak[1], 0), ratio_text(peak_ratio)),
                 "CPU a byte read (the stream's pace varies a little with the machine's load): kxmodul %s us, "
                 "picocom %s us" % (spread(per_byte[0], 1), spread(per_byte[1], 1)),
                 "bytes read (rchar) of the bytes sent in each window: kxmodul %s, picocom %s"
                 % (", ".join("%d/%d" % (r["read"], r["sent"]) for r in ours),
                    ", ".join("%d/%d" % (r["read"], r["sent"]) for r in theirs))])
        rows.append(("CPU at line rate, %s (%% of a core)" % mode.name, spread(cpu[0]), spread(cpu[1]),
                     ratio_text(cpu_ratio), "<= 1.0x", cpu_ratio is not None and cpu_ratio <= 1.0))
        rows.append(("peak memory at line rate, %s (kB)" % mode.name, spread(peak[0], 0), spread(peak[1], 0),
                     ratio_text(peak_ratio), "<= 2x", peak_ratio is not None and peak_ratio <= 2.0))


def idle_run(side):
    emulator, peer = InstrumentEmulator(), None
    try:
        peer = in_terminal(side, emulator.device, IDLE_MODE)
        time.sleep(2.0)
        with CpuWindow([peer.pid]) as window:
            time.sleep(IDLE_SECONDS)
        command, line = peer.command_line, emulator.command_line.strip()
    finally:
        closing(peer, emulator)
    return {"wakeups": window.wakeups_per_second(0), "cpu": window.share(0), "command": command, "line": line}


def idle():
    """Wake-ups a second on a quiet line, flight-data mode, screen drawn."""
    ours, theirs = side_by_side(idle_run)
    woken, cpu = column(ours, theirs, "wakeups"), column(ours, theirs, "cpu")
    met = statistics.median(woken[0]) < 0.2
    section("idle on a quiet line, flight-data mode: %d rounds of %d s each, the two in turn, screen drawn in tmux"
            % (len(ours), IDLE_SECONDS),
            commands(ours, theirs, "the line quiet"),
            ["wake-ups: voluntary context switches of all threads (/proc/PID/task/*/status) over the window, "
             "a second; median (min-max)",
             "kxmodul: %s wake-ups/s, %s %% of a core" % (spread(woken[0], 2), spread(cpu[0])),
             "picocom: %s wake-ups/s, %s %% of a core" % (spread(woken[1], 2), spread(cpu[1])),
             "goal: 0 wake-ups a second (met below 0.2, one or two in the window)"])
    rows.append(("wake-ups a second, idle", spread(woken[0], 2), spread(woken[1], 2),
                 ratio_text(ratio(statistics.median(woken[0]), statistics.median(woken[1]))), "0", met))


class SentClock:
    """When the emulator had put how many bytes on the line, sampled every
    0.1 s while the bench waits: the age of a byte stored by the program
    is how far the program is behind the line."""

    def __init__(self, emulator):
        self.emulator, self.samples = emulator, []

    def wait(self, seconds):
        end = time.monotonic() + seconds
        while True:
            now = time.monotonic()
            self.samples.append((now, sent_bytes(self.emulator)))
            if now >= end:
                return
            time.sleep(min(0.1, end - now))

    def lag(self, stored):
        """Seconds since the line had carried `stored` bytes, at the last
        sample (0.1 s either way)."""
        at = next((t for t, sent in self.samples if sent >= stored), self.samples[-1][0])
        return self.samples[-1][0] - at

    def pace(self):
        """Bytes a second the line carried over the samples."""
        (first, sent_first), (last, sent_last) = self.samples[0], self.samples[-1]
        return (sent_last - sent_first) / (last - first) if last > first else 0.0

    def streaming(self):
        """Whether the line still carried bytes in the last second."""
        last = self.samples[-1]
        return any(sent < last[1] for t, sent in self.samples if t >= last[0] - 1.0)


def stall_run(side):
    """The stream at line rate; the process stopped (SIGSTOP) for
    STALL_SECONDS while it goes on, then continued; how far the stored
    bytes are behind the line just before and AFTER_STALL_SECONDS after the
    continue (the stream still going then)."""
    mode = MODES[1]
    emulator, peer = InstrumentEmulator(), None
    try:
        peer = in_terminal(side, emulator.device, mode)
        # Long enough to go on past the measurement on a slow machine too.
        mode.start_stream(emulator, 2 * (STALL_SECONDS + AFTER_STALL_SECONDS))
        clock = SentClock(emulator)
        wait_for(lambda: peer.files_bytes(".DAT") >= 2 * RECORD_BYTES, "the first records stored")
        clock.wait(3.0)
        before = clock.lag(peer.files_bytes(".DAT"))
        os.kill(peer.pid, signal.SIGSTOP)
        clock.wait(STALL_SECONDS)
        os.kill(peer.pid, signal.SIGCONT)
        clock.wait(AFTER_STALL_SECONDS)
        after = clock.lag(peer.files_bytes(".DAT"))
        if not clock.streaming():
            raise RuntimeError("the stream had ended before the lag was taken")
        command, line = peer.command_line, emulator.command_line.strip()
    finally:
        closing(peer, emulator)
    return {"before": before, "after": after, "pace": clock.pace(), "command": command, "line": line}


def stall():
    """The lag left AFTER_STALL_SECONDS after a stall of STALL_SECONDS."""
    ours, theirs = side_by_side(stall_run)
    after, before, pace = (column(ours, theirs, key) for key in ("after", "before", "pace"))
    met = statistics.median(after[0]) < 1.0
    section("lag %d s after a stall of %d s (SIGSTOP, then SIGCONT while the stream goes on), flight-data mode "
            "with Alt+D: %d rounds, the two in turn, screen drawn in tmux"
            % (AFTER_STALL_SECONDS, STALL_SECONDS, len(ours)),
            commands(ours, theirs, "stream: " + MODES[1].stream_text()),
            ["lag: the age of the newest byte stored (kxmodul's capture file, picocom's log file), from the bytes "
             "the emulator had sent (its own record) sampled every 0.1 s; median (min-max)",
             "kxmodul: %s s behind %d s after the stall (%s s just before it)"
             % (spread(after[0], 2), AFTER_STALL_SECONDS, spread(before[0], 2)),
             "picocom: %s s behind %d s after the stall (%s s just before it)"
             % (spread(after[1], 2), AFTER_STALL_SECONDS, spread(before[1], 2)),
             "the line carried %s bytes/s (kxmodul's runs) and %s bytes/s (picocom's); the emulator paces %d "
             "bytes/s and, when a loaded machine makes it late, goes on from there: the backlog of a stall is "
             "the bytes sent while the program stood still" % (spread(pace[0], 0), spread(pace[1], 0),
                                                               LINE_BYTES_PER_SECOND),
             "goal: under 1 s"])
    rows.append(("lag %d s after a %d s stall (s)" % (AFTER_STALL_SECONDS, STALL_SECONDS), spread(after[0], 2),
                 spread(after[1], 2), "", "< 1 s", met))


def first_screen_seconds(argv, marker, cwd, env):
    """Seconds from starting argv on a terminal of the bench's own (a
    pseudo-terminal of 100 by 40, read as a terminal emulator reads it)
    until marker has been written to it."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env, start_new_session=True)
    os.close(slave)
    shown, seconds = b"", None
    try:
        while seconds is None:
            ready, _, _ = select.select([master], [], [], 10.0)
            if not ready:
                raise RuntimeError("%s drew no %r within 10 s" % (argv[0], marker))
            shown += os.read(master, 65536)
            if marker in shown:
                seconds = time.monotonic() - start
    finally:
        proc.terminate()
        try:
            while select.select([master], [], [], 5.0)[0] and os.read(master, 65536):
                pass  # what it draws at the end goes somewhere
        except OSError:
            pass
        proc.wait(timeout=10)
        os.close(master)
    return seconds


def start():
    """Start to first screen: the time until the program's banner is on the
    terminal, and until picocom's "Terminal ready"."""
    line = QuietPty()
    env = dict(os.environ, TERM="xterm", LC_ALL="C.UTF-8", LANG="C.UTF-8")
    env.pop("TEMP", None)
    kx_argv, pico_argv = [PROGRAM, "BRV", "BRVDaten"], picocom_argv(line.device)
    scratches = []

    def ours(_):
        scratches.append(scratch_with_profile())
        # The banner's last word: the screen draws its words one by one.
        return first_screen_seconds(kx_argv, BANNER.split()[-1].encode(), scratches[-1],
                                    dict(env, KXMODUL_COM1=line.device))

    def theirs(_):
        return first_screen_seconds(pico_argv, b"Terminal ready", tempfile.gettempdir(), env)

    try:
        ours(None), theirs(None)  # a start of each first, not counted: files and libraries in the cache
        results = interleaved({"kxmodul": ours, "picocom": theirs}, START_ROUNDS)
    finally:
        for scratch in scratches:
            shutil.rmtree(scratch, ignore_errors=True)
        line.close()
    ms = [[s * 1000 for s in results["kxmodul"]], [s * 1000 for s in results["picocom"]]]
    section("start to first screen: %d rounds, the two in turn, after one start of each not counted" % START_ROUNDS,
            ["kxmodul: cd SCRATCH && env TERM=xterm LC_ALL=C.UTF-8 LANG=C.UTF-8 KXMODUL_COM1=%s %s   (until its "
             "banner %r is on the terminal)" % (line.device, " ".join(kx_argv), BANNER),
             "picocom: env TERM=xterm LC_ALL=C.UTF-8 LANG=C.UTF-8 %s   (until 'Terminal ready' is on the terminal)"
             % " ".join(pico_argv),
             "line: " + line.describe() + "; terminal: a pseudo-terminal of 100 by 40 that the bench reads"],
            ["kxmodul: %s ms" % spread(ms[0], 1), "picocom: %s ms" % spread(ms[1], 1)])
    rows.append(("start to first screen (ms)", spread(ms[0], 1), spread(ms[1], 1),
                 ratio_text(ratio(statistics.median(ms[0]), statistics.median(ms[1]))), "", None))


def recording_cost():
    """Reception cost per byte with and without --record: two programs
    receive the same generated flight from two emulators started alike, at
    line rate, side by side over the same wall-clock window; CPU time over
    the bytes each received."""
    ours_emu, rec_emu = InstrumentEmulator(), InstrumentEmulator()
    plain = recording = None
    try:
        plain = PlainProgram(ours_emu.device, FLIGHT_DATA_MODE)
        recording = PlainProgram(rec_emu.device, ["--record", "bench.session", *FLIGHT_DATA_MODE])
        time.sleep(0.5)
        for emulator in (ours_emu, rec_emu):
            emulator.command("flight 3000")
        commands = ["without: " + plain.command_line, "   its emulator:  " + ours_emu.describe(),
                    "with:    " + recording.command_line, "   its emulator:  " + rec_emu.describe()]
        time.sleep(2.0)
        before = [len(plain.capture()), len(recording.capture())]
        with CpuWindow([plain.pid, recording.pid]) as window:
            time.sleep(RECORDING_SECONDS)
        got = [len(plain.capture()) - before[0], len(recording.capture()) - before[1]]
        session_kb = os.path.getsize(os.path.join(recording.scratch, "bench.session")) // 1024
    finally:
        closing(plain, recording, ours_emu, rec_emu)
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
                % ratio_text(ratio(per_byte[1], per_byte[0])),
            ])
    rows.append(("reception CPU a byte (us), with --record / without", "%.2f" % per_byte[1], "%.2f" % per_byte[0],
                 ratio_text(ratio(per_byte[1], per_byte[0])), "", None))


def burst_run(records):
    """One run of the burst: a lead byte (the program drops the first byte
    of a run from this kind of instrument) and then the records, written
    into the line as fast as the kernel takes them for at most
    BURST_SECONDS; then the capture file is read back."""
    line, program = QuietPty(), None
    try:
        program = PlainProgram(line.device, FLIGHT_DATA_MODE)
        time.sleep(2.0)
        idle_rss, idle_hwm = memory_kb(program.pid, "VmRSS"), memory_kb(program.pid, "VmHWM")
        data = b"\x00" + records
        taken, begun = 0, time.monotonic()
        deadline = begun + BURST_SECONDS
        while taken < len(data) and time.monotonic() < deadline:
            _, writable, _ = select.select([], [line.master], [], max(0.0, min(1.0, deadline - time.monotonic())))
            line.drain()
            if writable:
                with contextlib.suppress(BlockingIOError):
                    taken += os.write(line.master, data[taken:taken + 65536])
        offered = time.monotonic() - begun
        # The last bytes taken by the kernel reach the file soon after, all
        # but a record cut by the end of the burst.
        taken = max(taken - 1, 0)
        stored = wait_for_growth(program, taken // RECORD_BYTES * RECORD_BYTES, BURST_SETTLE_SECONDS)
        took = time.monotonic() - begun
        rss, hwm = memory_kb(program.pid, "VmRSS"), memory_kb(program.pid, "VmHWM")
        command = program.command_line
    finally:
        closing(program, line)
    return {"taken": taken, "offered": offered, "took": took, "stored": stored, "idle_rss": idle_rss,
            "idle_hwm": idle_hwm, "rss": rss, "hwm": hwm, "command": command, "line": line.describe()}


def wait_for_growth(program, size, seconds, quiet=5.0):
    """The capture file's bytes once it holds size bytes, or has not grown
    for quiet seconds, or after seconds."""
    data, grown = b"", time.monotonic()
    deadline = grown + seconds
    while len(data) < size and time.monotonic() < min(deadline, grown + quiet):
        now = program.capture()
        if len(now) != len(data):
            grown = time.monotonic()
        data = now
        time.sleep(0.2)
    return data


def burst():
    """Memory and storage under a burst of 2 MiB of flight records, in two
    runs (the program ends a run after 1,048,576 received bytes)."""
    records = flight_records(BURST_RECORDS * RECORD_BYTES)
    runs = []
    for _ in range(BURST_RUNS):
        runs.append(burst_run(records))
        if len(runs[-1]["stored"]) < len(records):
            break  # a run that did not finish says it all; the next would take as long
    whole = all(run["stored"] == records for run in runs) and len(runs) == BURST_RUNS
    lines = []
    for number, run in enumerate(runs):
        stored = run["stored"]
        same = stored == records[:len(stored)]
        lines += ["run %d: the kernel took %d of the %d record bytes in %.1f s; the capture file holds %d bytes "
                  "%s (%.1f s from the first byte)" % (number + 1, run["taken"], len(records), run["offered"],
                                                       len(stored), "equal to the records sent" if same
                                                       else "NOT equal to the records sent", run["took"]),
                  "       VmRSS idle %d kB, after %d kB (%+d kB); VmHWM idle %d kB, after %d kB (%+d kB)"
                  % (run["idle_rss"], run["rss"], run["rss"] - run["idle_rss"], run["idle_hwm"], run["hwm"],
                     run["hwm"] - run["idle_hwm"])]
    if len(runs) < BURST_RUNS:
        lines.append("run %d not taken: run 1 did not store its records within %d s" % (
            BURST_RUNS, BURST_SECONDS + BURST_SETTLE_SECONDS))
    growth = max(max(r["rss"] - r["idle_rss"], r["hwm"] - r["idle_hwm"]) for r in runs)
    stored = sum(len(r["stored"]) for r in runs)
    lines.append("goal: every byte of the %d in the capture files, and memory within 1024 kB of the idle figure"
                 % (BURST_RUNS * len(records)))
    section("burst of %d bytes of flight records into the line, flight-data mode, in %d runs of %d records"
            % (BURST_RUNS * len(records), BURST_RUNS, BURST_RECORDS),
            ["program: " + runs[0]["command"], "line:    " + runs[0]["line"],
             "burst:   the bench writes a lead byte and the records of examples/FLUG.DAT, repeated to %d records, "
             "into the master without pause (non-blocking writes of up to 64 KiB whenever it is writable) for at "
             "most %d s, then compares the capture file with the records once it holds them all, has not grown "
             "for 5 s or %d s have passed" % (BURST_RECORDS, BURST_SECONDS, BURST_SETTLE_SECONDS)],
            lines)
    rows.append(("burst of %d bytes: stored, memory growth" % (BURST_RUNS * len(records)),
                 "%d bytes, %+d kB" % (stored, growth), "", "", "all stored, <= +1024 kB",
                 whole and growth <= 1024))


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
        program = PlainProgram(emulator.device, [], profile=profile, files=[os.path.join(EXAMPLES, "FLUG.NMA")])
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
    rows.append(("time per sent byte (ms), median / the line's", "%.3f" % median, "%.3f" % CHARACTER_MS,
                 "%.3fx" % (median / CHARACTER_MS), "+-0.1 ms", met))


def whole_process_seconds(sides, cwd, rounds=5):
    """{name: [wall-clock seconds of each round]}: the whole process
    argv(round) of each side in turn, the order swapped every round."""
    env = dict(os.environ, LANG="C", LC_ALL="C")

    def timed(argv):
        begun = time.monotonic()
        subprocess.run(argv, cwd=cwd, check=True, capture_output=True, env=env)
        return time.monotonic() - begun

    return interleaved({name: lambda number, argv=argv: timed(argv(number)) for name, argv in sides.items()}, rounds)


def conversion_rows(title, ours, theirs, commands, lines):
    """The section and the row of a conversion beside GPSBabel (goal: no slower)."""
    value = ratio(statistics.median(ours), statistics.median(theirs))
    section(title + ", whole processes, wall clock, %d rounds in turn" % len(ours), commands,
            lines + ["kxmodul %s s, GPSBabel %s s; ratio of the medians %s (goal: at most 1)"
                     % (spread(ours), spread(theirs), ratio_text(value))])
    rows.append((title + " (s), kxmodul / GPSBabel", spread(ours), spread(theirs), ratio_text(value), "<= 1",
                 value is not None and value <= 1))


def igc_conversion():
    """kxmodul --igc on a stored file of 100,000 records beside GPSBabel
    reading and writing an IGC file of the same fixes."""
    folder = tempfile.mkdtemp(prefix="kxbench-igc-")
    try:
        stored = os.path.join(folder, "flug.dat")
        with open(stored, "wb") as f:
            f.write(flight_records(IGC_RECORDS * RECORD_BYTES))
        subprocess.run([PROGRAM, "--igc", "flug.dat", "--date", "120724", "-o", "in.igc"], cwd=folder, check=True,
                       capture_output=True)
        fixes = sum(1 for line in open(os.path.join(folder, "in.igc"), "rb") if line.startswith(b"B"))
        ours_argv = [PROGRAM, "--igc", "flug.dat", "--date", "120724", "-d", "out"]
        theirs_argv = ["gpsbabel", "-i", "igc", "-f", "in.igc", "-o", "igc", "-F", "gpsbabel.igc"]
        os.mkdir(os.path.join(folder, "out"))
        # Each run of ours writes the next flight number of the day; the
        # folder holds at most the 99 flights of a day.
        times = whole_process_seconds({"ours": lambda _: ours_argv, "theirs": lambda _: theirs_argv}, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    conversion_rows("IGC conversion of %d records" % IGC_RECORDS, times["ours"], times["theirs"],
                    ["ours:   " + " ".join(ours_argv),
                     "theirs: " + " ".join(theirs_argv) + "   (in.igc: the same fixes)"],
                    ["%d fixes" % fixes])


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
    file) beside GPSBabel reading the same file into unicsv."""
    folder = tempfile.mkdtemp(prefix="kxbench-cup-")
    try:
        with open(os.path.join(folder, "comp.cup"), "wb") as f:
            f.write(cup_file(CUP_POINTS))
        # A new output file each run: the tool never overwrites one.
        ours_argv = [PROGRAM, "--waypoints", "comp.cup", "-o", "comp-%d.KXT"]
        theirs_argv = ["gpsbabel", "-i", "cup", "-f", "comp.cup", "-o", "unicsv", "-F", "comp-%d.csv"]
        times = whole_process_seconds({"ours": lambda n: ours_argv[:-1] + [ours_argv[-1] % n],
                                       "theirs": lambda n: theirs_argv[:-1] + [theirs_argv[-1] % n]}, folder)
        written = sum(1 for _ in open(os.path.join(folder, "comp-0.KXT"), "rb"))
        read = sum(1 for _ in open(os.path.join(folder, "comp-0.csv"), "rb")) - 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    conversion_rows("waypoint conversion of a CUP file of %d points" % CUP_POINTS, times["ours"], times["theirs"],
                    ["ours:   " + " ".join(ours_argv).replace("%d", "N"),
                     "theirs: " + " ".join(theirs_argv).replace("%d", "N")],
                    ["kxmodul wrote %d waypoints (names made unique), GPSBabel read %d points" % (written, read)])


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
                lines.append("  %-26s %s s  peak %s MB" % (label, spread(seconds), spread(megabytes, 1)))
                figures[label] = (statistics.median(seconds), statistics.median(megabytes))
            ours_igc, theirs_igc = figures["kxmodul --igc"], figures["GPSBabel igc to igc"]
            if isinstance(ours_igc, tuple) and isinstance(theirs_igc, tuple):
                rows.append(("--igc of %d records (s), kxmodul / GPSBabel" % records, "%.3f" % ours_igc[0],
                             "%.3f" % theirs_igc[0], ratio_text(ratio(ours_igc[0], theirs_igc[0])), "<= 1",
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
            rows.append(("%s peak memory (MB), %d k records / %d k" % (label, large // 1000, small // 1000),
                         "%.1f" % b, "%.1f" % a, ratio_text(ratio(b, a)), "bounded" if plot else "flat (<= 1.25x)",
                         None if plot else b <= a * 1.25))
    section("streaming tools on stored files beside GPSBabel on the IGC file of the same fixes; wall clock and "
            "peak memory (GNU time's maximum resident set), median of %d interleaved rounds" % TOOL_ROUNDS,
            commands, lines)


def benchmark_rows(name):
    """(command, [(name, CPU time, unit)]) of one in-process benchmark;
    (None, None) when it was not built (Google Benchmark missing)."""
    binary = os.path.join(BUILD, "bench", name)
    if not os.path.exists(binary):
        return None, None
    argv = [binary, "--benchmark_format=csv", "--benchmark_min_time=1"]
    result = subprocess.run(argv, capture_output=True, text=True)
    fields = [line.split(",") for line in result.stdout.splitlines() if line.startswith('"BM_')]
    # A benchmark that stopped has an error message and no time.
    failed = [f for f in fields if len(f) < 5 or not f[3]]
    if result.returncode != 0 or failed or not fields:
        raise RuntimeError("%s failed (exit %d): %s%s" % (" ".join(argv), result.returncode, result.stderr[-500:],
                                                          " ".join(",".join(f) for f in failed)))
    return " ".join(argv), [(f[0].strip('"'), float(f[3]), f[4].strip('"')) for f in fields]


def in_process():
    """The in-process figures: CPU time, compared with nothing."""
    command, lines = benchmark_rows("kxbench_reception")
    if lines is None:
        section("in-process benchmarks", [], ["not built (Google Benchmark missing)"])
        return
    flight = os.path.getsize(os.path.join(EXAMPLES, "FLUG.DAT"))
    name, cpu, unit = lines[0]
    cpu_ns = cpu * {"ns": 1, "us": 1e3, "ms": 1e6}[unit]
    rate = flight / (cpu_ns / 1e9)
    reports = ["%s: %.0f us CPU for the %d bytes of examples/FLUG.DAT, %.1f MB/s of CPU time"
               % (name, cpu_ns / 1e3, flight, rate / 1e6)]
    rows.append(("in-process: decoding flight records (MB/s of CPU time)", "%.1f" % (rate / 1e6), "", "", "", None))
    commands = [command]
    command, lines = benchmark_rows("kxbench_console")
    commands.append(command)
    for name, cpu, unit in lines:
        reports.append("%s: %.0f %s CPU a call" % (name, cpu, unit))
        rows.append(("in-process: %s, display in memory (%s a call)" % (name, unit), "%.0f" % cpu, "", "", "", None))
    section("in-process benchmarks (Google Benchmark; CPU time inside one process, the display in memory, "
            "framing and decoding of the instrument's binary records with the decoded display on; "
            "compared with nothing)", commands, reports)


# The figures in the order they are taken; `make bench` takes all, run.py
# BUILD NAME... only those named.
FIGURES = [start, idle, line_rate, stall, burst, byte_time, recording_cost, igc_conversion, waypoint_conversion,
           streaming_tools, in_process]


def main():
    begun = time.monotonic()
    print("bench of %s, %d processors\n" % (BUILD, os.cpu_count()), flush=True)
    failed = []
    only = sys.argv[2:]  # figure names, for a quicker look at some
    for figure in FIGURES:
        if only and figure.__name__ not in only:
            continue
        try:
            figure()
        except Exception:  # noqa: BLE001 - the other figures are still taken
            traceback.print_exc()
            failed.append(figure.__name__)
    header = ("figure", "kxmodul", "beside it", "ratio", "goal", "met")
    table = [header] + [(name, ours, theirs, value, goal, "" if met is None else "yes" if met else "NO")
                        for name, ours, theirs, value, goal, met in rows]
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    for row in table:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    print("\nbeside it: picocom in the same run, unless the figure names another; each cell the median "
          "(min-max) of its rounds")
    print("total time of the bench: %.0f s" % (time.monotonic() - begun))
    if failed:
        print("\nthe bench could not take: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
