#!/usr/bin/env python3
"""The Debian package (`make package`): CPack makes it from the build's own
binaries into a scratch folder; it holds the programs, the manual pages and
the English catalogue; its dependencies are those of the binaries; unpacked
with dpkg -x, the installed program reports its version and decodes the
installed example in English; lintian finds no error in it. As root, dpkg
installs it into a scratch root (with this machine's package database, so
its dependencies are checked against the packages here) and removes it
again, leaving none of its files behind."""

import os
import re
import shutil
import subprocess
import tempfile

from kxe2e import BUILD, SOURCE, Checks

check = Checks()

PROGRAMS = ["./usr/bin/kxmodul", "./usr/bin/kxemu"]
MANUAL_PAGES = ["./usr/share/man/man1/kxmodul.1.gz", "./usr/share/man/man1/kxemu.1.gz"]
CATALOGUE = "./usr/share/locale/en/LC_MESSAGES/kxmodul.mo"
DOCS = ["./usr/share/doc/kxmodul/README.md", "./usr/share/doc/kxmodul/copyright",
        "./usr/share/doc/kxmodul/changelog.gz", "./usr/share/doc/kxmodul/examples/FLUG.DAT"]


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DESTDIR", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env.update(LANG="C", LC_ALL="C")
    env.update(extra)
    return env


def run(args, env=None, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=240, env=env or environment(), **kwargs)


def version():
    result = run([os.path.join(BUILD, "kxmodul"), "--version"])
    match = re.fullmatch(r"kxmodul (\d+\.\d+\.\d+)\n", result.stdout)
    check(match is not None, "kxmodul --version of the build: %r" % result.stdout)
    return match.group(1) if match else "?"


def build_package(folder):
    """The package made by CPack from the build into folder; its path."""
    result = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", folder])
    check(result.returncode == 0, "cpack (status %d): %s %s" % (result.returncode, result.stdout[-2000:],
                                                                result.stderr[-2000:]))
    deb = os.path.join(folder, "kxmodul_%s_amd64.deb" % version())
    check(os.path.isfile(deb), "cpack made %s: %r" % (os.path.basename(deb), sorted(os.listdir(folder))))
    return deb


def contents(deb):
    """{path: (mode, link target or None)} of the package's files."""
    result = run(["dpkg-deb", "--contents", deb])
    check(result.returncode == 0, "dpkg-deb --contents (status %d): %s" % (result.returncode, result.stderr))
    listed = {}
    for line in result.stdout.splitlines():
        fields = line.split(None, 5)
        path, _, target = fields[5].partition(" -> ")
        listed[path] = (fields[0], target or None)
    return listed


def check_contents(listed):
    for path in PROGRAMS:
        check(listed.get(path, ("",))[0] == "-rwxr-xr-x", "the package holds the program %s: %r"
              % (path, listed.get(path)))
    check(listed.get("./usr/bin/kxbrv") == ("lrwxrwxrwx", "kxmodul"), "kxbrv links to kxmodul: %r"
          % (listed.get("./usr/bin/kxbrv"),))
    for path in MANUAL_PAGES + [CATALOGUE] + DOCS:
        check(listed.get(path, ("",))[0] == "-rw-r--r--", "the package holds %s: %r" % (path, listed.get(path)))
    check(listed.get("./usr/share/man/man1/kxbrv.1.gz") == ("lrwxrwxrwx", "kxmodul.1.gz"),
          "kxbrv's manual page is kxmodul's: %r" % (listed.get("./usr/share/man/man1/kxbrv.1.gz"),))
    examples = sorted(os.listdir(os.path.join(SOURCE, "examples")))
    packed = sorted(os.path.basename(p) for p in listed if p.startswith("./usr/share/doc/kxmodul/examples/")
                    and not p.endswith("/"))
    check(packed == examples, "every example packed: %r" % packed)


def package_of(library):
    """The package that installed a library, by the path ldd gives or the
    other side of the merged /usr (dpkg knows each by one of them)."""
    other = library[len("/usr"):] if library.startswith("/usr/") else "/usr" + library
    for path in (library, other):
        result = run(["dpkg", "-S", path])
        if result.returncode == 0:
            return result.stdout.split(":")[0]
    return None


def check_dependencies(deb, root):
    """Every library the unpacked binaries load comes from a package the
    Depends field names."""
    result = run(["dpkg-deb", "--field", deb, "Depends"])
    depends = {re.split(r"[ (]", entry.strip())[0] for entry in result.stdout.split(",") if entry.strip()}
    check("libncursesw6" in depends and "libc6" in depends, "Depends names the binaries' libraries: %r" % depends)
    for program in PROGRAMS:
        libraries = re.findall(r"=> (/\S+)", run(["ldd", os.path.join(root, program)]).stdout)
        check(libraries, "ldd lists the libraries of %s" % program)
        for library in libraries:
            owner = package_of(library)
            check(owner in depends, "%s needs %s of %s, which Depends names: %r" % (program, library, owner,
                                                                                  sorted(depends)))


def check_unpacked(deb, root):
    result = run(["dpkg-deb", "-x", deb, root])
    check(result.returncode == 0, "dpkg-deb -x (status %d): %s" % (result.returncode, result.stderr))
    kxmodul = os.path.join(root, "usr", "bin", "kxmodul")
    result = run([kxmodul, "--version"], cwd=root)
    check(result.returncode == 0 and result.stdout == "kxmodul %s\n" % version(),
          "installed kxmodul --version (%d): %r" % (result.returncode, result.stdout))
    flight = os.path.join(root, "usr", "share", "doc", "kxmodul", "examples", "FLUG.DAT")
    english = run([kxmodul, "--lang", "en", "--decode", flight], cwd=root)
    german = run([os.path.join(BUILD, "kxmodul"), "--lang", "de", "--decode", flight], cwd=root)
    check(english.returncode == 0 and english.stderr == "" and " h " in english.stdout
          and "Uhr" not in english.stdout and "Uhr" in german.stdout,
          "installed kxmodul --lang en --decode decodes in English (%d): %r %r"
          % (english.returncode, english.stdout[:120], english.stderr[:200]))
    check(len(english.stdout.splitlines()) == len(german.stdout.splitlines()) > 10,
          "every record decoded: %d lines" % len(english.stdout.splitlines()))
    result = run(["man", "-l", os.path.join(root, "usr", "share", "man", "man1", "kxbrv.1.gz")],
                 env=environment(MANWIDTH="80"))
    check(result.returncode == 0 and re.search(r"kxmodul,\s+kxbrv -", result.stdout), "man kxbrv shows kxmodul's page")
    with open(os.path.join(SOURCE, "LICENSE")) as f:
        licence = [line.strip() for line in f if line.strip()]
    with open(os.path.join(root, "usr", "share", "doc", "kxmodul", "copyright")) as f:
        copyright_text = f.read()
    check("License: Expat" in copyright_text and all(line in copyright_text for line in licence),
          "the copyright file holds the MIT licence")


def check_lintian(deb):
    result = run(["lintian", "--fail-on", "error", deb])
    print(result.stdout, end="")
    check(result.returncode == 0, "lintian --fail-on error exits 0 (%d): %s" % (result.returncode, result.stdout))


def check_install_and_remove(deb, listed):
    """dpkg -i into a scratch root, the installed program runs there, and
    dpkg -r leaves nothing of the package behind."""
    if os.geteuid() != 0:
        print("SKIP: dpkg -i and -r need root rights; not root")
        return
    root = tempfile.mkdtemp(prefix="kxdpkg.")
    try:
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        shutil.copy("/var/lib/dpkg/status", os.path.join(admin, "status"))
        result = run(["dpkg", "--root", root, "-i", deb])
        check(result.returncode == 0, "dpkg -i (status %d): %s" % (result.returncode, result.stderr[-2000:]))
        files = [path for path, (mode, _) in listed.items() if not mode.startswith("d")]
        present = [path for path in files if os.path.lexists(os.path.join(root, path))]
        check(present == files, "dpkg -i installed every file: missing %r" % sorted(set(files) - set(present)))
        result = run([os.path.join(root, "usr", "bin", "kxbrv"), "--version"])
        check(result.stdout == "kxmodul %s\n" % version(), "the installed kxbrv runs: %r" % result.stdout)
        result = run(["dpkg", "--root", root, "-r", "kxmodul"])
        check(result.returncode == 0, "dpkg -r (status %d): %s" % (result.returncode, result.stderr[-2000:]))
        left = []
        for folder, dirs, names in os.walk(root):
            if folder == root:
                dirs.remove("var")
            left += [os.path.relpath(os.path.join(folder, name), root) for name in dirs + names]
        check(left == [], "dpkg -r left nothing behind: %r" % left)
        result = run(["dpkg", "--root", root, "-s", "kxmodul"])
        check("install ok installed" not in result.stdout, "kxmodul no longer installed: %r" % result.stdout[:200])
    finally:
        shutil.rmtree(root, ignore_errors=True)


def debian_package():
    # `make package` is this package build, in the build folder.
    result = run(["make", "-n", "--no-print-directory", "-C", SOURCE, "package", "BUILD=" + BUILD])
    check("cd %s && cpack -G DEB" % BUILD in result.stdout.splitlines(), "make package runs cpack in the build: %r"
          % result.stdout[-500:])
    scratch = tempfile.mkdtemp(prefix="kxpackage.")
    try:
        deb = build_package(scratch)
        if not os.path.isfile(deb):
            return
        listed = contents(deb)
        check_contents(listed)
        root = os.path.join(scratch, "root")
        check_unpacked(deb, root)
        check_dependencies(deb, root)
        check_lintian(deb)
        check_install_and_remove(deb, listed)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    check.main([debian_package], needs=["make", "cpack", "dpkg-deb", "dpkg-shlibdeps", "file", "lintian", "man", "ldd"])
