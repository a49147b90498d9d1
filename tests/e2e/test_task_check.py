#!/usr/bin/env python3
"""S with a checked task, end to end: the built program (kxmodul BRV
BRVDaten) in a real terminal (tmux) against the emulator, which takes a task
only up to its first point it does not hold (--task-held-only). A CUP file
with a task section is the waypoint file; R uploads its points, the names
shortened and made unique. A task whose points are all in the file (the
profile names them as the CUP task does, long names included) goes out as
"$KXWPR," with the names the instrument holds, and all are accepted. A task
with one point the file lacks names it and asks: nothing goes out until J is
pressed, another key cancels it; sent anyway, the instrument takes the
points before the missing one and the program names those it did not
take."""

import os
import re
import time

from kxe2e import Checks, running, wait_for

check = Checks()

# The waypoints and, after them, the task a planner wrote.
TASK_CUP = (
    "name,code,country,lat,lon,elev,style,rwdir,rwlen,rwwidth,freq,desc\r\n"
    "\"Hahnweide Nord\",HAHN,DE,4838.000N,00925.000E,1100ft,5,,,,,\r\n"
    "\"Hahnweide Süd\",HAHS,DE,4837.000N,00925.000E,1100ft,3,,,,,\r\n"
    "\"Teck Burg\",TECK,DE,4835.000N,00929.000E,2500ft,1,,,,,\r\n"
    "\"Hohenneuffen\",NEUF,DE,4833.000N,00923.000E,2300ft,1,,,,,\r\n"
    "-----Related Tasks-----\r\n"
    "\"Dreieck\",\"???\",\"Hahnweide Nord\",\"Teck Burg\",\"Hohenneuffen\",\"Hahnweide Süd\",\"???\"\r\n"
).encode()
QUESTION = "Strecke trotzdem senden? J = ja, jede andere Taste = nein"


def profile(points):
    """The profile with the task's points, in code page 437 as the program's texts are."""
    text = ("[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nWendepunkt-Datei = TASK.CUP\n"
            "[Wendepunkt]\nWendepunkt-Datei = TASK.CUP\n[Strecke]\n")
    text += "".join("StreckenPunkt%d = %s\n" % (n, p) for n, p in enumerate(points, 1))
    return text.encode("cp437")


def framed(text):
    checksum = 0
    for byte in text[1:].encode():
        checksum ^= byte
    return ("%s*%02X\r\n" % (text, checksum)).encode()


def received(log):
    """The bytes the emulator received, in order, from its rx lines."""
    return bytes(int(line.split()[2], 16) for line in log.splitlines() if re.match(r"^\S+ rx ", line))


def task_units(log):
    return len(re.findall(r"unit text KXWPR", log))


def write_profile(scratch, points):
    with open(os.path.join(scratch, "kxmodul.ini"), "wb") as f:
        f.write(profile(points))


def prepare(scratch):
    with open(os.path.join(scratch, "TASK.CUP"), "wb") as f:
        f.write(TASK_CUP)
    write_profile(scratch, ["Hahnweide Nord", "Teck Burg", "Hohenneuffen", "Hahnweide Süd"])


def uploaded(emulator, program):
    program.keys("R")
    wait_for(lambda: "Datei-Ende!" in program.screen(), "the end of the upload", seconds=60)
    held = re.findall(r"instrument waypoint \d+ \"?\$KXWPU,([^,]*),", emulator.log_text())
    check(held == ["HAHNWEID", "HAHNWEI2", "TECK BUR", "HOHENNEU"], "the instrument holds the shortened names: %s" %
          held)


def task_in_the_file_goes_out_with_the_held_names():
    with running(["BRV", "BRVDaten"], "", prepare=prepare, emulator_options=["--task-held-only"]) as (
            scratch, emulator, program):
        uploaded(emulator, program)
        before = len(received(emulator.log_text()))
        program.keys("S")
        wait_for(lambda: "4 von 4 Streckenpunkten wurden akzeptiert!" in program.screen(), "the accepted count")
        screen = program.screen()
        check(QUESTION not in screen and "Nicht in der Wendepunkt-Datei" not in screen, "no question:\n" + screen)
        check("Streckenpunkt Hahnweide Süd wird als HAHNWEI2 gesendet." in screen, "the renamed point told:\n" + screen)
        sent = received(emulator.log_text())[before:]
        check(sent == framed("$KXWPR,1,1,1,HAHNWEID,,TECK BUR,,HOHENNEU,,HAHNWEI2,"),
              "one task sentence with the held names: %r" % sent)


def missing_point_is_named_and_sent_only_with_j():
    with running(["BRV", "BRVDaten"], "", prepare=prepare, emulator_options=["--task-held-only"]) as (
            scratch, emulator, program):
        uploaded(emulator, program)
        write_profile(scratch, ["Hahnweide Nord", "Kirchheim", "Teck Burg"])

        program.keys("S")
        wait_for(lambda: QUESTION in program.screen(), "the question")
        check("Nicht in der Wendepunkt-Datei TASK.CUP: Kirchheim" in program.screen(),
              "the missing point named:\n" + program.screen())
        time.sleep(2.0)
        check(task_units(emulator.log_text()) == 0, "nothing goes out before the answer")
        program.keys("n")
        wait_for(lambda: "Strecke nicht gesendet." in program.screen(), "the cancel")
        time.sleep(1.5)
        check(task_units(emulator.log_text()) == 0, "nothing goes out after another key")

        before = len(received(emulator.log_text()))
        program.keys("S")
        wait_for(lambda: program.screen().count(QUESTION) == 2, "the question again")
        program.keys("J")
        wait_for(lambda: "1 von 3 Streckenpunkten wurden akzeptiert!" in program.screen(), "the accepted count")
        sent = received(emulator.log_text())[before:]
        check(sent == framed("$KXWPR,1,1,0,HAHNWEID,,Kirchhei,,TECK BUR,,,"), "sent with J: %r" % sent)
        lines = program.screen().splitlines()
        at = max(i for i, line in enumerate(lines) if "1 von 3 Streckenpunkten" in line)
        check(at + 1 < len(lines) and lines[at + 1].strip() == "Nicht akzeptiert: Kirchhei TECK BUR",
              "the points not accepted on the next line:\n" + "\n".join(lines[at:at + 2]))


if __name__ == "__main__":
    check.main([task_in_the_file_goes_out_with_the_held_names, missing_point_is_named_and_sent_only_with_j])
