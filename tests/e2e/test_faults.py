#!/usr/bin/env python3
"""Faults injected into the built program running in a real terminal (tmux)
against the instrument emulator: the serial device vanishes while data
arrive and while an upload runs, the file-size limit stops the capture files, end signals, SIGKILL,
crash signals, a fatal error inside a running function, and a second copy
on the same port. Each case checks what the program shows, what is left in
the capture file, its exit status and the terminal afterwards."""

import functools
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from kxe2e import BANNER, PROGRAM, Emulator, Tmux, scratch_with_profile, wait_for

SOURCE = os.environ.get("KX_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))

failures = []
tmux = Tmux()


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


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


class Program:
    """The program in a tmux pane (80 x 40 unless told); the shell notes its
    exit status and the terminal settings afterwards."""

    def __init__(self, scratch, device, args, file_limit=None, columns=80):
        self.scratch = scratch
        self.status = os.path.join(scratch, "status")
        # The file-size limit only for the program (prlimit, in bytes).
        limit = "prlimit --fsize=%d:%d -- " % (file_limit, file_limit) if file_limit else ""
        shell = ("cd %s && %senv -u TEMP LANG=C.UTF-8 TERM=xterm KXMODUL_COM1=%s %s %s; echo $? > %s.tmp; "
                 "stty -a > %s.stty; mv %s.tmp %s; sleep 600"
                 % (scratch, limit, device, PROGRAM, " ".join(args), self.status, self.status, self.status,
                    self.status))
        tmux("new-session", "-d", "-s", "kx", "-x", str(columns), "-y", "40", shell)
        wait_for(lambda: BANNER in tmux.screen(), "the banner")
        shell_pid = tmux("display-message", "-p", "-t", "kx", "#{pane_pid}").strip()
        pids = subprocess.run(["pgrep", "-P", shell_pid, "-x", "kxmodul"], capture_output=True,
                              text=True).stdout.split()
        self.pid = int(pids[0])

    def keys(self, *keys):
        tmux("send-keys", "-t", "kx", *keys)

    def signal(self, sig):
        os.kill(self.pid, sig)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def state(self):
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def exit_status(self):
        wait_for(lambda: os.path.exists(self.status), "the end of the program")
        with open(self.status) as f:
            return int(f.read().strip())

    def check_terminal_restored(self, how):
        with open(self.status + ".stty") as f:
            modes = f.read().split()
        check("icanon" in modes and "echo" in modes and "ixon" in modes and "isig" in modes,
              "%s: cooked mode restored" % how)
        pane = lambda fmt: tmux("display-message", "-p", "-t", "kx", fmt).strip()
        check(pane("#{alternate_on}") == "0", "%s: normal screen restored" % how)
        check(pane("#{cursor_flag}") == "1", "%s: cursor visible again" % how)

    def capture_files(self):
        return sorted(n for n in os.listdir(self.scratch) if n.upper().endswith(".DAT"))

    def capture(self):
        names = self.capture_files()
        if len(names) != 1:
            return None
        with open(os.path.join(self.scratch, names[0]), "rb") as f:
            return f.read()

    def close(self):
        tmux("kill-session", "-t", "kx")


def scenario(function):
    @functools.wraps(function)
    def run():
        print("==", function.__name__.replace("_", " "))
        scratch = scratch_with_profile()
        emulator = Emulator()
        try:
            function(scratch, emulator)
        except RuntimeError as e:
            failures.append("%s: %s" % (function.__name__, e))
            print("FAIL:", e)
        finally:
            subprocess.run(["tmux", "-L", tmux.socket, "kill-session", "-t", "kx"], capture_output=True)
            emulator.proc.kill()
            emulator.proc.wait()
            shutil.rmtree(scratch, ignore_errors=True)
    return run


def send(emulator, scratch, data, name="data.bin"):
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(data)
    emulator.command("send " + path)


def sent_all(emulator):
    return re.search(r"send-done \d+ bytes", emulator.log_text())


@scenario
def device_vanishes_while_data_arrive(scratch, emulator):
    # Wide enough for the message in one row: a window cleared in the middle
    # of a wrapped message would hide its start.
    program = Program(scratch, emulator.device, ["BRV", "BRVDaten", "TextSpeicher"], columns=160)
    data = pattern(4800)  # ten seconds on the line
    send(emulator, scratch, data)
    wait_for(lambda: len(program.capture() or b"") >= 639, "40 dump lines in the capture file")
    emulator.proc.kill()  # the pseudo-terminal's other side closes in the middle of the data
    emulator.proc.wait()
    wait_for(lambda: "the serial line is dead from now on" in tmux.screen(), "the message about the device")
    time.sleep(1)
    screen = tmux.screen()
    messages = re.findall(r"kxmodul: COM1 device %s is gone \([^)]*\); the serial line is dead from now on"
                          % emulator.device, screen)
    check(len(messages) == 1 and screen.count("is gone") == 1, "one clear message naming the device: %r" % screen)

    before = program.cpu_seconds()
    time.sleep(3)
    used = program.cpu_seconds() - before
    check(used < 0.3, "no busy loop on the dead line: %.2f s of CPU in 3 s" % used)

    stored = program.capture()
    check(stored is not None and len(stored) >= 639 and len(stored) % 16 == 15,
          "every complete dump line is on disk while the program runs (%d bytes)" % len(stored or b""))
    check(stored == data[:len(stored)], "the file holds the received bytes in order, none missing")

    program.keys("M-x")
    status = program.exit_status()
    check(status == 3, "Alt+X after the loss ends with exit status 3, the device lost (got %d)" % status)
    final = program.capture()
    check(final is not None and len(final) >= len(stored) and final == data[:len(final)],
          "the kept capture file holds every received byte")
    program.check_terminal_restored("after the loss of the device")


@scenario
def device_vanishes_while_an_upload_runs(scratch, emulator):
    with open(os.path.join(scratch, "kxmodul.ini"), "a") as f:
        f.write("[Verzeichnisse]\nWendepunkt-Datei = WP.KXT\n[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n")
    shutil.copy(os.path.join(SOURCE, "examples", "WP.KXT"), scratch)
    program = Program(scratch, emulator.device, ["BRV", "BRVDaten"], columns=160)
    program.keys("R")  # upload every waypoint of the file
    wait_for(lambda: len(re.findall(r"instrument waypoint \d+", emulator.log_text())) >= 2, "two waypoints stored")
    emulator.proc.kill()
    emulator.proc.wait()
    wait_for(lambda: "the serial line is dead from now on" in tmux.screen(), "the message about the device")
    before = program.cpu_seconds()
    time.sleep(3)
    used = program.cpu_seconds() - before
    screen = tmux.screen()
    check(screen.count("is gone") == 1, "one message about the device: %r" % screen)
    check(used < 0.3, "no busy loop while the upload waits on the dead line: %.2f s of CPU in 3 s" % used)
    program.keys("M-x")
    status = program.exit_status()
    check(status == 3, "Alt+X ends with exit status 3 after the loss during the upload (got %d)" % status)
    program.check_terminal_restored("after the loss during the upload")


@scenario
def file_size_limit_stops_the_flight_data_capture(scratch, emulator):
    # A file-size limit of 1 KiB: the program does not die of SIGXFSZ, it
    # reports the failed write once with its reason and goes on; the file
    # keeps whole dump lines only.
    program = Program(scratch, emulator.device, ["BRV", "BRVDaten", "TextSpeicher"], file_limit=1024)
    data = pattern(16 * 66 - 1)  # two dump lines beyond the limit
    send(emulator, scratch, data)
    wait_for(lambda: dump_line(data[-16:]) in tmux.screen(), "the last dump line on the console", seconds=30)
    screen = tmux.screen()
    check(screen.count("Fehler beim Schreiben der Empfangsdatei, Daten gehen verloren!") == 1,
          "the failed write is reported once: %r" % screen)
    check("Daten gehen verloren!\nFile too large" in screen.replace(" \n", "\n").replace("  ", ""),
          "the reason on the next line: %r" % screen)
    program.keys("M-x")
    status = program.exit_status()
    check(status == 0, "Alt+X ends with exit code 0 after the failed write (got %d)" % status)
    stored = program.capture()
    check(stored == data[:16 * 64 - 1], "the file keeps the 64 whole dump lines below the limit (%d bytes)"
          % len(stored or b""))


@scenario
def file_size_limit_stops_the_print_capture(scratch, emulator):
    emulator.stop()
    # 1250 bytes: the limit falls in line 21, the message stays in the window.
    page = b"".join(b"Zeile %03d des Druckers mit etwas Text dahinter\r\n" % i for i in range(25))
    path = os.path.join(scratch, "page.txt")
    with open(path, "wb") as f:
        f.write(page)
    printer = Emulator("--printer", "--send", path)
    try:
        with open(os.path.join(scratch, "kxmodul.ini"), "a") as f:
            f.write("[Verzeichnisse]\nP40Speicher = druck\n")
        program = Program(scratch, printer.device, [], file_limit=1024)
        program.keys("M-p")
        wait_for(lambda: "Zeile 024" in tmux.screen(), "the last printed line", seconds=40)
        screen = tmux.screen()
        check(screen.count("Fehler beim Schreiben der Druckerdatei, Daten gehen verloren!") == 1,
              "the failed write is reported once: %r" % screen)
        program.keys("M-p")
        program.keys("M-x")
        check(program.exit_status() == 0, "exit code 0 after the print capture hit the limit")
        names = os.listdir(os.path.join(scratch, "druck"))
        with open(os.path.join(scratch, "druck", names[0]), "rb") as f:
            stored = f.read()
        check(stored == page[:21 * 48], "the print file keeps the 21 whole lines below the limit (%d bytes)"
              % len(stored))
    finally:
        printer.proc.kill()
        printer.proc.wait()


def end_signal(sig, args, kept):
    def run(scratch, emulator):
        program = Program(scratch, emulator.device, args)
        if kept:
            data = pattern(16 * 4 - 1)
            send(emulator, scratch, data)
            wait_for(lambda: dump_line(data[-16:]) in tmux.screen(), "the dump on the console")
        else:
            data = b"\x00" + g_record(1) + g_record(2)
            send(emulator, scratch, data)
            wait_for(lambda: len(program.capture() or b"") == 96, "two records in the capture file")
        program.signal(sig)
        status = program.exit_status()
        check(status == 0, "%s ends with exit code 0 (got %d)" % (sig.name, status))
        if kept:
            check(program.capture() == data, "%s: the capture file is kept with every byte" % sig.name)
        else:
            check(program.capture_files() == [], "%s: without TextSpeicher the capture file is deleted"
                  % sig.name)
        program.check_terminal_restored(sig.name)
    run.__name__ = "%s_ends_in_order_capture_file_%s" % (sig.name, "kept" if kept else "deleted")
    return scenario(run)


@scenario
def sigkill_dump_lines(scratch, emulator):
    data = pattern(16 * 20 + 5)
    program = Program(scratch, emulator.device, ["BRV", "BRVDaten", "TextSpeicher"])
    send(emulator, scratch, data)
    # The 20th line shown on the console is complete before the kill.
    wait_for(lambda: dump_line(data[16 * 19 - 1:16 * 20 - 1]) in tmux.screen(), "20 dump lines")
    wait_for(lambda: sent_all(emulator), "the emulator's data")
    time.sleep(0.5)
    program.signal(signal.SIGKILL)
    check(program.exit_status() == 128 + signal.SIGKILL, "killed")
    stored = program.capture() or b""
    check(stored[:319] == data[:319] and data.startswith(stored),
          "every dump line shown before SIGKILL is in the file (%d bytes)" % len(stored))


@scenario
def sigkill_flight_records(scratch, emulator):
    records = b"".join(g_record(n) for n in range(5))
    program = Program(scratch, emulator.device, ["BRV", "BRVDaten"])
    send(emulator, scratch, b"\x00" + records + b"$G" + bytes([48]) + b"partial")
    wait_for(lambda: sent_all(emulator), "the emulator's data")
    time.sleep(1.0)
    program.signal(signal.SIGKILL)
    check(program.exit_status() == 128 + signal.SIGKILL, "killed")
    check(program.capture() == records, "the five complete records are in the file, the partial one is not")


def line_settings(device):
    return subprocess.run(["stty", "-g", "-F", device], capture_output=True, text=True).stdout


def crash_signal(sig):
    def run(scratch, emulator):
        found = line_settings(emulator.device)
        program = Program(scratch, emulator.device, ["BRV", "BRVDaten", "TextSpeicher"])
        send(emulator, scratch, pattern(2000))
        wait_for(lambda: len(program.capture() or b"") >= 160, "data arriving")
        check(line_settings(emulator.device) != found, "%s: the program set the line up" % sig.name)
        program.signal(sig)  # lands wherever the program is, as a crash would
        status = program.exit_status()
        check(status == 128 + sig, "%s ends the program by that signal (status %d)" % (sig.name, status))
        program.check_terminal_restored(sig.name)
        check(line_settings(emulator.device) == found, "%s: the serial device's settings restored" % sig.name)
    run.__name__ = "%s_while_data_arrive_restores_the_terminal" % sig.name
    return scenario(run)


@scenario
def second_end_signal_ends_at_once(scratch, emulator):
    program = Program(scratch, emulator.device, ["BRV", "BRVDaten", "TextSpeicher"])
    # Both arrive together when the program continues: the first takes
    # the way of Alt+X, the second ends the process at once.
    program.signal(signal.SIGSTOP)
    wait_for(lambda: program.state() == "T", "the program stopped")
    program.signal(signal.SIGTERM)
    program.signal(signal.SIGHUP)
    program.signal(signal.SIGCONT)
    status = program.exit_status()
    check(status in (128 + signal.SIGTERM, 128 + signal.SIGHUP), "the second signal ends at once (%d)" % status)
    program.check_terminal_restored("two end signals")


@scenario
def fatal_error_inside_the_upload(scratch, emulator):
    with open(os.path.join(scratch, "kxmodul.ini"), "a") as f:
        f.write("[Verzeichnisse]\nWendepunkt-Datei = FEHLT.KXT\n[Wendepunkt]\nWendepunkt-Datei = FEHLT.KXT\n")
    program = Program(scratch, emulator.device, ["BRV", "BRVDaten"])
    program.keys("F8")  # one waypoint from a file that is not there
    wait_for(lambda: "FEHLT.KXT" in tmux.screen() and "finden" in tmux.screen(), "the error message")
    program.keys("Enter")
    status = program.exit_status()
    check(status == 1, "the program ends in order after the error, exit status 1 (got %d)" % status)
    program.check_terminal_restored("a fatal error inside the upload")


@scenario
def second_copy_on_the_same_port(scratch, emulator):
    program = Program(scratch, emulator.device, ["BRV", "BRVDaten", "TextSpeicher"])
    data = pattern(16 * 60 - 1)
    send(emulator, scratch, data)
    wait_for(lambda: len(program.capture() or b"") >= 160, "data arriving")
    other = tempfile.mkdtemp(prefix="kxe2e-")
    try:
        shutil.copy(os.path.join(scratch, "kxmodul.ini"), other)
        env = {k: v for k, v in os.environ.items() if k != "TEMP"}
        env.update(LANG="C.UTF-8", KXMODUL_COM1=emulator.device)
        second = subprocess.run([PROGRAM, "BRV", "BRVDaten", "TextSpeicher"], input=b"\x1bx", capture_output=True,
                                cwd=other, env=env, timeout=60)
        # Its console as text lines of 80 columns: joined to find the message.
        out = second.stdout.decode("utf-8", "replace").replace("\n", "")
        check("kxmodul: cannot open COM1 device %s: in use by another program; the serial line is dead"
              % emulator.device in out, "the second copy is refused with a clear message: %r" % out[-400:])
        check(second.returncode == 3, "the second copy ends with exit status 3, no serial device (got %d)"
              % second.returncode)
    finally:
        shutil.rmtree(other, ignore_errors=True)
    wait_for(lambda: sent_all(emulator), "the emulator's data", seconds=30)
    wait_for(lambda: dump_line(data[-16:]) in tmux.screen(), "the last dump line")
    program.keys("M-x")
    check(program.exit_status() == 0, "the first copy ends normally")
    check(program.capture() == data, "the first copy received every byte, undisturbed")
    check(" rx " not in emulator.log_text(), "nothing reached the instrument from either copy")


def main():
    if shutil.which("tmux") is None:
        print("tmux is missing (scripts/setup.sh installs it)")
        return 1
    cases = [
        device_vanishes_while_data_arrive,
        device_vanishes_while_an_upload_runs,
        file_size_limit_stops_the_flight_data_capture,
        file_size_limit_stops_the_print_capture,
        end_signal(signal.SIGTERM, ["BRV", "BRVDaten", "TextSpeicher"], kept=True),
        end_signal(signal.SIGHUP, ["BRV", "BRVDaten", "TextSpeicher"], kept=True),
        end_signal(signal.SIGINT, ["BRV", "BRVDaten", "TextSpeicher"], kept=True),
        end_signal(signal.SIGHUP, ["BRV", "BRVDaten"], kept=False),
        sigkill_dump_lines,
        sigkill_flight_records,
        crash_signal(signal.SIGSEGV),
        crash_signal(signal.SIGABRT),
        # Signals whose default action also ends the process.
        crash_signal(signal.SIGQUIT),
        crash_signal(signal.SIGUSR1),
        crash_signal(signal.SIGUSR2),
        crash_signal(signal.SIGALRM),
        crash_signal(signal.SIGVTALRM),
        crash_signal(signal.SIGPROF),
        crash_signal(signal.SIGXCPU),
        second_end_signal_ends_at_once,
        fatal_error_inside_the_upload,
        second_copy_on_the_same_port,
    ]
    only = sys.argv[1:]
    try:
        for case in cases:
            if not only or any(word in case.__name__ for word in only):
                case()
    finally:
        tmux.kill()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
