#!/usr/bin/env python3
"""The instrument emulator in printer mode, seen from the printer's side: the
page waits for the first byte of the printer's stream, pauses when the stream
stops, goes on when it starts again, and arrives complete and in order."""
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


if __name__ == "__main__":
    check.main([page_follows_the_printer_stream])
