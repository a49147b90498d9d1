"""The processes the bench measures and feeds: the built program, picocom,
the instrument emulator and a quiet pseudo-terminal of the bench's own.
Each keeps the command line it was started with, for the report."""

import fcntl
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from kxe2e import BANNER, EMULATOR, PROGRAM, Emulator, read_bytes, scratch_with_profile, wait_for  # noqa: E402,F401

# Every process of the bench runs in the C locale.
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


class Program:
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

    def stored_bytes(self, name_suffix=".DAT"):
        """Bytes in the capture files the program wrote into its folder."""
        return sum(os.path.getsize(os.path.join(self.scratch, n)) for n in os.listdir(self.scratch)
                   if n.upper().endswith(name_suffix))

    def close(self):
        if self.proc.poll() is None:
            try:
                self.keys(b"\x1bx")  # Alt+X
                self.proc.wait(timeout=20)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


class Picocom:
    """picocom at 4800 baud on a device, its standard input a pipe kept
    open, what it receives written to /dev/null."""

    def __init__(self, device):
        argv = ["picocom", "-b", "4800", "--quiet", "--noreset", device]
        self.command_line = "%s %s < PIPE > /dev/null" % (LOCALE_WORDS, shlex.join(argv))
        # A process group of its own: picocom passes a terminating signal on
        # to its whole group, which must not include the bench.
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, process_group=0)
        self.pid = self.proc.pid
        try:
            wait_for(lambda: self.proc.poll() is not None or self.holds(device), "picocom to open " + device)
            if self.proc.poll() is not None:
                raise RuntimeError("picocom ended at start: %s" % self.proc.stderr.read().decode(errors="replace"))
        except Exception:
            self.close()
            raise

    def holds(self, device):
        for fd in os.listdir("/proc/%d/fd" % self.pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (self.pid, fd)) == device:
                    return True
            except OSError:
                pass
        return False

    def bytes_read(self):
        """Bytes picocom has read with read() so far, its start-up included
        (its standard input carries none)."""
        with open("/proc/%d/io" % self.pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
        raise RuntimeError("no rchar in /proc/%d/io" % self.pid)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"\x01\x18")  # its own exit keys, Ctrl+A Ctrl+X
                self.proc.stdin.flush()
                self.proc.wait(timeout=5)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.send_signal(signal.SIGTERM)
                try:
                    self.proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
