#!/usr/bin/env python3
"""The command-line tools writing onto a FAT file system, as on a USB stick,
where no file can have a second name (link() fails): --igc -d and --plot -o
write their files whole, a second run overwrites nothing, no temporary file
is left, and the files are on the image after it is mounted again. The
image (mkfs.fat) is mounted through a loop device where the kernel has vfat
and the test runs as root, else through FUSE (fusefat); where neither
works the test is skipped and says why."""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import xml.dom.minidom

from kxe2e import EXAMPLES, PROGRAM, Checks

check = Checks()
SKIP = 77  # ctest's skip status for this script


def run(folder, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("TEMP",)}
    env.update(LANG="C", LC_ALL="C")
    return subprocess.run([PROGRAM, *args], cwd=folder, env=env, capture_output=True, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def quiet(*args):
    return subprocess.run(list(args), capture_output=True, timeout=60).returncode == 0


def mount(image, folder):
    """How the image got mounted at folder, or None with the reasons."""
    reasons = []
    with open("/proc/filesystems") as f:
        kernel_fat = "vfat" in f.read().split()
    if os.geteuid() != 0:
        reasons.append("a loop mount needs root")
    elif not kernel_fat:
        reasons.append("this kernel has no vfat")
    elif quiet("mount", "-t", "vfat", "-o", "loop", image, folder):
        return "a loop device (kernel vfat)", None
    else:
        reasons.append("the loop mount failed")
    if shutil.which("fusefat") is None:
        reasons.append("fusefat is not installed")
    elif not os.path.exists("/dev/fuse"):
        reasons.append("there is no /dev/fuse")
    elif quiet("fusefat", "-o", "rw+", image, folder) and os.path.ismount(folder):
        return "fusefat", None
    else:
        reasons.append("fusefat could not mount it")
    return None, "; ".join(reasons)


def unmount(folder, how):
    if how == "fusefat":
        quiet("fusermount", "-u", folder)
    else:
        quiet("umount", folder)


@contextlib.contextmanager
def fat_stick(scratch):
    """A fresh FAT16 image mounted at scratch/stick; yields the folder and a
    function that mounts it again."""
    image = os.path.join(scratch, "stick.img")
    folder = os.path.join(scratch, "stick")
    os.mkdir(folder)
    with open(image, "wb") as f:
        f.truncate(16 * 1024 * 1024)
    if not quiet("mkfs.fat", "-F", "16", "-n", "KXSTICK", image):
        raise RuntimeError("mkfs.fat failed")
    how, why = mount(image, folder)
    if how is None:
        print("SKIP: a FAT image cannot be mounted here: %s" % why)
        sys.exit(SKIP)
    print("the FAT image is mounted through %s" % how)
    mounted = [True]

    def again():
        unmount(folder, how)
        mounted[0] = mount(image, folder)[0] == how

    try:
        yield folder, again
    finally:
        if mounted[0]:
            unmount(folder, how)


def tools_write_onto_fat_and_never_overwrite():
    scratch = tempfile.mkdtemp(prefix="kxfat-")
    try:
        with fat_stick(scratch) as (stick, mount_again):
            shutil.copy(os.path.join(EXAMPLES, "FLUG.DAT"), os.path.join(scratch, "1207124A.DAT"))
            igc = os.path.join(stick, "2024-07-12-XXX-KXM-01.IGC")
            svg = os.path.join(stick, "flug.svg")

            first = run(scratch, "--igc", "1207124A.DAT", "-d", stick)
            check(first.returncode == 0 and os.path.exists(igc), "--igc -d onto FAT writes the IGC file (%d, %r)"
                  % (first.returncode, first.stderr))
            plot = run(scratch, "--plot", "1207124A.DAT", "-o", svg)
            check(plot.returncode == 0 and os.path.exists(svg), "--plot -o onto FAT writes the picture (%d, %r)"
                  % (plot.returncode, plot.stderr))
            if not (os.path.exists(igc) and os.path.exists(svg)):
                return
            expected_igc = read(os.path.join(EXAMPLES, "FLUG.IGC"))
            check(read(igc) == expected_igc, "the IGC file equals examples/FLUG.IGC")
            picture = read(svg)
            check(xml.dom.minidom.parseString(picture).documentElement.tagName == "svg", "a whole SVG document")

            listing = sorted(os.listdir(stick))
            again = run(scratch, "--igc", "1207124A.DAT", "-d", stick)
            check(again.returncode == 0 and b"already converted" in again.stdout
                  and sorted(os.listdir(stick)) == listing, "the same flight again writes nothing: %r" % again.stdout)
            taken = run(scratch, "--igc", "1207124A.DAT", "-o", igc)
            check(taken.returncode == 1 and b"File exists" in taken.stderr, "-o onto the IGC file is refused: %r"
                  % taken.stderr)
            forced = run(scratch, "--igc", "1207124A.DAT", "-d", stick, "--force")
            check(forced.returncode == 0 and os.path.exists(os.path.join(stick, "2024-07-12-XXX-KXM-02.IGC")),
                  "--force writes the next flight number: %s" % sorted(os.listdir(stick)))
            plot_again = run(scratch, "--plot", "1207124A.DAT", "-o", svg)
            check(plot_again.returncode == 1 and b"File exists" in plot_again.stderr,
                  "a second --plot -o is refused: %r" % plot_again.stderr)
            check(read(igc) == expected_igc and read(svg) == picture, "neither file was overwritten")
            check(not [n for n in os.listdir(stick) if n.startswith(".")], "no temporary file is left: %s"
                  % os.listdir(stick))

            mount_again()
            check(os.path.exists(igc) and read(igc) == expected_igc and read(svg) == picture,
                  "the files are whole on the image mounted again: %s" % os.listdir(stick))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    check.main([tools_write_onto_fat_and_never_overwrite], needs=["mkfs.fat"])
