#!/usr/bin/env python3
"""The Windows programs need no DLL beyond those Windows ships: the DLLs
`objdump -p` lists for each executable given are all system DLLs.

Usage: check_system_dlls.py OBJDUMP EXE..."""

import re
import subprocess
import sys

# DLLs every Windows since 7 has in System32 (msvcrt is the system's C runtime).
SYSTEM = {"kernel32.dll", "user32.dll", "advapi32.dll", "setupapi.dll", "msvcrt.dll"}


def main():
    objdump, programs = sys.argv[1], sys.argv[2:]
    failures = 0
    for program in programs:
        listing = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
        dlls = re.findall(r"DLL Name: (\S+)", listing)
        foreign = [d for d in dlls if d.lower() not in SYSTEM]
        print("%s: %s" % (program, ", ".join(dlls)))
        if not dlls or foreign:
            failures += 1
            print("FAIL: %s needs %s" % (program, ", ".join(foreign) or "no DLL at all (not a PE file?)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
