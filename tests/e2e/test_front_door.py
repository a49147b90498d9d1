#!/usr/bin/env python3
"""How a new user starts the program: the options of the command line
(help, version, a wrong option), the port chosen with -p through a stable
link, a terminal that cannot place the cursor, and the Esc gap of
ESCDELAY."""

import os
import shutil
import subprocess
import tempfile
import time

from kxe2e import PROGRAM, Checks, running, wait_for

check = Checks()


def run(*args):
    return subprocess.run([PROGRAM, *args], capture_output=True, timeout=30, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, LANG="C", LC_ALL="C"))


def help_version_and_wrong_options():
    for option in ("-h", "--help"):
        result = run(option)
        text = result.stdout.decode()
        check(result.returncode == 0 and result.stderr == b"", "%s: exit 0, nothing on standard error" % option)
        for named in ("--port", "--ports", "--igc", "--decode", "--plot", "--version", "KXMODUL_COM1", "TEMP",
                      "ESCDELAY", "Exit status", "man kxmodul"):
            check(named in text, "%s names %s" % (option, named))
    for option in ("-V", "--version"):
        result = run(option)
        check(result.returncode == 0 and result.stdout.startswith(b"kxmodul "), "%s: the version" % option)
    for args in (["--bogus"], ["-x"], ["BRV", "BRVDaten", "-q"], ["-p"], ["--port"]):
        result = run(*args)
        first = result.stderr.decode().split("\n", 1)[0]
        check(result.returncode == 2 and result.stdout == b"" and first.startswith("kxmodul: ")
              and "Usage: kxmodul" in result.stderr.decode(),
              "%s: one line and the usage on standard error, exit 2 (%d, %r)" % (" ".join(args), result.returncode,
                                                                                 first))


def port_through_a_stable_link():
    folder = tempfile.mkdtemp(prefix="kxe2e-by-id-")
    link = os.path.join(folder, "usb-Instrument_Adapter-if00-port0")
    try:
        with running(["-p", link, "BRV", "BRVDaten"], device="/dev/null/none",
                     before=lambda emulator: os.symlink(emulator.device, link) or True) as (scratch, emulator, program):
            wait_for(lambda: program.has_open(emulator.device), "the program holding the link's device")
            check("cannot open" not in program.screen(), "-p wins over KXMODUL_COM1: %r" % program.screen())
            second = subprocess.run([PROGRAM, "-p", link, "BRV", "BRVDaten"], input=b"\x1bx", capture_output=True,
                                    cwd=scratch, timeout=30, env=dict(os.environ, LANG="C", LC_ALL="C"))
            check(second.returncode == 3 and b"in use by another program" in second.stderr,
                  "a second copy on the same device through the link is refused (%d): %r"
                  % (second.returncode, second.stderr[-300:]))
            check(program.end() == 0, "the first copy ends normally")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def terminal_that_cannot_place_the_cursor():
    with running(["BRV", "BRVDaten"], term="dumb") as (scratch, emulator, program):
        screen = program.screen()
        check("terminal type 'dumb' cannot place the cursor, the console is shown as text lines" in screen,
              "one line says why: %r" % screen)


def esc_gap_follows_escdelay():
    # ESCDELAY=500: Esc, then x 300 ms later, is still Alt+X.
    with running(["BRV", "BRVDaten"], prefix="ESCDELAY=500") as (scratch, emulator, program):
        program.keys("Escape")
        time.sleep(0.3)
        program.keys("x")
        wait_for(lambda: os.path.exists(program.status), "the end by Esc then x", seconds=10)
    # Without it the gap is 25 ms: the same keys are Esc and x, the program goes on.
    with running(["BRV", "BRVDaten"]) as (scratch, emulator, program):
        program.keys("Escape")
        time.sleep(0.3)
        program.keys("x")
        time.sleep(1.0)
        check(not os.path.exists(program.status), "with the default gap Esc and x 300 ms apart are two keys")


if __name__ == "__main__":
    check.main([help_version_and_wrong_options, port_through_a_stable_link, terminal_that_cannot_place_the_cursor,
                esc_gap_follows_escdelay])
