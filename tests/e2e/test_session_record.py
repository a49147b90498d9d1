#!/usr/bin/env python3
"""Session recording and replay end to end. A waypoint upload recorded with
--record against the emulator replays "equal" (kxemu --replay exit 0); the
same session with one byte of a waypoint sentence changed names that byte's
place and both values (exit 1). A recorded run killed with SIGKILL leaves a
file of whole event lines, the bytes up to the kill all in it. --record
without a file name writes kxmodul-YYYYMMDD-HHMMSS.session in the current
folder; a file that cannot be written ends the program with the reason.

Hostile and odd files: a name already taken (a file, a link, a FIFO) is
never written through or waited on, and the dated name takes the next
free one; a full disk is told on the console and recording resumes after
a gap event; a session cut inside its last line replays up to it and says
so; bad words in a session are shown printable."""

import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sessions"))
from golden import CASES, environment, record, replay, session_path  # noqa: E402
from kxe2e import (EMULATOR, LOCALE, PROGRAM, Checks, Emulator, Tmux, running, scratch_with_profile,  # noqa: E402
                   wait_for)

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


def plant(path, kind):
    """An entry of the kind under path; the file, or the link's target,
    holds "planted"."""
    target = os.path.join(os.path.dirname(path), "target.txt")
    if kind == "file":
        with open(path, "w") as f:
            f.write("planted")
    elif kind == "link to a file":
        with open(target, "w") as f:
            f.write("planted")
        os.symlink(target, path)
    elif kind == "dangling link":
        os.symlink(target, path)
    elif kind == "fifo":
        os.mkfifo(path)
    return target


def taken_names_are_never_written():
    scratch = scratch_with_profile()
    try:
        env = environment("/nonexistent/tty")
        for kind in ("file", "link to a file", "dangling link", "fifo"):
            path = os.path.join(scratch, "s.session")
            target = plant(path, kind)
            try:
                run = subprocess.run([PROGRAM, "--record", path, "BRV"], cwd=scratch, input=b"\x1bx",
                                     capture_output=True, env=env, timeout=20)
                check(run.returncode == 2 and b"cannot write session file %s: File exists" % path.encode()
                      in run.stderr, "%s: refused: %d %r" % (kind, run.returncode, run.stderr))
            except subprocess.TimeoutExpired:
                check(False, "%s: the program waits on it" % kind)
            if kind == "file":
                with open(path) as f:
                    check(f.read() == "planted", "file: left as it was")
            elif kind == "link to a file":
                with open(target) as f:
                    check(f.read() == "planted", "link to a file: its target left as it was")
            elif kind == "dangling link":
                check(not os.path.exists(target), "dangling link: nothing created through it")
            for name in (path, target):
                if os.path.lexists(name):
                    os.remove(name)
    finally:
        subprocess.run(["rm", "-rf", scratch])


def fifo_in_a_terminal_ends_at_once():
    """Before, the program waited in open(2) with the terminal raw, blind
    to Alt+X and Ctrl+C. It runs in a terminal of its own (tmux); the
    shell notes its exit status and the terminal's modes afterwards."""
    scratch = scratch_with_profile()
    tmux = Tmux()
    try:
        os.mkfifo(os.path.join(scratch, "fifo"))
        status = os.path.join(scratch, "status")
        tmux("new-session", "-d", "-s", "kx", "-x", "100", "-y", "40",
             "cd %s && env -u TEMP -u LANGUAGE %s TERM=xterm KXMODUL_COM1=/nonexistent/tty %s --record fifo BRV; "
             "echo $? > %s.tmp; stty -a > %s.stty; mv %s.tmp %s; sleep 600"
             % (shlex.quote(scratch), LOCALE, shlex.quote(PROGRAM), *[shlex.quote(status)] * 4))
        wait_for(lambda: os.path.exists(status), "the end of the program", seconds=10)
        with open(status) as f:
            code = int(f.read())
        check(code == 2, "exit status %d" % code)
        with open(status + ".stty") as f:
            modes = f.read().split()
        check("icanon" in modes and "echo" in modes and "isig" in modes, "cooked mode restored")
        screen = tmux.screen()
        check("cannot write session file fifo: File exists" in screen, "the reason: %s" % screen)
    finally:
        tmux.kill()
        subprocess.run(["rm", "-rf", scratch])


def taken_dated_name_takes_the_next_free_one():
    """Two runs in the same second: the dated names of the next half minute
    are taken, so the run's own is too."""
    scratch = scratch_with_profile()
    try:
        now = time.time()
        planted = [os.path.join(scratch, time.strftime("kxmodul-%Y%m%d-%H%M%S.session", time.localtime(now + s)))
                   for s in range(-1, 30)]
        for path in planted:
            with open(path, "w") as f:
                f.write("planted")
        run = subprocess.run([PROGRAM, "--record", "BRV"], cwd=scratch, input=b"\x1bx", capture_output=True,
                             env=environment("/nonexistent/tty"), timeout=30)
        check(run.returncode == 3, "the run: %d %r" % (run.returncode, run.stderr))
        for path in planted:
            with open(path) as f:
                if not check(f.read() == "planted", "%s left as it was" % os.path.basename(path)):
                    break
        names = [n for n in os.listdir(scratch) if n.endswith(".session") and os.path.join(scratch, n) not in planted]
        check(len(names) == 1 and re.fullmatch(r"kxmodul-\d{8}-\d{6}-2\.session", names[0]),
              "the next free name of the series: %s" % names)
        if names:
            with open(os.path.join(scratch, names[0])) as f:
                text = f.read()
            check(text.startswith("# kxmodul session 1\n") and re.search(r" end 3\n$", text),
                  "the whole run in it: %r" % text[-100:])
    finally:
        subprocess.run(["rm", "-rf", scratch])


def full_disk_is_told_on_the_console_and_recording_resumes():
    """The file-size limit stands for a full disk; standard error goes to a
    file of its own, so only the console can show the message."""
    errors = tempfile.NamedTemporaryFile(prefix="kxsession-stderr-", delete=False)
    errors.close()
    args = ["--record", "s.session", "BRV", "BRVDaten", "2>" + errors.name]
    try:
        with running(args, prefix="prlimit --fsize=6000:unlimited --", columns=100, ends_within=15) as (
                scratch, emulator, program):
            emulator.command("flight 40")
            wait_for(lambda: "kxmodul: session file s.session: File too large" in program.screen(),
                     "the failure on the console")
            subprocess.run(["prlimit", "--pid", str(program.pid), "--fsize=unlimited:unlimited"], check=True)
            emulator.command("flight 5")
            wait_for(lambda: "kxmodul: session file s.session is written again;" in program.screen(),
                     "the return on the console")
            screen = program.screen()
            check(screen.count("File too large") == 1, "told once: %s" % screen)
            check(program.end() == 0, "Alt+X ends as usual")
            with open(errors.name, "rb") as f:
                check(f.read() == b"", "nothing on standard error")
            with open(os.path.join(scratch, "s.session"), "rb") as f:
                text = f.read().decode("ascii")
        check(text.endswith("\n"), "the file ends with a whole line")
        events = [line for line in text.splitlines() if not line.startswith("#")]
        gaps = [i for i, line in enumerate(events) if re.fullmatch(r" *\d+ gap \d+ events not recorded "
                                                                   r"\(File too large\)", line)]
        check(len(gaps) == 1 and 0 < gaps[0] < len(events) - 2, "one gap event amid the events: %s" % gaps)
        malformed = [line for line in events if not re.fullmatch(
            r" *\d+ (open|line|modem|key|gap|end) .*| *\d+ [rt]x( [0-9A-F]{2})+ \|.*\|", line)]
        check(not malformed, "every event line whole: %r" % malformed[:3])
        check(re.search(r" end 0$", events[-1]), "the end recorded: %r" % events[-1])
    finally:
        os.remove(errors.name)


def replay_notes(path):
    """What kxemu --replay says on standard error before it waits for the
    program (ended then), and whether it started."""
    emulator = subprocess.Popen([EMULATOR, "--replay", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
    line = emulator.stdout.readline()
    emulator.terminate()
    _, errors = emulator.communicate(timeout=10)
    return line.startswith("device: "), errors


def cut_session_replays_up_to_its_cut_line():
    case = CASES["task-upload"]
    with open(session_path("task-upload")) as f:
        text = f.read()
    scratch = tempfile.mkdtemp(prefix="kxsession-")
    try:
        path = os.path.join(scratch, "cut.session")
        lines = text.count("\n")
        with open(path, "w") as f:
            f.write(text[:text.rindex(" end ") + 3])  # inside the last line, "end 0"
        started, errors = replay_notes(path)
        check(started and errors == "kxemu: %s: line %d is cut short; the events before it are replayed\n"
              % (path, lines), "kxemu says so: %r" % errors)
        status, verdict, _ = replay(path, case)
        check(status == 0 and verdict.startswith("replay: equal: "), "the cut session replays: %s" % verdict)

        # A gap event (events the recorder could not write) before the
        # first key is named too.
        head, rest = text.split(" key ", 1)
        at = head.rindex("\n") + 1
        with open(path, "w") as f:
            f.write(head[:at] + head[at:] + " gap 7 events not recorded (File too large)\n" + head[at:] + " key " +
                    rest)
        started, errors = replay_notes(path)
        check(started and errors == "kxemu: %s: line %d: the recording lost events here (7 events not recorded "
              "(File too large)); the replay may differ\n" % (path, head.count("\n") + 1),
              "kxemu names the gap: %r" % errors)
    finally:
        subprocess.run(["rm", "-rf", scratch])


def bad_words_are_shown_printable():
    escape = "\x1b]2;INJECTED\x07\x1b[2J"
    head = "# kxmodul session 1\n"
    cases = [
        ("s.session", head + "       12 %s 41 |A|\n" % escape),
        ("s.session", head + "       12 rx 41 %s |A|\n" % escape),
        ("s.session", head + "       12 key %s\n" % escape),
        ("s.session", head + "       12 end %s\n" % escape),
        ("s%s.session" % escape, head + "       12 jump 41\n"),
        ("s.session", head + "9223372036854775807 rx 41 |A|\n"),
    ]
    scratch = scratch_with_profile()
    try:
        for name, text in cases:
            path = os.path.join(scratch, name)
            with open(path, "w") as f:
                f.write(text)
            for tool in ([EMULATOR, "--replay", path], [PROGRAM, "--replay-keys", path, "BRV"]):
                run = subprocess.run(tool, cwd=scratch, input=b"", capture_output=True, timeout=20,
                                     env=environment("/nonexistent/tty"))
                said = run.stdout + run.stderr
                check(run.returncode == 2 and b"line 2: " in run.stderr and b"\x1b" not in said and b"\x07" not in said,
                      "%s on %r: %d %r" % (os.path.basename(tool[0]), text[-40:], run.returncode, said))
            os.remove(path)
        # Not a regular file: refused without waiting.
        os.mkfifo(os.path.join(scratch, "fifo"))
        for tool in ([EMULATOR, "--replay", "fifo"], [PROGRAM, "--replay-keys", "fifo", "BRV"]):
            try:
                run = subprocess.run(tool, cwd=scratch, input=b"", capture_output=True, timeout=20,
                                     env=environment("/nonexistent/tty"))
                check(run.returncode == 2 and b"not a regular file" in run.stderr,
                      "%s on a FIFO: %d %r" % (os.path.basename(tool[0]), run.returncode, run.stderr))
            except subprocess.TimeoutExpired:
                check(False, "%s waits on a FIFO" % os.path.basename(tool[0]))
    finally:
        subprocess.run(["rm", "-rf", scratch])


if __name__ == "__main__":
    sys.exit(check.run([round_trip, killed_run_keeps_whole_lines, default_name_and_errors,
                        taken_names_are_never_written, fifo_in_a_terminal_ends_at_once,
                        taken_dated_name_takes_the_next_free_one,
                        full_disk_is_told_on_the_console_and_recording_resumes,
                        cut_session_replays_up_to_its_cut_line, bad_words_are_shown_printable],
                       only=sys.argv[1:]))
