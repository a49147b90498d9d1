#!/usr/bin/env python3
"""The program's files end to end, in a real terminal (tmux) against the
emulator: capture and print files are only ever created new (a taken name of
any kind is passed over); a failing write cuts the capture back to its last
whole record, says why, and whole records follow when there is room again;
a capture file removed while the program runs is noticed; Alt+F6 neither
writes over the stored flight nor into anything but a regular file, and
replaces an existing IGC file only by a complete one (ended half-way, the
old one stays); a print file that cannot be created is told; the exit
status tells how the run ended; the program's own terminal as the serial
device is left without the exclusive-use flag."""

import fcntl
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time

from kxe2e import EXAMPLES, PROGRAM, Checks, capture_path, read_bytes, running, wait_for, wait_for_size

# Flight-data mode: each whole record framed and stored; the capture file
# goes at the end, so it is read before.
FLIGHT_DATA = ["BRV", "BRVDaten"]
TIOCGEXCL = 0x80045440

check = Checks()


def g_record(n):
    """A flight-data record of 48 bytes: "$G", its length, 45 bytes."""
    return b"$G" + bytes([48]) + bytes((n * 11 + i) % 200 + 40 for i in range(45))


def records(first, count):
    return b"".join(g_record(n) for n in range(first, first + count))


def told(screen, message, reason=None):
    """How often message stands on a line of its own (with reason, when
    given, on the next)."""
    rows = [row.strip() for row in screen.split("\n")]
    return sum(1 for i, row in enumerate(rows)
               if row == message and (reason is None or i + 1 < len(rows) and rows[i + 1] == reason))


def dos(path):
    """A host path as the program's DOS name on drive C:."""
    return "C:" + path.replace("/", "\\")


def print_name(letter):
    today = time.localtime()
    return "%02d%02d%02d%s.txt" % (today.tm_mday, today.tm_mon, today.tm_year % 100, letter)


def profile(**keys):
    text = "[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\n"
    return text + "".join("%s = %s\n" % (key.replace("_", "-"), value) for key, value in keys.items())


def convert(program):
    """Alt+F6, after Alt+S has named the stored and the IGC file (the
    program tall enough for the display's page below its start lines)."""
    program.keys("M-s")
    wait_for(lambda: "BRVDatenDarstellung" in program.screen(), "the stored-data display")
    program.keys("Escape")
    program.keys("M-F6")


def plant(folder, name_of):
    """Takes the names A to E in folder: a file, a link that leads nowhere, a
    FIFO, a link to the terminal, a directory. Returns a function that
    lists what of them was touched."""
    path = lambda letter: os.path.join(folder, name_of(letter))
    with open(path("A"), "wb") as f:
        f.write(b"older capture")
    nowhere = os.path.join(folder, "nowhere")
    os.symlink(nowhere, path("B"))
    os.mkfifo(path("C"))
    os.symlink("/dev/tty", path("D"))
    os.mkdir(path("E"))

    def touched():
        found = []
        if read_bytes(path("A")) != b"older capture":
            found.append("the file A was written")
        if os.path.lexists(nowhere) or os.readlink(path("B")) != nowhere:
            found.append("the dangling link B was written through")
        if not stat.S_ISFIFO(os.lstat(path("C")).st_mode):
            found.append("the FIFO C was replaced")
        if os.readlink(path("D")) != "/dev/tty":
            found.append("the link D to the terminal was replaced")
        if os.listdir(path("E")):
            found.append("the directory E was written into")
        return found
    return touched


def taken_names_are_passed_over():
    planted = []

    def prepare(scratch):
        os.mkdir(os.path.join(scratch, "druck"))
        planted.append(plant(scratch, lambda letter: os.path.basename(capture_path(scratch, letter))))
        planted.append(plant(os.path.join(scratch, "druck"), print_name))

    with running(FLIGHT_DATA, profile=profile(P40Speicher="druck"), prepare=prepare,
                 columns=160) as (scratch, emulator, program):
        sent = records(0, 3)
        emulator.send_bytes(b"\0" + sent)
        stored = wait_for_size(capture_path(scratch, "F"), len(sent))
        check(stored == sent, "the records go into the capture file F (%d bytes)" % len(stored))
        program.keys("M-p")
        wait_for(lambda: "Drucker-Start (druck\\%s)" % print_name("F") in program.screen(),
                 "the print capture in file F")
        check(stat.S_ISREG(os.lstat(os.path.join(scratch, "druck", print_name("F"))).st_mode),
              "the print file F is a new regular file")
        program.keys("M-p")
        check(program.end() == 0, "Alt+X ends with exit status 0")
        for what, touched in zip(("capture", "print capture"), planted):
            check(touched() == [], "the %s left the taken names alone: %s" % (what, touched()))


def file_size_limit_then_space_returns():
    # The file-size limit falls 20 bytes into the fourth record; only the
    # soft limit, which the process may be given back.
    limit = 3 * 48 + 20
    failed = "Fehler beim Schreiben der Empfangsdatei, Daten gehen verloren!"
    again = "Empfangsdatei wird wieder geschrieben!"
    with running(FLIGHT_DATA, prefix="prlimit --fsize=%d:unlimited --" % limit,
                 columns=160) as (scratch, emulator, program):
        path = capture_path(scratch)
        emulator.send_bytes(b"\0" + records(0, 5))
        wait_for(lambda: failed in program.screen(), "the message about the failed write")
        wait_for(lambda: emulator.finished("file .*"), "the records sent")
        time.sleep(1)
        screen = program.screen()
        check(told(screen, failed, "File too large") == 1 and screen.count(failed) == 1,
              "the failure told once, its reason on the next line:\n" + screen)
        check(read_bytes(path) == records(0, 3), "the file ends after the last whole record (%d bytes)"
              % len(read_bytes(path)))
        subprocess.run(["prlimit", "--pid", str(program.pid), "--fsize=unlimited:"], check=True)
        emulator.send_bytes(records(5, 2), "more.bin")
        stored = wait_for_size(path, 5 * 48)
        check(stored == records(0, 3) + records(5, 2), "later records are stored whole after the kept ones")
        check(told(program.screen(), again) == 1, "the return of writing is told once:\n" + program.screen())
        check(program.end() == 0, "Alt+X ends with exit status 0")


def capture_file_or_temp_removed_during_the_run():
    def remove_folder(path):
        shutil.rmtree(os.path.dirname(path))

    for what, remove in (("the capture file", os.remove), ("its TEMP directory", remove_folder)):
        folder = tempfile.mkdtemp(prefix="kxe2e-temp-")
        try:
            with running(FLIGHT_DATA, temp=dos(folder), columns=200) as (scratch, emulator, program):
                path = capture_path(folder)
                message = ("Empfangsdatei '%s\\%s' ist nicht mehr vorhanden, Daten gehen verloren!"
                           % (dos(folder), os.path.basename(path)))
                emulator.send_bytes(b"\0" + records(0, 2))
                wait_for(lambda: len(read_bytes(path)) == 96, "two records in the capture file")
                remove(path)
                emulator.send_bytes(records(2, 2), "more.bin")
                wait_for(lambda: message in program.screen(), "%s removed: the message" % what)
                wait_for(lambda: emulator.finished("file .*more.bin"), "the records sent")
                time.sleep(1)
                check(told(program.screen(), message, "No such file or directory") == 1,
                      "%s removed: told once, with its reason:\n%s" % (what, program.screen()))
                check(program.end() == 0, "%s removed: Alt+X ends with exit status 0" % what)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def refused_conversions(cases):
    """Alt+F6 for each (IGC-Datei, what to put under that name, message,
    reason on the next line): refused, nothing made or replaced, the stored
    flight unchanged, and the program ends as usual."""
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        flight = f.read()
    for name, make, message, reason in cases:
        prepare = lambda scratch: make(os.path.join(scratch, name)) if make else None
        with running([], profile=profile(BRVDatenSpeicher="FLUG.DAT", IGC_Datei=name), prepare=prepare,
                     files=[os.path.join(EXAMPLES, "FLUG.DAT")], columns=160, rows=200) as (scratch, emulator,
                                                                                             program):
            before = {n: os.lstat(os.path.join(scratch, n)).st_mode for n in os.listdir(scratch)}
            convert(program)
            wait_for(lambda: told(program.screen(), message % name, reason), "%s: the refusal" % name)
            check(read_bytes(os.path.join(scratch, "FLUG.DAT")) == flight, "%s: the stored flight is unchanged"
                  % name)
            after = {n: os.lstat(os.path.join(scratch, n)).st_mode for n in os.listdir(scratch)}
            check(after == before, "%s: no file made or replaced: %s" % (name, sorted(set(after) ^ set(before))))
            if make is os.mkdir:
                check(os.listdir(os.path.join(scratch, name)) == [], "%s: nothing put into it" % name)
            check(program.end() == 0, "%s: Alt+X ends with exit status 0" % name)


def igc_file_is_the_stored_file():
    same = "IGC-Datei '%s' ist die Datei der gespeicherten Flugdaten, nicht geschrieben!"
    refused_conversions([
        ("FLUG.DAT", None, same, None),
        ("LINK.IGC", lambda path: os.symlink("FLUG.DAT", path), same, None),
    ])


def igc_file_not_a_regular_file():
    failed = "IGC-Datei '%s' konnte nicht geschrieben werden!"
    refused_conversions([
        ("PIPE.IGC", os.mkfifo, failed, "Not a regular file"),
        ("ORDNER.IGC", os.mkdir, failed, "Is a directory"),
    ])


def killed_conversion_keeps_the_old_igc_file():
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        flight = f.read()
    with open(os.path.join(EXAMPLES, "FLUG.IGC"), "rb") as f:
        fixes = b"".join(line for line in f.readlines() if line.startswith(b"B"))
    old = b"AZKQ00001\r\nBolder IGC file\r\n"

    def prepare(copies):
        def put(scratch):
            with open(os.path.join(scratch, "FLUG.DAT"), "wb") as f:
                f.write(flight * copies)
            with open(os.path.join(scratch, "FLUG.IGC"), "wb") as f:
                f.write(old)
        return put

    settings = profile(BRVDatenSpeicher="FLUG.DAT", IGC_Datei="FLUG.IGC")
    hidden = lambda scratch: [n for n in os.listdir(scratch) if re.fullmatch(r"\.FLUG\.IGC\.\w{6}", n)]
    # 150,000 records: the program ends while the new version is written.
    # SIGKILL leaves that unfinished version behind, SIGTERM removes it.
    for sig, status, left in ((signal.SIGKILL, 128 + signal.SIGKILL, True), (signal.SIGTERM, 0, False)):
        with running([], profile=settings, prepare=prepare(3000), rows=200) as (scratch, emulator, program):
            convert(program)
            wait_for(lambda: hidden(scratch), "the new version beside the IGC file", seconds=60)
            program.signal(sig)
            check(program.exit_status() == status, "%s during the conversion ends it" % sig.name)
            check(read_bytes(os.path.join(scratch, "FLUG.IGC")) == old, "%s: the old IGC file is intact" % sig.name)
            check(bool(hidden(scratch)) == left, "%s: the unfinished new version %s" % (
                sig.name, "is left beside it" if left else "is removed"))
    # The conversion that ends puts the complete new version in place.
    with running([], profile=settings, prepare=prepare(2), rows=200) as (scratch, emulator, program):
        convert(program)
        wait_for(lambda: "Ende Konvertierung: FLUG.IGC" in program.screen(), "the end of the conversion")
        written = read_bytes(os.path.join(scratch, "FLUG.IGC"))
        check(written == b"AZKQ00001\r\n" + fixes * 2, "the IGC file is replaced by the complete one (%d bytes)"
              % len(written))
        check(hidden(scratch) == [], "no temporary file is left: %s" % hidden(scratch))
        check(program.end() == 0, "Alt+X ends with exit status 0")


def print_capture_file_cannot_be_created():
    message = ("Druckerdatei 'druck\\%s' konnte nicht angelegt werden, Daten werden nur angezeigt!"
               % print_name("A"))

    def prepare(scratch):
        with open(os.path.join(scratch, "druck"), "wb") as f:
            f.write(b"no directory")

    with running([], profile=profile(P40Speicher="druck"), prepare=prepare, emulator_options=["--printer"],
                 columns=160) as (scratch, emulator, program):
        program.keys("M-p")
        wait_for(lambda: told(program.screen(), message, "Not a directory"), "the message and its reason")
        wait_for(lambda: "Ende des Berichts" in program.screen(), "the printed lines on the console", seconds=40)
        check(read_bytes(os.path.join(scratch, "druck")) == b"no directory", "the file in the way is unchanged")
        program.keys("M-p")
        check(program.end() == 0, "Alt+X ends with exit status 0")


def exit_status():
    def fatal_error(emulator, program):
        program.keys("M-s")
        wait_for(lambda: "Fehler beim  finden: FEHLT.DAT!" in program.screen(), "the error message")
        time.sleep(1)
        check(not os.path.exists(program.status), "a fatal error waits for a key")
        program.keys("Enter")

    def unopened(emulator, program):
        wait_for(lambda: "cannot open COM1 device /nonexistent" in program.screen(), "the message about the device")
        program.keys("M-x")

    def lost(emulator, program):
        emulator.stop()
        wait_for(lambda: "is gone" in program.screen(), "the message about the device")
        program.keys("M-x")

    # (how the run ends, its options, what is done, exit status)
    cases = [
        ("Alt+X", {}, lambda emulator, program: program.keys("M-x"), 0),
        ("SIGTERM", {}, lambda emulator, program: program.signal(signal.SIGTERM), 0),
        ("a fatal error", {"profile": profile(BRVDatenSpeicher="FEHLT.DAT")}, fatal_error, 1),
        ("a serial device that cannot be opened", {"device": "/nonexistent"}, unopened, 3),
        ("the serial device lost", {}, lost, 3),
    ]
    for what, options, ending, expected in cases:
        with running(FLIGHT_DATA, columns=160, **options) as (scratch, emulator, program):
            ending(emulator, program)
            status = program.exit_status()
            check(status == expected, "%s: exit status %d, expected %d" % (what, status, expected))

    # An unknown option: told on standard error, without a terminal (in a
    # folder of its own, should it run all the same).
    folder = tempfile.mkdtemp(prefix="kxe2e-")
    try:
        result = subprocess.run([PROGRAM, "--bogus"], stdin=subprocess.DEVNULL, capture_output=True, timeout=10,
                                cwd=folder, start_new_session=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    except subprocess.TimeoutExpired:
        check(False, "an unknown option ends the program at once")
        return
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    check(result.returncode == 2, "an unknown option: exit status %d, expected 2" % result.returncode)
    check(result.stdout == b"" and result.stderr.startswith(b"kxmodul: unrecognized option '--bogus'\nUsage: kxmodul")
          and b"man kxmodul" in result.stderr,
          "an unknown option is told on standard error alone, with the usage: %r %r" % (result.stdout, result.stderr))


def exclusive_flag_cleared_on_the_own_terminal():
    # The program's keys would go to its serial side: an end signal ends it.
    with running(FLIGHT_DATA, device="/dev/tty") as (scratch, emulator, program):
        tty = program.pane("#{pane_tty}")
        wait_for(lambda: program.has_open("/dev/tty"), "the terminal opened as the serial device")
        program.signal(signal.SIGTERM)
        check(program.exit_status() == 0, "SIGTERM ends with exit status 0")
        fd = os.open(tty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            exclusive = struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, bytes(4)))[0]
        finally:
            os.close(fd)
        check(exclusive == 0, "the terminal %s is no longer for exclusive use" % tty)


if __name__ == "__main__":
    check.main([
        taken_names_are_passed_over,
        file_size_limit_then_space_returns,
        capture_file_or_temp_removed_during_the_run,
        igc_file_is_the_stored_file,
        igc_file_not_a_regular_file,
        killed_conversion_keeps_the_old_igc_file,
        print_capture_file_cannot_be_created,
        exit_status,
        exclusive_flag_cleared_on_the_own_terminal,
    ], needs=["tmux"])
