"""CPU time, wake-ups, bytes read and memory of a running process, read
from /proc."""

import glob
import os
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """utime + stime of every thread of the process, in seconds. Taken from
    the scheduler's nanosecond run time where the kernel offers it (the same
    sum, finer than the clock ticks of /proc/PID/stat), else from the ticks."""
    try:
        total = 0
        for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
            with open(path) as f:
                total += int(f.read().split()[0])
        if total > 0:
            return total / 1e9
    except (OSError, ValueError, IndexError):
        pass
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_source():
    """Which counter cpu_seconds() reads on this machine, for the report."""
    if glob.glob("/proc/self/task/*/schedstat"):
        return "utime+stime as run time in ns from /proc/PID/task/*/schedstat"
    return "utime+stime in clock ticks (1/%d s) from /proc/PID/stat" % TICKS


def wakeups(pid):
    """Times the threads of the process have gone to sleep so far (their
    voluntary context switches): each wake-up from a wait ends in one."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/status" % pid):
        with open(path) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    total += int(line.split()[1])
    return total


def bytes_read(pid):
    """Bytes the process has read with read() and its kin so far (rchar)."""
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise RuntimeError("no rchar in /proc/%d/io" % pid)


def memory_kb(pid, field):
    """A line of /proc/PID/status such as VmRSS or VmHWM, in kB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s in /proc/%d/status" % (field, pid))


class CpuWindow:
    """CPU time of several processes over one stretch of wall-clock time."""

    def __init__(self, pids):
        self.pids = pids

    def __enter__(self):
        self.cpu = [cpu_seconds(p) for p in self.pids]
        self.switches = [wakeups(p) for p in self.pids]
        self.start = time.monotonic()
        return self

    def __exit__(self, *exc):
        self.seconds = time.monotonic() - self.start
        self.used = [cpu_seconds(p) - c for p, c in zip(self.pids, self.cpu)]
        self.woken = [wakeups(p) - w for p, w in zip(self.pids, self.switches)]
        return False

    def share(self, index):
        """Percent of one core used by process `index` over the window."""
        return 100.0 * self.used[index] / self.seconds

    def wakeups_per_second(self, index):
        return self.woken[index] / self.seconds
