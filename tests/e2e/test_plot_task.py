#!/usr/bin/env python3
"""--plot draws a task over an IGC flight, run as a pilot runs it: a
planner's CUP task with --task (--pick by number or name, required when the
file holds several), else an IGC file's own declaration, else the profile's
[Strecke], its names found in the profile's waypoint file (a name not there
is named and left out). rsvg-convert renders the picture; the start mark and
each task point's mark stand at the pixels computed for them, and a zone is
drawn around its point."""

import os
import shutil
import subprocess
import tempfile

from kxe2e import EXAMPLES, PROGRAM, Checks
from test_igc_flights import near_colour, png_pixels, track_pixel

check = Checks()

GREEN, PURPLE = (0x00, 0xa0, 0x00), (0x90, 0x00, 0xb0)
# A zone's fill: 15 % of the task colour over the track area's background.
ZONE_FILL = tuple(round(0.85 * b + 0.15 * c) for b, c in zip((0xf8, 0xf8, 0xf4), PURPLE))

# A planner's file of two tasks round the flight: the first with a start
# line, an FAI sector, a keyhole and a finish cylinder.
CUP_POINTS = {"Abflug": (47.50, 8.25), "Nordturm": (47.70, 8.40), "Ostberg": (47.55, 8.60), "Ziel": (47.48, 8.30)}
CUP = ("name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc\r\n"
       + "".join('"%s",,DE,%02d%06.3fN,%03d%06.3fE,400m,1,,,,,\r\n' % (name, int(la), la % 1 * 60, int(lo), lo % 1 * 60)
                 for name, (la, lo) in CUP_POINTS.items())
       + "-----Related Tasks-----\r\n"
       '"Dreieck","Abflug","Abflug","Nordturm","Ostberg","Ziel","Ziel"\r\n'
       "Options,NoStart=10:00:00,WpDis=False\r\n"
       "ObsZone=0,Style=2,R1=2000m,A1=90,Line=1\r\n"
       "ObsZone=1,Style=1,R1=5000m,A1=45\r\n"
       "ObsZone=2,Style=1,R1=5000m,A1=45,R2=500m,A2=180\r\n"
       "ObsZone=3,Style=3,R1=3000m,A1=180\r\n"
       '"Kurz","","Abflug","Ziel",""\r\n')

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
        return None
    _, rows = png_pixels(os.path.join(folder, "plot.png"))
    x, y = track_pixel(fixes, task, *fixes[0])
    check(near_colour(rows, x, y, GREEN), "the start mark at %.0f, %.0f" % (x, y))
    for (la, lo), name in zip(task, names):
        x, y = track_pixel(fixes, task, la, lo)
        check(near_colour(rows, x, y, PURPLE), "the mark of %s at %.0f, %.0f" % (name, x, y))
    return rows


@in_folder
def a_planners_task_is_drawn_with_its_zones(folder):
    with open(os.path.join(folder, "T.cup"), "w", newline="") as f:
        f.write(CUP)
    text, fixes = igc_flight()
    with open(os.path.join(folder, "FLUG.IGC"), "w") as f:
        f.write(text)

    several = run(folder, "--plot", "FLUG.IGC", "--task", "T.cup")
    check(several.returncode == 2 and b"2 tasks in the file: choose one with --pick N or NAME" in several.stderr
          and b"1: Dreieck, 4 points" in several.stderr and b"2: Kurz, 2 points" in several.stderr
          and not os.path.exists(os.path.join(folder, "FLUG.svg")),
          "several tasks and no --pick: listed, exit 2, nothing drawn: %d %r" % (several.returncode, several.stderr))
    for args, status, says in [(["--task"], 2, b"option '--task' needs a value"),
                               (["--pick", "1"], 2, b"--pick needs --task"),
                               (["--task", "T.cup", "--pick", "9"], 2, b"no task 9 in the file (2 tasks)"),
                               (["--task", "FLUG.IGC"], 1, b"FLUG.IGC: not a task file"),
                               (["--task", "FEHLT.cup"], 1, b"FEHLT.cup: No such file or directory")]:
        wrong = run(folder, "--plot", "FLUG.IGC", *args)
        check(wrong.returncode == status and says in wrong.stderr and wrong.stdout == b"",
              "%s: exit %d: %d %r" % (" ".join(args), status, wrong.returncode, wrong.stderr))

    short = run(folder, "--plot", "FLUG.IGC", "--task", "T.cup", "--pick", "2", "-o", "kurz.svg")
    check(short.returncode == 0 and short.stdout.decode().splitlines()[-1] == "task from T.cup (2: Kurz): 2 points",
          "--pick 2: %r %r" % (short.stdout, short.stderr))

    plot = run(folder, "--plot", "FLUG.IGC", "--task", "T.cup", "--pick", "dreieck")
    out = plot.stdout.decode().splitlines()
    check(plot.returncode == 0 and out[0] == "FLUG.IGC -> FLUG.svg" and out[-1] ==
          "task from T.cup (1: Dreieck): 4 points" and plot.stderr == b"", "--pick by name: %r %r" % (out, plot.stderr))
    names = ["Abflug", "Nordturm", "Ostberg", "Ziel"]
    task = [CUP_POINTS[n] for n in names]
    rows = marks_at_their_pixels(folder, "FLUG.svg", fixes, task, names)
    if rows:
        # 1.5 km south of the finish, inside its 3 km cylinder; 4.5 km, outside it.
        la, lo = CUP_POINTS["Ziel"]
        inside = track_pixel(fixes, task, la - 1500 / 111195, lo)
        outside = track_pixel(fixes, task, la - 4500 / 111195, lo)
        check(near_colour(rows, *inside, ZONE_FILL, radius=0), "the finish cylinder's fill at %.0f, %.0f" % inside)
        check(not near_colour(rows, *outside, ZONE_FILL, radius=0), "none outside it at %.0f, %.0f" % outside)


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
    check.main([a_planners_task_is_drawn_with_its_zones, the_profiles_task_is_drawn_from_its_waypoint_file, an_igc_declaration_comes_before_the_profiles_task],
               needs=("rsvg-convert",))
