#!/usr/bin/env python3
"""make demo as a new user meets it: scripts/demo.sh in a real terminal
(tmux) with the emulator, and every key its banner names works there —
Alt+S shows the stored flight, Alt+F6 writes the IGC file, Q replays the
flight to the instrument, Alt+P captures the print-out — with no error
message on the screen."""

import os
import shutil
import tempfile
import time

from kxe2e import BANNER, BUILD, SOURCE, Checks, Program, wait_for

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
        # The date line is the copy's date (IGC-Datum = Datei); the fixes are the example's.
        with open(os.path.join(work, "FLUG.IGC"), "rb") as f, open(os.path.join(SOURCE, "examples", "FLUG.IGC"),
                                                                      "rb") as g:
            fixes = lambda text: [line for line in text.split(b"\r\n") if line.startswith(b"B")]
            check(fixes(f.read()) == fixes(g.read()), "Alt+F6 writes the example's fixes")

        keys("q")
        # The console clears when full: the lines of the replay, whatever came before.
        wait_for(lambda: "Sende-Punkt: 2" in screen() and "$GPRMC,120002" in screen(), "the replay of FLUG.NMA")
        keys("q")
        time.sleep(1.5)
        stopped = screen()
        time.sleep(2.0)
        check(screen() == stopped, "Q again stops the replay")

        keys("M-p")
        wait_for(lambda: "Drucker-Start (DRUCK\\" in screen(), "the print capture")
        time.sleep(0.5)
        keys("M-p")
        wait_for(lambda: "Drucker-Ende (DRUCK\\" in screen(), "the end of the print capture")
        check(os.path.isdir(os.path.join(work, "DRUCK")), "the capture folder DRUCK is made")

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
