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
import shutil
import sys
import time

from kxe2e import BANNER, PROGRAM, Emulator, Tmux, capture_path, scratch_with_profile, wait_for

SOURCE = os.environ.get("KX_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
PROFILE = ("[TestVariable]\nTimeOutZeit = 18\n[Verzeichnisse]\nWendepunkt-Datei = WP.KXT\n"
           "[Wendepunkt]\nWendepunkt-Datei = WP.KXT\n"
           "[Strecke]\nStreckenPunkt1 = START,Abflug\nStreckenPunkt2 = WENDE1\nStreckenPunkt3 = ZIEL\n")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def stored_waypoints(log):
    return re.findall(r"instrument waypoint \d+ \"?\$KXWPU,([^,]*),", log)


def session(*emulator_options):
    emulator = Emulator(*emulator_options)
    tmux = Tmux()
    scratch = scratch_with_profile(PROFILE)
    shutil.copy(os.path.join(SOURCE, "examples", "WP.KXT"), scratch)
    shell = ("cd %s && env -u TEMP LANG=C.UTF-8 TERM=xterm KXMODUL_COM1=%s %s BRV BRVDaten; sleep 600"
             % (scratch, emulator.device, PROGRAM))
    tmux("new-session", "-d", "-s", "kx", "-x", "100", "-y", "40", shell)
    wait_for(lambda: BANNER in tmux.screen(), "the banner")
    return emulator, tmux, scratch


def names_in_file():
    with open(os.path.join(SOURCE, "examples", "WP.KXT")) as f:
        return [line.split(",")[0] for line in f.read().splitlines() if line.strip()]


def sent_units(log):
    return len(re.findall(r"unit text KXWPU", log))


def acknowledged(log):
    return len(re.findall(r"send-done \d+ bytes round 1: acknowledge", log))


def received_bytes(log):
    return len(re.findall(r"^\S+ rx ", log, re.M))


def pause_and_continue():
    print("== F4 and F5")
    # At 300 baud the acknowledgement takes about half a second, so F4 comes
    # while it is on its way and the upload pauses when it has arrived.
    emulator, tmux, scratch = session("--baud", "300")
    try:
        tmux("send-keys", "-t", "kx", "R")
        wait_for(lambda: len(stored_waypoints(emulator.log_text())) == 2, "the second waypoint")
        tmux("send-keys", "-t", "kx", "F4")
        wait_for(lambda: acknowledged(emulator.log_text()) == 2, "the second acknowledgement")
        time.sleep(0.3)
        before = emulator.log_text()
        time.sleep(2.0)
        after = emulator.log_text()
        check(sent_units(after) == 2 and received_bytes(after) == received_bytes(before),
              "nothing goes out after F4:\n" + after[len(before) - 400:])

        tmux("send-keys", "-t", "kx", "F5")
        wait_for(lambda: "Datei-Ende!" in tmux.screen(), "the end of the file", seconds=30)
        names = names_in_file()
        log = emulator.log_text()
        check(stored_waypoints(log) == names and sent_units(log) == len(names),
              "F5 goes on with the next record: %s" % stored_waypoints(log))
        check(re.search(r"^ +3: \$KXWPU,%s" % names[2], tmux.screen(), re.M), "progress goes on at 3:\n" +
              tmux.screen())
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def abort():
    print("== Esc")
    emulator, tmux, scratch = session()
    try:
        tmux("send-keys", "-t", "kx", "R")
        # After the second acknowledgement the program waits for a quiet line
        # before the third sentence; Esc typed then is read once it has begun.
        wait_for(lambda: acknowledged(emulator.log_text()) == 2, "the second acknowledgement")
        time.sleep(0.1)
        tmux("send-keys", "-t", "kx", "Escape")
        wait_for(lambda: "Transfer-Abbruch!" in tmux.screen(), "the abort message")
        time.sleep(0.3)
        before = emulator.log_text()
        time.sleep(2.0)
        after = emulator.log_text()
        check(received_bytes(after) == received_bytes(before), "nothing goes out after Esc:\n" +
              after[len(before) - 400:])
        third = after[after.rindex(": acknowledge"):]
        check(received_bytes(third) > 0 and stored_waypoints(after) == names_in_file()[:2] and
              sent_units(after) == 2, "the third sentence is begun and cut off:\n" + third)
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def upload_task_and_dump():
    print("== R with refused sentences, S, M")
    emulator, tmux, scratch = session("--wp-error-every", "3")
    try:
        tmux("send-keys", "-t", "kx", "R")
        wait_for(lambda: "Datei-Ende!" in tmux.screen(), "the end of the file", seconds=30)
        screen = tmux.screen()
        names = names_in_file()
        check(stored_waypoints(emulator.log_text()) == names, "the instrument holds every waypoint once, in order")
        check("Fehler in der Wegpunkt-Uebertragung!" in screen, "the refused sentence is reported")
        check(re.search(r"^ +%d: \$KXWPU,%s" % (len(names), names[-1]), screen, re.M), "progress numbers:\n" + screen)

        tmux("send-keys", "-t", "kx", "S")
        wait_for(lambda: "3 von 3 Streckenpunkten wurden akzeptiert!" in tmux.screen(), "the accepted count")
        check(re.search(r"instrument task part 1, 3 points", emulator.log_text()), "the task reached the instrument")

        tmux("send-keys", "-t", "kx", "M")
        wait_for(lambda: "instrument dump 768 bytes" in emulator.log_text(), "the dump request")
        wait_for(lambda: re.search(r"send-done 768 bytes round 1: dump", emulator.log_text()), "the dump sent",
                 seconds=10)
        time.sleep(0.5)
        screen = tmux.screen()
        check(re.search(r"(?:[0-9A-F]{2} ){16} {6}\S{16}", screen.replace("\n", "")) or
              re.search(r"(?:[0-9A-F]{2} ){16}", screen), "hex lines on the console:\n" + screen)
        path = capture_path(scratch)
        with open(path, "rb") as f:
            data = f.read()
        check(len(data) == 768 and data[:3] == b"$G0", "the dump is stored unchanged: %d bytes" % len(data))
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def memory_full_and_single_steps():
    print("== memory full; Alt+F8 and F8")
    emulator, tmux, scratch = session("--wp-capacity", "2")
    try:
        tmux("send-keys", "-t", "kx", "R")
        wait_for(lambda: "Wegpunkt-Speicher im RT350 ist voll!" in tmux.screen(), "the memory-full message")
        check(len(stored_waypoints(emulator.log_text())) == 2, "two waypoints stored")
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)

    emulator, tmux, scratch = session()
    try:
        tmux("send-keys", "-t", "kx", "M-F8")
        wait_for(lambda: len(stored_waypoints(emulator.log_text())) == 1, "the first waypoint")
        time.sleep(1.0)
        check(len(stored_waypoints(emulator.log_text())) == 1, "Alt+F8 sends one waypoint only")
        for expected in (2, 3):
            tmux("send-keys", "-t", "kx", "F8")
            wait_for(lambda: len(stored_waypoints(emulator.log_text())) == expected, "waypoint %d" % expected)
        check(stored_waypoints(emulator.log_text()) == names_in_file()[:3], "F8 sends the next one each time")
    finally:
        tmux.kill()
        emulator.stop()
        shutil.rmtree(emulator.dir, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    upload_task_and_dump()
    memory_full_and_single_steps()
    pause_and_continue()
    abort()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
