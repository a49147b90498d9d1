"""One Wine server for a whole script. Debian's wineserver ends at once
(-p0) when the last Wine process of its prefix ends; a Wine process that
starts while it shuts down connects to a dying server and fails within
milliseconds, before its program runs ("wine client error: recvmsg:
Connection reset by peer"). A script that starts Wine processes one after
another keeps one persistent server (-p) running meanwhile."""

import contextlib
import subprocess


def end(env):
    """Ends the prefix's server, a persistent one too, and waits until it
    has gone (also for one an interrupted run left behind)."""
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=240)


@contextlib.contextmanager
def persistent(env):
    """A persistent server for the block, ended afterwards whatever happens.
    The prefix must be made and its last session ended (wineserver -w).
    The server and the session's system processes (started here by
    wineboot) live on in the background: none may hold a pipe of a later
    process's output open, so theirs lead nowhere."""
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=60, **quiet)
    try:
        subprocess.run(["wineboot", "--init"], env=env, check=True, timeout=240, **quiet)
        yield
    finally:
        end(env)
