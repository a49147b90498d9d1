"""Helpers for end-to-end tests: the built binaries, a tmux server of the
test's own, the instrument emulator on a pseudo-terminal."""

import os
import subprocess
import tempfile
import time

BUILD = os.path.abspath(os.environ.get("KX_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build")))
PROGRAM = os.path.join(BUILD, "kxmodul")
EMULATOR = os.path.join(BUILD, "tools", "instrument-emulator", "kxemu")
BANNER = "Programm-Ende: Betätigung der Tasten <Alt>+<X>"


def wait_for(predicate, what, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


class Tmux:
    def __init__(self):
        self.socket = "kxe2e-%d" % os.getpid()

    def __call__(self, *args):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def screen(self):
        return self("capture-pane", "-p", "-t", "kx")

    def kill(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


class Emulator:
    """kxemu with its commands on a pipe; device is the name to connect."""

    def __init__(self, *options):
        self.dir = tempfile.mkdtemp(prefix="kxemu-")
        self.log = os.path.join(self.dir, "emulator.log")
        self.proc = subprocess.Popen([EMULATOR, "--log", self.log, *options], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("device: "):
            raise RuntimeError("emulator did not start: %r" % line)
        self.device = line.split(" ", 1)[1].strip()

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def log_text(self):
        with open(self.log) as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def scratch_with_profile(text="[TestVariable]\nTimeOutZeit = 18\n"):
    scratch = tempfile.mkdtemp(prefix="kxe2e-")
    with open(os.path.join(scratch, "kxmodul.ini"), "w") as f:
        f.write(text)
    return scratch
