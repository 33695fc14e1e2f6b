"""What the X screen shows, read straight from the server: a region's pixels many times a second
(a film of an animation, fast enough to see every picture the program draws) and the pointer's
cursor image (XFixes), which a screenshot of the root window leaves out. Pictures are saved as PNG
through ImageMagick."""

import array
import contextlib
import ctypes
import ctypes.util
import os
import subprocess
import time

from waits import Failure

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xf = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the ones read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XGetImage.restype = ctypes.POINTER(_XImage)
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XDefaultScreen.argtypes = [ctypes.c_void_p]
_x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xf.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_xf.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
_xf.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]

_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2


class Screen:
    """A connection of its own to the display (by default $DISPLAY's), for reading what it shows."""

    def __init__(self, display=None):
        self.d = _x.XOpenDisplay(display.encode() if display else None)
        if not self.d:
            raise OSError("the display does not open")
        self.root = _x.XDefaultRootWindow(self.d)
        screen = _x.XDefaultScreen(self.d)
        self.size = (_x.XDisplayWidth(self.d, screen), _x.XDisplayHeight(self.d, screen))

    def clip(self, x, y, width, height):
        """The part of a box that lies on the screen (an image is read only from there)."""
        left, top = max(0, x), max(0, y)
        right, bottom = min(self.size[0], x + width), min(self.size[1], y + height)
        return left, top, max(0, right - left), max(0, bottom - top)

    def close(self):
        _x.XCloseDisplay(self.d)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    @contextlib.contextmanager
    def _image(self, x, y, width, height, drawable=None):
        """The region (of the root, or of `drawable`) as a 32-bit XImage, freed on leaving."""
        image = _x.XGetImage(self.d, drawable or self.root, x, y, width, height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            raise OSError(f"no image of {width}x{height}+{x}+{y}")
        try:
            im = image.contents
            if im.bits_per_pixel != 32:
                raise OSError(f"a {im.bits_per_pixel}-bit screen")
            yield im
        finally:
            _x.XFree(image.contents.data)
            _x.XFree(image)

    def grab(self, x, y, width, height):
        """The region's pixels as rows of (r, g, b)."""
        with self._image(x, y, width, height) as im:
            raw = ctypes.string_at(im.data, im.bytes_per_line * height)
            stride = im.bytes_per_line
            # 32-bit TrueColor on a little-endian server: blue, green, red, unused.
            return [[(raw[r + 4 * c + 2], raw[r + 4 * c + 1], raw[r + 4 * c]) for c in range(width)]
                    for r in range(0, stride * height, stride)]

    def grab_window(self, window, width, height):
        """A window's own picture, wherever it is on the screen (under a compositor, as it hands
        it over, its alpha kept): rows of width × 4 bytes, blue, green, red, alpha."""
        with self._image(0, 0, width, height, window) as im:
            raw = ctypes.string_at(im.data, im.bytes_per_line * height)
            return b"".join(raw[r * im.bytes_per_line:r * im.bytes_per_line + 4 * width] for r in range(height))

    def grab_sampled(self, x, y, width, height, step):
        """Every `step`th pixel of every `step`th row of the region, row after row, as an array of
        32-bit values with 0xRRGGBB in the low bytes: cheap enough to film a whole screen at the
        rate it is drawn."""
        with self._image(x, y, width, height) as im:
            pixels = memoryview(ctypes.string_at(im.data, im.bytes_per_line * height)).cast("I")
            per_row = im.bytes_per_line // 4
            out = array.array("I")
            for r in range(0, height, step):
                out.frombytes(pixels[r * per_row:r * per_row + width:step].tobytes())
            return out

    def film(self, box, seconds, every=1 / 30):
        """Grabs `box` (x, y, width, height) every `every` seconds for `seconds`; answers the
        frames as (seconds since the start, rows)."""
        frames = []
        start = time.monotonic()
        deadline = start + seconds
        due = start
        while True:
            now = time.monotonic()
            if now > deadline:
                return frames
            if now >= due:
                frames.append((now - start, self.grab(*box)))
                due += every
            else:
                time.sleep(min(due - now, 0.005))  # the film's pace

    def cursor(self):
        """The pointer's cursor: {x, y, width, height, xhot, yhot, name, rgba}, with the image as
        straight (not premultiplied) RGBA bytes."""
        event, error = ctypes.c_int(), ctypes.c_int()
        if not _xf.XFixesQueryExtension(self.d, ctypes.byref(event), ctypes.byref(error)):
            raise OSError("the display has no XFixes")
        image = _xf.XFixesGetCursorImage(self.d)
        if not image:
            raise OSError("no cursor image")
        try:
            c = image.contents
            rgba = bytearray()
            for i in range(c.width * c.height):
                argb = c.pixels[i] & 0xFFFFFFFF
                a = argb >> 24
                r, g, b = (argb >> 16) & 255, (argb >> 8) & 255, argb & 255
                if 0 < a < 255:
                    r, g, b = (min(255, v * 255 // a) for v in (r, g, b))
                rgba += bytes((r, g, b, a))
            return {"x": c.x, "y": c.y, "width": c.width, "height": c.height, "xhot": c.xhot, "yhot": c.yhot,
                    "name": (c.name or b"").decode(errors="replace"), "rgba": bytes(rgba)}
        finally:
            _x.XFree(image)


def save(rows, path):
    """Writes rows of (r, g, b) as a PNG."""
    height, width = len(rows), len(rows[0])
    raw = bytes(v for row in rows for p in row for v in p)
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-", "PNG24:" + path],
                   input=raw, check=True, timeout=20)


def save_with_cursor(rows, origin, cursor, path):
    """Writes rows of (r, g, b) taken at screen point `origin`, with the cursor drawn over them
    where it is, as a screenshot that shows the pointer."""
    plain = path + ".plain.png"
    save(rows, plain)
    sprite = path + ".cursor.png"
    subprocess.run(["convert", "-size", f"{cursor['width']}x{cursor['height']}", "-depth", "8", "rgba:-",
                    "PNG32:" + sprite], input=cursor["rgba"], check=True, timeout=20)
    at = (cursor["x"] - cursor["xhot"] - origin[0], cursor["y"] - cursor["yhot"] - origin[1])
    subprocess.run(["convert", plain, sprite, "-geometry", f"{at[0]:+d}{at[1]:+d}", "-composite",
                    "PNG24:" + path], check=True, timeout=20)
    os.remove(plain)
    os.remove(sprite)


def start_xvfb(width, height):
    """Starts an X server of its own at this size; answers its process and display name."""
    read, write = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    try:
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                proc.kill()
                raise Failure("the own Xvfb started")
            number += chunk
    finally:
        os.close(read)
    return proc, ":" + number.decode().strip()
