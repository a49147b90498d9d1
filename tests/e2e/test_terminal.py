#!/usr/bin/env python3
"""The console in a real terminal (tmux): start-up lines white on green,
code page 437 shown as Unicode, raw mode while running, Alt+X (or SIGTERM,
which takes the same way out) ends with exit code 0 and the terminal restored; with standard output redirected the console
comes out as text lines. Needs tmux; KX_BUILD points at the build directory."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("KX_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
BINARY = os.path.abspath(os.path.join(BUILD, "kxmodul"))
SOCKET = "kxe2e-%d" % os.getpid()
BANNER = "Programm-Ende: Betätigung der Tasten <Alt>+<X>"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def tmux(*args, check_rc=True):
    result = subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args],
                            capture_output=True, text=True)
    if check_rc and result.returncode != 0:
        raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr))
    return result.stdout


def wait_for(predicate, what, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def coloured_lines(capture):
    """The lines of a capture with attributes, each as a list of (char, fg,
    bg), colours 0..15 (a bold base colour counts as its bright one). The
    attributes run on across line ends, as tmux writes only changes."""
    fg, bg, bold = None, None, False
    lines = [[]]
    pos = 0
    for match in SGR.finditer(capture + "\x1b[m"):
        for ch in capture[pos:match.start()]:
            if ch == "\n":
                lines.append([])
                continue
            shown = fg + 8 if bold and fg is not None and fg < 8 else fg
            lines[-1].append((ch, shown, bg))
        pos = match.end()
        codes = [int(c) if c else 0 for c in re.split("[;:]", match.group(1))] or [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                fg, bg, bold = None, None, False
            elif c == 1:
                bold = True
            elif c == 22:
                bold = False
            elif 30 <= c <= 37:
                fg = c - 30
            elif 90 <= c <= 97:
                fg = c - 90 + 8
            elif c == 39:
                fg = None
            elif 40 <= c <= 47:
                bg = c - 40
            elif 100 <= c <= 107:
                bg = c - 100 + 8
            elif c == 49:
                bg = None
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                if c == 38:
                    fg = codes[i + 2]
                else:
                    bg = codes[i + 2]
                i += 2
            i += 1
    return lines


def make_scratch():
    scratch = tempfile.mkdtemp(prefix="kxe2e-")
    with open(os.path.join(scratch, "kxmodul.ini"), "w") as f:
        f.write("[TestVariable]\nTimeOutZeit = 18\n")
    return scratch


def pane(fmt):
    return tmux("display-message", "-p", "-t", "kx", fmt).strip()


def run_in_terminal(columns, rows, term, end="M-x"):
    """end: the key that ends the program, or "SIGTERM" to send that signal."""
    print("== terminal %dx%d, TERM=%s, ended by %s" % (columns, rows, term, end))
    scratch = make_scratch()
    status = os.path.join(scratch, "status")
    shell = ("cd %s && env -u TEMP LANG=C.UTF-8 TERM=%s %s; echo $? > %s.tmp; stty -a > %s.stty; mv %s.tmp %s; "
             "sleep 600" % (scratch, term, BINARY, status, status, status, status))
    tmux("new-session", "-d", "-s", "kx", "-x", str(columns), "-y", str(rows), shell)
    try:
        screen = wait_for(lambda: (lambda s: s if BANNER in s else None)(tmux("capture-pane", "-p", "-t", "kx")),
                          "the start-up lines")
        check("�" not in screen and "Betätigung" in screen, "code page 437 shown as Unicode")
        lines = coloured_lines(tmux("capture-pane", "-p", "-e", "-t", "kx"))
        startup = [line for line in lines
                   if any(t in "".join(c[0] for c in line) for t in ("Wartet auf", "INI-Datei", "Programm-Ende"))]
        check(len(startup) >= 2, "the start-up lines are in the window")
        drawn = [c for line in startup for c in line if c[0] != " "]
        colours = {(fg, bg) for _, fg, bg in drawn}
        check(drawn and colours == {(15, 2)}, "the start-up lines are white on green: %s" % colours)
        check(all(bg == 2 for line in lines for _, _, bg in line), "the whole console is green")
        check(pane("#{alternate_on}") == "1", "the console uses the full screen")
        check(pane("#{cursor_flag}") == "0", "no cursor while the console is shown")
        tty = pane("#{pane_tty}")
        modes = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout.split()
        check("-icanon" in modes and "-echo" in modes and "-ixon" in modes and "-isig" in modes,
              "raw mode while running (no line editing, echo, flow control or signal keys)")

        if end == "SIGTERM":
            shell_pid = pane("#{pane_pid}")
            program = subprocess.run(["pgrep", "-P", shell_pid, "-x", "kxmodul"],
                                     capture_output=True, text=True).stdout.split()
            check(len(program) == 1, "the program runs under the pane's shell")
            for pid in program:
                os.kill(int(pid), 15)
        else:
            tmux("send-keys", "-t", "kx", end)
        wait_for(lambda: os.path.exists(status), "the end of the program")
        with open(status) as f:
            check(f.read().strip() == "0", "%s ends with exit code 0" % end)
        with open(status + ".stty") as f:
            after = f.read().split()
        check("icanon" in after and "echo" in after and "ixon" in after and "isig" in after,
              "cooked mode restored")
        check(pane("#{alternate_on}") == "0", "normal screen restored")
        check(pane("#{cursor_flag}") == "1", "cursor visible again")
        check(pane("#{keypad_flag}") == "0", "keypad back in normal mode")
    finally:
        tmux("kill-session", "-t", "kx", check_rc=False)
        shutil.rmtree(scratch, ignore_errors=True)


def run_redirected():
    print("== standard output redirected to a file")
    scratch = make_scratch()
    status = os.path.join(scratch, "status")
    out = os.path.join(scratch, "console.txt")
    shell = ("cd %s && env -u TEMP LANG=C.UTF-8 %s > %s; echo $? > %s.tmp; mv %s.tmp %s; sleep 600"
             % (scratch, BINARY, out, status, status, status))
    tmux("new-session", "-d", "-s", "kx", "-x", "80", "-y", "24", shell)
    try:
        def banner_written():
            with open(out, encoding="utf-8", errors="replace") as f:
                return BANNER in f.read()
        wait_for(lambda: os.path.exists(out) and banner_written(), "the banner in the file")
        tmux("send-keys", "-t", "kx", "M-x")
        wait_for(lambda: os.path.exists(status), "the end of the program")
        with open(status) as f:
            check(f.read().strip() == "0", "Alt+X ends with exit code 0 (output redirected)")
        with open(out, "rb") as f:
            text = f.read().decode("utf-8")
        lines = text.split("\n")
        check("BGI-Init" in lines, "the start-up lines come first as text")
        check(BANNER in lines, "the console's lines are text lines in UTF-8")
        check("\x1b" not in text, "no terminal control sequences in the file")
    finally:
        tmux("kill-session", "-t", "kx", check_rc=False)
        shutil.rmtree(scratch, ignore_errors=True)


def run_piped():
    print("== keys from a pipe, output to a pipe")
    scratch = make_scratch()
    try:
        env = {k: v for k, v in os.environ.items() if k != "TEMP"}
        env["LANG"] = "C.UTF-8"
        result = subprocess.run([BINARY], input=b"\x1bx", capture_output=True, cwd=scratch, env=env, timeout=60)
        check(result.returncode == 0, "Alt+X from a pipe ends with exit code 0 (got %d)" % result.returncode)
        check(BANNER in result.stdout.decode("utf-8", "replace"), "the console as text on a pipe")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if shutil.which("tmux") is None:
        print("tmux is missing (scripts/setup.sh installs it)")
        return 1
    if not os.access(BINARY, os.X_OK):
        print("no program at " + BINARY)
        return 1
    try:
        run_in_terminal(80, 40, "tmux-256color")
        run_in_terminal(80, 24, "screen")
        run_in_terminal(80, 24, "xterm", end="SIGTERM")
        run_redirected()
        run_piped()
    except RuntimeError as e:
        failures.append(str(e))
        print("FAIL:", e)
    finally:
        tmux("kill-server", check_rc=False)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
