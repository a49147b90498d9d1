#!/usr/bin/env python3
"""Waypoint upload, task and memory dump end to end: the built program
(kxmodul BRV BRVDaten) in a real terminal (tmux) against the emulator, keys as
a person types them. R uploads every waypoint of examples/WP.KXT with
progress numbers and ends with "Datei-Ende!", the sentence the instrument
refused with "$KXWPE,2" going again; S sends the task and shows the accepted
count; M starts the memory dump, shown as hex lines and stored. Against an
instrument whose memory holds two waypoints, the upload ends with its
message; Alt+F8 and F8 send one waypoint at a time. F4 pauses the upload
after the sentence under way and F5 goes on with the next record; Esc as the
next sentence starts cuts it off with "Transfer-Abbruch!" and nothing more
goes out."""

import os
import re
import time

from kxe2e import EXAMPLES, Checks, capture_path, running, wait_for

PROFILE = ("[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nWendepunkt-Datei = WP.KXT\n"
           "[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n"
           "[Strecke]\nStreckenPunkt1 = START,Abflug\nStreckenPunkt2 = WENDE1\nStreckenPunkt3 = ZIEL\n")
WAYPOINTS = os.path.join(EXAMPLES, "WP.KXT")

check = Checks()


def stored_waypoints(log):
    return re.findall(r"instrument waypoint \d+ \"?\$KXWPU,([^,]*),", log)


def session(*emulator_options):
    """(scratch, emulator, program): flight-data mode with the example waypoints."""
    return running(["BRV", "BRVDaten"], PROFILE, [WAYPOINTS], emulator_options)


def names_in_file():
    with open(WAYPOINTS) as f:
        return [line.split(",")[0] for line in f.read().splitlines() if line.strip()]


def sent_units(log):
    return len(re.findall(r"unit text KXWPU", log))


def acknowledged(log):
    return len(re.findall(r"send-done \d+ bytes round 1: acknowledge", log))


def received_bytes(log):
    return len(re.findall(r"^\S+ rx ", log, re.M))


def f4_pauses_and_f5_goes_on():
    # At 300 baud the acknowledgement takes about half a second, so F4 comes
    # while it is on its way and the upload pauses when it has arrived.
    with session("--baud", "300") as (scratch, emulator, program):
        program.keys("R")
        wait_for(lambda: len(stored_waypoints(emulator.log_text())) == 2, "the second waypoint")
        program.keys("F4")
        wait_for(lambda: acknowledged(emulator.log_text()) == 2, "the second acknowledgement")
        time.sleep(0.3)
        before = emulator.log_text()
        time.sleep(2.0)
        after = emulator.log_text()
        check(sent_units(after) == 2 and received_bytes(after) == received_bytes(before),
              "nothing goes out after F4:\n" + after[len(before) - 400:])

        program.keys("F5")
        wait_for(lambda: "Datei-Ende!" in program.screen(), "the end of the file", seconds=30)
        names = names_in_file()
        log = emulator.log_text()
        check(stored_waypoints(log) == names and sent_units(log) == len(names),
              "F5 goes on with the next record: %s" % stored_waypoints(log))
        check(re.search(r"^ +3: \$KXWPU,%s" % names[2], program.screen(), re.M), "progress goes on at 3:\n" +
              program.screen())


def esc_cuts_the_upload_off():
    with session() as (scratch, emulator, program):
        program.keys("R")
        # After the second acknowledgement the program waits for a quiet line
        # before the third sentence; Esc typed then is read once it has begun.
        wait_for(lambda: acknowledged(emulator.log_text()) == 2, "the second acknowledgement")
        time.sleep(0.1)
        program.keys("Escape")
        wait_for(lambda: "Transfer-Abbruch!" in program.screen(), "the abort message")
        time.sleep(0.3)
        before = emulator.log_text()
        time.sleep(2.0)
        after = emulator.log_text()
        check(received_bytes(after) == received_bytes(before), "nothing goes out after Esc:\n" +
              after[len(before) - 400:])
        third = after[after.rindex(": acknowledge"):]
        check(received_bytes(third) > 0 and stored_waypoints(after) == names_in_file()[:2] and
              sent_units(after) == 2, "the third sentence is begun and cut off:\n" + third)


def refused_sentences_task_and_dump():
    with session("--wp-error-every", "3") as (scratch, emulator, program):
        program.keys("R")
        wait_for(lambda: "Datei-Ende!" in program.screen(), "the end of the file", seconds=30)
        screen = program.screen()
        names = names_in_file()
        check(stored_waypoints(emulator.log_text()) == names, "the instrument holds every waypoint once, in order")
        check("Fehler in der Wegpunkt-Uebertragung!" in screen, "the refused sentence is reported")
        check(re.search(r"^ +%d: \$KXWPU,%s" % (len(names), names[-1]), screen, re.M), "progress numbers:\n" + screen)

        program.keys("S")
        wait_for(lambda: "3 von 3 Streckenpunkten wurden akzeptiert!" in program.screen(), "the accepted count")
        check(re.search(r"instrument task part 1, 3 points", emulator.log_text()), "the task reached the instrument")

        program.keys("M")
        wait_for(lambda: "instrument dump 768 bytes" in emulator.log_text(), "the dump request")
        wait_for(lambda: re.search(r"send-done 768 bytes round 1: dump", emulator.log_text()), "the dump sent",
                 seconds=10)
        time.sleep(0.5)
        screen = program.screen()
        check(re.search(r"(?:[0-9A-F]{2} ){16} {6}\S{16}", screen.replace("\n", "")) or
              re.search(r"(?:[0-9A-F]{2} ){16}", screen), "hex lines on the console:\n" + screen)
        path = capture_path(scratch)
        with open(path, "rb") as f:
            data = f.read()
        check(len(data) == 768 and data[:3] == b"$G0", "the dump is stored unchanged: %d bytes" % len(data))


def memory_full_and_single_steps():
    with session("--wp-capacity", "2") as (scratch, emulator, program):
        program.keys("R")
        wait_for(lambda: "Wegpunkt-Speicher im RT350 ist voll!" in program.screen(), "the memory-full message")
        check(len(stored_waypoints(emulator.log_text())) == 2, "two waypoints stored")

    with session() as (scratch, emulator, program):
        program.keys("M-F8")
        wait_for(lambda: len(stored_waypoints(emulator.log_text())) == 1, "the first waypoint")
        time.sleep(1.0)
        check(len(stored_waypoints(emulator.log_text())) == 1, "Alt+F8 sends one waypoint only")
        for expected in (2, 3):
            program.keys("F8")
            wait_for(lambda: len(stored_waypoints(emulator.log_text())) == expected, "waypoint %d" % expected)
        check(stored_waypoints(emulator.log_text()) == names_in_file()[:3], "F8 sends the next one each time")


if __name__ == "__main__":
    check.main([refused_sentences_task_and_dump, memory_full_and_single_steps, f4_pauses_and_f5_goes_on,
                esc_cuts_the_upload_off])
