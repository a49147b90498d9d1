"""Helpers for end-to-end tests: the built binaries, a tmux server of the
test's own, the instrument emulator on a pseudo-terminal, the program in a
tmux pane, and a list of failed checks."""

import atexit
import contextlib
import os
import re
import shlex
import shutil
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
    servers = 0  # each one its own socket, so two can follow each other

    def __init__(self):
        Tmux.servers += 1
        self.socket = "kxe2e-%d" % os.getpid() if Tmux.servers == 1 else "kxe2e-%d-%d" % (os.getpid(), Tmux.servers)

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
        # The server leaves its socket behind.
        folder = os.path.join(os.environ.get("TMUX_TMPDIR") or "/tmp", "tmux-%d" % os.getuid())
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(folder, self.socket))


class Emulator:
    """kxemu with its commands on a pipe; device is the name to connect. Its
    record of every byte it sent is read by sent()."""

    def __init__(self, *options):
        self.dir = tempfile.mkdtemp(prefix="kxemu-")
        # Its log and record go with the script, whichever way it ends.
        atexit.register(shutil.rmtree, self.dir, True)
        self.log = os.path.join(self.dir, "emulator.log")
        self.sent_path = os.path.join(self.dir, "sent.bin")
        self.proc = subprocess.Popen([EMULATOR, "--log", self.log, "--sent", self.sent_path, *options],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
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

    def sent(self):
        return read_bytes(self.sent_path)

    def send_bytes(self, data, name="data.bin"):
        """Queues data (bytes) to be sent, through a file of its own."""
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        self.command("send " + path)

    def finished(self, label):
        """Whether a job whose label matches the regular expression has been sent whole."""
        return re.search(r"^\S+ send-done \d+ bytes round \d+: %s$" % label, self.log_text(), re.M) is not None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def scratch_with_profile(text="[TestVariable]\nTimeOutZeit = 18\n"):
    scratch = tempfile.mkdtemp(prefix="kxe2e-")
    with open(os.path.join(scratch, "kxmodul.ini"), "w") as f:
        f.write(text)
    return scratch


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def wait_for_size(path, size, quiet=5.0, seconds=120.0):
    """Waits until the file holds at least size bytes, or has not grown for
    quiet seconds (bytes lost never come), or seconds have passed; returns
    its contents."""
    deadline = time.monotonic() + seconds
    data = read_bytes(path)
    grown = time.monotonic()
    while len(data) < size and time.monotonic() < min(deadline, grown + quiet):
        time.sleep(0.2)
        now = read_bytes(path)
        if len(now) != len(data):
            grown = time.monotonic()
        data = now
    return data


def capture_path(scratch, letter="A"):
    """The program's capture file of today in scratch (TEMP unset)."""
    today = time.localtime()
    return os.path.join(scratch, "%02d%02d%02d%s.DAT" % (today.tm_mday, today.tm_mon, today.tm_year - 1900, letter))


def difference(got, expected):
    """Empty when equal, else where two byte strings part."""
    if got == expected:
        return ""
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
    return "%d bytes against %d expected, first difference at byte %d: %r against %r" % (
        len(got), len(expected), at, got[at:at + 12], expected[at:at + 12])


class Program:
    """The built program in a tmux pane of its own server, started in
    scratch with COM1 on device; the shell notes its exit status. It has
    started when the text `started` is on the screen (when None, as soon as
    the process runs). TEMP is unset unless temp gives its (DOS) value;
    prefix is a command put before the program's, e.g. prlimit with its
    options; term is the terminal type; locale the locale variables
    (German texts unless they say otherwise)."""

    def __init__(self, scratch, device, args=(), columns=100, rows=40, started=BANNER, temp=None, prefix="",
                 term="xterm", locale="LC_ALL=C.UTF-8 LANG=C.UTF-8"):
        self.tmux = Tmux()
        self.status = os.path.join(scratch, "status")
        environment = "-u TEMP" if temp is None else "TEMP=" + shlex.quote(temp)
        shell = ("cd %s && %s env -u LANGUAGE %s %s TERM=%s KXMODUL_COM1=%s %s %s; "
                 "echo $? > %s.tmp; mv %s.tmp %s; sleep 600"
                 % (scratch, prefix, environment, locale, term, device, PROGRAM, " ".join(args), self.status, self.status,
                    self.status))
        self.tmux("new-session", "-d", "-s", "kx", "-x", str(columns), "-y", str(rows), shell)
        try:
            if started:
                wait_for(lambda: started in self.screen(), "the program's start: " + started)
            shell_pid = self.tmux("display-message", "-p", "-t", "kx", "#{pane_pid}").strip()
            self.pid = int(wait_for(lambda: subprocess.run(["pgrep", "-P", shell_pid, "-x", "kxmodul"],
                                                           capture_output=True, text=True).stdout.split(),
                                    "the program's process")[0])
        except Exception:
            self.tmux.kill()
            raise

    def has_open(self, path):
        """Whether the program has the file open."""
        fds = "/proc/%d/fd" % self.pid
        try:
            return any(os.readlink(os.path.join(fds, fd)) == path for fd in os.listdir(fds))
        except OSError:
            return False

    def screen(self):
        return self.tmux.screen()

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "kx", *keys)

    def signal(self, sig):
        os.kill(self.pid, sig)

    def state(self):
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def end(self):
        """Alt+X; returns the exit status."""
        self.keys("M-x")
        return self.exit_status()

    def exit_status(self):
        """The exit status, once the program has ended."""
        wait_for(lambda: os.path.exists(self.status), "the end of the program", seconds=30)
        with open(self.status) as f:
            return int(f.read().strip())

    def close(self):
        self.tmux.kill()


@contextlib.contextmanager
def running(args=(), profile="[TestVariable]\nTimeOutZeit = 18\n", files=(), emulator_options=(), before=None,
            prepare=None, device=None, **program_options):
    """(scratch, emulator, program): the program started with args in a
    scratch folder holding the profile and copies of files (and whatever
    prepare(scratch) puts there), on the line of an emulator started with
    emulator_options (and, when given, once before(emulator) is true), or
    on device instead when given; all removed afterwards."""
    scratch = scratch_with_profile(profile)
    emulator = None
    program = None
    try:
        for path in files:
            shutil.copy(path, scratch)
        if prepare:
            prepare(scratch)
        emulator = Emulator(*emulator_options)
        if before:
            wait_for(lambda: before(emulator), "the emulator before the program starts")
        program = Program(scratch, device or emulator.device, args, **program_options)
        yield scratch, emulator, program
    finally:
        if program:
            program.close()
        if emulator:
            emulator.stop()
            shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


class Checks:
    """Failed checks of a script, each printed when it fails; cases run one
    after another, a case that times out counts as failed."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message)
        return condition

    def run(self, cases, only=()):
        for case in cases:
            if only and not any(word in case.__name__ for word in only):
                continue
            print("==", case.__name__.replace("_", " "), flush=True)
            try:
                case()
            except RuntimeError as e:
                self(False, "%s: %s" % (case.__name__, e))
        if self.failures:
            print("%d check(s) failed" % len(self.failures))
            return 1
        print("ok")
        return 0
