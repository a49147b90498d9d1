#!/usr/bin/env python3
"""Every mode of the README's examples, in a real terminal with the
instrument emulator: the program starts, reacts to a hot key, receives what
the instrument sends, and Alt+X ends it with exit code 0, the terminal back
in cooked mode and the capture file kept or deleted by the start-up's
rules (kept only with TextSpeicher when something was stored)."""

import os
import shutil
import sys

from kxe2e import BANNER, BUILD, Emulator, Tmux, scratch_with_profile, wait_for

PROFILE = "[TestVariable]\nTimeOutZeit = 18\n[Schnittstellen]\nCOM-Port = COM1\n"
# (program, words, profile file, banner text to expect, flight records to send, capture file kept)
MODES = [
    ("kxmodul", [], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 0, False),
    ("kxmodul", ["BRV", "BRVDaten"], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 3, False),
    ("kxmodul", ["BRV", "BRVDaten", "TextSpeicher"], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 3, True),
    ("kxmodul", ["RT350", "P40Simul"], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 0, False),
    ("kxmodul", ["Meridan", "12345"], "kxmodul.ini", "Werk-Nummer: W12345", 0, False),
    ("kxbrv", [], "kxbrv.ini", "INI-Datei : 'kxbrv.ini'", 3, False),
]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def run_mode(program, words, profile, expected, records, kept):
    print("== %s %s" % (program, " ".join(words)))
    emulator = Emulator()
    tmux = Tmux()
    scratch = scratch_with_profile("")
    with open(os.path.join(scratch, profile), "w") as f:
        f.write(PROFILE)
    status = os.path.join(scratch, "status")
    binary = os.path.join(BUILD, program)
    shell = ("cd %s && env -u TEMP LANG=C.UTF-8 TERM=xterm KXMODUL_COM1=%s %s %s; echo $? > %s.tmp; "
             "stty -a > %s.stty; mv %s.tmp %s; sleep 600"
             % (scratch, emulator.device, binary, " ".join(words), status, status, status, status))
    tmux("new-session", "-d", "-s", "kx", "-x", "80", "-y", "40", shell)
    try:
        screen = wait_for(lambda: (lambda s: s if BANNER in s else None)(tmux.screen()), "the banner")
        check(expected in screen, "%s: banner shows %r" % (program, expected))
        if records:
            emulator.command("flight %d" % records)
            wait_for(lambda: "send-done" in emulator.log_text(), "the flight to be sent")
        tmux("send-keys", "-t", "kx", "M-a")
        wait_for(lambda: "Darstellung aktiv" in tmux.screen(), "the reaction to Alt+A")
        tmux("send-keys", "-t", "kx", "M-x")
        wait_for(lambda: os.path.exists(status), "the end of the program")
        with open(status) as f:
            check(f.read().strip() == "0", "%s %s: exit code 0" % (program, words))
        with open(status + ".stty") as f:
            stty = f.read()
        check(" icanon" in stty and " echo" in stty, "%s %s: terminal back in cooked mode" % (program, words))
        captures = [n for n in os.listdir(scratch) if n.upper().endswith((".DAT", ".EPS"))]
        check(bool(captures) == kept, "%s %s: capture file %s" % (program, words, "kept" if kept else "deleted"))
        if kept and captures:
            check(os.path.getsize(os.path.join(scratch, captures[0])) > 0, "kept capture file holds the data")
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    for mode in MODES:
        run_mode(*mode)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
