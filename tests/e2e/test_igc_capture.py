#!/usr/bin/env python3
"""From download to IGC in one step: a TextSpeicher run whose profile says
IGC-Nach-Empfang = 1 receives a flight from the instrument emulator, ends
with Alt+X, says the IGC file's name and leaves beside the kept capture an
IGC long-name file equal to what --igc writes of it; without the key (the
default) it leaves none."""

import os
import subprocess
import time

from kxe2e import PROGRAM, Checks, capture_path, case, running, wait_for, wait_for_size

check = Checks()

PROFILE = "[TestVariable]\nTimeOutZeit = 18\n[Schnittstellen]\nCOM-Port = COM1\n[Daten-Ausgabe]\n"


def run_capture(key):
    with running(["BRV", "BRVDaten", "TextSpeicher"], profile=PROFILE + key, columns=80, ends_within=20) as (
            scratch, emulator, program):
        emulator.command("flight 20")
        # The last of the 20 records sent; the program takes the line at its
        # own pace and may lag behind the emulator on a busy machine: the
        # capture file holds all but the last dump line before Alt+X, which
        # takes the rest.
        wait_for(lambda: emulator.finished(r"record 19 \w"), "the flight to be sent")
        capture = capture_path(scratch)
        wait_for_size(capture, len(emulator.sent()) - 16)
        time.sleep(1)
        check(program.end() == 0, "exit code 0")
        check(os.path.getsize(capture) > 0, "the capture is kept")
        written = sorted(n for n in os.listdir(scratch) if n.upper().endswith(".IGC"))
        if not key:
            check(written == [], "without the key no IGC file: %s" % written)
            return
        today = time.localtime()
        name = "%04d-%02d-%02d-XXX-KXM-01.IGC" % (today.tm_year, today.tm_mon, today.tm_mday)
        check(written == [name], "the IGC long-name file beside the capture: %s" % written)
        os.mkdir(os.path.join(scratch, "tool"))
        env = dict(os.environ, LANG="C", LC_ALL="C")
        tool = subprocess.run([PROGRAM, "--igc", os.path.basename(capture), "-d", "tool"], cwd=scratch, env=env,
                              capture_output=True, timeout=60)
        check(tool.returncode == 0, "--igc of the kept capture: %r" % tool.stderr)
        with open(os.path.join(scratch, name), "rb") as a, open(os.path.join(scratch, "tool", name), "rb") as b:
            mine, tools = a.read(), b.read()
        # Every fix of the flight: its records 9 and 19 are R records.
        check(mine == tools and mine.count(b"\r\nB") == 18, "equal to what --igc writes:\n%r\n%r" % (mine, tools))


if __name__ == "__main__":
    check.main([case("igc_at_the_end_of_a_textspeicher_run", run_capture, "IGC-Nach-Empfang = 1\n"),
                case("no_igc_without_the_key", run_capture, "")], needs=("tmux",))
