"""End-to-end scenario of the program's start: Nello's page loads before the other start windows'
pages, which share its web process. Run by scenarios.py, which hands over its helpers."""

H = None  # the harness module (scenarios.py)

OTHER_START_PAGES = ("main", "companion-menu", "companion-list")


def time_origin(s, windows, label):
    s.switch(windows[label])
    return H.ok(s, "return performance.timeOrigin")


def scenario_start_order(s, windows):
    # Every page's time origin is its navigation's start, on the one clock of the web process.
    companion = time_origin(s, windows, "companion")
    for label in OTHER_START_PAGES:
        origin = time_origin(s, windows, label)
        H.check(origin > companion,
                f"{label}'s page started {companion - origin:.0f} ms before Nello's, not after it")


def scenarios(harness):
    """Two lists: the scenarios that need the start-up state, and the ones that run after the
    others."""
    global H
    H = harness
    return [("start order", scenario_start_order)], []
