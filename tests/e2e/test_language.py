#!/usr/bin/env python3
"""The language of the texts: the main screens (the banner of each mode, a
received flight's lines, the end of an upload, an error that ends the run)
in English and in German, chosen by the locale, --lang and the profile.
German is today's screen byte for byte (the golden lines below) for
LANG=de_DE.UTF-8, for LANG=C and with no locale set at all; English comes
with LANG=en_US.UTF-8, LANGUAGE=en, --lang en and Sprache = Englisch."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from kxe2e import PROGRAM, Checks, running, wait_for

SOURCE = os.environ.get("KX_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
WAYPOINTS = os.path.join(SOURCE, "examples", "WP.KXT")
PROFILE = "[TestVariable]\nTimeOutZeit = 18\n[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n"
check = Checks()


def today(extension):
    t = time.localtime()
    return "%02d%02d%02dA%s" % (t.tm_mday, t.tm_mon, t.tm_year - 1900, extension)


# The banner's lines in each language (German: today's screen, the golden
# lines) and the lines of each mode's banner.
LINES = {
    "de": {"wait": "Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)",
           "file": "und speichert sie in Datei '%s'!", "profile": "INI-Datei : 'kxmodul.ini'",
           "serial": "Werk-Nummer: W4711", "end": "Programm-Ende: Betätigung der Tasten <Alt>+<X>"},
    "en": {"wait": "Waiting on port COM1 for incoming data (4800,n,8,1,x)",
           "file": "and storing them in file '%s'!", "profile": "Profile   : 'kxmodul.ini'",
           "serial": "Serial number: W4711", "end": "End of program: press the keys <Alt>+<X>"},
}
MODES = {
    "BRV BRVDaten": (".DAT", ["wait", "file", "", "profile", "", "end"]),
    "Tarvex": (".DAT", ["wait", "file", "end"]),
    "Meridan 4711": (".DAT", ["wait", "file", "", "profile", "", "serial", "end"]),
    "BRV P40Simul": (".EPS", ["wait", "file", "", "profile", "", "end"]),
}


def banner(language, mode):
    extension, keys = MODES[mode]
    lines = LINES[language]
    return [lines[k] % today(extension) if k == "file" else lines.get(k, "") for k in keys]


# What the rest of a run shows, in each language.
WORDS = {
    "de": {"record": "Uhr", "no fix": "kein GPS-Emfang", "end of file": "Datei-Ende!",
           "error": "Im Profil ist keine Datei der gespeicherten Flugdaten angegeben", "status": " Bytes"},
    "en": {"record": " h ", "no fix": "no GPS reception", "end of file": "End of file!",
           "error": "The profile names no stored flight-data file", "status": " bytes"},
}

# (how the language is chosen, locale variables, words before the mode,
# profile addition, language)
CHOICES = [
    ("LANG=de_DE.UTF-8", "LC_ALL= LANG=de_DE.UTF-8", [], "", "de"),
    ("LANG=C (UTF-8 characters)", "LC_ALL= LANG=C LC_CTYPE=C.UTF-8", [], "", "de"),
    ("no locale set", "-u LC_ALL -u LANG -u LC_MESSAGES LC_CTYPE=C.UTF-8", [], "", "de"),
    ("LANG=en_US.UTF-8", "LC_ALL= LANG=en_US.UTF-8", [], "", "en"),
    ("LANGUAGE=en with a French locale", "LC_ALL= LANG=fr_FR.UTF-8 LANGUAGE=en", [], "", "en"),
    ("--lang en over a German locale", "LC_ALL= LANG=de_DE.UTF-8", ["--lang", "en"], "", "en"),
    ("profile Sprache = Englisch", "LC_ALL=C.UTF-8", [], "[Sprache]\nSprache = Englisch\n", "en"),
    ("--lang de over the profile", "LC_ALL=C.UTF-8", ["--lang=de"], "[Sprache]\nSprache = Englisch\n", "de"),
]


def banner_lines(screen, expected):
    lines = screen.split("\n")
    start = next((i for i, line in enumerate(lines) if line == expected[0]), None)
    return lines[start:start + len(expected)] if start is not None else lines[:len(expected)]


def banners_of_each_mode():
    for mode in MODES:
        for language, locale in (("de", "LC_ALL= LANG=de_DE.UTF-8"), ("en", "LC_ALL= LANG=en_US.UTF-8")):
            golden = banner(language, mode)
            with running(mode.split(), locale=locale, started=golden[-1]) as (scratch, emulator, program):
                got = banner_lines(program.screen(), golden)
                check(got == golden, "%s, %s: the banner\n%r\nagainst\n%r" % (mode, language, got, golden))
                check(program.end() == 0, "%s, %s: Alt+X ends the program" % (mode, language))


def a_run_in_each_choice():
    for what, locale, words, profile, language in CHOICES:
        golden = banner(language, "BRV BRVDaten")
        said = WORDS[language]
        with running(words + ["BRV", "BRVDaten"], profile=PROFILE + profile, files=[WAYPOINTS], locale=locale,
                     started=golden[-1], columns=100, rows=41) as (scratch, emulator, program):
            got = banner_lines(program.screen(), golden)
            check(got == golden, "%s: the banner\n%r\nagainst\n%r" % (what, got, golden))
            check(said["status"] in program.screen().split("\n")[40], "%s: the status line" % what)
            program.keys("M-d")
            time.sleep(0.3)
            emulator.command("flight 60")
            shown = wait_for(lambda: said["no fix"] in program.screen() and program.screen(), what + ": the records", seconds=40)
            check(said["record"] in shown, "%s: a record line %r" % (what, shown[-600:]))
            program.keys("R")
            wait_for(lambda: said["end of file"] in program.screen(), what + ": the end of the upload", seconds=30)
            # Alt+S with no stored file named: the message names the key,
            # and the run goes on until Alt+X.
            program.keys("M-s")
            wait_for(lambda: said["error"] in program.screen(), what + ": the error")
            program.keys("M-x")
            check(program.exit_status() == 0, "%s: Alt+X ends the run with status 0" % what)


def hostile_catalogues():
    """An English catalogue that is a directory, a FIFO or a link to
    /dev/zero: --version answers at once, with one line saying why the texts
    stay German. One whose INI-Datei entry would read the profile's name as
    a number and write through %n: the run shows that line German, the rest
    English, with one line on what was left out."""
    folder = tempfile.mkdtemp(prefix="kxcatalogue-")
    catalogue = os.path.join(folder, "en", "LC_MESSAGES", "kxmodul.mo")
    environment = dict(os.environ, LC_ALL="", LANG="en_US.UTF-8", LANGUAGE="", KXMODUL_LOCALEDIR=folder)
    try:
        for what, make, reason in [("a directory", os.makedirs, "Is a directory"),
                                   ("a FIFO", os.mkfifo, "Not a regular file"),
                                   ("a link to /dev/zero", lambda path: os.symlink("/dev/zero", path),
                                    "Not a regular file")]:
            shutil.rmtree(os.path.join(folder, "en"), ignore_errors=True)
            os.makedirs(os.path.dirname(catalogue))
            make(catalogue)
            try:
                done = subprocess.run([PROGRAM, "--version"], env=environment, capture_output=True, text=True,
                                      timeout=10)
            except subprocess.TimeoutExpired:
                check(False, "%s: --version did not end within 10 s" % what)
                continue
            check(done.returncode == 0 and done.stdout.startswith("kxmodul "),
                  "%s: --version answers (status %d, %r)" % (what, done.returncode, done.stdout))
            check(done.stderr == "kxmodul: cannot read the English messages %s: %s; the texts stay German\n"
                  % (catalogue, reason), "%s: one line on standard error: %r" % (what, done.stderr))

        shutil.rmtree(os.path.join(folder, "en"))
        os.makedirs(os.path.dirname(catalogue))
        with open(os.path.join(SOURCE, "po", "en.po"), encoding="utf-8") as f:
            source = f.read()
        hostile = source.replace('msgstr "Profile   : \'%s\'\\n"', 'msgstr "Profile   : %d%n%08x\\n"')
        check(hostile != source, "the INI-Datei entry of po/en.po is there to change")
        po = os.path.join(folder, "hostile.po")
        with open(po, "w", encoding="utf-8") as f:
            f.write(hostile)
        subprocess.run(["msgfmt", "-o", catalogue, po], check=True)  # without --check, which would refuse it
        done = subprocess.run([PROGRAM, "--version"], env=environment, capture_output=True, text=True, timeout=10)
        check(done.returncode == 0 and done.stderr == "kxmodul: 1 English message in %s has other printf directives "
              "or control characters than its German text; that text stays German\n" % catalogue,
              "the hostile entry: one line on standard error: %r" % done.stderr)
        golden = banner("en", "BRV BRVDaten")
        golden[golden.index(LINES["en"]["profile"])] = LINES["de"]["profile"]
        with running(["BRV", "BRVDaten"], locale="LC_ALL= LANG=en_US.UTF-8",
                     environment="KXMODUL_LOCALEDIR=" + folder, started=golden[-1]) as (scratch, emulator, program):
            got = banner_lines(program.screen(), golden)
            check(got == golden, "the hostile entry stays German: the banner\n%r\nagainst\n%r" % (got, golden))
            check(program.end() == 0, "Alt+X ends the program")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(check.run([banners_of_each_mode, a_run_in_each_choice, hostile_catalogues], sys.argv[1:]))
