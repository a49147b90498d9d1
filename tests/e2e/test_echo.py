#!/usr/bin/env python3
"""The built program with the instrument emulator on a pseudo-terminal, in
a real terminal: the banner, every received byte shown by the plain echo,
nothing sent back, Alt+X ends with exit code 0 and the empty capture file
removed."""

import os
import shutil
import sys

from kxe2e import BANNER, PROGRAM, Emulator, Tmux, scratch_with_profile, wait_for

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def main():
    emulator = Emulator()
    tmux = Tmux()
    scratch = scratch_with_profile()
    status = os.path.join(scratch, "status")
    data = os.path.join(scratch, "data.bin")
    with open(data, "wb") as f:
        f.write(b"Hallo\r\n\x01\xc1ende")
    shell = ("cd %s && env -u TEMP LANG=C.UTF-8 TERM=xterm KXMODUL_COM1=%s %s; echo $? > %s.tmp; mv %s.tmp %s; "
             "sleep 600" % (scratch, emulator.device, PROGRAM, status, status, status))
    tmux("new-session", "-d", "-s", "kx", "-x", "80", "-y", "40", shell)
    try:
        screen = wait_for(lambda: (lambda s: s if BANNER in s else None)(tmux.screen()), "the banner")
        check("Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)" in screen, "banner line 1")
        check("INI-Datei : 'kxmodul.ini'" in screen, "profile line")
        emulator.command("send " + data)
        screen = wait_for(lambda: (lambda s: s if "\\Aende" in s else None)(tmux.screen()), "the echo")
        check("Hallo\\=\\:\\1\\Aende" in screen, "plain echo of every byte: %r" % screen)
        tmux("send-keys", "-t", "kx", "M-x")
        wait_for(lambda: os.path.exists(status), "the end of the program")
        with open(status) as f:
            check(f.read().strip() == "0", "exit code 0")
        check(not [n for n in os.listdir(scratch) if n.upper().endswith(".DAT")], "empty capture file removed")
        check(" rx " not in emulator.log_text(), "nothing sent to the instrument in plain echo mode")
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
