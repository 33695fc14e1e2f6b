"""Sampling a process tree through /proc for the whole-process benchmarks: its members, the CPU
clock ticks and the proportional set size of each process, and the ticks and context switches of
each thread. A process or thread that is gone or unreadable reads as nothing (zero ticks, no PSS,
no entry), never as an error: a web process may end between two samples."""

import os
import signal
import time

# The process walk is the e2e harness's own; every bench runs under that harness.
from scenarios import children, descendants  # noqa: F401  (children is re-exported)

HZ = os.sysconf("SC_CLK_TCK")


def _stat_fields(path):
    """The fields of a /proc stat file after the command name (which may hold spaces and ')')."""
    with open(path) as f:
        return f.read().rsplit(")", 1)[1].split()


def tree(pid):
    """The process and all of its descendants."""
    return [pid] + descendants(pid)


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def cpu_ticks(pid):
    """User + system clock ticks the process has used so far (0 once it is gone)."""
    try:
        fields = _stat_fields(f"/proc/{pid}/stat")
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_mib(pids):
    return sum(pss_kib(pid) for pid in pids) / 1024


def pss_parts(pid):
    """{"pss", "anon", "files"} of one process in MiB: its own memory (anonymous and shared memory)
    apart from its part of mapped files, libraries above all. A file's pages are shared among every
    process on the machine that maps it, so the files' part of a WebKit process falls as other
    WebKit processes run beside it (up to ~100 MiB for the three processes of one program): only
    the anonymous part compares across runs."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem"):
                    fields[key] = int(rest.split()[0])
    except (OSError, IndexError, ValueError):
        return {"pss": 0.0, "anon": 0.0, "files": 0.0}
    return {"pss": fields.get("Pss", 0) / 1024,
            "anon": (fields.get("Pss_Anon", 0) + fields.get("Pss_Shmem", 0)) / 1024,
            "files": fields.get("Pss_File", 0) / 1024}


def cpu_percent(pids, seconds):
    """% of one core used by the processes over `seconds` of quiet."""
    before = {p: cpu_ticks(p) for p in pids}
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    used = sum(max(0, cpu_ticks(p) - before[p]) for p in pids)
    return used / HZ / elapsed * 100


def threads(pids):
    """{(process name, thread name, "pid/tid"): (cpu ticks, context switches)} over the processes;
    the main thread's name carries " (main)"."""
    out = {}
    for pid in pids:
        proc = process_name(pid)
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            base = f"/proc/{pid}/task/{tid}"
            try:
                with open(f"{base}/comm") as f:
                    name = f.read().strip()
                fields = _stat_fields(f"{base}/stat")
                ticks = int(fields[11]) + int(fields[12])
                switches = 0
                with open(f"{base}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            switches += int(line.split()[1])
            except (OSError, IndexError, ValueError):
                continue
            if tid == str(pid):
                name += " (main)"
            out[(proc, name, f"{pid}/{tid}")] = (ticks, switches)
    return out


def terminate(pids):
    """Asks each process to end (SIGTERM); one already gone is passed over."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
