#!/usr/bin/env python3
"""The instrument emulator on its pseudo-terminal, seen from the program's side:
paced output arrives complete and in order, bytes from the peer are logged with
their arrival times, and the line survives the peer closing and reopening it."""
import os
import select
import signal
import time

from kxe2e import Checks, Emulator, peer, quiet_for

CHAR_TIME = 10 / 4800  # seconds per byte at 4800 baud, 10 bits a character
SLACK = 0.02  # scheduling noise allowed in the reader's timestamps

check = Checks()


def read_peer(fd, count, timeout):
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


def check_paced(arrivals, first_index=0):
    """Byte k never arrives earlier than k character times after the first."""
    t0 = arrivals[0]
    early = [first_index + k for k, at in enumerate(arrivals) if at - t0 < k * CHAR_TIME - SLACK]
    check(not early, "bytes came too early: %s" % early[:10])


def pattern_arrives_complete_in_order_at_4800_baud():
    with Emulator(sent=False) as emulator, peer(emulator.device) as line:
        emulator.command("pattern 2000")
        got = read_peer(line, 2000, timeout=15)
        check([b for b, _ in got] == [k % 256 for k in range(2000)], "the 2000 pattern bytes in order")
        check(quiet_for(line, 0.3), "more than 2000 bytes arrived")
        arrivals = [t for _, t in got]
        check_paced(arrivals)
        nominal = 1999 * CHAR_TIME
        check(arrivals[-1] - arrivals[0] < 1.25 * nominal, "pacing much slower than 4800 baud")
        emulator.wait_for_log(lambda lines: any("send-done 2000 bytes round 1: pattern" in l for l in lines))


def start_job_waits_for_its_delay_and_repeats_after_the_gap():
    options = ["--pattern", "300", "--delay", "400", "--repeat", "2", "--gap", "300"]
    with Emulator(*options, sent=False) as emulator, peer(emulator.device) as line:
        got = read_peer(line, 600, timeout=10)
        check([b for b, _ in got] == [k % 256 for k in range(300)] * 2, "two rounds of the 300 bytes")
        check(quiet_for(line, 0.3), "more than two rounds arrived")
        arrivals = [t for _, t in got]
        check(arrivals[0] - emulator.started >= 0.4 - SLACK, "the first byte after the delay")
        check(arrivals[300] - arrivals[299] >= 0.3 - SLACK, "the gap between the rounds")
        check_paced(arrivals[:300])
        check_paced(arrivals[300:], first_index=300)


def bytes_from_the_peer_are_logged_with_arrival_times():
    with Emulator(sent=False) as emulator, peer(emulator.device) as line:
        first = b"$KXWPI,Replace*3D\r\n"
        second = bytes([0x00, 0xFF, 0x0A, 0x24])
        os.write(line, first)
        time.sleep(0.4)
        os.write(line, second)

        sent = first + second
        lines = emulator.wait_for_log(lambda ls: sum(" rx " in l for l in ls) >= len(sent))
        received = [line.split() for line in lines if " rx " in line]
        check([int(fields[2], 16) for fields in received] == list(sent), "every byte logged, in order")
        times = [float(fields[0]) for fields in received]
        check(times == sorted(times), "the arrival times in order")
        gap_ms = times[len(first)] - times[len(first) - 1]
        check(400 - 1000 * SLACK <= gap_ms < 2000, "the pause between the writes in the log: %.0f ms" % gap_ms)
        check(any(l.endswith('unit text KXWPI checksum=good "$KXWPI,Replace*3D\\r\\n"') for l in lines),
              "the sentence logged as a unit:\n" + "\n".join(lines))


def line_survives_the_peer_closing_and_reopening_without_spinning():
    with Emulator(sent=False) as emulator:
        with peer(emulator.device) as line:
            os.write(line, b"A")
            emulator.wait_for_log(lambda lines: any(l.endswith(" rx 41") for l in lines))

        before = emulator.cpu_ticks()
        time.sleep(1.0)
        check(emulator.cpu_ticks() - before <= 5, "emulator busy while the line is closed")
        check(emulator.proc.poll() is None, "the emulator runs on")

        with peer(emulator.device) as line:
            emulator.command("pattern 100")
            got = read_peer(line, 100, timeout=5)
            check([b for b, _ in got] == list(range(100)), "the pattern on the reopened line")
            os.write(line, b"B")
            emulator.wait_for_log(lambda lines: any(l.endswith(" rx 42") for l in lines))


def quit_command_and_sigterm_end_it_cleanly():
    for how, options, end, last in (("quit", (), lambda e: e.command("quit"), "quit"),
                                    ("SIGTERM", ("--pattern", "5000"), lambda e: e.proc.send_signal(signal.SIGTERM),
                                     "quit on signal")):
        with Emulator(*options, sent=False) as emulator:
            end(emulator)
            check(emulator.proc.wait(timeout=5) == 0, "%s: exit status 0" % how)
            check(emulator.log_lines()[-1].split(" ", 1)[1] == last, "%s: the log ends with %r" % (how, last))


if __name__ == "__main__":
    check.main([pattern_arrives_complete_in_order_at_4800_baud,
                start_job_waits_for_its_delay_and_repeats_after_the_gap,
                bytes_from_the_peer_are_logged_with_arrival_times,
                line_survives_the_peer_closing_and_reopening_without_spinning,
                quit_command_and_sigterm_end_it_cleanly])
