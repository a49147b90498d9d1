#!/usr/bin/env python3
"""The language of the texts: the main screens (the banner of each mode, a
received flight's lines, the end of an upload, an error that ends the run)
in English and in German, chosen by the locale, --lang and the profile.
German is today's screen byte for byte (the golden lines below) for
LANG=de_DE.UTF-8, for LANG=C and with no locale set at all; English comes
with LANG=en_US.UTF-8, LANGUAGE=en, --lang en and Sprache = Englisch."""

import os
import sys
import time

from kxe2e import Checks, running, wait_for

SOURCE = os.environ.get("KX_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
WAYPOINTS = os.path.join(SOURCE, "examples", "WP.KXT")
PROFILE = "[TestVariable]\nTimeOutZeit = 18\n[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n"
check = Checks()


def today(extension):
    t = time.localtime()
    return "%02d%02d%02dA%s" % (t.tm_mday, t.tm_mon, t.tm_year - 1900, extension)


# Today's German screens, as golden lines.
GERMAN = {
    "BRV BRVDaten": ["Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)",
                     "und speichert sie in Datei '%s'!" % today(".DAT"), "", "INI-Datei : 'kxmodul.ini'", "",
                     "Programm-Ende: Betätigung der Tasten <Alt>+<X>"],
    "Tarvex": ["Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)",
               "und speichert sie in Datei '%s'!" % today(".DAT"), "Programm-Ende: Betätigung der Tasten <Alt>+<X>"],
    "Meridan 4711": ["Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)",
                     "und speichert sie in Datei '%s'!" % today(".DAT"), "", "INI-Datei : 'kxmodul.ini'", "",
                     "Werk-Nummer: W4711", "Programm-Ende: Betätigung der Tasten <Alt>+<X>"],
    "BRV P40Simul": ["Wartet auf Schnittstelle COM1 auf ankommende Daten (4800,n,8,1,x)",
                     "und speichert sie in Datei '%s'!" % today(".EPS"), "", "INI-Datei : 'kxmodul.ini'", "",
                     "Programm-Ende: Betätigung der Tasten <Alt>+<X>"],
}
ENGLISH = {
    "BRV BRVDaten": ["Waiting on port COM1 for incoming data (4800,n,8,1,x)",
                     "and storing them in file '%s'!" % today(".DAT"), "", "Profile   : 'kxmodul.ini'", "",
                     "End of program: press the keys <Alt>+<X>"],
    "Tarvex": ["Waiting on port COM1 for incoming data (4800,n,8,1,x)",
               "and storing them in file '%s'!" % today(".DAT"), "End of program: press the keys <Alt>+<X>"],
    "Meridan 4711": ["Waiting on port COM1 for incoming data (4800,n,8,1,x)",
                     "and storing them in file '%s'!" % today(".DAT"), "", "Profile   : 'kxmodul.ini'", "",
                     "Serial number: W4711", "End of program: press the keys <Alt>+<X>"],
    "BRV P40Simul": ["Waiting on port COM1 for incoming data (4800,n,8,1,x)",
                     "and storing them in file '%s'!" % today(".EPS"), "", "Profile   : 'kxmodul.ini'", "",
                     "End of program: press the keys <Alt>+<X>"],
}
# What the rest of a run shows, in each language.
WORDS = {
    "de": {"record": "Uhr", "no fix": "kein GPS-Emfang", "end of file": "Datei-Ende!",
           "error": "Fehler beim  finden: ", "status": " Bytes"},
    "en": {"record": " h ", "no fix": "no GPS reception", "end of file": "End of file!",
           "error": "Cannot find: ", "status": " bytes"},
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
    for mode in GERMAN:
        for language, locale, golden in (("de", "LC_ALL= LANG=de_DE.UTF-8", GERMAN), ("en", "LC_ALL= LANG=en_US.UTF-8",
                                                                                      ENGLISH)):
            with running(mode.split(), locale=locale, started=golden[mode][-1]) as (scratch, emulator, program):
                got = banner_lines(program.screen(), golden[mode])
                check(got == golden[mode], "%s, %s: the banner\n%r\nagainst\n%r" % (mode, language, got,
                                                                                      golden[mode]))
                check(program.end() == 0, "%s, %s: Alt+X ends the program" % (mode, language))


def a_run_in_each_choice():
    for what, locale, words, profile, language in CHOICES:
        golden = (GERMAN if language == "de" else ENGLISH)["BRV BRVDaten"]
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
            # Alt+S with no stored file named: the error that ends the run.
            program.keys("M-s")
            wait_for(lambda: said["error"] in program.screen(), what + ": the error")
            program.keys("x")
            check(program.exit_status() == 1, "%s: the error ends the run with status 1" % what)


if __name__ == "__main__":
    sys.exit(check.run([banners_of_each_mode, a_run_in_each_choice], sys.argv[1:]))
