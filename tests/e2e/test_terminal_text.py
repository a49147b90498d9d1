#!/usr/bin/env python3
"""Text from outside in the messages of the program and the emulator on
standard output and standard error: every byte value, and the C1 controls
written in UTF-8, in a wrong option, a language, a device's name, a
terminal type, a file to send and a control command. Each message shows
them as '?' and holds no other control character than its line feeds."""

import os
import pty
import re
import shutil
import subprocess
import tempfile

from kxe2e import EMULATOR, PROFILE, PROGRAM, Checks, scratch_with_profile

check = Checks()

# Every byte value but NUL (which no word of a command line can hold), then
# the C1 controls in UTF-8 and sequences that set the title and clear the
# screen.
HOSTILE = ([bytes([b]) for b in range(1, 256)] + [b"\xc2" + bytes([b]) for b in range(0x80, 0xa0)]
           + [b"\x1b]2;INJECTED\x07\x1b[2J", b"\x9b2J", b"\xc0\x9b"])
CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")


def fault(data, allowed="\n"):
    """What is wrong with the output: malformed UTF-8 or a control
    character not allowed; None when nothing is."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        return "malformed at %d: %r" % (e.start, data[max(0, e.start - 20):e.start + 20])
    for found in CONTROL.finditer(text):
        if found.group() not in allowed:
            return "control %r at %d: %r" % (found.group(), found.start(), text[max(0, found.start() - 20):][:40])
    return None


def environment(**more):
    env = {k: v for k, v in os.environ.items() if k not in ("TEMP", "LANGUAGE")}
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", **more)
    return env


def expect_clean(what, piece, data, needle=None):
    problem = fault(data)
    check(problem is None, "%s with %r: %s" % (what, piece, problem))
    if needle is not None:
        check(needle in data, "%s with %r: the message names it as %r: %r" % (what, piece, needle, data[-300:]))


def wrong_options_and_languages():
    for piece in HOSTILE:
        for program, args in ((PROGRAM, [b"--x" + piece]), (PROGRAM, [b"--lang", b"x" + piece]),
                              (EMULATOR, [b"--x" + piece])):
            result = subprocess.run([program, *args], capture_output=True, stdin=subprocess.DEVNULL, timeout=30,
                                    env=environment())
            check(result.returncode == 2, "%s %r: exit 2 (%d)" % (os.path.basename(program), args, result.returncode))
            expect_clean("%s %s" % (os.path.basename(program), args[0][:3].decode()), piece, result.stderr.split(b"\n")[0])


def device_name():
    scratch = scratch_with_profile(PROFILE)
    try:
        for piece in HOSTILE:
            device = b"/nonexistent/x" + piece
            result = subprocess.run([PROGRAM, b"-p", device, b"BRV"], input=b"\x1bx", capture_output=True,
                                    cwd=scratch, timeout=30, env=environment())
            expect_clean("-p: standard error", piece, result.stderr, b"cannot open COM1 device /nonexistent/x")
            # The console as text lines: only the DOS screen's own controls.
            problem = fault(result.stdout, allowed="\n\r\t\b\a")
            check(problem is None, "-p: the console's lines with %r: %s" % (piece, problem))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def terminal_type():
    scratch = scratch_with_profile(PROFILE)
    try:
        for piece in HOSTILE:
            main, secondary = pty.openpty()
            try:
                env = environment(KXMODUL_COM1="/dev/null")
                env = {k.encode(): v.encode() for k, v in env.items()}
                env[b"TERM"] = b"x" + piece
                result = subprocess.run([PROGRAM, "BRV"], input=b"\x1bx", stdout=secondary, stderr=subprocess.PIPE,
                                        cwd=scratch, timeout=30, env=env)
            finally:
                os.close(secondary)
                os.close(main)
            expect_clean("TERM", piece, result.stderr.split(b"\n")[0], b"kxmodul: terminal type 'x")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def emulator_control_commands():
    folder = tempfile.mkdtemp(prefix="kxe2e-emulator-")
    try:
        commands = b""
        for piece in HOSTILE:
            if b"\n" in piece:
                continue  # the end of a command line
            commands += b"send " + folder.encode() + b"/x" + piece + b"\nsned" + piece + b"\n"
        result = subprocess.run([EMULATOR, "--log", os.path.join(folder, "log")], input=commands + b"quit\n",
                                capture_output=True, timeout=30)
        lines = result.stderr.split(b"\n")
        check(len(lines) > len(HOSTILE), "one message for each command: %d lines" % len(lines))
        expect_clean("emulator commands", "every piece", result.stderr)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    check.main([wrong_options_and_languages, device_name, terminal_type, emulator_control_commands])
