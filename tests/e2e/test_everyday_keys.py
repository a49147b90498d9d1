#!/usr/bin/env python3
"""The README's everyday keys in one session, as a pilot types them: the built
program in flight-data mode (kxmodul BRV BRVDaten) with the example profile
in a real terminal (tmux) against the emulator, which logs every byte it
receives. R uploads the waypoints, S the task, M reads the memory (768
bytes); live records are decoded again after the dump and R works once more;
Alt+S pages through the stored flight (PgUp, Down, Up, PgDn), Esc leaves it,
Alt+F6 converts it; Q replays the flight and Q again stops it; Alt+P
captures a print-out and Alt+P again ends the capture.

Each key is announced in the emulator's log by a mark before it is pressed,
so the bytes the emulator received are told apart by key. Each key puts on
the line only the sentences it sends, each whole ("$" name, fields, "*", its
checksum, CR LF), and the print capture only its zero bytes; viewing and
converting the stored file put nothing on the line. The console never shows
a message about a lost byte, and the status line names the capture file
again once the print capture has ended."""

import os
import re
import subprocess
import threading
import time

from kxe2e import EMULATOR, EXAMPLES, Checks, capture_path, running, wait_for_size

check = Checks()

ROWS = 300  # tall enough that the whole session fits without the console starting anew
TASK_ACCEPTED = "3 von 3 Streckenpunkten wurden akzeptiert!"
# Messages of bytes lost on the way: the UART's transmitter, the receive buffer.
LOST = re.compile(r"lost|verloren", re.I)
SENTENCE = re.compile(rb"\$([A-Z0-9]+),[^$\r\n]*\*([0-9A-F]{2})\r?\n")
DUMP_BYTES = 768


def waypoint_names():
    with open(os.path.join(EXAMPLES, "WP.KXT")) as f:
        return [line.split(",")[0] for line in f.read().splitlines() if line.strip()]


def stored_times():
    """The time of every record of the example's stored flight, as Alt+S shows it."""
    with open(os.path.join(EXAMPLES, "FLUG.DAT"), "rb") as f:
        stored = f.read()
    return ["%02X:%02X:%02X" % (stored[k + 4], stored[k + 5], stored[k + 6]) for k in range(0, len(stored), 48)]


def shown_times(screen):
    """The times of the decoded record lines on the console."""
    return re.findall(r"(\d\d:\d\d:\d\d)\.\dUhr", screen)


def received_by_key(log):
    """(mark, bytes) in log order: the bytes the emulator received after each
    mark, up to the next one."""
    parts = [("start", bytearray())]
    for line in log.splitlines():
        words = line.split(" ", 2)
        if len(words) == 3 and words[1] == "mark":
            parts.append((words[2], bytearray()))
        elif len(words) == 3 and words[1] == "rx":
            parts[-1][1].append(int(words[2], 16))
    return [(mark, bytes(data)) for mark, data in parts]


def units(data):
    """The units of a byte stream: ("sentence", name, bytes) for a whole text
    sentence whose checksum is right, ("zeros", None, bytes) for a run of zero
    bytes; and the problems: every other piece, up to the next "$" or zero."""
    found, problems = [], []
    at = 0
    while at < len(data):
        if data[at] == 0:
            end = at
            while end < len(data) and data[end] == 0:
                end += 1
            found.append(("zeros", None, data[at:end]))
            at = end
            continue
        sentence = SENTENCE.match(data, at)
        if sentence:
            body = sentence.group(0)[1:sentence.group(0).rindex(b"*")]
            checksum = 0
            for byte in body:
                checksum ^= byte
            if checksum == int(sentence.group(2), 16):
                found.append(("sentence", sentence.group(1).decode(), sentence.group(0)))
                at = sentence.end()
                continue
            problems.append("checksum %02X of %r" % (checksum, sentence.group(0)))
            at = sentence.end()
            continue
        end = at + 1
        while end < len(data) and data[end] not in b"$\x00":
            end += 1
        problems.append("a piece %r at byte %d" % (data[at:end][:60], at))
        at = end
    return found, problems


class LostWatch:
    """Looks at the console several times a second for as long as the
    session runs and keeps every line that tells of a lost byte."""

    def __init__(self, program):
        self.program = program
        self.lines = set()
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def look(self):
        try:
            screen = self.program.screen()
        except RuntimeError:
            return
        self.lines.update(line.strip() for line in screen.splitlines() if LOST.search(line))

    def watch(self):
        while self.running:
            self.look()
            time.sleep(0.1)

    def stop(self):
        self.running = False
        self.thread.join()
        self.look()


def everyday_keys_put_only_whole_sentences_on_the_line():
    with open(os.path.join(EXAMPLES, "kxmodul.ini")) as f:
        profile = f.read()
    files = [os.path.join(EXAMPLES, name) for name in ("WP.KXT", "FLUG.DAT", "FLUG.NMA")]
    names = waypoint_names()
    times = stored_times()
    page = subprocess.run([EMULATOR, "--show-page"], capture_output=True, check=True).stdout

    with running(["BRV", "BRVDaten"], profile, files, rows=ROWS, ends_within=15) as (scratch, emulator, program):
        lost = LostWatch(program)

        def log():
            return emulator.log_text()

        def after_mark(label):
            text = log()
            return text[text.rindex(" mark %s\n" % label):]

        def press(label, *keys):
            """Marks the log, then presses the keys once the mark is in it."""
            emulator.command("mark " + label)
            emulator.wait_for_log(lambda lines: any(line.endswith(" mark " + label) for line in lines))
            if keys:
                program.keys(*keys)

        def until(condition, what, seconds=30.0):
            """Whether condition() holds within seconds; a failed check when not."""
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                if condition():
                    return True
                time.sleep(0.1)
            return check(False, "%s within %g s; console's last lines:\n%s" % (
                what, seconds, "\n".join(line for line in program.screen().splitlines() if line.strip())[-1500:]))

        def uploaded(label, round_number):
            return until(lambda: program.screen().count("Datei-Ende!") == round_number and
                         re.findall(r"instrument waypoint \d+ \"?\$KXWPU,([^,]*),", after_mark(label)) == names,
                         "%s: every waypoint of WP.KXT stored by the instrument and \"Datei-Ende!\"" % label)

        def status_row():
            return program.screen().split("\n")[ROWS - 1]

        program.keys("M-d")  # decoded records shown

        press("R", "R")
        uploaded("R", 1)

        press("S", "S")
        until(lambda: TASK_ACCEPTED in program.screen(), "S: the task accepted")

        press("M", "M")
        until(lambda: re.search(r"send-done %d bytes round 1: dump" % DUMP_BYTES, after_mark("M")),
              "M: the emulator's dump sent")
        dump = wait_for_size(capture_path(scratch), DUMP_BYTES)
        check(len(dump) == DUMP_BYTES and dump[:3] == b"$G0", "M: the dump stored whole: %d bytes" % len(dump))

        # The dump has ended: live records are decoded again, and R works.
        shown_before = len(shown_times(program.screen()))
        press("flight")
        emulator.command("flight 2")
        until(lambda: len(shown_times(program.screen())) == shown_before + 2,
              "after the dump: two live records shown decoded, not as hex")
        press("R again", "R")
        uploaded("R again", 2)

        def paged(label, key, first):
            """Presses the key and waits for the page of records first to first + 14."""
            before = len(shown_times(program.screen()))
            press(label, key)
            until(lambda: shown_times(program.screen())[before:] == times[first:first + 15],
                  "%s: records %d to %d shown" % (label, first, first + 14))

        paged("Alt+S", "M-s", 0)
        paged("PgUp", "PPage", 15)  # the next page
        paged("Down", "Down", 16)   # one record later
        paged("Up", "Up", 15)       # one record earlier
        paged("PgDn", "NPage", 0)   # the previous page
        press("Esc", "Escape")
        time.sleep(0.3)  # keeps the Esc apart from the next key, as typed

        press("Alt+F6", "M-F6")
        until(lambda: "Ende Konvertierung: FLUG.IGC" in program.screen(), "Alt+F6: the end of the conversion")

        press("Q", "Q")
        until(lambda: len(re.findall(r"unit text GPRMC checksum=good", after_mark("Q"))) >= 2,
              "Q: two position sentences replayed")
        program.keys("Q")
        until(lambda: "Ende der Simulation (durch Taste)!" in program.screen(), "Q again: the replay ends")

        press("Alt+P", "M-p")
        until(lambda: "Drucker-Start (DRUCK\\" in program.screen(), "Alt+P: the print capture starts")
        emulator.send_bytes(page, "page.bin")
        until(lambda: emulator.finished(r"file .*page\.bin") and "Ende des Berichts" in program.screen(),
              "Alt+P: the printed page on the console")
        program.keys("M-p")
        until(lambda: "Drucker-Ende (DRUCK\\" in program.screen(), "Alt+P again: the print capture ends")
        capture = os.path.basename(capture_path(scratch))
        until(lambda: capture in status_row() and ".txt" not in status_row(),
              "after the print capture the status line (the last row) names the capture file again", 5)

        check(program.end() == 0, "Alt+X ends the program with status 0")
        lost.stop()

        # What each key put on the line; the keys not named here put nothing.
        upload = ["KXWPI"] + ["KXWPU"] * len(names)
        text = log()
        for mark, data in received_by_key(text):
            found, problems = units(data)
            check(not problems, "%s: only whole sentences on the line, found %s" % (mark, "; ".join(problems)))
            sentences = [name for kind, name, _ in found if kind == "sentence"]
            zeros = sum(len(piece) for kind, _, piece in found if kind == "zeros")
            if mark in ("R", "R again"):
                check(sentences == upload and zeros == 0 and b"$KXWPI,Replace" in data,
                      "%s: \"$KXWPI,Replace\" and one \"$KXWPU,\" per waypoint: %s" % (mark, sentences))
            elif mark == "S":
                check(sentences and set(sentences) == {"KXWPR"} and zeros == 0,
                      "S: only task sentences: %s" % sentences)
            elif mark == "M":
                check(sentences == ["KXSDL"] and zeros == 0, "M: one dump request: %s" % sentences)
            elif mark == "Q":
                check(sentences and set(sentences) <= {"GPRMC", "GPRMB"} and zeros == 0,
                      "Q: only the replayed RMC and RMB sentences: %s" % sentences)
            elif mark == "Alt+P":
                check(not sentences and zeros > 0, "Alt+P: only the zero stream: %d zero bytes, sentences %s"
                      % (zeros, sentences))
            else:
                check(not found, "%s: nothing on the line, found %r" % (mark, data[:60]))
        check("error parse" not in text, "the emulator parsed every unit: %s" %
              re.findall(r"^\S+ error parse .*$", text, re.M))
        check(not lost.lines, "no message of a lost byte on the console: %s" % sorted(lost.lines))


if __name__ == "__main__":
    check.main([everyday_keys_put_only_whole_sentences_on_the_line])
