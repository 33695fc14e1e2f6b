"""Measures the shell through WebDriver; prints figures and never fails on them."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import scenarios as S  # noqa: E402
from webdriver import Driver, Session  # noqa: E402

from proc_sample import HZ, cpu_ticks, process_name, pss_kib, terminate, tree  # noqa: E402

CALLS = 1000

# The page's clock ticks in whole milliseconds. A call seen to take 2 ms or more is taken as
# measured; a shorter one gets its share of its tick (1 ms / the calls that ended in it).
LOOP = """
  const q = window.__QUILLET__;
  const calls = [];
  const begin = performance.now();
  for (let i = 0; i < args[0]; i++) {
    const t0 = performance.now();
    try { await CALL; } catch (e) { /* a rejection is a full round trip too */ }
    calls.push([t0, performance.now()]);
  }
  const total = performance.now() - begin;
  const perTick = new Map();
  for (const [, t1] of calls) perTick.set(t1, (perTick.get(t1) || 0) + 1);
  const times = calls.map(([t0, t1]) => (t1 - t0 >= 2 ? t1 - t0 : 1 / perTick.get(t1)));
  times.sort((a, b) => a - b);
  const at = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
  return {p50: at(0.5), p99: at(0.99), max: times[times.length - 1], mean: total / calls.length};
"""


def process_tree():
    return [p for pid in S.quillet_pids() for p in tree(pid)]


IDLE_SECONDS = 10


def main():
    driver = Driver(os.path.join(S.OUT, "bench.log"))
    S.DRIVER_PID = driver.proc.pid
    try:
        started = time.monotonic()
        session = Session(driver, S.BINARY)
        windows = S.by_label(session)
        print(f"start to four bridged windows: {(time.monotonic() - started) * 1000:.0f} ms (driver included)")
        session.switch(windows["main"])
        # Warm the path once, then measure.
        S.ok(session, LOOP.replace("CALL", "q.invoke('get_game_mode')"), 50)
        for what, call in (("invoke get_game_mode", "q.invoke('get_game_mode')"),
                           ("invoke unknown command", "q.invoke('no_such_command')"),
                           ("shell window.isVisible", "q.shell('window.isVisible')")):
            r = S.ok(session, LOOP.replace("CALL", call), CALLS)
            print(f"{what:24s} x{CALLS}: p50 {r['p50']:.2f} ms  p99 {r['p99']:.2f} ms  "
                  f"max {r['max']:.1f} ms  mean {r['mean']:.3f} ms")
        time.sleep(2)
        pids = process_tree()
        total = 0
        for pid in pids:
            kib = pss_kib(pid)
            total += kib
            print(f"  {process_name(pid):18s} pid {pid:7d}  PSS {kib / 1024:7.1f} MiB")
        print(f"PSS of the process tree (four windows loaded): {total / 1024:.1f} MiB")
        # Idle: nothing asked of the program; the driver stays quiet too.
        before = {pid: cpu_ticks(pid) for pid in pids}
        time.sleep(IDLE_SECONDS)
        spent = {pid: max(0, cpu_ticks(pid) - before[pid]) for pid in pids}
        for pid in pids:
            print(f"  {process_name(pid):18s} pid {pid:7d}  {spent[pid]} ticks")
        used = sum(spent.values())
        print(f"idle CPU of the process tree over {IDLE_SECONDS} s: "
              f"{used / HZ / IDLE_SECONDS * 100:.2f} % of one core")
        session.delete()
    finally:
        terminate(S.quillet_pids())
        driver.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
