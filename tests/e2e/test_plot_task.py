#!/usr/bin/env python3
"""--plot draws a task over an IGC flight, run as a pilot runs it: without
--task the profile's [Strecke], its names found in the profile's waypoint
file (a name not there is named and left out), and an IGC file's own
declaration before it. rsvg-convert renders the picture; the start mark
and each task point's mark stand at the pixels computed for them."""

import os
import shutil
import subprocess
import tempfile

from kxe2e import EXAMPLES, PROGRAM, Checks
from test_igc_flights import near_colour, png_pixels, track_pixel

check = Checks()

GREEN, PURPLE = (0x00, 0xa0, 0x00), (0x90, 0x00, 0xb0)

# The example waypoint file's points that the profile's task names, as the
# instrument holds them (DDMM.mm).
WAYPOINTS = {"START": (47.5, 8.25), "WENDE1": (47 + 41.50 / 60, 8 + 34.25 / 60), "WENDE2": (47 + 12.75 / 60, 9 + 2.10 / 60)}


def run(folder, *args):
    env = dict(os.environ, LANG="C", LC_ALL="C")
    return subprocess.run([PROGRAM, *args], cwd=folder, env=env, capture_output=True, timeout=60)


def in_folder(case):
    def wrapped():
        folder = tempfile.mkdtemp(prefix="kxtask-")
        try:
            case(folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    wrapped.__name__ = case.__name__
    return wrapped


def igc_flight(declared=()):
    """An IGC flight of 30 fixes a minute apart from near START towards the
    north-east, and its fixes as (latitude, longitude); C records declare
    the (latitude, longitude, name) points given, between takeoff and landing."""
    lines = ["AXKX001", "HFDTE120724"]
    if declared:
        lines.append("C120724100000000000000000%02d" % (len(declared) - 2))
        lines += ["C%02d%05d%s%03d%05d%s%s" % (int(abs(la)), round(abs(la) % 1 * 60000), "N" if la >= 0 else "S",
                                               int(abs(lo)), round(abs(lo) % 1 * 60000), "E" if lo >= 0 else "W", name)
                  for la, lo, name in [(0, 0, "Takeoff")] + list(declared) + [(0, 0, "Landing")]]
    fixes = []
    for i in range(30):
        la, lo = 47.52 + 0.004 * i, 8.30 + 0.006 * i
        lines.append("B%02d%02d00%02d%05dN%03d%05dEA%05d%05d" % (
            10 + i // 60, i % 60, int(la), round(la % 1 * 60000), int(lo), round(lo % 1 * 60000), 900 + 10 * i,
            950 + 10 * i))
        fixes.append((la, lo))
    return "\r\n".join(lines) + "\r\n", fixes


def marks_at_their_pixels(folder, svg, fixes, task, names):
    render = subprocess.run(["rsvg-convert", "-o", "plot.png", svg], cwd=folder, capture_output=True)
    check(render.returncode == 0 and render.stderr == b"", "rsvg-convert renders it: %r" % render.stderr)
    if render.returncode != 0:
        return
    _, rows = png_pixels(os.path.join(folder, "plot.png"))
    x, y = track_pixel(fixes, task, *fixes[0])
    check(near_colour(rows, x, y, GREEN), "the start mark at %.0f, %.0f" % (x, y))
    for (la, lo), name in zip(task, names):
        x, y = track_pixel(fixes, task, la, lo)
        check(near_colour(rows, x, y, PURPLE), "the mark of %s at %.0f, %.0f" % (name, x, y))


@in_folder
def the_profiles_task_is_drawn_from_its_waypoint_file(folder):
    shutil.copy(os.path.join(EXAMPLES, "WP.KXT"), folder)
    with open(os.path.join(folder, "kxmodul.ini"), "w") as f:
        f.write("[Wendepunkt]\r\nWendepunkt-Datei = WP.KXT\r\nMaxLaengeName1 = 8\r\n\r\n[Strecke]\r\n"
                "StreckenPunkt1 = START\r\nStreckenPunkt2 = WENDE1,Wende\r\nStreckenPunkt3 = NIRGENDS\r\n"
                "StreckenPunkt4 = WENDE2\r\n")
    text, fixes = igc_flight()
    with open(os.path.join(folder, "FLUG.IGC"), "w") as f:
        f.write(text)
    plot = run(folder, "--plot", "FLUG.IGC")
    out = plot.stdout.decode().splitlines()
    check(plot.returncode == 0 and out[0] == "FLUG.IGC -> FLUG.svg" and out[-1] ==
          "task from kxmodul.ini [Strecke]: 3 points", "--plot: the profile's task: %r" % out)
    check(plot.stderr == b"kxmodul: task point NIRGENDS is not in WP.KXT: not drawn\n",
          "the missing point named: %r" % plot.stderr)
    names = ["START", "WENDE1", "WENDE2"]
    marks_at_their_pixels(folder, "FLUG.svg", fixes, [WAYPOINTS[n] for n in names], names)


@in_folder
def an_igc_declaration_comes_before_the_profiles_task(folder):
    shutil.copy(os.path.join(EXAMPLES, "WP.KXT"), folder)
    with open(os.path.join(folder, "kxmodul.ini"), "w") as f:
        f.write("[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n[Strecke]\nStreckenPunkt1 = ALPHA\nStreckenPunkt2 = BERGHOF\n")
    declared = [(47.6, 8.4, "Nord"), (47.5, 8.5, "Ost"), (47.55, 8.3, "West")]
    text, fixes = igc_flight(declared)
    with open(os.path.join(folder, "DEKL.IGC"), "w") as f:
        f.write(text)
    plot = run(folder, "--plot", "DEKL.IGC")
    out = plot.stdout.decode().splitlines()
    check(plot.returncode == 0 and out[-1] == "task from the IGC file's declaration: 3 points" and plot.stderr == b"",
          "the declaration drawn: %r %r" % (out, plot.stderr))
    marks_at_their_pixels(folder, "DEKL.svg", fixes, [(la, lo) for la, lo, _ in declared],
                          [name for _, _, name in declared])


if __name__ == "__main__":
    check.main([the_profiles_task_is_drawn_from_its_waypoint_file, an_igc_declaration_comes_before_the_profiles_task],
               needs=("rsvg-convert",))
