"""The processes the bench measures and feeds: the built program and
picocom, each drawn in a terminal of its own (or the program with its
console in a file), the instrument emulator and a quiet pseudo-terminal of
the bench's own.
Each keeps the command line it was started with, for the report."""

import fcntl
import os
import shlex
import shutil
import subprocess
import sys
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from kxe2e import (BANNER, EMULATOR, PROGRAM, Emulator, Program, read_bytes, scratch_with_profile,  # noqa: E402,F401
                   wait_for)

# Every process of the bench runs in the C locale, but for those drawn in a
# terminal (TERMINAL_LOCALE).
LOCALE = {"LANG": "C", "LC_ALL": "C"}
os.environ.update(LOCALE)
LOCALE_WORDS = " ".join("%s=%s" % item for item in LOCALE.items())


class InstrumentEmulator(Emulator):
    """kxemu on a pseudo-terminal, its commands on a pipe."""

    def __init__(self, *options):
        super().__init__(*options)
        self.command_line = "%s %s --log %s %s" % (LOCALE_WORDS, EMULATOR, self.log, " ".join(options))
        self.commands = []

    def command(self, text):
        self.commands.append(text)
        super().command(text)

    def describe(self):
        sent = "; commands on its standard input: %s" % ", ".join(repr(c) for c in self.commands) if self.commands else ""
        return "%s   (device %s%s)" % (self.command_line.strip(), self.device, sent)

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


class QuietPty:
    """A pseudo-terminal of the bench's own: the bench holds the master and
    writes into it directly, as fast as the kernel takes the bytes."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)

    def describe(self):
        return "a pseudo-terminal opened by the bench (os.openpty), device %s" % self.device

    def drain(self):
        """Reads and drops whatever the program sent, so its output never blocks."""
        try:
            while os.read(self.master, 4096):
                pass
        except (BlockingIOError, OSError):
            pass

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class PlainProgram:
    """The built program with its keyboard on a pipe kept open and its
    console (text lines, as standard output is no terminal) in a file."""

    def __init__(self, device, args=(), profile=None, files=()):
        self.scratch = scratch_with_profile(profile) if profile else scratch_with_profile()
        for path in files:
            shutil.copy(path, self.scratch)
        self.console = os.path.join(self.scratch, "console.txt")
        env = dict(os.environ, KXMODUL_COM1=device)
        env.pop("TEMP", None)
        argv = [PROGRAM, *args]
        self.command_line = "cd %s && env -u TEMP %s KXMODUL_COM1=%s %s < PIPE > console.txt" % (
            self.scratch, LOCALE_WORDS, device, shlex.join(argv))
        with open(self.console, "wb") as out:
            self.proc = subprocess.Popen(argv, cwd=self.scratch, env=env, stdin=subprocess.PIPE, stdout=out)
        self.pid = self.proc.pid
        try:
            wait_for(lambda: BANNER.encode() in read_bytes(self.console) or self.proc.poll() is not None, "the banner")
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended at start (exit %d): %s"
                                   % (self.proc.returncode, self.command_line))
        except Exception:
            self.close()
            raise

    def keys(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def capture(self):
        """The bytes of the capture file the program writes into its folder."""
        names = [n for n in os.listdir(self.scratch) if n.upper().endswith(".DAT")]
        return read_bytes(os.path.join(self.scratch, names[0])) if names else b""

    def close(self):
        if self.proc.poll() is None:
            try:
                self.keys(b"\x1bx")  # Alt+X
                self.proc.wait(timeout=20)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


class InTerminal:
    """A program drawn in a tmux pane of a tmux server of its own (a real
    terminal emulator process, 100 columns by 40 rows, TERM=xterm, UTF-8),
    started in a scratch folder; the pane's screen and the server's process
    are there to read. `started` is a text on its first screen; com1 the
    device the program finds in KXMODUL_COM1."""

    def __init__(self, binary, args, started, com1=None):
        self.scratch = scratch_with_profile()
        try:
            self.pane = Program(self.scratch, com1, args, binary=binary, started=started, locale=TERMINAL_LOCALE)
        except Exception:
            shutil.rmtree(self.scratch, ignore_errors=True)
            raise
        self.pid = self.pane.pid
        self.terminal_pid = int(self.pane.tmux("display-message", "-p", "#{pid}").strip())
        variable = "KXMODUL_COM1=%s " % com1 if com1 else ""
        self.command_line = "in tmux (new-session -x 100 -y 40): cd SCRATCH && env %s TERM=xterm %s%s" % (
            TERMINAL_LOCALE, variable, shlex.join([binary, *args]))

    def keys(self, *keys):
        self.pane.keys(*keys)

    def files_bytes(self, suffix):
        """Bytes in the files of its folder whose names end in suffix."""
        return sum(os.path.getsize(os.path.join(self.scratch, n)) for n in os.listdir(self.scratch)
                   if n.upper().endswith(suffix.upper()))

    def close(self):
        self.pane.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


# The terminal runs in UTF-8, as a user's does; the program's German texts
# and line-drawing characters are then drawn as such.
TERMINAL_LOCALE = "LC_ALL=C.UTF-8 LANG=C.UTF-8"


def kxmodul_in_terminal(device, args):
    return InTerminal(PROGRAM, args, BANNER, com1=device)


def picocom_argv(device, imap=None, logfile=None):
    """picocom at the program's line settings (4800 baud, 8N2) on device;
    imap maps what it shows (picocom's --imap), logfile keeps every byte."""
    argv = ["picocom", "-b", "4800", "-d", "8", "-y", "n", "-p", "2", "--noreset"]
    if imap:
        argv += ["--imap", imap]
    if logfile:
        argv += ["--logfile", logfile]
    return argv + [device]


def picocom_in_terminal(device, imap=None, logfile=None):
    argv = picocom_argv(device, imap, logfile)
    return InTerminal(argv[0], argv[1:], "Terminal ready")
