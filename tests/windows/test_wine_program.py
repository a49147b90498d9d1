#!/usr/bin/env python3
"""kxmodul.exe end to end under Wine: the Windows program in a terminal
(tmux shows Wine's console), its COM1 a pseudo-terminal through the Wine
prefix's device link, the Linux instrument emulator on the other side:
the banner, the plain echo of a byte stream, a flight received and kept in
the capture file, and Alt+X ending the program with exit status 0.

Wine's mount manager makes dosdevices/com1 anew at every start from
HKLM\\Software\\Wine\\Ports (else from the host's /dev/ttyS0), so the key
names a link of the test's own, which points at each emulator's line.
Wine's console in a terminal sends no control event but Ctrl+C's (Ctrl+\\
and a closed pane end the Wine process without one), so the Ctrl+Break and
close events are not tried here.

Environment: KX_WINDOWS_BUILD (the Windows build: kxmodul.exe and the Wine
prefix), KX_BUILD (the Linux build: the emulator)."""

import contextlib
import os
import pwd
import re
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import wine_server  # noqa: E402
from kxe2e import Checks, Emulator, Program, read_bytes, scratch_with_profile, wait_for  # noqa: E402

WINDOWS_BUILD = os.path.abspath(os.environ.get("KX_WINDOWS_BUILD", "build-windows"))
EXE = os.path.join(WINDOWS_BUILD, "kxmodul.exe")
PREFIX = os.path.join(WINDOWS_BUILD, "wineprefix-e2e")
WINE_ENV = {"WINEPREFIX": PREFIX, "WINEDEBUG": "-all"}
ENV = {**os.environ, **WINE_ENV}
RECORD_SIZE = {"G": 48, "R": 48, "w": 27}

COM1_LINE = os.path.join(PREFIX, "com1-line")

check = Checks()


def wine(*args):
    subprocess.run(["wine", *args], env=ENV, capture_output=True, timeout=300)
    # The settings are written when the session ends.
    subprocess.run(["wineserver", "-w"], env=ENV, capture_output=True, timeout=300)


def map_com1():
    """COM1 of the test's own Wine prefix (made once: wineboot takes a
    while) is the link COM1_LINE; the mount manager makes it at the next
    session's start."""
    com1 = os.path.join(PREFIX, "dosdevices", "com1")
    if not os.path.lexists(com1) or os.readlink(com1) != COM1_LINE:
        wine("reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", "COM1", "/d", COM1_LINE, "/f")


def link_com1(device):
    """COM1 is the emulator's pseudo-terminal."""
    if os.path.lexists(COM1_LINE):
        os.remove(COM1_LINE)
    os.symlink(device, COM1_LINE)


def unix_path(windows_path):
    """A path of the Wine prefix's drives C: and Z: on this machine."""
    drive, rest = windows_path[0].upper(), windows_path[2:].replace("\\", "/")
    return (os.path.join(PREFIX, "drive_c") if drive == "C" else "") + rest


def capture_folder():
    """TEMP as Wine sets it for every program (from the prefix's registry,
    whatever the caller's TEMP says): where the capture files go."""
    return os.path.join(PREFIX, "drive_c", "users", os.environ.get("USER") or pwd.getpwuid(os.getuid()).pw_name,
                        "Temp")


def capture_files():
    folder = capture_folder()
    return sorted(n for n in os.listdir(folder) if n.upper().endswith(".DAT")) if os.path.isdir(folder) else []


@contextlib.contextmanager
def windows_program(args):
    """(emulator, program): kxmodul.exe started with args in a scratch
    folder with the profile, COM1 on a new emulator; all removed after."""
    scratch = scratch_with_profile()
    try:
        with Emulator() as emulator:
            link_com1(emulator.device)
            for name in capture_files():  # from an earlier run
                os.remove(os.path.join(capture_folder(), name))
            environment = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in WINE_ENV.items())
            program = Program(scratch, None, args, columns=100, rows=40, binary="wine " + shlex.quote(EXE),
                              environment=environment, ends_within=60)
            try:
                yield emulator, program
            finally:
                program.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def banner_and_plain_echo():
    with windows_program([]) as (emulator, program):
        screen = program.screen()
        check("Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)" in screen,
              "banner line: %s" % screen)
        check("INI-Datei : 'kxmodul.ini'" in screen, "profile line")
        emulator.send_bytes(b"Hallo\r\n\x01\xc1ende")
        screen = wait_for(lambda: (lambda s: "\\Aende" in s and s)(program.screen()), "the echo", seconds=30)
        check("Hallo\\=\\:\\1\\Aende" in screen, "plain echo of every byte: %r" % screen)
        check(program.end() == 0, "Alt+X: exit status 0")
        check(capture_files() == [], "the empty capture file removed: %s" % capture_files())
        check(" rx " not in emulator.log_text(), "nothing sent to the instrument in plain echo")


def sent_records(log):
    """The records the emulator sent whole, as their kind letters."""
    return [line.split()[-1] for line in log.splitlines() if " send-done " in line and ": record " in line]


def record_kinds(data):
    """The kind letters of the whole records at the start of data."""
    kinds, pos = [], 0
    while pos + 3 <= len(data) and data[pos:pos + 1] == b"$" and chr(data[pos + 1]) in RECORD_SIZE:
        size = RECORD_SIZE[chr(data[pos + 1])]
        if data[pos + 2] != size or pos + size > len(data):
            break
        kinds.append(chr(data[pos + 1]))
        pos += size
    return kinds


def flight_received_and_kept():
    with windows_program(["BRV", "BRVDaten", "TextSpeicher"]) as (emulator, program):
        # The capture file the banner names, in the prefix's drive C:.
        named = re.search(r"speichert sie in Datei '([^']+)'", program.screen())
        if not check(named, "the banner names the capture file:\n" + program.screen()):
            return
        path = unix_path(named.group(1))
        emulator.command("flight 40")
        wait_for(lambda: len(sent_records(emulator.log_text())) == 40, "the emulator's 40 records", seconds=60)
        sent = sent_records(emulator.log_text())
        size = sum(RECORD_SIZE[kind] for kind in sent)
        # Written while it runs, in whole lines of the dump it shows (16
        # bytes): at most the last line's bytes wait for the end.
        data = wait_for(lambda: (lambda d: len(d) >= size - 15 and d)(read_bytes(path)),
                        "the records in the file while the program runs (%d bytes)" % size, seconds=30)
        check(data[:3] == b"$G0", "the first record at the file's start: %r" % data[:8])
        check(program.end() == 0, "Alt+X: exit status 0")
        data = read_bytes(path)
        check(record_kinds(data) == sent, "the kept file holds the records sent, in order: %s" % record_kinds(data))
        check(len(data) == size, "and nothing else: %d bytes against %d" % (len(data), size))


def main():
    needs = ["wine", "wineserver", "tmux"]
    if any(shutil.which(tool) is None for tool in needs):
        return check.run([], needs=needs)  # names what is missing
    wine_server.end(ENV)
    map_com1()
    # The program's runs follow one another: one server for all of them.
    with wine_server.persistent(ENV):
        return check.run([banner_and_plain_echo, flight_received_and_kept], sys.argv[1:], needs)


if __name__ == "__main__":
    sys.exit(main())
