#!/usr/bin/env python3
"""The instrument emulator in printer mode, seen from the printer's side: the
page waits for the first byte of the printer's stream, pauses when the stream
stops, goes on when it starts again, and arrives complete and in order."""
import os
import select
import subprocess
import time
import unittest

from test_emulator import EMULATOR, Emulator, open_peer, quiet_for


def exchange(peer, got, feeding, until, timeout):
    """Reads what the emulator prints into `got`; while `feeding`, answers with
    a zero byte about every 2 ms as the program's stream does. Stops when
    until(got) holds or after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not until(got) and time.monotonic() < deadline:
        if feeding:
            os.write(peer, b"\0")
        ready, _, _ = select.select([peer], [], [], 0.002)
        if ready:
            got.extend(os.read(peer, 4096))


class PrinterModeTest(unittest.TestCase):
    def test_page_follows_the_printer_stream(self):
        page = subprocess.run([EMULATOR, "--show-page"], capture_output=True, check=True).stdout
        self.assertGreater(len(page), 400)
        emulator = Emulator("--printer")
        self.addCleanup(emulator.close)
        peer = open_peer(emulator.device)
        self.addCleanup(os.close, peer)

        self.assertTrue(quiet_for(peer, 0.5), "the page went out before the printer answered")

        got = bytearray()
        exchange(peer, got, True, lambda g: len(g) >= len(page) // 2, timeout=10)
        self.assertGreaterEqual(len(got), len(page) // 2)
        # The stream stops: the instrument pauses within the hold time.
        exchange(peer, got, False, lambda g: False, timeout=0.5)
        paused_at = len(got)
        self.assertLess(paused_at, len(page), "the whole page went out without the stream")
        before = emulator.cpu_ticks()
        self.assertTrue(quiet_for(peer, 0.8), "still printing after the stream stopped")
        self.assertLessEqual(emulator.cpu_ticks() - before, 5, "emulator busy while paused")
        emulator.wait_for_log(lambda lines: any(l.endswith(" printer paused") for l in lines))

        exchange(peer, got, True, lambda g: len(g) >= len(page), timeout=10)
        exchange(peer, got, False, lambda g: False, timeout=0.5)
        self.assertEqual(bytes(got), page)
        lines = emulator.wait_for_log(lambda ls: any("send-done" in l and "printer page" in l for l in ls))
        states = [l.split(" ", 1)[1] for l in lines if " printer " in l and "send-" not in l]
        self.assertEqual(states, ["printer printing", "printer paused", "printer printing"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
