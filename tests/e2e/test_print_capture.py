#!/usr/bin/env python3
"""Print capture end to end: the built program in a real terminal (tmux) with
the instrument emulator in printer mode on a pseudo-terminal. Alt+P starts
the capture ("Drucker-Start" with the file name) and its stream of zero
bytes; the emulator prints its page while the stream runs; the console shows
the lines; Alt+P ends. The text file holds each non-empty printed line, cut
to 254 bytes, byte for byte, with CR LF after each."""

import os
import re
import subprocess
import time

from kxe2e import EMULATOR, Checks, running, wait_for

check = Checks()


def expected_records(page):
    """The capture file a printer stream should give: a record per carriage
    return with bytes before it, line feeds dropped, at most 254 bytes."""
    records, line = [], bytearray()
    for byte in page:
        if byte == 0x0A:
            continue
        if byte == 0x0D:
            if line:
                records.append(bytes(line) + b"\r\n")
            line = bytearray()
        elif len(line) < 254:
            line.append(byte)
    return b"".join(records)


def shown(page_line):
    """A printer line as the console draws it: control bytes as ".", code
    page 437 as Unicode."""
    return "".join("." if b < 0x20 else bytes([b]).decode("cp437") for b in page_line)


def printed_page_in_the_text_file():
    page = subprocess.run([EMULATOR, "--show-page"], capture_output=True, check=True).stdout
    with running(profile="[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nP40Speicher = druck\n",
                 emulator_options=["--printer"], columns=80, ends_within=15) as (scratch, emulator, program):
        time.sleep(0.5)
        check(" rx " not in emulator.log_text(), "no stream before Alt+P")
        check("send-start" not in emulator.log_text(), "the emulator waits for the printer")

        today = time.localtime()
        name = "druck\\%02d%02d%02dA.txt" % (today.tm_mday, today.tm_mon, today.tm_year % 100)
        program.keys("M-p")
        wait_for(lambda: "Drucker-Start (%s)" % name in program.screen(), "Drucker-Start with the file name")
        wait_for(lambda: re.search(r"send-done \d+ bytes round 1: printer page", emulator.log_text()),
                 "the emulator's page", seconds=30)
        wait_for(lambda: "Ende des Berichts" in program.screen(), "the last line on the console")
        screen = program.screen()
        program.keys("M-p")
        wait_for(lambda: "Drucker-Ende (%s)" % name in program.screen(), "Drucker-Ende with the file name")

        lines = page.split(b"\r\n")
        for line in lines:
            if line and len(line) < 79:
                check(shown(line) in screen, "the console shows %r" % shown(line))
        long_line = max(lines, key=len)
        joined = "".join(row.rstrip() for row in screen.split("\n"))
        check(shown(long_line[:254]) + "Ende des Berichts" in joined,
              "the long line is shown cut to 254 bytes over several rows")

        path = os.path.join(scratch, "druck", name.split("\\")[1])
        with open(path, "rb") as f:
            stored = f.read()
        check(stored == expected_records(page), "the file holds the printed lines:\n%r\n%r"
              % (stored, expected_records(page)))
        received = [line.split()[2] for line in emulator.log_text().splitlines() if " rx " in line]
        check(received and set(received) == {"00"}, "the instrument received only zero bytes")
        log = emulator.log_text()
        check("printer printing" in log and "printer paused" not in log, "the page went out without a pause")

        check(program.end() == 0, "exit code 0")


if __name__ == "__main__":
    check.main([printed_page_in_the_text_file])
