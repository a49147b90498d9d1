#!/usr/bin/env python3
"""The golden sessions replayed against the built program: kxemu --replay
plays the instrument's side of each recording and the program gets the
recorded keys; the program must send the recorded bytes (kxemu says
"equal") and leave the recorded console lines, files and exit status.
Usage: test_sessions.py [NAME...] (default: all)."""

import difflib
import sys

from golden import CASES, load, replay, session_path, zero_stream_only

sys.path.insert(0, __import__("os").path.join(__import__("os").path.dirname(__file__), "..", "e2e"))
from kxe2e import Checks  # noqa: E402

check = Checks()


def compare(name):
    case = CASES[name]
    expected = load(name)
    emulator_status, verdict, got = replay(session_path(name), case)
    sent_as_recorded = emulator_status == 0 or (case.get("zero_stream") and zero_stream_only(verdict))
    check(sent_as_recorded, "%s: kxemu --replay: %s (exit %d)" % (name, verdict, emulator_status))
    check(got["status"] == expected["status"],
          "%s: exit status %d, recorded %d" % (name, got["status"], expected["status"]))
    if not check(got["console"] == expected["console"], "%s: the console differs from the recording" % name):
        sys.stdout.writelines(difflib.unified_diff(expected["console"].splitlines(True), got["console"].splitlines(True),
                                                   "recorded", "replayed", n=1))
    check(sorted(got["files"]) == sorted(expected["files"]),
          "%s: files written %s, recorded %s" % (name, sorted(got["files"]), sorted(expected["files"])))
    for file_name, data in expected["files"].items():
        if file_name in got["files"]:
            check(got["files"][file_name] == data, "%s: %s differs from the recorded one (%d bytes against %d)"
                  % (name, file_name, len(got["files"][file_name]), len(data)))


def case_function(name):
    def run():
        compare(name)
    run.__name__ = name.replace("-", "_")
    return run


if __name__ == "__main__":
    sys.exit(check.run([case_function(n) for n in CASES], only=[n.replace("-", "_") for n in sys.argv[1:]]))
