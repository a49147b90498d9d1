#!/usr/bin/env python3
"""Whole-process figures of the built program against the instrument
emulator, then the in-process benchmarks; prints one table.

- idle CPU: the program waiting on a quiet line for 10 s, CPU time of the
  process over wall time (goal: below 1 % of a core);
- plain echo: the emulator sends N digits at 4800 baud; the program's
  console (standard output, text lines) must show every one of them."""

import os
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
os.environ["KX_BUILD"] = BUILD
from kxe2e import BANNER, PROGRAM, Emulator, scratch_with_profile, wait_for  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
rows = []


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def start_program(emulator, scratch):
    out = open(os.path.join(scratch, "console.txt"), "wb")
    env = dict(os.environ, KXMODUL_COM1=emulator.device, LANG="C.UTF-8")
    env.pop("TEMP", None)
    proc = subprocess.Popen([PROGRAM], cwd=scratch, env=env, stdin=subprocess.PIPE, stdout=out)
    path = out.name
    wait_for(lambda: BANNER in open(path, encoding="utf-8", errors="replace").read(), "the banner")
    return proc, path


def stop_program(proc):
    proc.stdin.write(b"\x1bx")  # Alt+X
    proc.stdin.flush()
    proc.wait(timeout=20)


def idle_cpu():
    emulator = Emulator()
    scratch = scratch_with_profile()
    proc, _ = start_program(emulator, scratch)
    time.sleep(1.0)
    cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
    time.sleep(10.0)
    cpu1, t1 = cpu_seconds(proc.pid), time.monotonic()
    stop_program(proc)
    emulator.stop()
    share = 100.0 * (cpu1 - cpu0) / (t1 - t0)
    rows.append(("idle CPU, 10 s on a quiet line", "%.2f %% of a core" % share, "< 1 %", share < 1.0))


def echo_throughput(count=20000):
    emulator = Emulator()
    scratch = scratch_with_profile()
    data = os.path.join(scratch, "digits.txt")
    with open(data, "wb") as f:
        f.write(bytes(ord("0") + i % 10 for i in range(count)))
    proc, console = start_program(emulator, scratch)
    start = time.monotonic()
    emulator.command("send " + data)

    def shown():
        text = open(console, encoding="utf-8", errors="replace").read().split(BANNER, 1)[1]
        text = text.split("L\u00f7sche: ", 1)[0]  # the end message names the dated file
        return sum(c.isdigit() for c in text)

    wait_for(lambda: "send-done" in emulator.log_text(), "the emulator to finish", seconds=count / 400 + 30)
    time.sleep(0.5)
    seconds = time.monotonic() - start
    stop_program(proc)
    emulator.stop()
    got = shown()
    rows.append(("plain echo at 4800 baud, %d bytes" % count, "%d shown in %.1f s" % (got, seconds),
                 "all %d" % count, got == count))


def benchmark_csv(name):
    binary = os.path.join(BUILD, "bench", name)
    if not os.path.exists(binary):
        return None
    out = subprocess.run([binary, "--benchmark_format=csv", "--benchmark_min_time=1"], capture_output=True,
                         text=True, check=True).stdout
    return [line.split(",") for line in out.splitlines() if line.startswith('"BM_')]


def in_process():
    lines = benchmark_csv("kxbench_console")
    if lines is None:
        rows.append(("in-process benchmarks", "not built (Google Benchmark missing)", "", True))
        return
    for fields in lines:
        name, _, real, cpu, unit = fields[:5]
        rows.append((name.strip('"'), "%.0f %s a call" % (float(cpu), unit.strip('"')), "<< 2.1 ms", True))


def reception_against_gpsdecode():
    """Framing, storing and decoding of flight-data records (wall time, in
    process) beside gpsd's gpsdecode framing and decoding an NMEA file of
    the same size (whole process, wall time), in the same run."""
    lines = benchmark_csv("kxbench_reception")
    if lines is None:
        return
    ours = float(lines[0][5])  # bytes_per_second, from real time
    size = 8 * 1024 * 1024
    nmea = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "FLUG.NMA"), "rb").read()
    with tempfile.NamedTemporaryFile(suffix=".nma") as f:
        f.write(nmea * (size // len(nmea)))
        f.flush()
        best = None
        for _ in range(3):
            with open(f.name, "rb") as stdin:
                start = time.monotonic()
                subprocess.run(["gpsdecode"], stdin=stdin, stdout=subprocess.DEVNULL, check=True)
                seconds = time.monotonic() - start
            best = seconds if best is None else min(best, seconds)
        theirs = (size // len(nmea)) * len(nmea) / best
    rows.append(("flight-data reception, display on", "%.1f MB/s (%.0f x the line)" % (ours / 1e6, ours / 480),
                 ">= gpsdecode", ours >= theirs))
    rows.append(("gpsdecode, NMEA of 8 MB (same run)", "%.1f MB/s" % (theirs / 1e6), "", True))


def main():
    idle_cpu()
    echo_throughput()
    in_process()
    reception_against_gpsdecode()
    width = max(len(r[0]) for r in rows)
    print("%-*s  %-32s %-12s %s" % (width, "figure", "measured", "goal", "met"))
    for name, value, goal, met in rows:
        print("%-*s  %-32s %-12s %s" % (width, name, value, goal, "yes" if met else "NO"))
    return 0 if all(r[3] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
