"""The harness of the end-to-end tests: the built binaries and the example
files, a tmux server of the test's own, the instrument emulator on a
pseudo-terminal, the program in a tmux pane, a scratch folder with a
profile, and the checks of a script with the main that counts failures."""

import atexit
import contextlib
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import tty

BUILD = os.path.abspath(os.environ.get("KX_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build")))
SOURCE = os.environ.get("KX_SOURCE") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXAMPLES = os.path.join(SOURCE, "examples")
PROGRAM = os.path.join(BUILD, "kxmodul")
EMULATOR = os.path.join(BUILD, "tools", "instrument-emulator", "kxemu")
BANNER = "Programm-Ende: Betätigung der Tasten <Alt>+<X>"
PROFILE = "[TestVariable]\nTimeOutZeit = 18\n"
# German texts and UTF-8, whatever the caller's environment says.
LOCALE = "LC_ALL=C.UTF-8 LANG=C.UTF-8"


def wait_for(predicate, what, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


def cpu_ticks(pid):
    """User and system time of a process so far, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wake_ups(pid):
    """How often a process has gone to sleep and woken again so far (its
    voluntary context switches)."""
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches:"))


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

    def screen(self, attributes=False):
        """The pane's text; with attributes, its colour sequences too."""
        return self("capture-pane", "-p", *(["-e"] if attributes else []), "-t", "kx")

    def pane(self, fmt):
        """A tmux format of the pane, such as #{pane_tty}."""
        return self("display-message", "-p", "-t", "kx", fmt).strip()

    def kill(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        # The server leaves its socket behind.
        folder = os.path.join(os.environ.get("TMUX_TMPDIR") or "/tmp", "tmux-%d" % os.getuid())
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(folder, self.socket))


class Emulator:
    """kxemu with its commands on a pipe; device is the name to connect.
    With sent, its record of every byte it sent is read by sent()."""

    def __init__(self, *options, sent=True):
        self.dir = tempfile.mkdtemp(prefix="kxemu-")
        # Its log and record go with the script, whichever way it ends.
        atexit.register(shutil.rmtree, self.dir, True)
        self.log = os.path.join(self.dir, "emulator.log")
        self.sent_path = os.path.join(self.dir, "sent.bin")
        record = ["--sent", self.sent_path] if sent else []
        self.proc = subprocess.Popen([EMULATOR, "--log", self.log, *record, *options],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.started = time.monotonic()  # about the emulator's own time 0 of its log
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

    def log_lines(self):
        return self.log_text().splitlines()

    def wait_for_log(self, predicate, seconds=5.0):
        """The log's lines once predicate(lines) holds; on a time-out the
        error shows the log's last lines."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            lines = self.log_lines()
            if predicate(lines):
                return lines
            time.sleep(0.05)
        raise RuntimeError("the log never showed what was expected:\n" + "\n".join(self.log_lines()[-20:]))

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

    def cpu_ticks(self):
        return cpu_ticks(self.proc.pid)

    def kill(self):
        """Gone at once, as a device pulled out: the line's other side closes."""
        self.proc.kill()
        self.proc.wait()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


@contextlib.contextmanager
def peer(device):
    """The file descriptor of the emulator's line opened raw, as the program
    opens it; closed afterwards."""
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        yield fd
    finally:
        os.close(fd)


def quiet_for(fd, seconds):
    """Whether nothing arrives on fd for seconds."""
    ready, _, _ = select.select([fd], [], [], seconds)
    return not ready


def scratch_with_profile(text=PROFILE):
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


def plain(args, folder, input=b"", environment=None, timeout=60):
    """The program run without a terminal in folder (keys from input, its
    console as text on standard output), TEMP unset, the locale pinned."""
    env = {k: v for k, v in os.environ.items() if k not in ("TEMP", "LANGUAGE")}
    env.update(item.split("=", 1) for item in LOCALE.split())
    env.update(environment or {})
    return subprocess.run([PROGRAM, *args], input=input, capture_output=True, cwd=folder, env=env, timeout=timeout)


class Program:
    """The built program (or binary) in a tmux pane of its own server,
    started in scratch with COM1 on device (unset when None); the shell
    notes its exit status and the terminal's settings afterwards. It has
    started when the text `started` is on the screen (when None, as soon as
    the process runs). TEMP is unset unless temp gives its (DOS) value;
    prefix is a command put before the program's, e.g. prlimit with its
    options; environment more variables (NAME=value words); term is the
    terminal type; locale the locale variables (German texts unless they
    say otherwise); output a file for standard output instead of the pane;
    ends_within how long exit_status() waits for the end."""

    def __init__(self, scratch, device, args=(), columns=100, rows=40, started=BANNER, temp=None, prefix="",
                 term="xterm", locale=LOCALE, environment="", output=None, binary=PROGRAM, ends_within=30):
        self.tmux = Tmux()
        self.dir = tempfile.mkdtemp(prefix="kxe2e-shell-")
        self.status = os.path.join(self.dir, "status")
        self.ends_within = ends_within
        variables = ["-u TEMP" if temp is None else "TEMP=" + shlex.quote(temp), locale, "TERM=" + term,
                     "" if device is None else "KXMODUL_COM1=" + device, environment]
        redirect = "> " + shlex.quote(output) if output else ""
        status = self.status
        shell = ("cd %s && %s env -u LANGUAGE %s %s %s %s; echo $? > %s.tmp; stty -a > %s.stty; mv %s.tmp %s; "
                 "sleep 600" % (shlex.quote(scratch), prefix, " ".join(variables), binary, " ".join(args), redirect,
                                status, status, status, status))
        self.tmux("new-session", "-d", "-s", "kx", "-x", str(columns), "-y", str(rows), shell)
        try:
            if started:
                wait_for(lambda: started in self.screen(), "the program's start: " + started)
            shell_pid = self.pane("#{pane_pid}")
            self.pid = int(wait_for(lambda: subprocess.run(["pgrep", "-P", shell_pid, "-x", os.path.basename(binary)],
                                                           capture_output=True, text=True).stdout.split(),
                                    "the program's process")[0])
        except Exception:
            self.close()
            raise

    def has_open(self, path):
        """Whether the program has the file open."""
        fds = "/proc/%d/fd" % self.pid
        try:
            return any(os.readlink(os.path.join(fds, fd)) == path for fd in os.listdir(fds))
        except OSError:
            return False

    def screen(self, attributes=False):
        return self.tmux.screen(attributes)

    def pane(self, fmt):
        return self.tmux.pane(fmt)

    def keys(self, *keys, pause=0.0):
        """Sends keys; pause: seconds to wait afterwards, keys apart as typed."""
        self.tmux("send-keys", "-t", "kx", *keys)
        time.sleep(pause)

    def signal(self, sig):
        os.kill(self.pid, sig)

    def state(self):
        with open("/proc/%d/stat" % self.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def cpu_seconds(self):
        return cpu_ticks(self.pid) / os.sysconf("SC_CLK_TCK")

    def end(self):
        """Alt+X; returns the exit status."""
        self.keys("M-x")
        return self.exit_status()

    def exit_status(self):
        """The exit status, once the program has ended."""
        wait_for(lambda: os.path.exists(self.status), "the end of the program", seconds=self.ends_within)
        with open(self.status) as f:
            return int(f.read().strip())

    def terminal_modes(self):
        """The words of `stty -a` on the pane's terminal after the end."""
        with open(self.status + ".stty") as f:
            return f.read().split()

    def close(self):
        self.tmux.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


@contextlib.contextmanager
def running(args=(), profile=PROFILE, files=(), emulator_options=(), before=None, prepare=None, device=None,
            **program_options):
    """(scratch, emulator, program): the program started with args in a
    scratch folder holding the profile and copies of files (and whatever
    prepare(scratch) puts there), on the line of an emulator started with
    emulator_options (a list, or a function of scratch giving it) and, when
    given, once before(emulator) is true; or on device instead when given;
    all removed afterwards."""
    scratch = scratch_with_profile(profile)
    emulator = None
    program = None
    try:
        for path in files:
            shutil.copy(path, scratch)
        if prepare:
            prepare(scratch)
        emulator = Emulator(*(emulator_options(scratch) if callable(emulator_options) else emulator_options))
        if before:
            wait_for(lambda: before(emulator), "the emulator before the program starts")
        program = Program(scratch, device or emulator.device, args, **program_options)
        yield scratch, emulator, program
    finally:
        if program:
            program.close()
        if emulator:
            emulator.close()
        shutil.rmtree(scratch, ignore_errors=True)


def case(name, function, *args, **kwargs):
    """function(*args, **kwargs) as a case of its own name, for Checks.run."""
    def run():
        return function(*args, **kwargs)
    run.__name__ = name
    return run


class Checks:
    """Failed checks of a script, each printed when it fails; cases run one
    after another, a case that raises (a wait that times out) counts as
    failed and the next one runs."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message)
        return condition

    def run(self, cases, only=(), needs=()):
        """Runs the cases whose names hold one of the words only (all when
        none); 1 when a check failed or a tool the script needs is missing."""
        missing = [tool for tool in needs if shutil.which(tool) is None]
        if missing:
            print("FAIL: %s missing (scripts/setup.sh installs them)" % ", ".join(missing))
            return 1
        for case in cases:
            if only and not any(word in case.__name__ for word in only):
                continue
            print("==", case.__name__.replace("_", " "), flush=True)
            try:
                case()
            except Exception as e:
                if not isinstance(e, RuntimeError):
                    traceback.print_exc()
                self(False, "%s: %s" % (case.__name__, e))
        if self.failures:
            print("%d check(s) failed" % len(self.failures))
            return 1
        print("ok")
        return 0

    def main(self, cases, needs=()):
        """Runs the cases named by the command line's words and exits."""
        sys.exit(self.run(cases, sys.argv[1:], needs))
