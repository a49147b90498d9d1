#!/usr/bin/env python3
"""The Windows COM port link under Wine, with a pseudo-terminal as the port.

Wine maps COMn to a Unix device through the prefix: HKLM\\Software\\Wine\\Ports
"COMn" = "/dev/pts/N" makes its mount manager create dosdevices/comn and the
HARDWARE\\DEVICEMAP\\SERIALCOMM entry when the next Wine session starts. This
script plays the other end of the line on the pseudo-terminal's master side
and runs com_probe (the real link code) under Wine: the --ports listing, bytes
both ways (a burst echoed back whole and in order), the line settings read
back with termios, the device going away, and ports that cannot be opened.
"""
import argparse
import os
import random
import re
import select
import subprocess
import sys
import tempfile
import termios
import threading
import time

import wine_server

PORT = 27  # above the ports Wine finds on the host (numbered from COM1)
MISSING_PORT = 28
BURST = 4096


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print("ok:", what)


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", LANG="C", LC_ALL="C")

    def run(self, *args, timeout=240):
        return subprocess.run(["wine", *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def ensure_prefix(self):
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            # The first start makes the prefix (some 20 seconds).
            subprocess.run(["wineboot", "-i"], env=self.env, capture_output=True, timeout=240)

    def end_session(self):
        # The mount manager reads the ports when a session starts: wait for
        # this one (and anything else in the prefix) to end.
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=240)

    def set_port(self, number, unix_path):
        key = "HKLM\\Software\\Wine\\Ports"
        if unix_path is None:
            self.run("reg", "delete", key, "/v", "COM%d" % number, "/f")
        else:
            done = self.run("reg", "add", key, "/v", "COM%d" % number, "/d", unix_path, "/f")
            if done.returncode != 0:
                raise Failure("reg add: " + done.stdout + done.stderr)

    def dosdevice(self, number):
        return os.path.join(self.prefix, "dosdevices", "com%d" % number)


class Probe:
    """com_probe under Wine, its standard output read line by line."""

    def __init__(self, wine, probe, *args):
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(["wine", probe, *args], env=wine.env, stdout=subprocess.PIPE,
                                        stderr=self.err, text=True)
        self.lines = []
        self.ended = False
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def wait_line(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if re.search(pattern, line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    raise Failure("no line like %r; the probe said: %r" % (pattern, self.lines))
                self.cond.wait(min(left, 0.5))

    def finish(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the probe did not end; it said: %r" % self.lines)


def line_settings(fd):
    iflag, _, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(fd)
    return {
        "ispeed": ispeed,
        "ospeed": ospeed,
        "size": cflag & termios.CSIZE,
        "parity": bool(cflag & termios.PARENB),
        "two_stop_bits": bool(cflag & termios.CSTOPB),
        "rtscts": bool(cflag & termios.CRTSCTS),
        "xonxoff": bool(iflag & (termios.IXON | termios.IXOFF)),
    }


def exchange(master, data, timeout):
    """Writes data to the master while reading what comes back; returns it."""
    got = bytearray()
    sent = 0
    deadline = time.monotonic() + timeout
    while len(got) < len(data) and time.monotonic() < deadline:
        want_write = [master] if sent < len(data) else []
        readable, writable, _ = select.select([master], want_write, [], 0.5)
        if writable:
            sent += os.write(master, data[sent:sent + 256])
        if readable:
            got += os.read(master, 4096)
    return bytes(got)


def test_ports_listing(wine, probe, slave):
    done = wine.run(probe, "ports")
    table = done.stdout
    print(table, end="")
    row = re.search(r"^COM%d\s+(\S+)\s+(\S+)\s+(.+)$" % PORT, table, re.M)
    check(row is not None, "--ports lists COM%d (from Software\\Wine\\Ports)" % PORT)
    check(row.group(1) == "\\Device\\Serial%d" % (PORT - 1), "with Wine's device \\Device\\Serial%d" % (PORT - 1))
    check(row.group(3) == "free", "and free")
    check(os.path.realpath(wine.dosdevice(PORT)) == os.path.realpath(slave), "Wine linked com%d to the pty" % PORT)


def test_echo(wine, probe, master, slave):
    # Any letter case: -p com27 is \\.\COM27.
    p = Probe(wine, probe, "echo", "com%d" % PORT, str(BURST))
    try:
        p.wait_line(r"^settings 1$", 180)
        s = line_settings(master)
        check(s["ispeed"] == termios.B4800 and s["ospeed"] == termios.B4800, "the pty is at 4800 baud")
        check(s["size"] == termios.CS8 and not s["parity"] and not s["two_stop_bits"], "8N1")
        check(not s["rtscts"] and not s["xonxoff"], "no flow control")

        rng = random.Random(7)
        burst = bytes(rng.randrange(256) for _ in range(BURST - 256)) + bytes(range(256))
        echoed = exchange(master, burst, 60)
        check(len(echoed) == len(burst), "the burst came back whole (%d of %d bytes)" % (len(echoed), len(burst)))
        check(echoed == burst, "in order and unchanged")

        said = p.wait_line(r"^settings 2", 30)
        check(" 0 damaged," in said, "no byte taken as damaged: " + said)
        check(" 0 beyond room," in said, "never more read than the receiver had room for")
        check(re.search(r"held [1-9]\d* times", said) is not None, "output waiting held the transmitter")
        s = line_settings(master)
        check(s["ispeed"] == termios.B9600 and s["ospeed"] == termios.B9600, "then 9600 baud")
        check(s["size"] == termios.CS8 and s["two_stop_bits"] and not s["parity"], "8N2")

        os.close(master)  # the adapter is pulled out
        p.wait_line(r"^lost$", 30)
        gone = [line for line in p.lines if line.startswith("report: ")]
        check(gone == ["report: kxmodul: COM1 device \\\\.\\COM%d is gone (hung up); "
                       "the serial line is dead from now on" % PORT], "the loss is reported once: %r" % gone)
        check(p.finish() == 0, "the probe ends normally after the loss")
    finally:
        if p.process.poll() is None:
            p.process.kill()


def test_refusals(wine, probe):
    link = wine.dosdevice(MISSING_PORT)
    if os.path.lexists(link):
        os.unlink(link)
    done = wine.run(probe, "open", "COM%d" % MISSING_PORT)
    check(re.search(r"^report: kxmodul: cannot open COM1 device \\\\\.\\COM%d: no such port; "
                    r"(found .*: start with -p COM\d+|no serial adapter found); the serial line is dead$"
                    % MISSING_PORT, done.stdout, re.M) is not None,
          "a port that does not exist is refused with the ports there are: " + done.stdout.strip())
    check(done.stdout.rstrip().endswith("refused"), "and the line is dead")

    done = wine.run(probe, "open", "C:\\windows\\win.ini")
    check("report: kxmodul: cannot open COM1 device C:\\windows\\win.ini: not a serial device; "
          "the serial line is dead" in done.stdout, "a file is no serial device: " + done.stdout.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--prefix", required=True)
    args = parser.parse_args()

    wine = Wine(args.prefix)
    wine_server.end(wine.env)
    wine.ensure_prefix()
    master, slave_fd = os.openpty()
    slave = os.ttyname(slave_fd)
    os.close(slave_fd)
    try:
        wine.set_port(PORT, slave)
        wine.end_session()
        # The probe's runs follow one another: one server for all of them.
        with wine_server.persistent(wine.env):
            test_ports_listing(wine, args.probe, slave)
            test_refusals(wine, args.probe)
            test_echo(wine, args.probe, master, slave)
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        wine.set_port(PORT, None)
        if os.path.lexists(wine.dosdevice(PORT)):
            os.unlink(wine.dosdevice(PORT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
