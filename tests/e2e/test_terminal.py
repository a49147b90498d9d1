#!/usr/bin/env python3
"""The console in a real terminal (tmux): start-up lines white on green,
code page 437 shown as Unicode, raw mode while running, Alt+X (or SIGTERM,
which takes the same way out) ends with exit code 0 and the terminal restored; with standard output redirected the console
comes out as text lines."""

import os
import re
import shutil
import signal
import subprocess

from kxe2e import BANNER, PROGRAM, Checks, case, plain, read_bytes, running, scratch_with_profile, wait_for

check = Checks()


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


def in_terminal(columns, rows, term, end="M-x"):
    """end: the key that ends the program, or "SIGTERM" to send that signal."""
    with running(columns=columns, rows=rows, term=term, ends_within=15) as (scratch, emulator, program):
        screen = program.screen()
        check("�" not in screen and "Betätigung" in screen, "code page 437 shown as Unicode")
        lines = coloured_lines(program.screen(attributes=True))
        startup = [line for line in lines
                   if any(t in "".join(c[0] for c in line) for t in ("Wartet auf", "INI-Datei", "Programm-Ende"))]
        check(len(startup) >= 2, "the start-up lines are in the window")
        drawn = [c for line in startup for c in line if c[0] != " "]
        colours = {(fg, bg) for _, fg, bg in drawn}
        check(drawn and colours == {(15, 2)}, "the start-up lines are white on green: %s" % colours)
        check(all(bg == 2 for line in lines for _, _, bg in line), "the whole console is green")
        check(program.pane("#{alternate_on}") == "1", "the console uses the full screen")
        check(program.pane("#{cursor_flag}") == "0", "no cursor while the console is shown")
        tty = program.pane("#{pane_tty}")
        modes = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout.split()
        check("-icanon" in modes and "-echo" in modes and "-ixon" in modes and "-isig" in modes,
              "raw mode while running (no line editing, echo, flow control or signal keys)")

        if end == "SIGTERM":
            found = subprocess.run(["pgrep", "-P", program.pane("#{pane_pid}"), "-x", "kxmodul"],
                                   capture_output=True, text=True).stdout.split()
            check(found == [str(program.pid)], "the program runs under the pane's shell")
            program.signal(signal.SIGTERM)
        else:
            program.keys(end)
        check(program.exit_status() == 0, "%s ends with exit code 0" % end)
        after = program.terminal_modes()
        check("icanon" in after and "echo" in after and "ixon" in after and "isig" in after,
              "cooked mode restored")
        check(program.pane("#{alternate_on}") == "0", "normal screen restored")
        check(program.pane("#{cursor_flag}") == "1", "cursor visible again")
        check(program.pane("#{keypad_flag}") == "0", "keypad back in normal mode")


def standard_output_redirected_to_a_file():
    with running(columns=80, rows=24, started=None, output="console.txt", ends_within=15) as (
            scratch, emulator, program):
        out = os.path.join(scratch, "console.txt")
        wait_for(lambda: BANNER in read_bytes(out).decode("utf-8", "replace"), "the banner in the file")
        check(program.end() == 0, "Alt+X ends with exit code 0 (output redirected)")
        text = read_bytes(out).decode("utf-8")
        lines = text.split("\n")
        check("BGI-Init" in lines, "the start-up lines come first as text")
        check(BANNER in lines, "the console's lines are text lines in UTF-8")
        check("\x1b" not in text, "no terminal control sequences in the file")


def keys_from_a_pipe_output_to_a_pipe():
    scratch = scratch_with_profile()
    try:
        result = plain([], scratch, input=b"\x1bx")
        check(result.returncode == 0, "Alt+X from a pipe ends with exit code 0 (got %d)" % result.returncode)
        check(BANNER in result.stdout.decode("utf-8", "replace"), "the console as text on a pipe")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def terminal(columns, rows, term, end="M-x"):
    return case("terminal_%dx%d_TERM_%s_ended_by_%s" % (columns, rows, term, end), in_terminal, columns, rows, term,
                end)


if __name__ == "__main__":
    check.main([terminal(80, 40, "tmux-256color"), terminal(80, 24, "screen"),
                terminal(80, 24, "xterm", end="SIGTERM"), standard_output_redirected_to_a_file,
                keys_from_a_pipe_output_to_a_pipe], needs=["tmux", PROGRAM])
