#!/usr/bin/env python3
"""The Windows console display and keyboard under Wine, in a tmux pane:
console_probe.exe draws code page 437 glyphs in colour and shows the BIOS
word of every key; this types keys with tmux send-keys, reads the pane with
capture-pane and checks the words, the colours, the status line (the
pane's title in a short window, a reverse-video last row in a tall one) and
the blank screen left behind.

Usage: console_probe_check.py PROBE_EXE WINEPREFIX"""

import os
import re
import shlex
import subprocess
import sys
import time

PROBE, PREFIX = sys.argv[1], sys.argv[2]
SOCKET = ""  # a tmux server of each check's own
# UTF-8 for the glyphs, pinned whatever the caller's locale.
ENV = "LC_ALL=C.UTF-8 LANG=C.UTF-8 WINEDEBUG=-all WINEPREFIX=" + shlex.quote(PREFIX)

# tmux key name (or literal text), the word the probe must show; None: no key.
KEYS = [
    ("a", "1E61"), ("A", "1E41"), ("M-x", "2D00"), ("F1", "3B00"), ("S-F1", "5400"),
    ("C-F5", "6200"), ("M-F4", "6B00"), ("F12", "8600"), ("Up", "48E0"), ("Left", "4BE0"),
    ("NPage", "51E0"), ("DC", "53E0"), ("IC", "52E0"), ("Enter", "1C0D"), ("BSpace", "0E08"),
    ("Tab", "0F09"), ("BTab", "0F00"), ("C-a", "1E01"), ("M-a", "1E00"), ("C-Up", "8DE0"),
    ("C-c", "2E03"), ("C-s", "1F13"), ("Escape", "011B"), (("-l", "ä"), "0084"), (("-l", "€"), None), ("1", "0231"),
]


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args], check=check, capture_output=True,
                          text=True).stdout


def pane(escapes=False):
    return tmux("capture-pane", "-p", *(["-e"] if escapes else []), "-t", "probe")


def wait_for(predicate, what, seconds=60.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for %s; the pane:\n%s" % (what, pane()))


def shown_words():
    return re.findall(r"\b[0-9A-F]{4}\b", "\n".join(l for l in pane().splitlines() if l.startswith("keys:")))


def start(columns, rows):
    command = "%s wine %s; echo probe-exit=$?; sleep 120" % (ENV, shlex.quote(PROBE))
    tmux("new-session", "-d", "-s", "probe", "-x", str(columns), "-y", str(rows), command)
    wait_for(lambda: "console probe: Alt+Q ends" in pane(), "the probe's screen")


def finish():
    tmux("send-keys", "-t", "probe", "M-q")
    wait_for(lambda: "probe-exit=" in pane(), "the probe's end")
    text = pane()
    assert "probe-exit=0" in text, text
    # The screen is given back blank: none of the probe's cells stay.
    assert "console probe" not in text and not any(l.startswith("keys:") for l in text.splitlines()), text
    return text


def check_keys_glyphs_title():
    start(90, 30)
    rows = pane().splitlines()
    assert rows[2].startswith(" ╔═╗░▒▓█äöüß☺♥→►"), rows[2]
    # Colour 1 (blue) on 14 (bright yellow), colour 15 (bright white) on 0.
    coloured = pane(escapes=True).splitlines()[2]
    assert re.search(r"\x1b\[34m\x1b\[103m╔", coloured), repr(coloured)
    assert re.search(r"\x1b\[97m\x1b\[40m►", coloured), repr(coloured)
    # 30 rows: the status line is the title.
    wait_for(lambda: tmux("display", "-p", "-t", "probe", "#{pane_title}").strip() == "probe status",
             "the status line in the title")
    expected = []
    for key, word in KEYS:
        args = list(key) if isinstance(key, tuple) else [key]
        tmux("send-keys", "-t", "probe", *args)
        if word is None:
            # Nothing shows; the next key proves the order.
            time.sleep(0.5)
            continue
        expected.append(word)
        wait_for(lambda: len(shown_words()) >= len(expected), "the word of %s" % (key,), 15)
        assert shown_words() == expected, (key, shown_words(), expected)
        if key == "Escape":
            time.sleep(0.3)  # the console's own Esc gap before the next key
    text = finish()
    # The line printed after the screen closed, wrapped at the pane's width.
    printed = text[text.index("probe keys:"):text.index("probe-exit=")].replace("\n", "")
    assert re.findall(r"[0-9A-F]{4}", printed) == expected, text


def check_status_row():
    start(100, 45)
    # 45 rows: the grid keeps 44, the last row is the status in reverse video.
    last = wait_for(lambda: [l for l in pane(escapes=True).splitlines() if "probe status" in l],
                    "the status row")[0]
    assert len(pane().splitlines()) == 45 and pane().splitlines()[44].startswith("probe status"), pane()
    assert re.search(r"\x1b\[30m\x1b\[47mprobe status", last), repr(last)
    finish()


def main():
    failures = 0
    global SOCKET
    for check in (check_keys_glyphs_title, check_status_row):
        SOCKET = "kxconsole%d-%s" % (os.getpid(), check.__name__)
        try:
            check()
            print("ok: " + check.__name__)
        except Exception as error:  # noqa: BLE001 - each check reports and the next runs
            failures += 1
            print("FAILED: %s: %s" % (check.__name__, error))
        finally:
            tmux("kill-server", check=False)
    print("%d passed, %d failed" % (2 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
