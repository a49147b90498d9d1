#!/usr/bin/env python3
"""The installation: `make install` is `cmake --install` of the build with
PREFIX and DESTDIR; installed below a scratch DESTDIR with the prefix /usr,
the program, its kxbrv link and the emulator run, the README with its
pictures, the licence and the examples are there, and both manual pages
render without a warning and name every option and environment variable
the programs' help texts name."""

import filecmp
import os
import re
import shutil
import subprocess
import tempfile

from kxe2e import BUILD, SOURCE, Checks

check = Checks()


def environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DESTDIR", "MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MANWIDTH", "MANPAGER", "PAGER")}
    env.update(LANG="C", LC_ALL="C")
    env.update(extra)
    return env


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def render(page):
    """The page as plain text (groff, no hyphenation, no emphasis) and the
    warnings groff gave with every warning switched on."""
    result = run(["groff", "-man", "-ww", "-rHY=0", "-Tascii", "-P-cbou", page], env=environment())
    check(result.returncode == 0, "groff renders %s (status %d)" % (page, result.returncode))
    check(result.stderr == "", "groff warns about %s: %r" % (page, result.stderr))
    return result.stdout


def section(text, heading):
    """The body of one top-level section of a rendered page, whitespace
    collapsed."""
    match = re.search(r"^%s\n(.*?)(?=^[A-Z][A-Z ]+\n|\Z)" % re.escape(heading), text, re.S | re.M)
    check(match is not None, "section %s present" % heading)
    return " ".join(match.group(1).split()) if match else ""


def options_of(help_text):
    return set(re.findall(r"(?<![\w./-])(--?[A-Za-z][\w-]*)", help_text))


def check_makefile(scratch):
    """`make install` maps to cmake --install of BUILD with PREFIX and DESTDIR."""
    result = run(["make", "-n", "-C", SOURCE, "install", "BUILD=" + BUILD, "PREFIX=/usr", "DESTDIR=" + scratch],
                 env=environment())
    check(result.returncode == 0, "make -n install (status %d): %s" % (result.returncode, result.stderr))
    expected = 'DESTDIR="%s" cmake --install %s --prefix "/usr"' % (scratch, BUILD)
    check(expected in result.stdout.splitlines(), "make install runs %r: %r" % (expected, result.stdout))
    result = run(["make", "-n", "-C", SOURCE, "install", "BUILD=" + BUILD], env=environment())
    check('DESTDIR="" cmake --install %s --prefix "/usr/local"' % BUILD in result.stdout.splitlines(),
          "PREFIX defaults to /usr/local: %r" % result.stdout)


def check_installed(root):
    usr = os.path.join(root, "usr")
    bindir = os.path.join(usr, "bin")
    docdir = os.path.join(usr, "share", "doc", "kxmodul")
    mandir = os.path.join(usr, "share", "man", "man1")

    kxmodul = os.path.join(bindir, "kxmodul")
    result = run([kxmodul, "--version"], env=environment(), cwd=root)
    built = run([os.path.join(BUILD, "kxmodul"), "--version"], env=environment(), cwd=root)
    check(result.returncode == 0, "installed kxmodul --version exits 0 (%d)" % result.returncode)
    check(re.fullmatch(r"kxmodul \d+\.\d+\.\d+\n", result.stdout) is not None and result.stdout == built.stdout,
          "installed kxmodul --version: %r" % result.stdout)

    # The English catalogue installed under share/locale, found from bin/.
    flight = os.path.join(docdir, "examples", "FLUG.DAT")
    english = run([kxmodul, "--lang", "en", "--decode", flight], env=environment(), cwd=root)
    check(english.returncode == 0 and " h " in english.stdout and "Uhr" not in english.stdout
          and english.stderr == "", "installed kxmodul --lang en decodes in English (%d): %r %r"
          % (english.returncode, english.stdout[:80], english.stderr[:200]))
    check(os.path.isfile(os.path.join(usr, "share", "locale", "en", "LC_MESSAGES", "kxmodul.mo")),
          "the English catalogue installed")

    kxbrv = os.path.join(bindir, "kxbrv")
    check(os.path.islink(kxbrv) and os.readlink(kxbrv) == "kxmodul",
          "bin/kxbrv is a link to kxmodul: %r" % (os.readlink(kxbrv) if os.path.islink(kxbrv) else None))

    result = run([os.path.join(bindir, "kxemu"), "--help"], env=environment(), cwd=root)
    check(result.returncode == 0 and result.stdout.startswith("usage: kxemu "),
          "installed kxemu --help (%d): %r" % (result.returncode, result.stdout[:80]))
    kxemu_help = result.stdout

    for name in ("README.md", "LICENSE"):
        check(filecmp.cmp(os.path.join(SOURCE, name), os.path.join(docdir, name), shallow=False),
              "%s installed unchanged" % name)
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        pictures = re.findall(r"\]\((docs/[^)]+\.svg)\)", f.read())
    check(len(pictures) >= 4, "the README shows its pictures: %r" % pictures)
    for picture in pictures:
        check(os.path.isfile(os.path.join(docdir, picture)), "the README's picture %s installed beside it" % picture)
    examples = sorted(os.listdir(os.path.join(SOURCE, "examples")))
    installed = os.path.join(docdir, "examples")
    check(os.path.isdir(installed) and sorted(os.listdir(installed)) == examples,
          "every example installed: %r" % (sorted(os.listdir(installed)) if os.path.isdir(installed) else None))
    for name in examples:
        check(filecmp.cmp(os.path.join(SOURCE, "examples", name), os.path.join(installed, name), shallow=False),
              "example %s installed unchanged" % name)

    kxmodul_help = run([kxmodul, "--help"], env=environment(), cwd=root).stdout
    page = render(os.path.join(mandir, "kxmodul.1"))
    check(page.startswith("KXMODUL(1)"), "kxmodul.1 is page KXMODUL(1): %r" % page[:40])
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMAND WORDS", "HOT KEYS", "PROFILE",
                    "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
        section(page, heading)
    options = section(page, "OPTIONS")
    for option in sorted(options_of(kxmodul_help)):
        check(re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), options),
              "kxmodul(1) OPTIONS names the option %s of --help" % option)
    env_text = section(page, "ENVIRONMENT")
    named = set(re.findall(r"\bKXMODUL_\w+", kxmodul_help)) | {"TEMP", "KXMODUL_BELL", "ESCDELAY", "TERM"}
    for name in sorted(named):
        check(re.search(r"\b%s\b" % name, env_text), "kxmodul(1) ENVIRONMENT names %s" % name)
    exit_text = section(page, "EXIT STATUS")
    for status in "0123":
        check(re.search(r"(^| )%s [A-Z]" % status, exit_text), "kxmodul(1) EXIT STATUS has %s" % status)
    hot_keys = section(page, "HOT KEYS")
    for key in ("Alt+X", "Alt+F4", "Alt+S", "Alt+F6", "Alt+F8", "Alt+I", "F2", "F5"):
        check(key in hot_keys.split(" ") or key + "," in hot_keys.split(" "), "kxmodul(1) HOT KEYS has %s" % key)

    page = render(os.path.join(mandir, "kxemu.1"))
    check(page.startswith("KXEMU(1)"), "kxemu.1 is page KXEMU(1): %r" % page[:40])
    options = section(page, "OPTIONS")
    for option in sorted(options_of(kxemu_help)):
        check(re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), options),
              "kxemu(1) OPTIONS names the option %s of --help" % option)
    listed = re.search(r"^Commands, one per line: (.*)\.$", kxemu_help, re.M)
    check(listed is not None, "kxemu --help lists its commands")
    commands = section(page, "COMMANDS")
    for entry in (listed.group(1).split(", ") if listed else []):
        check(re.search(r"(^| )%s " % re.escape(entry), commands), "kxemu(1) COMMANDS has %r" % entry)

    # man itself reads both pages, also their NAME lines.
    for page_file, names in (("kxmodul.1", ["kxmodul", "kxbrv"]), ("kxemu.1", ["kxemu"])):
        path = os.path.join(mandir, page_file)
        result = run(["man", "-l", path], env=environment(MANWIDTH="80"))
        check(result.returncode == 0 and result.stderr == "" and "SYNOPSIS" in result.stdout,
              "man -l %s (%d): %r" % (page_file, result.returncode, result.stderr))
        result = run(["lexgrog", path], env=environment())
        found = re.findall(r'"(\S+) - ', result.stdout)
        check(result.returncode == 0 and found == names, "NAME of %s gives %r: %r" % (page_file, names, result.stdout))


def installed_in_a_scratch_folder():
    scratch = tempfile.mkdtemp(prefix="kxinstall.")
    try:
        check_makefile(scratch)
        result = run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=environment(DESTDIR=scratch))
        check(result.returncode == 0, "cmake --install (status %d): %s" % (result.returncode, result.stderr))
        check(not os.path.exists(os.path.join(scratch, "usr", "local")), "nothing under /usr/local")
        if result.returncode == 0:
            check_installed(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    check(not os.path.exists(scratch), "scratch directory removed")


if __name__ == "__main__":
    check.main([installed_in_a_scratch_folder], needs=["groff", "man", "lexgrog", "make", "cmake"])
