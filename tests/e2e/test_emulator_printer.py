#!/usr/bin/env python3
"""The instrument emulator in printer mode, seen from the printer's side: the
page waits for the first byte of the printer's stream, pauses when the stream
stops, goes on when it starts again, and arrives complete and in order. While
the printer is off-line the instrument answers as usual; with --repeat 0 it
prints one page each time the printer comes on-line."""
import os
import select
import subprocess
import time

from kxe2e import EMULATOR, Checks, Emulator, peer, quiet_for

check = Checks()


def exchange(line, got, feeding, until, timeout):
    """Reads what the emulator prints into `got`; while `feeding`, answers with
    a zero byte about every 2 ms as the program's stream does. Stops when
    until(got) holds or after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not until(got) and time.monotonic() < deadline:
        if feeding:
            os.write(line, b"\0")
        ready, _, _ = select.select([line], [], [], 0.002)
        if ready:
            got.extend(os.read(line, 4096))


def page_follows_the_printer_stream():
    page = subprocess.run([EMULATOR, "--show-page"], capture_output=True, check=True).stdout
    check(len(page) > 400, "a page of more than 400 bytes: %d" % len(page))
    with Emulator("--printer", sent=False) as emulator, peer(emulator.device) as line:
        check(quiet_for(line, 0.5), "the page went out before the printer answered")

        got = bytearray()
        exchange(line, got, True, lambda g: len(g) >= len(page) // 2, timeout=10)
        check(len(got) >= len(page) // 2, "half the page while the stream runs: %d bytes" % len(got))
        # The stream stops: the instrument pauses within the hold time.
        exchange(line, got, False, lambda g: False, timeout=0.5)
        paused_at = len(got)
        check(paused_at < len(page), "the whole page went out without the stream")
        before = emulator.cpu_ticks()
        check(quiet_for(line, 0.8), "still printing after the stream stopped")
        check(emulator.cpu_ticks() - before <= 5, "emulator busy while paused")
        emulator.wait_for_log(lambda lines: any(l.endswith(" printer paused") for l in lines))

        exchange(line, got, True, lambda g: len(g) >= len(page), timeout=10)
        exchange(line, got, False, lambda g: False, timeout=0.5)
        check(bytes(got) == page, "the page complete and in order")
        lines = emulator.wait_for_log(lambda ls: any("send-done" in l and "printer page" in l for l in ls))
        states = [l.split(" ", 1)[1] for l in lines if " printer " in l and "send-" not in l]
        check(states == ["printer printing", "printer paused", "printer printing"], "printing, paused, printing: %s"
              % states)


def sentence(body):
    """A sentence with its checksum, as the program sends it."""
    total = 0
    for byte in body[1:].encode():
        total ^= byte
    return ("%s*%02X\r\n" % (body, total)).encode()


def answers_while_off_line_and_a_page_each_time_the_printer_comes_on():
    page = subprocess.run([EMULATOR, "--show-page"], capture_output=True, check=True).stdout
    with Emulator("--printer", "--repeat", "0", sent=False) as emulator, peer(emulator.device) as line:
        os.write(line, sentence("$KXWPI,Info1"))
        got = bytearray()
        exchange(line, got, False, lambda g: g.endswith(b"\r\n"), timeout=5)
        check(bytes(got) == sentence("$KXWPI,Waypoints 0"), "the answer while the printer is off-line: %r" % got)

        for start in (1, 2):
            got = bytearray()
            exchange(line, got, True, lambda g: len(g) >= len(page), timeout=10)
            # The stream runs on after the page: no second page.
            exchange(line, got, True, lambda g: False, timeout=1.0)
            check(bytes(got) == page, "start %d: one page while the stream runs: %d bytes" % (start, len(got)))
            exchange(line, got, False, lambda g: False, timeout=0.6)
            check(len(got) == len(page), "start %d: nothing after the stream stopped" % start)
        emulator.wait_for_log(lambda ls: any("send-done" in l and "round 2: printer page" in l for l in ls))


if __name__ == "__main__":
    check.main([page_follows_the_printer_stream, answers_while_off_line_and_a_page_each_time_the_printer_comes_on])
