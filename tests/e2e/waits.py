"""Waits of the e2e scenarios: a condition with a deadline, and an absence held over a window.

Deadlines are multiplied by QUILLET_E2E_TIME_SCALE, by default 1 with four or more idle cores and more
with fewer (2 on two cores) or on a busier machine: a wait ends as soon as its condition holds, so a
larger deadline costs time only when something is wrong. The window an absence is held over is the
scenario's own (it is often measured against the program's own timings), never scaled.
"""

import os
import time


def _scale():
    given = os.environ.get("QUILLET_E2E_TIME_SCALE")
    if given:
        return max(1.0, float(given))
    cores = max(1, len(os.sched_getaffinity(0)))
    # Few cores, or many kept busy by other work (the load at the start of the run), up to 5 times.
    return min(5.0, max(1.0, 4 / cores, os.getloadavg()[0] / os.cpu_count()))


SCALE = _scale()
POLL_S = 0.05


class Failure(Exception):
    pass


def wait_until(fn, timeout=10, what="condition", poll=POLL_S):
    """fn's first true answer, polled every `poll` seconds until `timeout` seconds (scaled) have
    passed."""
    deadline = time.monotonic() + timeout * SCALE
    while True:
        v = fn()
        if v:
            return v
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(poll)


def holds(fn, duration, what="condition"):
    """Checks that fn stays true for `duration` seconds: how an absence is proven."""
    until = time.monotonic() + duration
    while True:
        v = fn()
        if not v:
            raise Failure(f"{what} did not hold (got {v!r})")
        if time.monotonic() >= until:
            return v
        time.sleep(POLL_S)
