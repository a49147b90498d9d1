#!/usr/bin/env python3
"""The README's pictures of the screen (`make screenshots`,
scripts/screenshots.py): the flight-data picture made afresh from a run
against the emulator shows, row for row, the records the emulator sent as
the program's own decoder reads them, white on green, with the status line
below; rsvg-convert renders it; and every picture the README shows is in
docs/, drawn by the same script."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from kxe2e import BUILD, SOURCE, Checks

sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import screenshots  # noqa: E402

check = Checks()
SVG = "{http://www.w3.org/2000/svg}"


def rows_of(svg_text):
    """The picture's text row by row, each word at the column its x gives,
    and the background colour of each row's first cell."""
    root = ET.fromstring(svg_text)
    texts, backgrounds = {}, {}
    for rect in root.iter(SVG + "rect"):
        row = int(float(rect.get("y")) // screenshots.CELL_H)
        if float(rect.get("x")) == 0:
            backgrounds[row] = rect.get("fill")
    for text in root.iter(SVG + "text"):
        row = int(float(text.get("y")) // screenshots.CELL_H)
        line = ""
        for span in text.iter(SVG + "tspan"):
            column = round(float(span.get("x")) / screenshots.CELL_W)
            line = line.ljust(column) + span.text
        texts[row] = (line, {span.get("fill") for span in text.iter(SVG + "tspan")})
    return texts, backgrounds


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "rsvg-convert wrote a PNG")
    return struct.unpack(">II", head[16:24])


def flight_data_picture():
    scratch = tempfile.mkdtemp(prefix="kxshots.")
    try:
        with screenshots.run("screen-flight-data", BUILD) as (screen, emulator):
            sent = emulator.sent()
            device = emulator.device
        flight = os.path.join(scratch, "SENT.DAT")
        with open(flight, "wb") as f:
            f.write(sent)
        decoded = subprocess.run([os.path.join(BUILD, "kxmodul"), "--lang", "en", "--decode", flight],
                                 capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        lines = decoded.stdout.splitlines()
        check(decoded.returncode == 0 and len(lines) >= 20 and "°" in decoded.stdout,
              "the records the emulator sent decode (%d): %r" % (decoded.returncode, lines[:2]))

        svg_text = screenshots.svg(screen, "kxmodul: flight data")
        texts, backgrounds = rows_of(svg_text)
        shown = [texts.get(row, ("", set()))[0].rstrip() for row in range(screen.rows_count)]
        first = next((row for row, text in enumerate(shown) if lines and text == lines[0]), None)
        check(first is not None, "the first decoded record is a row of the picture: %r in %r" % (lines[:1], shown))
        if first is not None:
            check(shown[first:first + len(lines)] == lines, "every decoded record in its row, in order: %r"
                  % shown[first:first + len(lines)])
            colours = texts[first][1]
            check(colours == {"#FFFFFF"} and backgrounds.get(first) == "#00AA00",
                  "the records white on green: %r on %r" % (colours, backgrounds.get(first)))
        status, status_colours = texts.get(screen.rows_count, ("", set()))
        check(status.startswith("COM1 %s \u2502 BRV BRVDaten \u2502 " % device) and status_colours == {"#000000"}
              and backgrounds.get(screen.rows_count) == "#AAAAAA",
              "the status line below the console, in reverse video: %r" % status)

        path = os.path.join(scratch, "screen.svg")
        with open(path, "w", encoding="utf-8") as f:
            f.write(svg_text)
        result = subprocess.run(["rsvg-convert", "-o", path + ".png", path], capture_output=True, text=True)
        check(result.returncode == 0 and result.stderr == "", "rsvg-convert renders the picture (%d): %s"
              % (result.returncode, result.stderr))
        if result.returncode == 0:
            width, height = png_size(path + ".png")
            check((width, height) == (round(80 * screenshots.CELL_W), 41 * screenshots.CELL_H),
                  "80 columns, 40 rows and the status line: %dx%d" % (width, height))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def pictures_in_the_readme():
    result = subprocess.run(["make", "-n", "-C", SOURCE, "screenshots", "BUILD=" + BUILD], capture_output=True,
                            text=True, env={k: v for k, v in os.environ.items() if not k.startswith("MAKE")})
    check("python3 scripts/screenshots.py %s docs" % BUILD in result.stdout.splitlines(),
          "make screenshots draws the pictures into docs/: %r" % result.stdout)
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    for name in screenshots.SHOTS:
        check("](docs/%s.svg)" % name in readme, "the README shows docs/%s.svg" % name)
        path = os.path.join(SOURCE, "docs", name + ".svg")
        check(os.path.isfile(path), "docs/%s.svg made" % name)
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                texts, _ = rows_of(f.read())
            check(re.match(r"COM1 /dev/\S+ \u2502 BRV BRVDaten \u2502 ", texts.get(40, ("",))[0]) is not None,
                  "docs/%s.svg is a screen with its status line" % name)


if __name__ == "__main__":
    check.main([flight_data_picture, pictures_in_the_readme], needs=["rsvg-convert", "make"])
