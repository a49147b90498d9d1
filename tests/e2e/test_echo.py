#!/usr/bin/env python3
"""The built program with the instrument emulator on a pseudo-terminal, in
a real terminal: the banner, every received byte shown by the plain echo,
nothing sent back, Alt+X ends with exit code 0 and the empty capture file
removed."""

import os

from kxe2e import Checks, running, wait_for

check = Checks()


def plain_echo():
    with running(columns=80, ends_within=15) as (scratch, emulator, program):
        screen = program.screen()
        check("Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)" in screen, "banner line 1")
        check("INI-Datei : 'kxmodul.ini'" in screen, "profile line")
        emulator.send_bytes(b"Hallo\r\n\x01\xc1ende")
        screen = wait_for(lambda: (lambda s: "\\Aende" in s and s)(program.screen()), "the echo")
        check("Hallo\\=\\:\\1\\Aende" in screen, "plain echo of every byte: %r" % screen)
        check(program.end() == 0, "exit code 0")
        check(not [n for n in os.listdir(scratch) if n.upper().endswith(".DAT")], "empty capture file removed")
        check(" rx " not in emulator.log_text(), "nothing sent to the instrument in plain echo mode")


if __name__ == "__main__":
    check.main([plain_echo])
