#!/usr/bin/env python3
"""The Windows zip and installer, made afresh from the cross build's
programs by the packaging command given after --, in a scratch folder.

The zip holds the two programs, their English catalogue, README.txt and
LICENSE.txt as text with CR LF line ends, and the examples unchanged. The
installer, run with /S in a Wine prefix of this test's own, installs the
zip's files under Program Files and nothing else there, a Start-menu entry
whose command opens the user's documents folder and starts kxmodul in it,
and an entry in the list of installed programs; the installed kxmodul.exe
prints its version and decodes the installed example in English. The
uninstaller, run with /S, removes every file and folder, the Start-menu
entry and the registry key the installer made: drive C: holds the same
files as before the installation, but for the uninstaller's own copy in
the temporary folder, which Windows deletes at the next start."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import wine_server

UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\kxmodul"
START_MENU = os.path.join("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "kxmodul.lnk")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.drive_c = os.path.join(prefix, "drive_c")
        # No menu entries of the host's desktop for the Start-menu entry.
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", LANG="C", LC_ALL="C",
                        WINEDLLOVERRIDES="winemenubuilder.exe=d")

    def run(self, *args, stdin=None):
        return subprocess.run(["wine", *args], env=self.env, input=stdin, capture_output=True, timeout=240,
                              text=True)

    def make_prefix(self):
        """A prefix without any installation of kxmodul (one an interrupted
        run left is made anew), its session ended."""
        wine_server.end(self.env)
        left = [os.path.join(self.drive_c, "Program Files", "kxmodul"), os.path.join(self.drive_c, START_MENU)]
        if any(os.path.lexists(path) for path in left):
            shutil.rmtree(self.prefix)
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=self.env, capture_output=True, timeout=240)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=240)

    def files(self):
        """Every file below drive C: but the temporary folders."""
        found = set()
        for folder, dirs, names in os.walk(self.drive_c):
            dirs[:] = [d for d in dirs if d != "Temp"]
            found.update(os.path.relpath(os.path.join(folder, name), self.drive_c) for name in names)
        return found


def shortcut(path):
    """Target and arguments of a Windows shortcut (.lnk): the target from
    its link info's local path, the arguments from its string data."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x01:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    target = None
    if flags & 0x02:  # HasLinkInfo
        base = offset + struct.unpack_from("<I", data, offset + 16)[0]
        target = data[base:data.index(b"\0", base)].decode("latin-1")
        offset += struct.unpack_from("<I", data, offset)[0]
    strings = {}
    for flag, name in ((0x04, "name"), (0x08, "relative"), (0x10, "folder"), (0x20, "arguments"), (0x40, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, offset)[0]
            size = count * 2 if flags & 0x80 else count  # IsUnicode
            raw = data[offset + 2:offset + 2 + size]
            # Wine counts the terminating zero too.
            strings[name] = raw.decode("utf-16-le" if flags & 0x80 else "latin-1").rstrip("\0")
            offset += 2 + size
    return target, strings.get("arguments", "")


def make_packages(command, version, scratch):
    result = subprocess.run(command, cwd=scratch, capture_output=True, text=True, timeout=240)
    check(result.returncode == 0, "the packaging command (status %d): %s" % (result.returncode, result.stderr[-2000:]))
    zip_path = os.path.join(scratch, "kxmodul-%s-win64.zip" % version)
    setup = os.path.join(scratch, "kxmodul-%s-setup.exe" % version)
    check(os.path.isfile(zip_path) and os.path.isfile(setup), "zip and installer made: %r" % os.listdir(scratch))
    return zip_path, setup


def zip_files(zip_path, version):
    """{path below the zip's folder: bytes} of the zip, after checking what
    it holds."""
    top = "kxmodul-%s-win64/" % version
    with zipfile.ZipFile(zip_path) as archive:
        files = {info.filename[len(top):]: archive.read(info) for info in archive.infolist()
                 if not info.is_dir() and info.filename.startswith(top)}
        check(all(name.startswith(top) for name in archive.namelist()), "everything in %s" % top)
    examples = sorted(os.listdir(os.path.join(SOURCE, "examples")))
    expected = {"kxmodul.exe", "kxbrv.exe", "locale/en/LC_MESSAGES/kxmodul.mo", "README.txt", "LICENSE.txt",
                *("examples/" + name for name in examples)}
    check(set(files) == expected, "the zip holds %r" % sorted(files))
    check(files.get("kxmodul.exe", b"")[:2] == b"MZ" and files.get("kxbrv.exe") == files.get("kxmodul.exe"),
          "kxmodul.exe and kxbrv.exe, the same program")
    for text, source in (("README.txt", "README.md"), ("LICENSE.txt", "LICENSE")):
        with open(os.path.join(SOURCE, source), "rb") as f:
            lines = f.read().split(b"\n")
        check(files.get(text) == b"\r\n".join(lines), "%s is %s with CR LF line ends" % (text, source))
    for name in examples:
        with open(os.path.join(SOURCE, "examples", name), "rb") as f:
            check(files.get("examples/" + name) == f.read(), "example %s unchanged" % name)
    catalogue = files.get("locale/en/LC_MESSAGES/kxmodul.mo", b"")
    check(catalogue[:4] in (b"\xde\x12\x04\x95", b"\x95\x04\x12\xde"), "the catalogue is a .mo file")
    return files


def check_installed(wine, files, version):
    folder = os.path.join(wine.drive_c, "Program Files", "kxmodul")
    installed = {os.path.relpath(os.path.join(d, n), folder).replace(os.sep, "/")
                 for d, _, names in os.walk(folder) for n in names}
    check(installed == set(files) | {"uninstall.exe"}, "installed under Program Files: %r" % sorted(installed))
    for name, data in files.items():
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                check(f.read() == data, "%s installed as in the zip" % name)

    program = "C:\\Program Files\\kxmodul\\kxmodul.exe"
    result = wine.run(program, "--version")
    check(result.stdout.replace("\r\n", "\n") == "kxmodul %s\n" % version,
          "the installed kxmodul.exe --version: %r" % result.stdout)
    result = wine.run(program, "--lang", "en", "--decode", "C:\\Program Files\\kxmodul\\examples\\FLUG.DAT")
    check(result.returncode == 0 and " h " in result.stdout and "Uhr" not in result.stdout,
          "the installed kxmodul.exe decodes the example in English (%d): %r" % (result.returncode,
                                                                                 result.stdout[:120]))

    link = os.path.join(wine.drive_c, START_MENU)
    check(os.path.isfile(link), "the Start-menu entry %s" % START_MENU)
    if os.path.isfile(link):
        target, arguments = shortcut(link)
        check((target or "").lower() == "c:\\windows\\system32\\cmd.exe" and arguments.startswith("/k "),
              "the entry opens a console (cmd /k): %r %r" % (target, arguments))
        # What cmd /k runs, once more in a console here; then the version
        # instead of the full screen, and the folder it ran in.
        result = wine.run("cmd", stdin=arguments[3:] + " --version & cd\r\nexit\r\n")
        check(re.search(r"(^|>)kxmodul %s$" % re.escape(version), result.stdout, re.M) is not None
              and re.search(r"^C:\\users\\[^\\]+\\Documents$", result.stdout, re.M) is not None,
              "the entry starts kxmodul in the user's documents folder: %r" % result.stdout)

    result = wine.run("reg", "query", UNINSTALL_KEY)
    check(re.search(r"DisplayVersion\s+REG_SZ\s+%s\b" % re.escape(version), result.stdout) is not None
          and "UninstallString" in result.stdout, "listed among the installed programs: %r" % result.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("command", nargs="+", help="the packaging command, after --")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="kxwinpkg.")
    wine = Wine(args.prefix)
    try:
        zip_path, setup = make_packages(args.command, args.version, scratch)
        if failures:
            return 1
        files = zip_files(zip_path, args.version)
        wine.make_prefix()
        before = wine.files()
        with wine_server.persistent(wine.env):
            result = wine.run(setup, "/S")
            check(result.returncode == 0, "%s /S (status %d)" % (os.path.basename(setup), result.returncode))
            check_installed(wine, files, args.version)
        # The uninstaller runs on from a copy of itself in the temporary
        # folder, so that it can remove itself: its session ends with it.
        result = wine.run("C:\\Program Files\\kxmodul\\uninstall.exe", "/S")
        check(result.returncode == 0, "uninstall.exe /S (status %d)" % result.returncode)
        subprocess.run(["wineserver", "-w"], env=wine.env, capture_output=True, timeout=240)
        after = wine.files()
        check(after == before, "the uninstaller left %r and removed %r" % (sorted(after - before),
                                                                         sorted(before - after)))
        check(not os.path.exists(os.path.join(wine.drive_c, "Program Files", "kxmodul")),
              "the installation folder removed")
        result = wine.run("reg", "query", UNINSTALL_KEY)
        check(result.returncode != 0, "no longer among the installed programs: %r" % result.stdout)
        wine_server.end(wine.env)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
