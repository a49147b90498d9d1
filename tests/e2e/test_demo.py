#!/usr/bin/env python3
"""make demo as a new user meets it: scripts/demo.sh in a real terminal
(tmux) with the emulator, and every key its banner names works there —
Alt+S shows the stored flight, Alt+F6 writes the IGC file, Q replays the
flight to the instrument, Alt+P captures the print-out — with no error
message on the screen."""

import os
import shutil
import sys
import tempfile
import time

from kxe2e import BANNER, BUILD, Checks, Tmux, wait_for

SOURCE = os.environ.get("KX_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")
ERRORS = ("Fehler", "konnte nicht", "nicht gefunden", "Keine Simulator-Datei", "cannot", "Datei-Ende")

check = Checks()


def demo_keys_work():
    work = tempfile.mkdtemp(prefix="kxdemo-")
    tmux = Tmux()
    seen = []

    def screen():
        text = tmux.screen()
        seen.append(text)
        return text

    def keys(*names):
        tmux("send-keys", "-t", "kx", *names)
        # Keys apart, as typed: an Esc right before an Alt key would read as
        # one Alt sequence.
        time.sleep(0.2)

    try:
        tmux("new-session", "-d", "-s", "kx", "-x", "100", "-y", "60",
             "cd %s && env -u TEMP LC_ALL=C.UTF-8 TERM=xterm KXMODUL_DEMO_DIR=%s bash scripts/demo.sh %s; sleep 600"
             % (os.path.abspath(SOURCE), work, BUILD))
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
        tmux.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(check.run([demo_keys_work], sys.argv[1:]))
