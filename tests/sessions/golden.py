"""Golden sessions: each case is recorded once against the instrument
emulator (kxmodul --record, keys typed on the program's standard input,
emulator commands on its own) and stored here with what the run left: the
console lines, the files it wrote and its exit status. Replaying a case
runs kxemu --replay on the session and the program with the session's keys
(--replay-keys); the bytes the program sends, its console, its files and
its exit status must be the recorded ones."""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from kxe2e import EMULATOR, PROGRAM, Emulator, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
BASE_PROFILE = "[TestVariable]\nTimeOutZeit = 18\n"
UPLOAD_PROFILE = (BASE_PROFILE + "[Verzeichnisse]\nWendepunkt-Datei = WP.KXT\n[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n"
                  "[Strecke]\nStreckenPunkt1 = START,Abflug\nStreckenPunkt2 = WENDE1\nStreckenPunkt3 = ZIEL\n")
ALT = {letter: b"\x1b" + letter.encode() for letter in "dpxq"}


def console_has(text):
    return ("console", text)


# Each case: the program's words, the emulator's options, the profile, the
# example files copied in, the steps of the recording (a key's bytes, an
# emulator command, a pause, a text to wait for on the console) and the
# replay speed (1 where the program's own timing paces the exchange: its
# time-outs, the replay's sentence pacing). In print capture the program
# keeps a stream of zero bytes going whose length follows the timing of
# each pass of its loop; there (zero_stream) the bytes sent may differ only
# in the number of zero bytes, all the rest is held exactly.
CASES = {
    "flight-download": dict(
        words=["BRV", "BRVDaten"], emulator=[], profile=BASE_PROFILE, files=[], speed=8,
        steps=[0.8, ALT["d"], 0.5, "flight 12", ("emulator", "record 11 \\w"), 1.0, ALT["x"]]),
    "textspeicher-capture": dict(
        words=["BRV", "BRVDaten", "TextSpeicher"], emulator=[], profile=BASE_PROFILE, files=[], speed=8,
        steps=[0.8, "flight 10", ("emulator", "record 9 \\w"), 1.0, ALT["x"]]),
    "waypoint-upload": dict(
        words=["BRV", "BRVDaten"], emulator=["--wp-error-every", "3"], profile=UPLOAD_PROFILE, files=["WP.KXT"],
        speed=8, steps=[0.8, b"R", console_has("Datei-Ende!"), 0.8, ALT["x"]]),
    "task-upload": dict(
        words=["BRV", "BRVDaten"], emulator=[], profile=UPLOAD_PROFILE, files=["WP.KXT"], speed=8,
        steps=[0.8, b"S", 2.5, ALT["x"]]),
    "memory-dump": dict(
        words=["BRV", "BRVDaten"], emulator=["--stored", "6"], profile=BASE_PROFILE, files=[], speed=1,
        steps=[0.8, b"M", 3.0, ALT["x"]]),
    "flight-replay": dict(
        words=["BRV", "BRVDaten"], emulator=[], files=["FLUG.NMA"], speed=1,
        profile=BASE_PROFILE + "[Verzeichnisse]\nFlugSimulator-Datei = FLUG.NMA\n"
                               "[Daten-Ausgabe]\nSimulator-Ausgabe = RMC,RMB\n",
        steps=[0.8, b"Q", 3.6, b"Q", 1.5, ALT["x"]]),
    "print-capture": dict(
        words=["Tarvex"], emulator=["--printer"], profile=BASE_PROFILE + "[Verzeichnisse]\nP40Speicher = druck\n",
        files=[], dirs=["druck"], speed=1, zero_stream=True, steps=[0.8, ALT["p"], 3.5, ALT["p"], 0.8, ALT["x"]]),
}

DATED = re.compile(r"\b\d{6,7}([A-Z0-9])\.(DAT|EPS|txt)\b")


def zero_stream_only(verdict):
    """Whether kxemu's verdict names a difference in zero bytes only: one
    more or one less at the end of the recorded stream."""
    return re.search(r"the recording ends there, the program sent 0x00 and \d+ bytes more$|"
                     r"recorded 0x00, the program sent nothing more", verdict) is not None


def session_path(name):
    return os.path.join(HERE, name, name + ".session")


def environment(device):
    env = {k: v for k, v in os.environ.items() if k not in ("TEMP", "LANGUAGE")}
    env.update(LANG="C", LC_ALL="C", KXMODUL_COM1=device, TERM="dumb")
    return env


def scratch_for(case):
    scratch = tempfile.mkdtemp(prefix="kxsession-")
    with open(os.path.join(scratch, "kxmodul.ini"), "w") as f:
        f.write(case["profile"])
    for name in case["files"]:
        shutil.copy(os.path.join(EXAMPLES, name), scratch)
    for name in case.get("dirs", []):
        os.mkdir(os.path.join(scratch, name))
    return scratch


def normal_console(text, scratch):
    """The console without what changes from run to run: the date in file
    names and the scratch folder."""
    text = text.replace("C:" + scratch.replace("/", "\\"), "C:\\SCRATCH")
    return DATED.sub(r"DATE\1.\2", text)


def written_files(scratch, case):
    """{name with the date replaced: contents} of the files the run wrote."""
    inputs = {"kxmodul.ini", *case["files"]}
    found = {}
    for path in sorted(glob.glob(os.path.join(scratch, "**"), recursive=True)):
        name = os.path.relpath(path, scratch)
        if os.path.isfile(path) and name not in inputs and not name.endswith(".session"):
            with open(path, "rb") as f:
                found[DATED.sub(r"DATE\1.\2", name)] = f.read()
    return found


def outcome(scratch, case, console_path, status):
    with open(console_path, encoding="utf-8", errors="replace") as f:
        console = normal_console(f.read(), scratch)
    return {"console": console, "files": written_files(scratch, case), "status": status}


def record(name, case):
    """Runs the case against the emulator with --record; returns the
    session's text and the outcome."""
    scratch = scratch_for(case)
    emulator = Emulator(*case["emulator"])
    console_path = os.path.join(emulator.dir, "console.txt")
    session = os.path.join(scratch, name + ".session")
    try:
        with open(console_path, "wb") as console:
            program = subprocess.Popen([PROGRAM, "--record", session, *case["words"]], cwd=scratch,
                                       stdin=subprocess.PIPE, stdout=console, env=environment(emulator.device))
        for step in case["steps"]:
            if isinstance(step, float):
                time.sleep(step)
            elif isinstance(step, bytes):
                program.stdin.write(step)
                program.stdin.flush()
            elif isinstance(step, str):
                emulator.command(step)
            elif step[0] == "console":
                wait_for(lambda: step[1] in open(console_path, encoding="utf-8", errors="replace").read(),
                         "the console to show " + step[1], seconds=30)
            elif step[0] == "emulator":
                wait_for(lambda: emulator.finished(step[1]), "the emulator to send " + step[1], seconds=30)
        status = program.wait(timeout=30)
        with open(session) as f:
            # The header's command line without this machine's folders, so
            # a refresh shows only what changed.
            text = f.read().replace(PROGRAM + " ", "kxmodul ", 1).replace(scratch + "/", "", 1)
        return text, outcome(scratch, case, console_path, status)
    finally:
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def replay(session, case, speed=None):
    """Replays the session file against the program; returns kxemu's exit
    status and verdict line, and the outcome."""
    speed = str(speed or case["speed"])
    scratch = scratch_for(case)
    console_path = os.path.join(scratch, "..", os.path.basename(scratch) + ".console")
    emulator = subprocess.Popen([EMULATOR, "--replay", session, "--speed", speed], stdout=subprocess.PIPE, text=True)
    program = None
    try:
        line = emulator.stdout.readline()
        if not line.startswith("device: "):
            raise RuntimeError("kxemu --replay did not start: %r" % line)
        with open(console_path, "wb") as console:
            # Standard input stays open and silent: the keys are the session's.
            program = subprocess.Popen([PROGRAM, "--replay-keys", session, "--replay-speed", speed, *case["words"]],
                                       cwd=scratch, stdin=subprocess.PIPE, stdout=console,
                                       env=environment(line.split(" ", 1)[1].strip()))
        status = program.wait(timeout=120)
        verdict = emulator.stdout.read().strip()
        emulator_status = emulator.wait(timeout=30)
        return emulator_status, verdict, outcome(scratch, case, console_path, status)
    finally:
        for process in (program, emulator):
            if process and process.poll() is None:
                process.send_signal(signal.SIGKILL)
                process.wait()
        shutil.rmtree(scratch, ignore_errors=True)
        if os.path.exists(console_path):
            os.remove(console_path)


def expected_dir(name):
    return os.path.join(HERE, name, "expected")


def store(name, text, result):
    """Writes the session and its outcome beside it, replacing the old ones."""
    folder = os.path.join(HERE, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(expected_dir(name), "files"))
    with open(session_path(name), "w") as f:
        f.write(text)
    with open(os.path.join(expected_dir(name), "console.txt"), "w") as f:
        f.write(result["console"])
    with open(os.path.join(expected_dir(name), "status"), "w") as f:
        f.write("%d\n" % result["status"])
    for file_name, data in result["files"].items():
        path = os.path.join(expected_dir(name), "files", file_name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def load(name):
    """The stored outcome of a case."""
    folder = expected_dir(name)
    with open(os.path.join(folder, "console.txt")) as f:
        console = f.read()
    with open(os.path.join(folder, "status")) as f:
        status = int(f.read())
    files = {}
    for path in glob.glob(os.path.join(folder, "files", "**"), recursive=True):
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[os.path.relpath(path, os.path.join(folder, "files"))] = f.read()
    return {"console": console, "files": files, "status": status}
