"""What the front-end tests build for themselves: a tiny WAD and palette,
a console font whose glyphs can be read back from a screenshot, and the
reading and writing of the images involved. Importing it puts the test
under the watch of checks.py: nothing it starts may outlive it."""
import os
import resource
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures, checks
import checks  # noqa: F401  (nothing left running)
from wad_fixtures import wad

failures = []


def check(what, condition):
    print(('ok: ' if condition else 'FAILED: ') + what)
    if not condition:
        failures.append(what)


def wait_for(probe, deadline=30.0):
    """probe() until it gives something true; a hung program fails here instead of hanging the test."""
    end = time.monotonic() + deadline
    while True:
        value = probe()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.05)

# The patch BOX: 8 x 6 pixels, pixel (x, y) of colour 16 + 8x + y.
BOX_WIDTH, BOX_HEIGHT = 8, 6


def box_colour_index(x, y):
    return 16 + 8 * x + y


def palette():
    """256 colours, each 0-63, all different from their neighbours."""
    return bytes(v for i in range(256) for v in ((i * 5) % 64, (i * 11 + 7) % 64, (63 - i) % 64))


# An end screen (in the table only with --all): 'A' in grey on black, but
# for its first three cells: blinking white on black, blinking yellow on red
# (bit 7 blinks, it does not brighten the red) and yellow on blue.
END_SCREEN_CELLS = [0x8F, 0xCE, 0x1E]


def end_screen():
    cells = bytearray(b'A\x07' * 2000)
    for i, attribute in enumerate(END_SCREEN_CELLS):
        cells[2 * i + 1] = attribute
    return bytes(cells)


def write_wad_and_palette(folder):
    columns = []
    for x in range(BOX_WIDTH):
        pixels = bytes(box_colour_index(x, y) for y in range(BOX_HEIGHT))
        columns.append(bytes([0, BOX_HEIGHT, 0]) + pixels + bytes([0, 255]))
    offset, offsets, body = 8 + 4 * BOX_WIDTH, [], b''
    for column in columns:
        offsets.append(offset + len(body))
        body += column
    patch = struct.pack('<HHhh', BOX_WIDTH, BOX_HEIGHT, 0, 0) + b''.join(struct.pack('<I', o) for o in offsets) + body
    flat = bytes((x + y) % 256 for y in range(64) for x in range(64))
    with open(f'{folder}/test.wad', 'wb') as f:
        f.write(wad([(b'BOX', patch), (b'FLOOR', flat), (b'ENDOOM', end_screen())]))
    with open(f'{folder}/COLOR.PAL', 'wb') as f:
        f.write(palette())


# The reading font: 8 x 16, 256 glyphs in code page 437 order (no Unicode
# table), glyph n with n as the bits of its row 2 and a full row 4, so each
# cell of a screenshot says which byte it shows.
CODE_ROW, MARK_ROW = 2, 4


def write_reading_font(path):
    glyphs = b''
    for n in range(256):
        rows = bytearray(16)
        rows[CODE_ROW] = n
        rows[MARK_ROW] = 0xFF
        glyphs += bytes(rows)
    header = struct.pack('<4sIIIIIII', bytes([0x72, 0xB5, 0x4A, 0x86]), 0, 32, 0, 256, 16, 16, 8)
    with open(path, 'wb') as f:
        f.write(header + glyphs)


class Image:
    """Pixels as (r, g, b), rows top down, read on demand from a 32-bit little-endian dump."""

    def __init__(self, width, height, data, start, bytes_per_line):
        self.width, self.height = width, height
        self._data, self._start, self._line = data, start, bytes_per_line

    def at(self, x, y):
        at = self._start + y * self._line + 4 * x
        blue, green, red = self._data[at], self._data[at + 1], self._data[at + 2]
        return (red, green, blue)


def read_xwd(path):
    """A 24-bit TrueColor window dump as xwd writes it."""
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    assert bits_per_pixel == 32 and byte_order == 0, 'expected 32-bit little-endian pixels'
    return Image(width, height, data, header_size + 12 * ncolors, bytes_per_line)


def read_text(image, left, top):
    """The 80 x 25 cells drawn with the reading font from (left, top): rows of bytes, or None at a cell
    that does not show a glyph of it."""
    rows = []
    for row in range(25):
        cells = []
        for column in range(80):
            x0, y0 = left + 8 * column, top + 16 * row
            ink = [[image.at(x0 + x, y0 + y) != (0, 0, 0) for x in range(8)] for y in range(16)]
            code = sum(1 << (7 - x) for x in range(8) if ink[CODE_ROW][x])
            cells.append(code if all(ink[MARK_ROW]) else None)
        rows.append(cells)
    return rows


def write_png(path, width, height, rgb_rows):
    raw = b''.join(b'\0' + bytes(row) for row in rgb_rows)
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def image_to_png(image, path):
    rows = []
    for y in range(image.height):
        rows.append([v for x in range(image.width) for v in image.at(x, y)])
    write_png(path, image.width, image.height, rows)


def instrumented(exe):
    """Whether the program was built with a sanitizer, which needs more address space than no_threads leaves."""
    with open(exe, 'rb') as f:
        program_bytes = f.read()
    return any(mark in program_bytes for mark in (b'__tsan_init', b'__asan_init'))


def no_threads():
    """Limits for a child under which no thread can be had: each would take a 3 GiB stack, more than the
    2 GiB of address space allowed."""
    resource.setrlimit(resource.RLIMIT_STACK, (3 << 30, 3 << 30))
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
