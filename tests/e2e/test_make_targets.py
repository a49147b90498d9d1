#!/usr/bin/env python3
"""What the top-level commands set up and build: `make demo` sets up the
program's packages only and builds the program, its English catalogue and
the emulator; `make package` sets up what makes the packages; `make`,
`make install`, `make package` and `make screenshots` build the same (and
the README's picture), never a test program, also in a build whose test
programs `make test` has switched on. Each command's build step is taken
from `make -n` and run as a dry run of the generated build files in a
scratch build configured by the Makefile's own rule."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile

from kxe2e import SOURCE, Checks

check = Checks()
TEST_TOOLS = {"libgtest-dev", "libgmock-dev", "clang", "wine", "wine64", "g++-mingw-w64-x86-64-posix", "gpsbabel",
              "tmux", "picocom", "dosfstools", "fusefat"}


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "DESTDIR")}
    env.update(LANG="C", LC_ALL="C")
    return env


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, env=environment(), **kwargs)


def make_lines(target, build):
    result = run(["make", "-n", "--no-print-directory", "-C", SOURCE, target, "BUILD=" + build])
    check(result.returncode == 0, "make -n %s (status %d): %s" % (target, result.returncode, result.stderr))
    return result.stdout.splitlines()


def dry_run(line):
    """The commands the generated build files would run for a `cmake
    --build` line (going on past the links, whose libraries a dry run never
    makes)."""
    result = run(shlex.split(line) + ["--", "-n", "-k"])
    return result.stdout


def compiled(commands):
    """The sources a dry run compiles, relative to the source tree."""
    source = os.path.realpath(SOURCE) + "/"
    return {os.path.relpath(path, source) for path in re.findall(r" -c (\S+\.cpp)\b", commands)
            if os.path.realpath(path).startswith(source)}


def check_build(target, build, setup):
    lines = make_lines(target, build)
    setups = [line for line in lines if "scripts/setup.sh" in line]
    check(setups == setup, "make %s sets up %r: %r" % (target, setup, setups))
    builds = [line for line in lines if line.startswith("cmake --build ")]
    check(len(builds) == 1, "make %s builds once: %r" % (target, builds))
    if len(builds) != 1:
        return
    commands = dry_run(builds[0])
    catalogue = os.path.join(build, "locale", "en", "LC_MESSAGES", "kxmodul.mo")
    check(re.search(r"msgfmt .*-o %s " % re.escape(catalogue), commands) is not None,
          "make %s makes the English catalogue %s" % (target, catalogue))
    sources = compiled(commands)
    for needed in ("programs/kxmodul/main.cpp", "tools/instrument-emulator/main.cpp"):
        check(needed in sources, "make %s compiles %s" % (target, needed))
    tests = sorted(s for s in sources if s.startswith(("tests/", "bench/")))
    check(not tests, "make %s compiles no test program: %s" % (target, tests[:5]))
    check("googletest" not in commands and "gtest" not in commands, "make %s builds no GoogleTest" % target)


def profiles():
    listed = {}
    for profile in ("program", "package", "test"):
        result = run(["bash", os.path.join(SOURCE, "scripts", "setup.sh"), "--list", profile])
        check(result.returncode == 0, "setup.sh --list %s (status %d)" % (profile, result.returncode))
        listed[profile] = set(result.stdout.split())
    check({"g++", "cmake", "make", "libncurses-dev", "gettext"} <= listed["program"],
          "the program's packages: %s" % sorted(listed["program"]))
    check(not listed["program"] & TEST_TOOLS, "no test tool set up for the program: %s"
          % sorted(listed["program"] & TEST_TOOLS))
    check(listed["program"] < listed["test"] and TEST_TOOLS <= listed["test"],
          "the tests' packages hold the program's and the test tools: %s" % sorted(listed["test"]))
    check(listed["program"] < listed["package"] <= listed["test"] and {"dpkg-dev", "file", "nsis"} <= listed["package"],
          "the packages' tools with the program's, all in the tests': %s" % sorted(listed["package"]))


def demo_build_and_install():
    scratch = tempfile.mkdtemp(prefix="kxmake.")
    build = os.path.join(scratch, "build")
    try:
        # The Makefile's own configure step, as a fresh clone runs it.
        result = run(["make", "--no-print-directory", "-C", SOURCE, "BUILD=" + build,
                      os.path.join(build, "CMakeCache.txt")])
        check(result.returncode == 0, "the Makefile configures %s (status %d): %s"
              % (build, result.returncode, result.stderr[-2000:]))
        if result.returncode != 0:
            return
        check_build("demo", build, ["bash scripts/setup.sh program"])
        # After `make test` the build holds the test programs too.
        result = run(["cmake", "-S", SOURCE, "-B", build, "-DBUILD_TESTING=ON"])
        check(result.returncode == 0, "tests switched on (status %d): %s" % (result.returncode, result.stderr[-2000:]))
        setups = {"demo": ["bash scripts/setup.sh program"], "package": ["bash scripts/setup.sh package"]}
        for target in ("demo", "build", "install", "package", "screenshots"):
            check_build(target, build, setups.get(target, []))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    check.main([profiles, demo_build_and_install], needs=["make", "cmake", "msgfmt"])
