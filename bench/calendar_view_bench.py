"""The calendar window's views over many events, timed inside the page of the real program.

For a month of no events, of 500 and of 5,000 (timed events of 15 to 90 minutes through each
day, every 20th an all-day one), the month, week and agenda views are each measured three ways:
the switch to the view from another one (the query of its range and both drawings, until the
page is laid out with the answer), a reload of the view as a change notice brings it (query and
drawing), and the same query alone, the floor. A search typed over the month view is measured the
same way: the first key until the page answers again, the search drawn (its 200 ms pause
included), and the search's query alone. Medians of QUILLET_BENCH_ROUNDS rounds (default 7)
with the load average beside them, and a picture of each view as its last round left it
(calendar-view-<events>-<view>.png in the harness's output folder). Run by bench/calendar_view_run
under the e2e harness; prints figures and never fails on them.
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import scenarios as S  # noqa: E402  (also hands the harness to the calendar scenarios' helpers)
import calendar_gesture_scenarios as G  # noqa: E402
import calendar_scenarios as C  # noqa: E402
from webdriver import REQUEST_TIMEOUT, Driver, Session, WebDriverError  # noqa: E402

from proc_sample import terminate  # noqa: E402

ROUNDS = int(os.environ.get("QUILLET_BENCH_ROUNDS", "7"))
# Each size in a month of its own, so no view meets another size's events.
SIZES = [(0, "2031-02"), (500, "2031-05"), (5000, "2031-09")]
VIEWS = ["month", "week", "agenda"]
# The view a switch comes from.
FROM = {"month": "week", "week": "month", "agenda": "month"}

# The window's store and a wait for a load to end and be laid out, for both timings below.
PAGE = """
  const app = document.querySelector('#app').__vue_app__;
  const store = app.config.globalProperties.$pinia._s.get('calendarWindow');
  const channel = new MessageChannel();
  const turn = () => new Promise((done) => { channel.port1.onmessage = done; channel.port2.postMessage(0); });
  const laidOut = () => document.querySelector('.calendar-window').getBoundingClientRect().height;
  async function loadEnded() {
    await turn();
    while (store.loading) await turn();
    laidOut();
  }"""

# One round in the page, a script each (a round over 5,000 events may take seconds). The page is
# polled through message tasks, which run after Vue's render (a microtask of the answer's task),
# then laid out before the clock is read.
MEASURE = PAGE + """
  const [view, from, day] = args;
  store.selectedDay = day;
  const figures = {};
  store.view = from;
  await loadEnded();
  await new Promise((done) => setTimeout(done, 50));
  let t0 = performance.now();
  store.view = view;
  await loadEnded();
  figures.switch = performance.now() - t0;
  await new Promise((done) => setTimeout(done, 50));
  t0 = performance.now();
  await store.load();
  await loadEnded();
  figures.reload = performance.now() - t0;
  const range = {...store.range, timeZone: store.zone, search: ''};
  t0 = performance.now();
  const answer = await window.__QUILLET__.invoke('query_calendar', range);
  figures.query = performance.now() - t0;
  figures.occurrences = answer.length;
  figures.chips = document.querySelectorAll('.cal-chip, .cal-block, .cal-agenda__row').length;
  return figures;
"""

# A search typed over the month view: how long the first key holds the page, then until the
# search's answer is drawn, beside the search's query alone. The wait for the search's own timer
# is a timer of the same delay set after it, so it fires just after that one.
SEARCH_MEASURE = PAGE + """
  const [day, text, delay, from, to] = args;
  store.search = '';
  store.view = 'month';
  store.selectedDay = day;
  store.searchFrom = from;
  store.searchTo = to;
  await loadEnded();
  await new Promise((done) => setTimeout(done, 50));
  const figures = {};
  let t0 = performance.now();
  store.search = text;
  await turn();
  laidOut();
  figures.key = performance.now() - t0;
  await new Promise((done) => setTimeout(done, delay));
  await loadEnded();
  figures.drawn = performance.now() - t0;
  const item = document.querySelector('.cal-agenda__item');
  figures.rows = item?.hasAttribute('aria-setsize') ? Number(item.getAttribute('aria-setsize'))
    : document.querySelectorAll('.cal-agenda__row').length;
  const range = {from: store.range.from, to: store.range.to, timeZone: store.zone, search: text};
  t0 = performance.now();
  const answer = await window.__QUILLET__.invoke('query_calendar', range);
  figures.query = performance.now() - t0;
  figures.occurrences = answer.length;
  store.search = '';
  await new Promise((done) => setTimeout(done, delay));
  await loadEnded();
  return figures;
"""
# Matches "Bench 1", "Bench 10" to "Bench 19", "Bench 100" to ...: about a ninth of a month (the
# search range is the month's first 28 days).
SEARCH_TEXT = "Bench 1"
SEARCH_DELAY_MS = 200


def fmt(values):
    return " ".join(f"{v:.0f}" for v in values)


def median(values):
    return statistics.median(values) if values else None


def main():
    driver = Driver(os.path.join(S.OUT, "calendar-view-bench.log"))
    S.DRIVER_PID = driver.proc.pid
    try:
        session = Session(driver, S.BINARY)
        windows = S.by_label(session)
        session.switch(windows["companion"])
        zone = S.ok(session, "return Intl.DateTimeFormat().resolvedOptions().timeZone")
        for count, month in SIZES:
            started = time.monotonic()
            G.add_events(session, G.month_events(zone, month, count, "Bench"))
            if count:
                print(f"{count} events saved in {time.monotonic() - started:.0f} s", flush=True)
        C.open_calendar(session, windows)
        rows = []
        for count, month in SIZES:
            for view in VIEWS:
                r = {"switch": [], "reload": [], "query": []}
                try:
                    for _ in range(ROUNDS):
                        one = S.ok(session, MEASURE, view, FROM[view], f"{month}-15")
                        for key in r:
                            r[key].append(one[key])
                except (TimeoutError, WebDriverError) as e:
                    # A round longer than the driver waits for a script (or lost by a driver pressed
                    # for time): the view reads "n/a".
                    print(f"{count:5d} events, {view:6s}: no figures, a round over {REQUEST_TIMEOUT} s or lost: {e}",
                          flush=True)
                    rows.append((count, view, None))
                    S.wait_until(lambda: C.calendar_state(session, "loading") is False, timeout=300,
                                 what="the page to finish the round")
                    continue
                rows.append((count, view, r))
                # The view as the last round left it, to look at.
                C.save_shot(session, f"calendar-view-{count}-{view}.png")
                print(f"{count:5d} events, {view:6s}: {one['occurrences']} occurrences, {one['chips']} drawn;"
                      f" switch {fmt(r['switch'])}, reload {fmt(r['reload'])}, query {fmt(r['query'])} ms",
                      flush=True)
        searches = []
        for count, month in SIZES:
            if not count:
                continue
            r = {"key": [], "drawn": [], "query": []}
            try:
                for _ in range(ROUNDS):
                    one = S.ok(session, SEARCH_MEASURE, f"{month}-15", SEARCH_TEXT, SEARCH_DELAY_MS,
                               f"{month}-01", f"{month}-28")
                    for key in r:
                        r[key].append(one[key])
            except (TimeoutError, WebDriverError) as e:
                print(f"{count:5d} events, search: no figures, a round over {REQUEST_TIMEOUT} s or lost: {e}",
                      flush=True)
                searches.append((count, None))
                S.wait_until(lambda: C.calendar_state(session, "loading") is False, timeout=300,
                             what="the page to finish the round")
                continue
            searches.append((count, r))
            print(f"{count:5d} events, search: {one['occurrences']} matches, {one['rows']} rows;"
                  f" first key {fmt(r['key'])}, drawn {fmt(r['drawn'])}, query {fmt(r['query'])} ms", flush=True)
        C.close_calendar(session, windows)
        session.delete()
    finally:
        terminate(S.quillet_pids())
        driver.stop()

    load = os.getloadavg()
    print(f"\nmedians of {ROUNDS} rounds, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}"
          f" on {os.cpu_count()} cores")
    # The switch beside its query, the figure that holds under any load: each round's own ratio,
    # their median.
    print(f"{'events':>6s} {'view':8s} {'switch ms':>10s} {'reload ms':>10s} {'query ms':>10s}"
          f" {'switch/query':>13s}")
    for count, view, r in rows:
        if r is None:
            print(f"{count:6d} {view:8s} {'n/a':>10s} {'n/a':>10s} {'n/a':>10s} {'n/a':>13s}")
            continue
        ratio = median([a / b for a, b in zip(r['switch'], r['query']) if b > 0])
        print(f"{count:6d} {view:8s} {median(r['switch']):10.1f} {median(r['reload']):10.1f}"
              f" {median(r['query']):10.1f} {ratio if ratio is not None else float('nan'):13.2f}")
    print(f"\nsearch {SEARCH_TEXT!r} over the month view (drawn includes its {SEARCH_DELAY_MS} ms pause)")
    print(f"{'events':>6s} {'first key ms':>12s} {'drawn ms':>10s} {'query ms':>10s}")
    for count, r in searches:
        if r is None:
            print(f"{count:6d} {'n/a':>12s} {'n/a':>10s} {'n/a':>10s}")
            continue
        print(f"{count:6d} {median(r['key']):12.1f} {median(r['drawn']):10.1f} {median(r['query']):10.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
