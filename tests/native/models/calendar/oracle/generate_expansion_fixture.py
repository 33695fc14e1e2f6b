#!/usr/bin/env python3
"""Writes expansion_fixture.json: recurring events with the occurrence starts that
python-dateutil's rrule gives for them, as an independent oracle for the C++ expansion.

Run by hand after changing the cases (not part of CI):
    python3 generate_expansion_fixture.py

Times are kept away from daylight-saving transitions (10:00 to 14:00 local) so every wall-clock
time exists once; the gap and fold rules are covered by the C++ table tests instead.
"""

import datetime as dt
import json
import pathlib
import random
from zoneinfo import ZoneInfo

from dateutil import rrule

ZONES = ["UTC", "Asia/Seoul", "America/New_York", "Europe/Berlin", "Asia/Kolkata", "Australia/Sydney"]
FREQS = {"daily": rrule.DAILY, "weekly": rrule.WEEKLY, "monthly": rrule.MONTHLY, "yearly": rrule.YEARLY}
WEEKDAYS = [rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA, rrule.SU]


def date_text(d):
    return d.strftime("%Y-%m-%d")


def time_text(t):
    return t.strftime("%Y-%m-%dT%H:%M")


def make_case(rng, index):
    freq = rng.choice(list(FREQS))
    all_day = rng.random() < 0.3
    zone = rng.choice(ZONES)
    year = rng.choice([rng.randint(2000, 2040), rng.randint(2150, 2199)])
    month = rng.randint(1, 12)
    day = rng.choice([1, 5, 15, 28, 29, 30, 31]) if freq in ("monthly", "yearly") else rng.randint(1, 28)
    try:
        start_day = dt.date(year, month, day)
    except ValueError:
        start_day = dt.date(year, month, 28)
    hour = rng.randint(10, 13)
    start = dt.datetime(start_day.year, start_day.month, start_day.day, hour, rng.choice([0, 15, 30]))
    length_days = rng.choice([0, 0, 0, 1, 2])
    if all_day:
        start = dt.datetime(start_day.year, start_day.month, start_day.day)
        end = start + dt.timedelta(days=max(1, length_days))
    else:
        end = start + dt.timedelta(days=length_days, minutes=rng.choice([30, 60, 90]))

    interval = rng.choice([1, 1, 2, 3]) if freq != "daily" else rng.choice([1, 2, 3, 7, 10])
    weekdays = []
    if freq == "weekly":
        weekdays = sorted({start.weekday()} | set(rng.sample(range(7), rng.randint(0, 3))))
    elif rng.random() < 0.2:
        weekdays = [rng.randint(0, 6)]  # ignored by the other frequencies
    end_kind = rng.choice(["none", "count", "until"])
    count = rng.randint(1, 40) if end_kind == "count" else None
    until = start_day + dt.timedelta(days=rng.randint(0, 900)) if end_kind == "until" else None
    if until is not None and until.year > 2200:
        until = dt.date(2200, 12, 31)

    kwargs = dict(dtstart=start, interval=interval, wkst=rrule.MO)
    if freq == "weekly":
        kwargs["byweekday"] = [WEEKDAYS[w] for w in weekdays]
    if count is not None:
        kwargs["count"] = count
    if until is not None:
        kwargs["until"] = dt.datetime(until.year, until.month, until.day, 23, 59)
    rule = rrule.rrule(FREQS[freq], **kwargs)

    # The window: sometimes at the start of the series, sometimes well inside it.
    offset = rng.choice([0, rng.randint(0, 400), rng.randint(0, 3000)])
    window_from = start_day + dt.timedelta(days=offset - rng.randint(0, 5))
    window_to = window_from + dt.timedelta(days=rng.randint(1, 366))
    if window_to.year > 2200:
        window_from, window_to = dt.date(2200, 1, 1), dt.date(2200, 12, 31)

    length = end - start
    candidates = []
    for occurrence in rule:
        if occurrence.date() > window_to + dt.timedelta(days=2):
            break
        candidates.append(occurrence)

    deleted = set()
    texts = [(date_text(o) if all_day else time_text(o)) for o in candidates]
    if texts and rng.random() < 0.4:
        deleted = set(rng.sample(texts, min(len(texts), rng.randint(1, 2))))

    tz = ZoneInfo(zone)
    starts, start_ms = [], []
    for occurrence, text in zip(candidates, texts):
        occurrence_end = occurrence + length
        if all_day:
            inside = occurrence.date() < window_to and occurrence_end.date() > window_from
        else:
            last_moment = occurrence_end - dt.timedelta(milliseconds=1)
            inside = occurrence.date() < window_to and last_moment.date() >= window_from
        if not inside or text in deleted:
            continue
        starts.append(text)
        start_ms.append(None if all_day else int(occurrence.replace(tzinfo=tz).timestamp() * 1000))

    data = {
        "calendarId": "default",
        "title": f"case {index}",
        "description": "",
        "location": "",
        "start": date_text(start) if all_day else time_text(start),
        "end": date_text(end) if all_day else time_text(end),
        "allDay": all_day,
        "timeZone": zone,
        "recurrence": {
            "frequency": freq,
            "interval": interval,
            "weekdays": weekdays,
            "until": date_text(until) if until else None,
            "count": count,
        },
    }
    event = {
        "id": f"event-{index}",
        "revision": 1,
        "data": data,
        "exceptions": [{"originalStart": t, "data": None} for t in sorted(deleted)],
    }
    return {
        "event": event,
        "from": date_text(window_from),
        "to": date_text(window_to),
        "zone": zone,
        "starts": starts,
        "startMs": start_ms,
    }


def main():
    rng = random.Random(20240105)
    cases = [make_case(rng, i) for i in range(400)]
    out = pathlib.Path(__file__).with_name("expansion_fixture.json")
    out.write_text(json.dumps(cases, ensure_ascii=False, separators=(",", ":")) + "\n")
    print(f"wrote {len(cases)} cases, {sum(len(c['starts']) for c in cases)} occurrences to {out}")


if __name__ == "__main__":
    main()
