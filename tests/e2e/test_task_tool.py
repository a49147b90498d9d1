#!/usr/bin/env python3
"""kxmodul --task run as a pilot runs it: the README's example (the task
section of examples/WP.CUP) shows the same names the upload of that file
gives (kxmodul --waypoints); the same task as XCSoar .tsk, XCTrack .xctsk
and XCTrack QR text (XCTSK: and XCTSKZ:, made here) gives the same points
and distances; --write changes the profile's [Strecke] and keeps its
permissions; wrong command lines and several tasks without --pick exit 2."""

import base64
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import zlib

from kxe2e import EXAMPLES, PROGRAM, SOURCE, Checks

check = Checks()
PROFILE = "[Wendepunkt]\r\nWendepunkt-Datei = WP.CUP\r\n[Strecke]\r\nStreckenPunkt1 = OLD\r\n"

# The example task's course: start, two turn points, finish.
COURSE = [("Birrfeld", 47 + 26.617 / 60, 8 + 14.017 / 60), ("Schänis", 47 + 10.217 / 60, 9 + 3.95 / 60),
          ("Hörnli", 47 + 22.283 / 60, 8 + 56.467 / 60), ("Birrfeld", 47 + 26.617 / 60, 8 + 14.017 / 60)]


def run(folder, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("TEMP",)}
    env.update(LANG="C", LC_ALL="C")
    return subprocess.run([PROGRAM, *args], cwd=folder, env=env, capture_output=True, timeout=60)


def in_folder(case):
    def wrapped():
        folder = tempfile.mkdtemp(prefix="kxtask-")
        try:
            shutil.copy(os.path.join(EXAMPLES, "WP.CUP"), folder)
            with open(os.path.join(folder, "kxmodul.ini"), "w", newline="") as f:
                f.write(PROFILE)
            case(folder)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    wrapped.__name__ = case.__name__
    return wrapped


def readme_example():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Tasks from other programs"):]
    return re.search(r"examples/WP.CUP`.*?```\n(.*?)```", section, re.S).group(1)


@in_folder
def readme_example_with_the_uploaded_names(folder):
    result = run(folder, "--task", "WP.CUP")
    out = result.stdout.decode()
    check(result.returncode == 0, "exit 0: %r" % result.stderr)
    check(out == readme_example(), "the README's example:\n%s" % out)
    uploaded = {line.split(",")[0] for line in run(folder, "--waypoints", "WP.CUP", "-o", "-").stdout.decode().split()}
    shown = re.findall(r"^ +\d+  \w+ +(\S+) +<- ", out, re.M)
    check(len(shown) == 4 and set(shown) <= uploaded, "names the upload gives: %s of %s" % (shown, sorted(uploaded)))


def polyline(value):
    value = ~(value << 1) if value < 0 else value << 1
    out = ""
    while value >= 0x20:
        out += chr((0x20 | (value & 0x1F)) + 63)
        value >>= 5
    return out + chr(value + 63)


def other_formats(folder):
    """The example's course as .tsk, .xctsk, XCTSK: and XCTSKZ: files."""
    roles = ["Start", "Turn", "Turn", "Finish"]
    points = "".join('<Point type="%s"><Waypoint name="%s"><Location latitude="%.6f" longitude="%.6f"/></Waypoint>'
                     '<ObservationZone type="Cylinder" radius="500"/></Point>\n' % (r, n, la, lo)
                     for r, (n, la, lo) in zip(roles, COURSE))
    files = {"day.tsk": '<?xml version="1.0"?>\n<Task type="RT">\n%s</Task>\n' % points}
    version1 = {"taskType": "CLASSIC", "version": 1, "earthModel": "WGS84", "turnpoints": [
        {"type": "SSS", "radius": 500, "waypoint": {"name": n, "lat": la, "lon": lo}} if i == 0 else
        {"radius": 500, "waypoint": {"name": n, "lat": la, "lon": lo}} for i, (n, la, lo) in enumerate(COURSE)]}
    files["day.xctsk"] = json.dumps(version1)
    version2 = json.dumps({"taskType": "CLASSIC", "version": 2, "e": 0, "t": [
        dict({"n": n, "z": polyline(round(lo * 1e5)) + polyline(round(la * 1e5)) + polyline(0) + polyline(500)},
             **({"t": 2} if i == 0 else {})) for i, (n, la, lo) in enumerate(COURSE)]})
    files["qr.txt"] = "XCTSK:" + version2
    files["qrz.txt"] = "XCTSKZ:" + base64.b64encode(zlib.compress(version2.encode())).decode()
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)
    return sorted(files)


def kilometres(out):
    return [float(km) for km in re.findall(r"([0-9.]+) km", out[out.index("Legs"):])]


@in_folder
def every_format_gives_the_same_task(folder):
    legs = kilometres(run(folder, "--task", "WP.CUP").stdout.decode())
    for name in other_formats(folder):
        result = run(folder, "--task", name)
        out = result.stdout.decode()
        check(result.returncode == 0, "%s: exit 0: %r" % (name, result.stderr))
        check("  2  turn    SCHAENIS  <- \"Schänis\", cylinder 500 m (not carried)\n" in out,
              "%s: the uploaded name and the zone:\n%s" % (name, out))
        # Positions to 1e-6 degrees, the QR text's to 1e-5: a metre or two.
        got = kilometres(out)
        check(len(got) == len(legs) == 9 and all(abs(a - b) <= 0.002 for a, b in zip(got, legs)),
              "%s: the legs and totals of the CUP task: %s against %s" % (name, got, legs))


@in_folder
def write_changes_strecke_and_keeps_the_permissions(folder):
    profile = os.path.join(folder, "kxmodul.ini")
    os.chmod(profile, 0o640)
    result = run(folder, "--task", "WP.CUP", "--write")
    check(result.returncode == 0, "exit 0: %r" % result.stderr)
    check("kxmodul.ini: [Strecke] OLD -> BIRRFELD, SCHAENIS, HOERNLI, BIRRFELD\n" in result.stdout.decode(),
          "what changed:\n" + result.stdout.decode())
    with open(profile, "rb") as f:
        written = f.read()
    check(written == b"[Wendepunkt]\r\nWendepunkt-Datei = WP.CUP\r\n[Strecke]\r\nStreckenPunkt1=BIRRFELD\r\n"
          b"StreckenPunkt2=SCHAENIS\r\nStreckenPunkt3=HOERNLI\r\nStreckenPunkt4=BIRRFELD\r\n", "the profile: %r" % written)
    check(stat.S_IMODE(os.stat(profile).st_mode) == 0o640, "the permissions kept: %o" % os.stat(profile).st_mode)
    check(sorted(os.listdir(folder)) == ["WP.CUP", "kxmodul.ini"], "no file left over: %s" % os.listdir(folder))


@in_folder
def wrong_command_lines_and_several_tasks_exit_2(folder):
    with open(os.path.join(folder, "two.cup"), "w") as f:
        f.write("name,code,country,lat,lon,elev,style\n\"A\",A,CH,4726.617N,00814.017E,400m,1\n"
                "\"B\",B,CH,4710.217N,00903.950E,400m,1\n-----Related Tasks-----\n"
                "\"One\",\"\",\"A\",\"B\",\"\"\n\"Two\",\"\",\"B\",\"A\",\"\"\n")
    for args in (["--task"], ["--task", "two.cup"], ["--task", "two.cup", "--pick", "Three"],
                 ["--task", "two.cup", "--bogus"], ["--task", "two.cup", "--pick"], ["--task", "a.cup", "b.cup"]):
        result = run(folder, *args)
        check(result.returncode == 2, "%s: exit 2, got %d %r" % (args, result.returncode, result.stderr))
    listed = run(folder, "--task", "two.cup").stdout.decode()
    check(listed == 'two.cup holds 2 tasks:\n  1  "One": 2 points: A, B\n  2  "Two": 2 points: B, A\n', listed)
    for args in (["--task", "missing.cup"], ["--task", "kxmodul.ini"]):
        result = run(folder, *args)
        check(result.returncode == 1, "%s: exit 1, got %d %r" % (args, result.returncode, result.stderr))
    help_text = run(folder, "--help").stdout.decode()
    check("--task FILE [--pick N|NAME] [--profile FILE] [--write]" in help_text and "exits with status 2" in help_text,
          "--help names --task and its exit status 2")


if __name__ == "__main__":
    check.main([readme_example_with_the_uploaded_names, every_format_gives_the_same_task,
                write_changes_strecke_and_keeps_the_permissions, wrong_command_lines_and_several_tasks_exit_2],
               needs=[])
