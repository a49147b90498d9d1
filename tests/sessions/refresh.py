#!/usr/bin/env python3
"""Records the golden sessions again (all, or those named), after a change
of behaviour made on purpose: each is recorded against the emulator,
replayed once to make sure it replays equal, and stored with its outcome.
The diff of the session files then shows the change in review.
Usage: KX_BUILD=build python3 tests/sessions/refresh.py [NAME...]"""

import sys

from golden import CASES, record, replay, session_path, store, zero_stream_only


def main(names):
    unknown = [n for n in names if n not in CASES]
    if unknown:
        print("refresh.py: no such session: %s (there are: %s)" % (", ".join(unknown), ", ".join(CASES)),
              file=sys.stderr)
        return 2
    status = 0
    for name in names or CASES:
        case = CASES[name]
        text, result = record(name, case)
        store(name, text, result)
        emulator_status, verdict, again = replay(session_path(name), case)
        sent_as_recorded = emulator_status == 0 or (case.get("zero_stream") and zero_stream_only(verdict))
        same = sent_as_recorded and again == result
        print("%s: recorded %d lines; replayed: %s%s" % (name, text.count("\n"), verdict,
                                                        "" if same else " -- BUT the replay's outcome differs"))
        status |= 0 if same else 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
