#!/usr/bin/env python3
"""make demo as a new user meets it: scripts/demo.sh in a real terminal
(tmux) with the emulator, and every key its banner names works there —
Alt+S shows the stored flight, Alt+F6 writes the IGC file with the example
flight's date, Q replays the flight to the instrument, Alt+P captures the
page the emulator prints, M reads the instrument's memory — with no error
message on the screen."""

import os
import re
import shutil
import subprocess
import tempfile
import time

from kxe2e import BANNER, BUILD, EMULATOR, SOURCE, Checks, Program, wait_for

ERRORS = ("Fehler", "konnte nicht", "nicht gefunden", "Keine Simulator-Datei", "cannot", "Datei-Ende")

check = Checks()


def demo_keys_work():
    work = tempfile.mkdtemp(prefix="kxdemo-")
    demo = None
    seen = []

    def screen():
        text = demo.screen()
        seen.append(text)
        return text

    def keys(*names):
        # Keys apart, as typed: an Esc right before an Alt key would read as
        # one Alt sequence.
        demo.keys(*names, pause=0.2)

    try:
        # The demo starts its own emulator and names its device itself.
        demo = Program(os.path.abspath(SOURCE), None, ["scripts/demo.sh", BUILD], columns=100, rows=60,
                       started=None, environment="KXMODUL_DEMO_DIR=" + work, binary="bash")
        wait_for(lambda: BANNER in screen(), "the demo's program", seconds=30)
        keys("M-s")
        wait_for(lambda: "BRVDatenDarstellung" in screen() and "12:00:14.4Uhr" in screen(),
                 "the first page of FLUG.DAT")
        keys("Escape")
        keys("M-F6")
        wait_for(lambda: "Ende Konvertierung: FLUG.IGC" in screen(), "the IGC conversion")
        # The date line is the stored flight's date (IGC-Datum = Datei): the
        # day of the example flight, whenever the files were checked out.
        with open(os.path.join(work, "FLUG.IGC"), "rb") as f, open(os.path.join(SOURCE, "examples", "FLUG.IGC"),
                                                                      "rb") as g:
            written, example = f.read().split(b"\r\n"), g.read().split(b"\r\n")
            fixes = lambda lines: [line for line in lines if line.startswith(b"B")]
            check(fixes(written) == fixes(example), "Alt+F6 writes the example's fixes")
            dates = [line for line in written if line.startswith(b"HFDTE")]
            check(dates == [b"HFDTE120724"], "Alt+F6 writes the example flight's date: %r" % dates)

        keys("q")
        # The console clears when full: the lines of the replay, whatever came before.
        wait_for(lambda: "Sende-Punkt: 2" in screen() and "$GPRMC,120002" in screen(), "the replay of FLUG.NMA")
        keys("q")
        time.sleep(1.5)
        stopped = screen()
        time.sleep(2.0)
        check(screen() == stopped, "Q again stops the replay")

        # The emulator prints its page while the capture runs.
        page = subprocess.run([EMULATOR, "--show-page"], capture_output=True, check=True).stdout
        keys("M-p")
        wait_for(lambda: "Drucker-Start (DRUCK\\" in screen(), "the print capture")
        wait_for(lambda: "Ende des Berichts" in screen(), "the printed page", seconds=30)
        keys("M-p")
        wait_for(lambda: "Drucker-Ende (DRUCK\\" in screen(), "the end of the print capture")
        name = re.search(r"Drucker-Ende \(DRUCK\\(\w+\.txt)\)", screen()).group(1)
        with open(os.path.join(work, "DRUCK", name), "rb") as f:
            stored = f.read()
        last = page.rstrip(b"\r\n").split(b"\r\n")[-1]
        check(stored.endswith(last + b"\r\n") and len(stored) > len(page) // 2,
              "the page stored in DRUCK/%s: %r" % (name, stored[-200:]))

        # With the printer off-line the instrument answers again.
        keys("m")
        log = os.path.join(work, "emulator.log")
        wait_for(lambda: re.search(r"send-done \d+ bytes round 1: dump", open(log).read()), "the memory dump")

        for text in seen:
            for error in ERRORS:
                check(error not in text, "no error message (%s) on the screen:\n%s" % (error, text))
        keys("M-x")
        wait_for(lambda: "Program ended." in screen(), "the end of the demo")
    finally:
        if demo:
            demo.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    check.main([demo_keys_work])
