#!/usr/bin/env python3
"""Faults injected into the built program running in a real terminal (tmux)
against the instrument emulator: the serial device vanishes while data
arrive and while an upload runs, the file-size limit stops the capture files, end signals, SIGKILL,
crash signals, a fatal error inside a running function, and a second copy
on the same port. Each case checks what the program shows, what is left in
the capture file, its exit status and the terminal afterwards."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from kxe2e import EXAMPLES, PROFILE, Checks, case, plain, running, wait_for

KEPT = ["BRV", "BRVDaten", "TextSpeicher"]
FLIGHT_DATA = ["BRV", "BRVDaten"]

check = Checks()


def pattern(count):
    """count bytes that differ from their neighbours and do not repeat
    within 64 KiB, so a gap or a repeat in the capture file shows."""
    return bytes((i * 7 + 3 + i // 256) % 256 for i in range(count))


def g_record(n):
    """A flight-data record of 48 bytes: "$G", its length, 45 bytes."""
    return b"$G" + bytes([48]) + bytes((n * 11 + i) % 200 + 40 for i in range(45))


def dump_line(data):
    """How the memory dump shows 16 received bytes. The first line of a run
    holds 15 (the framing position starts after the "$"), so the lines end
    after 16 * k - 1 bytes and the file of complete lines holds 16 * k - 1."""
    return " ".join("%02X" % b for b in data)


def session(args, file_limit=None, columns=80, **options):
    """(scratch, emulator, program): the program in a tmux pane of 80 x 40
    unless told, with a file-size limit of file_limit bytes when given
    (prlimit, for the program only)."""
    limit = "prlimit --fsize=%d:%d --" % (file_limit, file_limit) if file_limit else ""
    return running(args, prefix=limit, columns=columns, ends_within=15, **options)


def check_terminal_restored(program, how):
    modes = program.terminal_modes()
    check("icanon" in modes and "echo" in modes and "ixon" in modes and "isig" in modes,
          "%s: cooked mode restored" % how)
    check(program.pane("#{alternate_on}") == "0", "%s: normal screen restored" % how)
    check(program.pane("#{cursor_flag}") == "1", "%s: cursor visible again" % how)


def capture_files(scratch):
    return sorted(n for n in os.listdir(scratch) if n.upper().endswith(".DAT"))


def capture(scratch):
    names = capture_files(scratch)
    if len(names) != 1:
        return None
    with open(os.path.join(scratch, names[0]), "rb") as f:
        return f.read()


def sent_all(emulator):
    return re.search(r"send-done \d+ bytes", emulator.log_text())


def device_vanishes_while_data_arrive():
    # Wide enough for the message in one row: a window cleared in the middle
    # of a wrapped message would hide its start.
    with session(KEPT, columns=160) as (scratch, emulator, program):
        data = pattern(4800)  # ten seconds on the line
        emulator.send_bytes(data)
        wait_for(lambda: len(capture(scratch) or b"") >= 639, "40 dump lines in the capture file")
        emulator.kill()  # the pseudo-terminal's other side closes in the middle of the data
        wait_for(lambda: "the serial line is dead from now on" in program.screen(), "the message about the device")
        time.sleep(1)
        screen = program.screen()
        messages = re.findall(r"kxmodul: COM1 device %s is gone \([^)]*\); the serial line is dead from now on"
                              % emulator.device, screen)
        check(len(messages) == 1 and screen.count("is gone") == 1, "one clear message naming the device: %r" % screen)

        before = program.cpu_seconds()
        time.sleep(3)
        used = program.cpu_seconds() - before
        check(used < 0.3, "no busy loop on the dead line: %.2f s of CPU in 3 s" % used)

        stored = capture(scratch)
        check(stored is not None and len(stored) >= 639 and len(stored) % 16 == 15,
              "every complete dump line is on disk while the program runs (%d bytes)" % len(stored or b""))
        check(stored == data[:len(stored)], "the file holds the received bytes in order, none missing")

        status = program.end()
        check(status == 3, "Alt+X after the loss ends with exit status 3, the device lost (got %d)" % status)
        final = capture(scratch)
        check(final is not None and len(final) >= len(stored) and final == data[:len(final)],
              "the kept capture file holds every received byte")
        check_terminal_restored(program, "after the loss of the device")


def device_vanishes_while_an_upload_runs():
    profile = PROFILE + "[Verzeichnisse]\nWendepunkt-Datei = WP.KXT\n[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n"
    with session(FLIGHT_DATA, profile=profile, files=[os.path.join(EXAMPLES, "WP.KXT")],
                 columns=160) as (scratch, emulator, program):
        program.keys("R")  # upload every waypoint of the file
        wait_for(lambda: len(re.findall(r"instrument waypoint \d+", emulator.log_text())) >= 2,
                 "two waypoints stored")
        emulator.kill()
        wait_for(lambda: "the serial line is dead from now on" in program.screen(), "the message about the device")
        before = program.cpu_seconds()
        time.sleep(3)
        used = program.cpu_seconds() - before
        screen = program.screen()
        check(screen.count("is gone") == 1, "one message about the device: %r" % screen)
        check(used < 0.3, "no busy loop while the upload waits on the dead line: %.2f s of CPU in 3 s" % used)
        status = program.end()
        check(status == 3, "Alt+X ends with exit status 3 after the loss during the upload (got %d)" % status)
        check_terminal_restored(program, "after the loss during the upload")


def file_size_limit_stops_the_flight_data_capture():
    # A file-size limit of 1 KiB: the program does not die of SIGXFSZ, it
    # reports the failed write once with its reason and goes on; the file
    # keeps whole dump lines only.
    with session(KEPT, file_limit=1024) as (scratch, emulator, program):
        data = pattern(16 * 66 - 1)  # two dump lines beyond the limit
        emulator.send_bytes(data)
        wait_for(lambda: dump_line(data[-16:]) in program.screen(), "the last dump line on the console", seconds=30)
        screen = program.screen()
        check(screen.count("Fehler beim Schreiben der Empfangsdatei, Daten gehen verloren!") == 1,
              "the failed write is reported once: %r" % screen)
        check("Daten gehen verloren!\nFile too large" in screen.replace(" \n", "\n").replace("  ", ""),
              "the reason on the next line: %r" % screen)
        status = program.end()
        check(status == 0, "Alt+X ends with exit code 0 after the failed write (got %d)" % status)
        stored = capture(scratch)
        check(stored == data[:16 * 64 - 1], "the file keeps the 64 whole dump lines below the limit (%d bytes)"
              % len(stored or b""))


def file_size_limit_stops_the_print_capture():
    # 1250 bytes: the limit falls in line 21, the message stays in the window.
    page = b"".join(b"Zeile %03d des Druckers mit etwas Text dahinter\r\n" % i for i in range(25))

    def printer(scratch):
        path = os.path.join(scratch, "page.txt")
        with open(path, "wb") as f:
            f.write(page)
        return ["--printer", "--send", path]

    with session([], file_limit=1024, profile=PROFILE + "[Verzeichnisse]\nP40Speicher = druck\n",
                 emulator_options=printer) as (scratch, emulator, program):
        program.keys("M-p")
        wait_for(lambda: "Zeile 024" in program.screen(), "the last printed line", seconds=40)
        screen = program.screen()
        check(screen.count("Fehler beim Schreiben der Druckerdatei, Daten gehen verloren!") == 1,
              "the failed write is reported once: %r" % screen)
        program.keys("M-p")
        check(program.end() == 0, "exit code 0 after the print capture hit the limit")
        names = os.listdir(os.path.join(scratch, "druck"))
        with open(os.path.join(scratch, "druck", names[0]), "rb") as f:
            stored = f.read()
        check(stored == page[:21 * 48], "the print file keeps the 21 whole lines below the limit (%d bytes)"
              % len(stored))


def end_signal(sig, args, kept):
    with session(args) as (scratch, emulator, program):
        if kept:
            data = pattern(16 * 4 - 1)
            emulator.send_bytes(data)
            wait_for(lambda: dump_line(data[-16:]) in program.screen(), "the dump on the console")
        else:
            data = b"\x00" + g_record(1) + g_record(2)
            emulator.send_bytes(data)
            wait_for(lambda: len(capture(scratch) or b"") == 96, "two records in the capture file")
        program.signal(sig)
        status = program.exit_status()
        check(status == 0, "%s ends with exit code 0 (got %d)" % (sig.name, status))
        if kept:
            check(capture(scratch) == data, "%s: the capture file is kept with every byte" % sig.name)
        else:
            check(capture_files(scratch) == [], "%s: without TextSpeicher the capture file is deleted" % sig.name)
        check_terminal_restored(program, sig.name)


def sigkill_dump_lines():
    data = pattern(16 * 20 + 5)
    with session(KEPT) as (scratch, emulator, program):
        emulator.send_bytes(data)
        # The 20th line shown on the console is complete before the kill.
        wait_for(lambda: dump_line(data[16 * 19 - 1:16 * 20 - 1]) in program.screen(), "20 dump lines")
        wait_for(lambda: sent_all(emulator), "the emulator's data")
        time.sleep(0.5)
        program.signal(signal.SIGKILL)
        check(program.exit_status() == 128 + signal.SIGKILL, "killed")
        stored = capture(scratch) or b""
        check(stored[:319] == data[:319] and data.startswith(stored),
              "every dump line shown before SIGKILL is in the file (%d bytes)" % len(stored))


def sigkill_flight_records():
    records = b"".join(g_record(n) for n in range(5))
    with session(FLIGHT_DATA) as (scratch, emulator, program):
        emulator.send_bytes(b"\x00" + records + b"$G" + bytes([48]) + b"partial")
        wait_for(lambda: sent_all(emulator), "the emulator's data")
        time.sleep(1.0)
        program.signal(signal.SIGKILL)
        check(program.exit_status() == 128 + signal.SIGKILL, "killed")
        check(capture(scratch) == records, "the five complete records are in the file, the partial one is not")


def line_settings(device):
    return subprocess.run(["stty", "-g", "-F", device], capture_output=True, text=True).stdout


def crash_signal(sig):
    found = []

    def settings_before_the_program(emulator):
        found.append(line_settings(emulator.device))
        return True

    with session(KEPT, before=settings_before_the_program) as (scratch, emulator, program):
        emulator.send_bytes(pattern(2000))
        wait_for(lambda: len(capture(scratch) or b"") >= 160, "data arriving")
        check(line_settings(emulator.device) != found[0], "%s: the program set the line up" % sig.name)
        program.signal(sig)  # lands wherever the program is, as a crash would
        status = program.exit_status()
        check(status == 128 + sig, "%s ends the program by that signal (status %d)" % (sig.name, status))
        check_terminal_restored(program, sig.name)
        check(line_settings(emulator.device) == found[0], "%s: the serial device's settings restored" % sig.name)


def second_end_signal_ends_at_once():
    with session(KEPT) as (scratch, emulator, program):
        # Both arrive together when the program continues: the first takes
        # the way of Alt+X, the second ends the process at once.
        program.signal(signal.SIGSTOP)
        wait_for(lambda: program.state() == "T", "the program stopped")
        program.signal(signal.SIGTERM)
        program.signal(signal.SIGHUP)
        program.signal(signal.SIGCONT)
        status = program.exit_status()
        check(status in (128 + signal.SIGTERM, 128 + signal.SIGHUP), "the second signal ends at once (%d)" % status)
        check_terminal_restored(program, "two end signals")


def fatal_error_inside_the_upload():
    profile = PROFILE + "[Verzeichnisse]\nWendepunkt-Datei = FEHLT.KXT\n[Wendepunkt]\nWendepunkt-Datei = FEHLT.KXT\n"
    with session(FLIGHT_DATA, profile=profile) as (scratch, emulator, program):
        program.keys("F8")  # one waypoint from a file that is not there
        wait_for(lambda: "FEHLT.KXT" in program.screen() and "finden" in program.screen(), "the error message")
        program.keys("Enter")
        status = program.exit_status()
        check(status == 1, "the program ends in order after the error, exit status 1 (got %d)" % status)
        check_terminal_restored(program, "a fatal error inside the upload")


def second_copy_on_the_same_port():
    data = pattern(16 * 60 - 1)
    with session(KEPT) as (scratch, emulator, program):
        emulator.send_bytes(data)
        wait_for(lambda: len(capture(scratch) or b"") >= 160, "data arriving")
        other = tempfile.mkdtemp(prefix="kxe2e-")
        try:
            shutil.copy(os.path.join(scratch, "kxmodul.ini"), other)
            second = plain(KEPT, other, input=b"\x1bx", environment={"KXMODUL_COM1": emulator.device})
            # Its console as text lines of 80 columns: joined to find the message.
            out = second.stdout.decode("utf-8", "replace").replace("\n", "")
            check("kxmodul: cannot open COM1 device %s: in use by another program; the serial line is dead"
                  % emulator.device in out, "the second copy is refused with a clear message: %r" % out[-400:])
            check(second.returncode == 3, "the second copy ends with exit status 3, no serial device (got %d)"
                  % second.returncode)
        finally:
            shutil.rmtree(other, ignore_errors=True)
        wait_for(lambda: sent_all(emulator), "the emulator's data", seconds=30)
        wait_for(lambda: dump_line(data[-16:]) in program.screen(), "the last dump line")
        check(program.end() == 0, "the first copy ends normally")
        check(capture(scratch) == data, "the first copy received every byte, undisturbed")
        check(" rx " not in emulator.log_text(), "nothing reached the instrument from either copy")


def end_signal_case(sig, args, kept):
    name = "%s_ends_in_order_capture_file_%s" % (sig.name, "kept" if kept else "deleted")
    return case(name, end_signal, sig, args, kept)


def crash_signal_case(sig):
    return case("%s_while_data_arrive_restores_the_terminal" % sig.name, crash_signal, sig)


if __name__ == "__main__":
    check.main([
        device_vanishes_while_data_arrive,
        device_vanishes_while_an_upload_runs,
        file_size_limit_stops_the_flight_data_capture,
        file_size_limit_stops_the_print_capture,
        end_signal_case(signal.SIGTERM, KEPT, kept=True),
        end_signal_case(signal.SIGHUP, KEPT, kept=True),
        end_signal_case(signal.SIGINT, KEPT, kept=True),
        end_signal_case(signal.SIGHUP, FLIGHT_DATA, kept=False),
        sigkill_dump_lines,
        sigkill_flight_records,
        crash_signal_case(signal.SIGSEGV),
        crash_signal_case(signal.SIGABRT),
        # Signals whose default action also ends the process.
        *(crash_signal_case(sig) for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                                             signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU)),
        second_end_signal_ends_at_once,
        fatal_error_inside_the_upload,
        second_copy_on_the_same_port,
    ], needs=["tmux"])
