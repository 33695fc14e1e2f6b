"""End-to-end scenarios of how Nello is drawn: the companion window over a coloured desktop shows
him with nothing around him (no box), and every animation the engine can ask for draws him. Each
animation is photographed over a light and a dark desktop; his slow motions (the breathing, the
writing) are filmed from the screen and glide. Run by scenarios.py, which hands over its
helpers."""

import ctypes
import ctypes.util
import math
import os
import subprocess
import time

import app_scenarios as A
import behaviour_scenarios as B
import companion_scenarios as C
import xkeys
import xscreen
from webdriver import Driver, Session

H = None  # the harness module (scenarios.py)

AT = (1000, 560)
SIZE = (160, 180)
BACKDROPS = {"light": 0xEDE6DA, "dark": 0x1F2428}

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XCreateSimpleWindow.restype = ctypes.c_ulong
_x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XLowerWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XGetImage.restype = ctypes.c_void_p
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Wallpaper:
    """A window of one colour below every other: the desktop Nello stands on."""

    def __init__(self, colour):
        self.d = _x.XOpenDisplay(None)
        H.check(bool(self.d), "the display opens")
        root = _x.XDefaultRootWindow(self.d)
        self.w = _x.XCreateSimpleWindow(self.d, root, 0, 0, _x.XDisplayWidth(self.d, 0),
                                        _x.XDisplayHeight(self.d, 0), 0, 0, colour)
        _x.XMapWindow(self.d, self.w)
        _x.XSync(self.d, 0)
        # The compositor stacks a window as it sees it mapped: lower it once it has.
        time.sleep(0.2)
        _x.XLowerWindow(self.d, self.w)
        _x.XSync(self.d, 0)
        time.sleep(0.2)

    def close(self):
        _x.XDestroyWindow(self.d, self.w)
        _x.XSync(self.d, 0)
        _x.XCloseDisplay(self.d)


class Camera:
    """Films a region of the composited screen, read straight from the X server (a screenshot
    tool is too slow for 30 pictures a second)."""

    def __init__(self, box):
        self.d = _x.XOpenDisplay(None)
        H.check(bool(self.d), "the display opens")
        self.root = _x.XDefaultRootWindow(self.d)
        self.box = box

    def grab(self):
        """The box's pixels as rows of BGRX bytes."""
        x, y, w, h = self.box
        p = _x.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        H.check(bool(p), "the screen reads back")
        img = _XImage.from_address(p)
        try:
            raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            return b"".join(raw[r * img.bytes_per_line:r * img.bytes_per_line + w * 4] for r in range(h))
        finally:
            img.destroy_image(p)

    def film(self, seconds, rate=30):
        """Grabs at `rate` a second for `seconds`: the frames and the seconds they took."""
        frames, began = [], time.monotonic()
        for n in range(round(seconds * rate)):
            time.sleep(max(0.0, began + n / rate - time.monotonic()))
            frames.append(self.grab())
        return frames, time.monotonic() - began

    def close(self):
        _x.XCloseDisplay(self.d)


def distinct(frames):
    """How many frames differ from the one before them: the new pictures the film saw."""
    return sum(1 for a, b in zip(frames, frames[1:]) if a != b)


def save_film(name, frames, box, columns=10):
    """The film as one sheet of frames, left to right and down, for looking at."""
    _, _, w, h = box
    blank = b"\0" * (w * 4 * h)
    rows = []
    for start in range(0, len(frames), columns):
        strip = list(frames[start:start + columns]) + [blank] * (columns - len(frames[start:start + columns]))
        for line in range(h):
            rows.append(b"".join(f[line * w * 4:(line + 1) * w * 4] for f in strip))
    raw = os.path.join(H.OUT, name + ".bgra")
    with open(raw, "wb") as f:
        f.write(b"".join(rows))
    subprocess.run(["convert", "-size", f"{w * columns}x{h * len(rows) // h}", "-depth", "8", f"bgra:{raw}",
                    "-alpha", "off", os.path.join(H.OUT, name + ".png")], check=True, timeout=60)
    os.remove(raw)


def rgb(colour):
    return (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


MARGIN = 20


def photograph(name):
    """The companion window and a margin of the desktop around it, saved as `name`; answers the
    window's own pixels as rows of (r, g, b)."""
    path = os.path.join(H.OUT, name)
    crop = f"{SIZE[0] + 2 * MARGIN}x{SIZE[1] + 2 * MARGIN}+{AT[0] - MARGIN}+{AT[1] - MARGIN}"
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", "-depth", "8", "PNG24:" + path],
                   check=True, timeout=20, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, rows = H.read_png(path)
    return [row[MARGIN:MARGIN + SIZE[0]] for row in rows[MARGIN:MARGIN + SIZE[1]]]


def drawn_count(pixels, backdrop):
    return sum(1 for row in pixels for p in row if not near(p, rgb(backdrop), 24))


STORE = "const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('companion');"

# What makes the engine ask for each animation: a running behaviour, or a state and a focused
# feature window. The lifted pose and the gaze are photographed by the input scenarios, where a
# real drag and the real cursor ask for them.
ANIMATIONS = [
    ("idle", None, None, None),
    ("click-greet", "greetWave", None, None),
    ("double-click-greet", "greetExcited", None, None),
    ("rapid-click-fluster", "flustered", None, None),
    ("pet-relax", "petComfort", None, None),
    ("typing", "typingWorkAlong", None, None),
    ("item-complete", "checkItemCheer", None, None),
    ("all-complete", "checklistDone", None, None),
    ("focus-working", "focusSettle", None, None),
    ("waiting", "attentive", None, None),
    ("rest", "lockedSettle", None, None),
    ("memo-saved-nod", "memoSavedNod", None, None),
    ("timer-watch", None, "timer", None),
    ("memo-read", None, "memo", None),
    ("memo-write", None, "memo", {"activity": "working", "context": "memo"}),
    ("calendar-look", None, "calendar", None),
    ("focus-checklist", None, "focus", None),
    ("reminder-alert", "reminderAlert", None, None),
]


def ask_for(s, windows, behaviour, feature, state, sequence):
    """Puts the engine in the running behaviour, state and focused feature of one animation."""
    s.switch(windows["companion"])
    H.ok(s, STORE + """
        const [behaviour, feature, state, sequence] = args;
        store.alert = null;
        store.running = null;
        store.activeFeature = feature;
        store.state = state || {activity: 'idle', context: 'none'};
        if (behaviour) {
          const request = {source: 'direct', kind: 'click', priority: 5, context: 'none',
                           occurredAt: Date.now(), acknowledgeable: behaviour === 'reminderAlert'};
          if (request.acknowledgeable) store.alert = request;
          store.running = {candidate: {id: behaviour}, request, phase: 'react', sequence};
        }""", behaviour, feature, state, sequence)


def scenario_animations(s, windows):
    """Over a coloured desktop Nello stands with nothing around him, in every animation."""
    B.companion_ready(s, windows)
    H.check_clean(s, windows)
    s.switch(windows["companion"])
    was = C.rect(s, "companion")
    shown = B.unveil(s, windows)
    # The engine is held still while it is posed by hand.
    B.no_focus(s, windows)
    C.xdo("mousemove", 40, 780)
    C.place_and_show(s, windows, {"companion": AT})
    # With no window manager nothing keeps Nello above a window shown after him.
    xid = C.window_placed(AT[0], AT[1], SIZE[0], SIZE[1])
    if xid:
        C.xdo("windowraise", xid)
    try:
        for theme, colour in BACKDROPS.items():
            wallpaper = Wallpaper(colour)
            try:
                H.wait_until(lambda: drawn_count(photograph("render-scratch.png"), colour) > 4000, timeout=15,
                             what=f"Nello drawn over the {theme} desktop")
                ask_for(s, windows, None, None, None, 0)
                time.sleep(0.7)
                at_rest = drawn_count(photograph(f"nello-before-{theme}.png"), colour)
                for n, (animation, behaviour, feature, state) in enumerate(ANIMATIONS):
                    ask_for(s, windows, behaviour, feature, state, 10_000 + n)
                    # Past its wind-up, at a moment of the motion itself.
                    time.sleep(0.7)
                    pixels = photograph(f"nello-{animation}-{theme}.png")
                    for x, y in ((2, 2), (SIZE[0] - 3, 2), (2, SIZE[1] - 3), (SIZE[0] - 3, SIZE[1] - 3)):
                        H.check(near(pixels[y][x], rgb(colour)),
                                f"{animation} on {theme}: the desktop shows at +{x},+{y}: {pixels[y][x]}")
                    H.check(drawn_count(pixels, colour) > 4000,
                            f"{animation} on {theme}: Nello drawn ({drawn_count(pixels, colour)} px)")
                # Back at rest, nothing of the poses he took stays drawn around him.
                ask_for(s, windows, None, None, None, 0)
                time.sleep(0.7)
                after = drawn_count(photograph(f"nello-after-{theme}.png"), colour)
                H.check(after < at_rest * 1.1, f"at rest again on {theme}: {after} px drawn, {at_rest} before")
            finally:
                wallpaper.close()
    finally:
        ask_for(s, windows, None, None, None, 0)
        C.xdo("mousemove", 40, 780)
        s.switch(windows["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]})", was["x"], was["y"])
        shown()


# What a person sees move slowly: the breathing at rest and the pen while writing in a memo.
FILMED = [
    ("idle", None, None, None),
    ("memo-write", None, "memo", {"activity": "working", "context": "memo"}),
]
FILM_SECONDS = 3
SMOOTH_PICTURES_PER_SECOND = 12


def scenario_motion_film(s, windows):
    """Filmed from the screen at 30 pictures a second, Nello's breathing and his writing glide: a
    new picture at least 12 times a second, not a jump every half second."""
    B.companion_ready(s, windows)
    s.switch(windows["companion"])
    was = C.rect(s, "companion")
    shown = B.unveil(s, windows)
    B.no_focus(s, windows)
    C.xdo("mousemove", 40, 780)
    C.place_and_show(s, windows, {"companion": AT})
    xid = C.window_placed(AT[0], AT[1], SIZE[0], SIZE[1])
    if xid:
        C.xdo("windowraise", xid)
    wallpaper = Wallpaper(BACKDROPS["light"])
    camera = Camera((*AT, *SIZE))
    try:
        colour = BACKDROPS["light"]
        H.wait_until(lambda: drawn_count(photograph("render-scratch.png"), colour) > 4000, timeout=15,
                     what="Nello drawn over the light desktop")
        for n, (animation, behaviour, feature, state) in enumerate(FILMED):
            ask_for(s, windows, behaviour, feature, state, 20_000 + n)
            # Past the pop-in of a window pose.
            time.sleep(1)
            frames, took = camera.film(FILM_SECONDS)
            save_film(f"nello-film-{animation}", frames, camera.box)
            pictures = distinct(frames)
            H.check(pictures >= SMOOTH_PICTURES_PER_SECOND * took,
                    f"{animation}: {pictures} new pictures in {took:.1f} s of film "
                    f"(at least {SMOOTH_PICTURES_PER_SECOND} a second)")
    finally:
        camera.close()
        wallpaper.close()
        ask_for(s, windows, None, None, None, 0)
        s.switch(windows["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]})", was["x"], was["y"])
        shown()


# The companion window's layout: the renderer draws the 384-px canvas at 144 px, at (8, 28).
CANVAS_PX = 144


def at_window(cx, cy):
    return 8 + cx * CANVAS_PX / 384, 28 + cy * CANVAS_PX / 384


PAW = (0x5A, 0x32, 0x22)  # the paws' dark fur
EYES = [at_window(113, 212), at_window(183, 212)]
# Above the head, beside either ear (columns, and rows up from the crown, at rest).
ABOVE_HEAD = [((2, 27), (30, 77)), ((100, 125), (30, 77))]
FEET_COLUMNS = (30, 85)

RECORD_PAWS = """
const names = ['arm-left', 'arm-right', 'raised-paw-left', 'raised-paw-right', 'clasp-paw-left', 'clasp-paw-right'];
const images = names.map((n) => document.querySelector(`.nello-layered img[data-part='${n}']`));
if (images.some((i) => !i)) throw new Error('a paw is missing from the rig');
// Where the shell paints him, the rig is unpainted and says only which parts show.
const byShell = !!document.querySelector('.nello-layered.is-shell-painted');
window.__e2ePaws = [];
const until = performance.now() + args[0];
const frame = () => {
  window.__e2ePaws.push(images.map((i) => {
    if (byShell) return i.style.visibility === 'hidden' ? 0 : 1;
    const style = getComputedStyle(i);
    return style.visibility === 'hidden' ? 0 : Number(style.opacity);
  }));
  if (performance.now() < until) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);"""


# The pose he hangs in while dragged, as the bundle has it.
LIFTED_POSE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                           "ui", "src", "assets", "companion", "nello", "poses", "drag-lifted-pose.png")


def opaque_points(raw, width, height):
    """The opaque pixels of a window's own picture (rows of blue, green, red, alpha): his outline."""
    return [(x, y) for y in range(height) for x in range(width) if raw[(y * width + x) * 4 + 3] >= 128]


def image_outline(path, size):
    """The opaque pixels of an image drawn at `size` × `size`, as his renderer draws it."""
    gray = subprocess.run(["convert", path, "-resize", f"{size}x{size}!", "-alpha", "extract", "-depth", "8",
                           "gray:-"], check=True, timeout=20, capture_output=True).stdout
    return [(x, y) for y in range(size) for x in range(size) if gray[y * size + x] >= 128]


def long_axis(points):
    """The centre of a set of points and the direction of their long axis in degrees (y down)."""
    n = len(points)
    cx, cy = sum(p[0] for p in points) / n, sum(p[1] for p in points) / n
    xx = sum((p[0] - cx) ** 2 for p in points)
    yy = sum((p[1] - cy) ** 2 for p in points)
    xy = sum((p[0] - cx) * (p[1] - cy) for p in points)
    return (cx, cy), 0.5 * math.degrees(math.atan2(2 * xy, xx - yy))


def tilt_of(points, reference):
    """How far the outline `points` is turned from the outline `reference` (degrees, clockwise on
    screen), and how well the reference turned so covers it (shared over joined area): the
    second says whether it is that figure at all."""
    if len(points) < 100:
        return 0.0, 0.0
    (fx, fy), fa = long_axis(points)
    (rx, ry), ra = long_axis(reference)
    turn = (fa - ra + 90) % 180 - 90
    c, s_ = math.cos(math.radians(turn)), math.sin(math.radians(turn))
    shown = set(points)
    hits = sum(1 for x, y in reference
               if (round(fx + c * (x - rx) - s_ * (y - ry)), round(fy + s_ * (x - rx) + c * (y - ry))) in shown)
    return turn, hits / (len(points) + len(reference) - hits)


def paw_share(pixels, centre, half):
    """The share of the box around `centre` that shows the paws' dark fur."""
    cx, cy = round(centre[0]), round(centre[1])
    box = [pixels[y][x] for y in range(cy - half, cy + half + 1) for x in range(cx - half, cx + half + 1)
           if 0 <= y < len(pixels) and 0 <= x < len(pixels[0])]
    return sum(1 for p in box if near(p, PAW, 10)) / len(box)


def paw_count(pixels, columns, rows, lift):
    return sum(1 for y in range(max(0, rows[0] + lift), rows[1] + lift) for x in range(*columns)
               if near(pixels[y][x], PAW, 10))


def feet(pixels, backdrop):
    """The lowest row of the figure under its body (the tail left out)."""
    for y in range(len(pixels) - 1, -1, -1):
        if any(not near(pixels[y][x], rgb(backdrop), 24) for x in range(*FEET_COLUMNS)):
            return y
    return None


# A film taken at 30 pictures a second may miss the very top of a hop by a frame.
FULL_HEIGHT_SLACK = 4


def cheer(s, windows, event, seconds, name, at=AT):
    """Sends `event` as a window of the program would and films Nello's answer; answers the film
    and the opacities of the paws at every animation frame of the page."""
    s.switch(windows["companion"])
    H.ok(s, RECORD_PAWS, seconds * 1000)
    s.switch(windows["main"])
    H.ok(s, "await window.__QUILLET__.emit(args[0], {})", event)
    with xscreen.Screen() as x:
        film = x.film((at[0], at[1], SIZE[0], SIZE[1]), seconds)
    s.switch(windows["companion"])
    paws = H.wait_until(lambda: s.execute("return window.__e2ePaws && window.__e2ePaws.length"
                                          " ? window.__e2ePaws : null"), what="the paws recorded")
    for n, (t, pixels) in enumerate(film):
        xscreen.save(pixels, os.path.join(H.OUT, f"{name}-{n:02d}.png"))
    return film, paws


def scenario_cheers(s, windows):
    """The checklist cheers drawn as a person sees them: all done, Nello jumps with both paws thrown
    up above his head, outward, never over his eyes; in both hops one set of paws shows at a time."""
    B.companion_ready(s, windows)
    H.check_clean(s, windows)
    s.switch(windows["companion"])
    was = C.rect(s, "companion")
    shown = B.unveil(s, windows)
    B.no_focus(s, windows)
    C.xdo("mousemove", 40, 780)
    C.place_and_show(s, windows, {"companion": AT})
    xid = C.window_placed(AT[0], AT[1], SIZE[0], SIZE[1])
    if xid:
        C.xdo("windowraise", xid)
    colour = BACKDROPS["light"]
    wallpaper = Wallpaper(colour)
    try:
        H.wait_until(lambda: drawn_count(photograph("render-scratch.png"), colour) > 4000, timeout=15,
                     what="Nello drawn")
        quiet = lambda: B.wait_engine(s, windows, lambda e: e["behavior"] is None and not e["alerting"],
                                      "Nello at rest", timeout=15)
        # Each hop is judged whole, so a film shows everything wrong with it at once.
        faults = []
        for event, name in (("checklist:item_completed", "cheer-item"), ("checklist:completed", "cheer-all")):
            # Each is played twice: the second is judged whole, the first held to its height.
            heights = []
            for take in (1, 2):
                quiet()
                with xscreen.Screen() as x:
                    rest = x.grab(AT[0], AT[1], SIZE[0], SIZE[1])
                film, paws = cheer(s, windows, event, 1.2, f"{name}-{take}")
                heights.append(min(feet(p, colour) for _, p in film) - feet(rest, colour))
            print(f"      {name}: highest {heights[0]} px the first time, {heights[1]} px the next")
            faults.append(judge_first(name, heights))
            both = [n for n, (l, r, raised_l, raised_r, clasp_l, clasp_r) in enumerate(paws)
                    if max(l, r) > 0 and max(raised_l, raised_r, clasp_l, clasp_r) > 0]
            if both:
                faults.append(f"{name}: both sets of paws show in page frames {both} of {len(paws)}: "
                              f"{[paws[n] for n in both[:3]]}")
            other = 2 if event == "checklist:completed" else 4
            if not any(p[other] > 0 for p in paws):
                faults.append(f"{name}: the cheer's own paws never showed")
            rest_feet = feet(rest, colour)
            lifts = [feet(p, colour) - rest_feet for _, p in film]
            if min(lifts) > -12:
                faults.append(f"{name}: the jump not filmed ({min(lifts)} px)")
            over_eyes, below = [], []
            for n, ((t, pixels), lift) in enumerate(zip(film, lifts)):
                # The eye area: 21 px around each eye, about the eye and the fur around it.
                shares = [paw_share(pixels, (ex, ey + lift), 10) for ex, ey in EYES]
                if max(shares) >= 0.2:
                    over_eyes.append(f"{n} ({t:.2f} s, {lift} px up: {max(shares):.2f} of an eye)")
                if event == "checklist:completed" and lift <= -12:
                    above = [paw_count(pixels, columns, rows, lift) for columns, rows in ABOVE_HEAD]
                    if min(above) < 30:
                        below.append(f"{n} ({t:.2f} s, {lift} px up: {above} px of paw)")
            if over_eyes:
                faults.append(f"{name}: a paw over the eyes in frames {over_eyes}")
            if below:
                faults.append(f"{name}: not both paws above the head in frames {below}")
            print(f"      {name}: {len(film)} frames, {len(paws)} page frames, highest {min(lifts)} px")
        faults = [f for f in faults if f]
        H.check(not faults, "; ".join(faults))
    finally:
        wallpaper.close()
        C.xdo("mousemove", 40, 780)
        s.switch(windows["companion"])
        H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]})", was["x"], was["y"])
        shown()


class OwnCopy:
    """The program started afresh in throwaway folders of its own, beside the run's program."""

    def __init__(self, env=None):
        self.folders = A.OwnFolders()
        self.folders.env.update(env or {})
        self.started = time.monotonic()
        self.driver = Driver(os.path.join(H.OUT, "render-copy.log"), env=self.folders.env)
        self.session = None
        try:
            self.session = Session(self.driver, H.BINARY)
            self.windows = H.start_pages(self.session)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.session:
            self.session.delete()
        H.end_programs(self.driver)
        self.driver.stop()
        self.folders.remove()


def judge_first(name, heights):
    """A fault when the first take of a cheer came out short of the next one."""
    if heights[0] > heights[1] + FULL_HEIGHT_SLACK:
        return f"{name}: the first take {heights[0]} px high, the next {heights[1]} px"
    return None


# Under load the web engine may hold the first frames of a first reaction back a second or more:
# the film runs long enough to see the whole hop once they come.
FIRST_TAKE_SECONDS = 3


def scenario_first_cheer(s, windows):
    """In a program just started, the very first reactions are drawn whole: as soon as Nello is on
    the screen, the first item-complete hops as high as the next one, and the first all-complete
    jumps as high as the next one with its paws thrown up."""
    colour = BACKDROPS["light"]
    # The run's own Nello steps aside for the new program's.
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'companion'})")
    wallpaper = Wallpaper(colour)
    copy = None
    try:
        copy = OwnCopy()
        o, ws = copy.session, copy.windows
        o.switch(ws["companion"])
        H.wait_until(lambda: C.visible(o, "companion"), timeout=30, what="the new program's Nello shown")
        r = C.rect(o, "companion")
        at = (r["x"], r["y"])
        with xscreen.Screen() as x:
            grab = lambda: x.grab(at[0], at[1], SIZE[0], SIZE[1])
            H.wait_until(lambda: drawn_count(grab(), colour) > 4000, timeout=30, what="the new program's Nello drawn")
            rest = grab()
        before = B.engine(o, ws)
        print(f"      Nello drawn {time.monotonic() - copy.started:.1f} s after the start; "
              f"{before['sequence']} reactions before ({before['recent']})")
        faults = []
        for event, name, paw in (("checklist:item_completed", "first-item", 4), ("checklist:completed", "first-all", 2)):
            heights = []
            for take in (1, 2):
                if heights:
                    B.wait_engine(o, ws, lambda e: e["behavior"] is None and not e["alerting"], "Nello at rest",
                                  timeout=15)
                film, paws = cheer(o, ws, event, FIRST_TAKE_SECONDS if take == 1 else 1.2, f"{name}-{take}", at)
                heights.append(min(feet(p, colour) for _, p in film) - feet(rest, colour))
                if take == 1 and not any(p[paw] > 0 for p in paws):
                    faults.append(f"{name}: the cheer's own paws never showed")
            print(f"      {name}: highest {heights[0]} px the first time, {heights[1]} px the next")
            faults.append(judge_first(name, heights))
            if heights[1] > -12:
                faults.append(f"{name}: the jump not filmed the second time ({heights[1]} px)")
        faults = [f for f in faults if f]
        H.check(not faults, "; ".join(faults))
    finally:
        if copy:
            copy.close()
        wallpaper.close()
        s.switch(windows["companion-list"])
        H.ok(s, "await window.__QUILLET__.shell('window.show', {label: 'companion'})")


def scenario_drawn_by_page(s, windows):
    """Where the shell is told not to paint him, his page draws Nello itself, as it does where the
    shell cannot: he is on the screen, breathes, and a click on his body greets."""
    colour = BACKDROPS["light"]
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'companion'})")
    wallpaper = Wallpaper(colour)
    copy = None
    try:
        copy = OwnCopy({"QUILLET_FIGURE_PAINTER": "page"})
        o, ws = copy.session, copy.windows
        o.switch(ws["companion"])
        H.wait_until(lambda: C.visible(o, "companion"), timeout=30, what="the new program's Nello shown")
        r = C.rect(o, "companion")
        box = (r["x"], r["y"], SIZE[0], SIZE[1])
        tail = "return document.querySelector(\".nello-layered img[data-part='tail']\")?.style.transform ?? null"
        with xscreen.Screen() as x:
            H.wait_until(lambda: drawn_count(x.grab(*box), colour) > 4000, timeout=30, what="Nello drawn")
            # His page writes every breath into his parts; where the shell paints, it writes none.
            first = H.wait_until(lambda: o.execute(tail), what="his tail posed by the page")
            H.wait_until(lambda: o.execute(tail) != first, what="his page drawing his breath")
            H.check(not o.execute("return !!document.querySelector('.is-shell-painted')"), "the page draws him")
            film = x.film(box, 1.5)
        xscreen.save(film[-1][1], os.path.join(H.OUT, "nello-drawn-by-page.png"))
        changes = sum(1 for (_, a), (_, b) in zip(film, film[1:]) if a != b)
        H.check(changes >= 3, f"his breath on the screen: {changes} new pictures in {len(film)}")
        before = B.engine(o, ws)
        xkeys.click_at(r["x"] + 80, r["y"] + 137)
        B.wait_engine(o, ws, lambda e: B.used_at(e, "greetWave") > B.used_at(before, "greetWave"),
                      "a click on his body greeting")
    finally:
        if copy:
            copy.close()
        wallpaper.close()
        s.switch(windows["companion-list"])
        H.ok(s, "await window.__QUILLET__.shell('window.show', {label: 'companion'})")


def scenario_double_scale(s, windows):
    """On a desktop at twice the scale, the shell paints Nello at its own device pixels, in his box:
    twice the size, in the same place of his window as at one."""
    colour = BACKDROPS["dark"]
    s.switch(windows["companion-list"])
    H.ok(s, "await window.__QUILLET__.shell('window.hide', {label: 'companion'})")
    wallpaper = Wallpaper(colour)
    copy = None
    try:
        copy = OwnCopy({"GDK_SCALE": "2", "QUILLET_FIGURE_PAINTER": "shell"})
        o, ws = copy.session, copy.windows
        o.switch(ws["companion"])
        H.wait_until(lambda: C.visible(o, "companion"), timeout=30, what="the new program's Nello shown")
        H.wait_until(lambda: o.execute("return !!document.querySelector('.is-shell-painted')"), timeout=30,
                     what="the shell painting him")
        size = f" {2 * SIZE[0]}x{2 * SIZE[1]}+"

        def placed():
            out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10,
                                 check=True).stdout
            at = [line.split(size)[1].split()[0] for line in out.splitlines() if size in line]
            return tuple(int(v) for v in at[0].split("+")) if len(at) == 1 else None
        at = H.wait_until(placed, what="his window at twice the size")
        box = (at[0], at[1], 2 * SIZE[0], 2 * SIZE[1])
        with xscreen.Screen() as x:
            H.wait_until(lambda: drawn_count(x.grab(*x.clip(*box)), colour) > 4 * 4000, timeout=30,
                         what="Nello drawn")
            H.check(x.clip(*box) == box, f"his window on the screen: {box}")
            pixels = x.grab(*box)
        xscreen.save(pixels, os.path.join(H.OUT, "nello-double-scale.png"))
        drawn = [(px, py) for py, row in enumerate(pixels) for px, p in enumerate(row) if not near(p, rgb(colour), 24)]
        left, right = min(p[0] for p in drawn), max(p[0] for p in drawn)
        top, bottom = min(p[1] for p in drawn), max(p[1] for p in drawn)
        # His rig's box, where the page lays out his parts and hit areas, in device px.
        rig = o.execute("const b = document.querySelector('.nello-layered').getBoundingClientRect();"
                        "const k = window.devicePixelRatio; return [b.left * k, b.top * k, b.right * k, b.bottom * k,"
                        " k]")
        H.check(rig[4] == 2, f"the page at twice the scale: {rig}")
        H.check(rig[0] - 2 <= left and right <= rig[2] + 2 and rig[1] - 2 <= top and bottom <= rig[3] + 2,
                f"his figure ({left}, {top})–({right}, {bottom}) inside his box {rig[:4]}")
        H.check(right - left > 1.6 * 116 and bottom - top > 1.6 * 100,
                f"his figure drawn at twice the size: {right - left + 1} × {bottom - top + 1} px")
    finally:
        if copy:
            copy.close()
        wallpaper.close()
        s.switch(windows["companion-list"])
        H.ok(s, "await window.__QUILLET__.shell('window.show', {label: 'companion'})")


DISC = (220, 40, 30)
DISC_CENTRE = (80, 90)


def disc_pixels(pixels):
    return sum(1 for row in pixels for p in row if near(p, DISC, 30))


def scenario_removed_element(s, windows):
    """Late in a long run, what leaves Nello's page leaves the screen with it: his see-through
    window draws what the page holds now, never what it once drew."""
    B.companion_ready(s, windows)
    H.check_clean(s, windows)
    s.switch(windows["companion"])
    was = C.rect(s, "companion")
    shown = B.unveil(s, windows)
    C.xdo("mousemove", 40, 780)
    C.place_and_show(s, windows, {"companion": AT})
    xid = C.window_placed(AT[0], AT[1], SIZE[0], SIZE[1])
    if xid:
        C.xdo("windowraise", xid)
    colour = BACKDROPS["dark"]
    wallpaper = Wallpaper(colour)
    try:
        with xscreen.Screen() as x:
            grab = lambda: x.grab(AT[0], AT[1], SIZE[0], SIZE[1])
            H.wait_until(lambda: drawn_count(grab(), colour) > 4000, timeout=15, what="Nello drawn")
            s.switch(windows["companion"])
            H.ok(s, "const d = document.createElement('div'); d.id = 'e2e-removed-disc';"
                    "d.style.cssText = 'position:fixed;left:40px;top:50px;width:80px;height:80px;z-index:10;"
                    "border-radius:50%;background:rgb(220,40,30);pointer-events:none';"
                    "document.body.appendChild(d);")
            H.wait_until(lambda: near(grab()[DISC_CENTRE[1]][DISC_CENTRE[0]], DISC, 30), what="the disc drawn")
            H.ok(s, "document.getElementById('e2e-removed-disc').remove()")
            try:
                H.wait_until(lambda: disc_pixels(grab()) == 0, timeout=5, what="the disc gone from the screen")
            finally:
                pixels = grab()
                xscreen.save(pixels, os.path.join(H.OUT, "nello-after-removal.png"))
            H.check(drawn_count(pixels, colour) > 4000, f"Nello drawn in its place ({drawn_count(pixels, colour)} px)")
    finally:
        wallpaper.close()
        s.switch(windows["companion"])
        H.ok(s, "document.getElementById('e2e-removed-disc')?.remove()")
        H.ok(s, "await window.__QUILLET__.shell('window.setPosition', {x: args[0], y: args[1]})", was["x"], was["y"])
        shown()


def scenarios(harness):
    global H
    H = harness
    late = [
        ("companion animations", scenario_animations),
        ("companion motion film", scenario_motion_film),
        ("companion cheers", scenario_cheers),
        ("companion first cheer", scenario_first_cheer),
        ("companion removed element", scenario_removed_element),
        ("companion drawn by its page", scenario_drawn_by_page),
        ("companion at double scale", scenario_double_scale),
    ]
    return [], late
