#!/usr/bin/env python3
"""The instrument emulator on its pseudo-terminal, seen from the program's side:
paced output arrives complete and in order, bytes from the peer are logged with
their arrival times, and the line survives the peer closing and reopening it."""
import os
import select
import signal
import subprocess
import tempfile
import time
import tty
import unittest

BUILD = os.environ.get("KX_BUILD") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
EMULATOR = os.path.join(BUILD, "tools", "instrument-emulator", "kxemu")
CHAR_TIME = 10 / 4800  # seconds per byte at 4800 baud, 10 bits a character
SLACK = 0.02  # scheduling noise allowed in the reader's timestamps


class Emulator:
    """A running emulator with its log; commands go to its standard input."""

    def __init__(self, *args):
        self.dir = tempfile.TemporaryDirectory()
        self.log_path = os.path.join(self.dir.name, "emu.log")
        self.proc = subprocess.Popen([EMULATOR, "--log", self.log_path, *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.started = time.monotonic()
        line = self.proc.stdout.readline().decode()
        assert line.startswith("device: "), line
        self.device = line[len("device: "):].strip()

    def command(self, text):
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()

    def log_lines(self):
        with open(self.log_path, encoding="ascii") as log:
            return log.read().splitlines()

    def wait_for_log(self, predicate, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.log_lines()
            if predicate(lines):
                return lines
            time.sleep(0.05)
        raise AssertionError("log never showed what was expected:\n" + "\n".join(self.log_lines()[-20:]))

    def cpu_ticks(self):
        with open(f"/proc/{self.proc.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    def close(self):
        if self.proc.poll() is None:
            self.command("quit")
            self.proc.wait(timeout=5)
        self.proc.stdin.close()
        self.proc.stdout.close()
        self.dir.cleanup()


def open_peer(device):
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd


def read_bytes(fd, count, timeout):
    """Up to `count` bytes as (byte, arrival time) pairs."""
    got = []
    deadline = time.monotonic() + timeout
    while len(got) < count and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            data = os.read(fd, 4096)
            now = time.monotonic()
            got.extend((byte, now) for byte in data)
    return got


def quiet_for(fd, seconds):
    ready, _, _ = select.select([fd], [], [], seconds)
    return not ready


class EmulatorTest(unittest.TestCase):
    def start(self, *args):
        emulator = Emulator(*args)
        self.addCleanup(emulator.close)
        return emulator

    def assert_paced(self, arrivals, first_index=0):
        """Byte k never arrives earlier than k character times after the first."""
        t0 = arrivals[0]
        for k, at in enumerate(arrivals):
            self.assertGreaterEqual(at - t0, k * CHAR_TIME - SLACK, f"byte {first_index + k} came too early")

    def test_pattern_arrives_complete_in_order_at_4800_baud(self):
        emulator = self.start()
        peer = open_peer(emulator.device)
        self.addCleanup(os.close, peer)
        emulator.command("pattern 2000")

        got = read_bytes(peer, 2000, timeout=15)
        self.assertEqual([b for b, _ in got], [k % 256 for k in range(2000)])
        self.assertTrue(quiet_for(peer, 0.3), "more than 2000 bytes arrived")
        arrivals = [t for _, t in got]
        self.assert_paced(arrivals)
        nominal = 1999 * CHAR_TIME
        self.assertLess(arrivals[-1] - arrivals[0], 1.25 * nominal, "pacing much slower than 4800 baud")
        emulator.wait_for_log(lambda lines: any("send-done 2000 bytes round 1: pattern" in l for l in lines))

    def test_start_job_waits_for_its_delay_and_repeats_after_the_gap(self):
        emulator = self.start("--pattern", "300", "--delay", "400", "--repeat", "2", "--gap", "300")
        peer = open_peer(emulator.device)
        self.addCleanup(os.close, peer)

        got = read_bytes(peer, 600, timeout=10)
        self.assertEqual([b for b, _ in got], [k % 256 for k in range(300)] * 2)
        self.assertTrue(quiet_for(peer, 0.3), "more than two rounds arrived")
        arrivals = [t for _, t in got]
        self.assertGreaterEqual(arrivals[0] - emulator.started, 0.4 - SLACK)
        self.assertGreaterEqual(arrivals[300] - arrivals[299], 0.3 - SLACK)
        self.assert_paced(arrivals[:300])
        self.assert_paced(arrivals[300:], first_index=300)

    def test_bytes_from_the_peer_are_logged_with_arrival_times(self):
        emulator = self.start()
        peer = open_peer(emulator.device)
        self.addCleanup(os.close, peer)
        first = b"$KXWPI,Replace*3D\r\n"
        second = bytes([0x00, 0xFF, 0x0A, 0x24])
        os.write(peer, first)
        time.sleep(0.4)
        os.write(peer, second)

        sent = first + second
        lines = emulator.wait_for_log(lambda ls: sum(" rx " in l for l in ls) >= len(sent))
        received = [line.split() for line in lines if " rx " in line]
        self.assertEqual([int(fields[2], 16) for fields in received], list(sent))
        times = [float(fields[0]) for fields in received]
        self.assertEqual(times, sorted(times))
        gap_ms = times[len(first)] - times[len(first) - 1]
        self.assertGreaterEqual(gap_ms, 400 - 1000 * SLACK)
        self.assertLess(gap_ms, 2000)
        self.assertTrue(any(l.endswith('unit text KXWPI checksum=good "$KXWPI,Replace*3D\\r\\n"') for l in lines),
                        "\n".join(lines))

    def test_line_survives_the_peer_closing_and_reopening_without_spinning(self):
        emulator = self.start()
        peer = open_peer(emulator.device)
        os.write(peer, b"A")
        emulator.wait_for_log(lambda lines: any(l.endswith(" rx 41") for l in lines))
        os.close(peer)

        before = emulator.cpu_ticks()
        time.sleep(1.0)
        self.assertLessEqual(emulator.cpu_ticks() - before, 5, "emulator busy while the line is closed")
        self.assertIsNone(emulator.proc.poll())

        peer = open_peer(emulator.device)
        self.addCleanup(os.close, peer)
        emulator.command("pattern 100")
        got = read_bytes(peer, 100, timeout=5)
        self.assertEqual([b for b, _ in got], list(range(100)))
        os.write(peer, b"B")
        emulator.wait_for_log(lambda lines: any(l.endswith(" rx 42") for l in lines))

    def test_quit_command_and_sigterm_end_it_cleanly(self):
        emulator = self.start()
        emulator.command("quit")
        self.assertEqual(emulator.proc.wait(timeout=5), 0)
        self.assertEqual(emulator.log_lines()[-1].split(" ", 1)[1], "quit")

        emulator = self.start("--pattern", "5000")
        emulator.proc.send_signal(signal.SIGTERM)
        self.assertEqual(emulator.proc.wait(timeout=5), 0)
        self.assertEqual(emulator.log_lines()[-1].split(" ", 1)[1], "quit on signal")


if __name__ == "__main__":
    unittest.main(verbosity=2)
