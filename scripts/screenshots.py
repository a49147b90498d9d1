#!/usr/bin/env python3
"""Pictures of the program's screen for the README (`make screenshots`).

Each picture is a real run: the program (in English) against the
instrument emulator, keys typed through a fixed sequence, with --screens
writing the screen as each key found it. The screen the last key (Alt+X)
found is drawn as an SVG from the console's own cells: the glyphs as the
terminal shows code page 437, the 16 colours of the palette, and the status
line in reverse video on the row below the console, as on a terminal
taller than 40 rows.

Usage: python3 scripts/screenshots.py BUILD OUT_DIR [NAME...]"""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
EXAMPLES = os.path.join(HERE, "..", "examples")

BASE_PROFILE = "[TestVariable]\nTimeOutZeit = 18\n"
ALT = {letter: b"\x1b" + letter.encode() for letter in "dsx"}

# Each picture: the program's words, the profile, the example files copied
# in, and the steps: a key's bytes, an emulator command, a pause, or a
# text to wait for (("console", TEXT) on the program's output,
# ("emulator", LABEL) for a job the emulator has sent whole).
SHOTS = {
    "screen-flight-data": dict(
        words=["BRV", "BRVDaten"], profile=BASE_PROFILE, files=[],
        steps=[0.8, ALT["d"], 0.5, "flight 12", ("emulator", "record 11 \\w"), 1.0, ALT["x"]]),
    "screen-waypoint-upload": dict(
        words=["BRV", "BRVDaten"], files=["WP.KXT"],
        profile=BASE_PROFILE + "[Verzeichnisse]\nWendepunkt-Datei = WP.KXT\n[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n",
        steps=[0.8, b"R", ("console", "End of file!"), 0.8, ALT["x"]]),
    "screen-stored-data": dict(
        words=["BRV", "BRVDaten"], files=["FLUG.DAT"],
        profile=BASE_PROFILE + "[Verzeichnisse]\nBRVDatenSpeicher = FLUG.DAT\n",
        steps=[0.8, ALT["s"], ("console", "Stored flight data"), 1.0, ALT["x"]]),
}

# The 16 colours of the PC's palette, by colour number.
PALETTE = ["#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
           "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"]
# The status line: reverse video of a terminal's light grey on black.
STATUS_FG, STATUS_BG = PALETTE[0], PALETTE[7]
FONT_PX = 16
CELL_W = 9.6  # a monospace font's advance at FONT_PX
CELL_H = 20
BASELINE = 15


class Screen:
    """One screen of a --screens file: its key, status line and cells."""

    def __init__(self, header, status, rows):
        fields = header.split()
        self.columns, self.rows_count = int(fields[1]), int(fields[2])
        self.key = " ".join(fields[4:])
        self.status = status
        self.rows = rows  # (glyphs, foreground digits, background digits) per row

    def text(self, row):
        return self.rows[row][0]


def read_screens(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    screens = []
    i = 0
    while i < len(lines) and lines[i].startswith("screen "):
        header, status = lines[i], lines[i + 1][len("status "):]
        rows_count = int(header.split()[2])
        rows = [tuple(line.split("\t")) for line in lines[i + 2:i + 2 + rows_count]]
        screens.append(Screen(header, status, rows))
        i += 2 + rows_count
    return screens


def runs(values):
    """(start, end, value) of each run of equal values."""
    start = 0
    for i in range(1, len(values) + 1):
        if i == len(values) or values[i] != values[start]:
            yield start, i, values[start]
            start = i


def row_svg(y, glyphs, fg, bg):
    """A row's backgrounds and words; each word placed at its own cell, so
    the columns line up whatever the font's advance."""
    parts = []
    for start, end, colour in runs(bg):
        parts.append('<rect x="%g" y="%g" width="%g" height="%d" fill="%s"/>'
                     % (start * CELL_W, y, (end - start) * CELL_W, CELL_H, colour))
    words = []
    cells = [(g, f) if g != " " else None for g, f in zip(glyphs, fg)]
    for start, end, cell in runs([(c[1] if c else None) for c in cells]):
        if cell is None:
            continue
        # Blanks split the run into words.
        word_start = None
        for i in range(start, end + 1):
            blank = i == end or glyphs[i] == " "
            if not blank and word_start is None:
                word_start = i
            elif blank and word_start is not None:
                words.append('<tspan x="%g" fill="%s">%s</tspan>'
                             % (word_start * CELL_W, cell, escape(glyphs[word_start:i])))
                word_start = None
    if words:
        parts.append('<text y="%d">%s</text>' % (y + BASELINE, "".join(words)))
    return parts


def svg(screen, title):
    width = screen.columns * CELL_W
    height = (screen.rows_count + 1) * CELL_H
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%g" height="%d" viewBox="0 0 %g %d" '
             'font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="%d" shape-rendering="crispEdges">'
             % (width, height, width, height, FONT_PX),
             "<title>%s</title>" % escape(title)]
    for row, (glyphs, fg, bg) in enumerate(screen.rows):
        parts += row_svg(row * CELL_H, glyphs, [PALETTE[int(d, 16)] for d in fg],
                         [PALETTE[int(d, 16)] for d in bg])
    status = screen.status[:screen.columns].ljust(screen.columns)
    parts += row_svg(screen.rows_count * CELL_H, status, [STATUS_FG] * screen.columns,
                     [STATUS_BG] * screen.columns)
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def environment(device):
    env = {k: v for k, v in os.environ.items() if k not in ("TEMP", "LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env.update(LANG="C.UTF-8", KXMODUL_COM1=device, TERM="dumb")
    return env


@contextlib.contextmanager
def run(name, build):
    """Runs a picture's key sequence; yields the screen the last key found
    and the emulator (with its record of the bytes it sent), ended
    afterwards."""
    # The tests' harness runs the emulator of the build KX_BUILD names.
    os.environ.setdefault("KX_BUILD", build)
    from kxe2e import Emulator, wait_for
    shot = SHOTS[name]
    scratch = tempfile.mkdtemp(prefix="kxshot-")
    emulator = None
    try:
        with open(os.path.join(scratch, "kxmodul.ini"), "w") as f:
            f.write(shot["profile"])
        for file_name in shot["files"]:
            shutil.copy(os.path.join(EXAMPLES, file_name), scratch)
        emulator = Emulator()
        console_path = os.path.join(scratch, "console.txt")
        screens_path = os.path.join(scratch, "screens.txt")
        with open(console_path, "wb") as console:
            program = subprocess.Popen([os.path.join(build, "kxmodul"), "--lang", "en", "--screens", screens_path,
                                        *shot["words"]], cwd=scratch, stdin=subprocess.PIPE, stdout=console,
                                       env=environment(emulator.device))
        for step in shot["steps"]:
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
            else:
                wait_for(lambda: emulator.finished(step[1]), "the emulator to send " + step[1], seconds=30)
        status = program.wait(timeout=30)
        if status != 0:
            raise RuntimeError("%s: the program ended with status %d" % (name, status))
        screens = read_screens(screens_path)
        if not screens or screens[-1].key != "2D00 Alt+X":
            raise RuntimeError("%s: no screen of the last key: %r" % (name, [s.key for s in screens]))
        yield screens[-1], emulator
    finally:
        if emulator:
            emulator.close()
        shutil.rmtree(scratch, ignore_errors=True)


def main(build, out_dir, names):
    unknown = [n for n in names if n not in SHOTS]
    if unknown:
        print("screenshots.py: no such picture: %s (there are: %s)" % (", ".join(unknown), ", ".join(SHOTS)),
              file=sys.stderr)
        return 2
    os.environ["KX_BUILD"] = os.path.abspath(build)
    for name in names or SHOTS:
        with run(name, os.path.abspath(build)) as (screen, _):
            path = os.path.join(out_dir, name + ".svg")
            with open(path, "w", encoding="utf-8") as f:
                f.write(svg(screen, "kxmodul: " + name[len("screen-"):].replace("-", " ")))
            print("%s: the screen at %s" % (path, screen.key))
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__.rsplit("\n\n", 1)[1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
