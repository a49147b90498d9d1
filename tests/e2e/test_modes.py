#!/usr/bin/env python3
"""Every mode of the README's examples, in a real terminal with the
instrument emulator: the program starts, reacts to a hot key, receives what
the instrument sends, and Alt+X ends it with exit code 0, the terminal back
in cooked mode and the capture file kept or deleted by the start-up's
rules (kept only with TextSpeicher when something was stored)."""

import os

from kxe2e import BUILD, Checks, case, running, wait_for

PROFILE = "[TestVariable]\nTimeOutZeit = 18\n[Schnittstellen]\nCOM-Port = COM1\n"
# (program, words, profile file, banner text to expect, flight records to send, capture file kept)
MODES = [
    ("kxmodul", [], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 0, False),
    ("kxmodul", ["BRV", "BRVDaten"], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 3, False),
    ("kxmodul", ["BRV", "BRVDaten", "TextSpeicher"], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 3, True),
    ("kxmodul", ["RT350", "P40Simul"], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 0, False),
    ("kxmodul", ["Meridan", "12345"], "kxmodul.ini", "INI-Datei : 'kxmodul.ini'", 0, False),
    ("kxbrv", [], "kxbrv.ini", "INI-Datei : 'kxbrv.ini'", 3, False),
]

check = Checks()


def run_mode(name, words, profile, expected, records, kept):
    def prepare(scratch):
        with open(os.path.join(scratch, profile), "w") as f:
            f.write(PROFILE)

    with running(words, profile="", prepare=prepare, binary=os.path.join(BUILD, name), columns=80,
                 ends_within=15) as (scratch, emulator, program):
        check(expected in program.screen(), "%s: banner shows %r" % (name, expected))
        if records:
            emulator.command("flight %d" % records)
            wait_for(lambda: "send-done" in emulator.log_text(), "the flight to be sent")
        program.keys("M-a")
        wait_for(lambda: "Darstellung aktiv" in program.screen(), "the reaction to Alt+A")
        check(program.end() == 0, "%s %s: exit code 0" % (name, words))
        modes = program.terminal_modes()
        check("icanon" in modes and "echo" in modes, "%s %s: terminal back in cooked mode" % (name, words))
        captures = [n for n in os.listdir(scratch) if n.upper().endswith((".DAT", ".EPS"))]
        check(bool(captures) == kept, "%s %s: capture file %s" % (name, words, "kept" if kept else "deleted"))
        if kept and captures:
            check(os.path.getsize(os.path.join(scratch, captures[0])) > 0, "kept capture file holds the data")


if __name__ == "__main__":
    check.main([case("_".join([mode[0], *mode[1]]), run_mode, *mode) for mode in MODES])
