#!/usr/bin/env python3
"""Session recording and replay end to end. A waypoint upload recorded with
--record against the emulator replays "equal" (kxemu --replay exit 0); the
same session with one byte of a waypoint sentence changed names that byte's
place and both values (exit 1). A recorded run killed with SIGKILL leaves a
file of whole event lines, the bytes up to the kill all in it. --record
without a file name writes kxmodul-YYYYMMDD-HHMMSS.session in the current
folder; a file that cannot be written ends the program with the reason."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sessions"))
from golden import CASES, environment, record, replay  # noqa: E402
from kxe2e import PROGRAM, Checks, Emulator, scratch_with_profile, wait_for  # noqa: E402

check = Checks()


def tx_bytes(text):
    """(line index, byte) of every byte the program sent, in order."""
    lines = text.split("\n")
    return [(i, b) for i, line in enumerate(lines) if re.match(r"\s*\d+ tx ", line)
            for b in line.split("|")[0].split()[2:]]


def round_trip():
    case = CASES["waypoint-upload"]
    text, recorded = record("round-trip", case)
    scratch = tempfile.mkdtemp(prefix="kxsession-")
    try:
        path = os.path.join(scratch, "upload.session")
        with open(path, "w") as f:
            f.write(text)
        status, verdict, replayed = replay(path, case)
        check(status == 0 and verdict.startswith("replay: equal: "), "the recorded session replays: %s" % verdict)
        check(replayed == recorded, "the replay's console, files and exit status are the recording's")

        # One byte of the third waypoint sentence changed in the recording:
        # the first letter of its name.
        sent = tx_bytes(text)
        stream = bytes(int(b, 16) for _, b in sent)
        at = [m.start() for m in re.finditer(rb"\$KXWPU,", stream)][2] + len(b"$KXWPU,")
        line_index, original = sent[at]
        lines = text.split("\n")
        changed = "%02X" % (int(original, 16) ^ 0x01)
        lines[line_index] = re.sub(r" tx %s " % original, " tx %s " % changed, lines[line_index])
        with open(path, "w") as f:
            f.write("\n".join(lines))
        status, verdict, _ = replay(path, case)
        check(status == 1, "a changed waypoint byte: exit %d" % status)
        expected = "first difference at byte %d of the program's output (session line %d," % (at, line_index + 1)
        check(expected in verdict, "the difference's place: %s (expected: %s)" % (verdict, expected))
        check("recorded 0x%s" % changed in verdict and "the program sent 0x%s" % original in verdict,
              "both bytes named: %s" % verdict)
    finally:
        subprocess.run(["rm", "-rf", scratch])


def killed_run_keeps_whole_lines():
    scratch = scratch_with_profile()
    emulator = Emulator()
    try:
        path = os.path.join(scratch, "killed.session")
        program = subprocess.Popen([PROGRAM, "--record", path, "BRV", "BRVDaten"], cwd=scratch,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=environment(emulator.device))
        time.sleep(0.5)
        emulator.command("flight 40")
        wait_for(lambda: len(emulator.sent()) > 400, "part of the flight on the line")
        program.send_signal(signal.SIGKILL)
        program.wait()
        with open(path, "rb") as f:
            data = f.read()
        check(data.endswith(b"\n"), "the file ends with a whole line: %r" % data[-40:])
        events = [line for line in data.decode("ascii").splitlines() if not line.startswith("#")]
        malformed = [line for line in events
                     if not re.fullmatch(r" *\d+ (open|line|modem|key|lost) .*| *\d+ rx( [0-9A-F]{2})+ \|.*\|", line)]
        check(not malformed, "every event line whole: %r" % malformed[:3])
        received = bytes(int(b, 16) for line in events if " rx " in line for b in line.split("|")[0].split()[2:])
        check(len(received) > 400 and emulator.sent().startswith(received),
              "the %d bytes received before the kill are in the file, as sent" % len(received))
        check(not any(" end " in line for line in events), "no end line after SIGKILL")
    finally:
        emulator.stop()
        subprocess.run(["rm", "-rf", scratch, emulator.dir])


def default_name_and_errors():
    scratch = scratch_with_profile()
    try:
        env = environment("/nonexistent/tty")
        # The next word is the instrument's kind, so the file gets its dated name.
        run = subprocess.run([PROGRAM, "--record", "BRV"], cwd=scratch, input=b"\x1bx", capture_output=True,
                             env=env, timeout=30)
        names = [n for n in os.listdir(scratch) if n.endswith(".session")]
        check(len(names) == 1 and re.fullmatch(r"kxmodul-\d{8}-\d{6}\.session", names[0]),
              "--record alone writes kxmodul-YYYYMMDD-HHMMSS.session: %s" % names)
        if names:
            with open(os.path.join(scratch, names[0])) as f:
                text = f.read()
            check("# command %s --record BRV\n" % PROGRAM in text, "the header names the command line")
            check(re.search(r"lost COM1 /nonexistent/tty not opened\n +\d+ key 2D00 Alt\+X\n +\d+ end 3\n$", text),
                  "the device error, the key and the end with its status: %r" % text[-200:])
            check(run.returncode == 3, "exit status 3 without a device, got %d" % run.returncode)
        run = subprocess.run([PROGRAM, "--record", "/nonexistent/dir/s.session", "BRV"], cwd=scratch,
                             input=b"\x1bx", capture_output=True, env=env, timeout=30)
        check(run.returncode == 2 and b"cannot write session file /nonexistent/dir/s.session: No such file or directory"
              in run.stderr, "an unwritable session file: %d %r" % (run.returncode, run.stderr))
    finally:
        subprocess.run(["rm", "-rf", scratch])


if __name__ == "__main__":
    sys.exit(check.run([round_trip, killed_run_keeps_whole_lines, default_name_and_errors], only=sys.argv[1:]))
