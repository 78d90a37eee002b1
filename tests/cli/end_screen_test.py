#!/usr/bin/env python3
"""End screens (kind text) through the real program over a WAD built here:
in the table only with --all (by name, in any case) or --kind=text (any
4,000-byte lump); shown headless on the text page, its characters and
attributes in the snapshot; exported as PNG and BMP (every pixel against a
PSF font the test makes, in the VGA's text colours) and as ANSI text
(characters and colours parsed back); --format=ansi skipping the other
pictures, and a missing font told."""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad
import png_files
from checks import check, failures

EXE = os.environ["OMBRELLE"]


VGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
# Characters whose Unicode form Python's cp437 codec gives as the PC shows
# them, and a few it does not: NUL, a control glyph, the house.
OWN_GLYPHS = {0x00: " ", 0x01: "\u263a", 0x1B: "\u2190", 0x7F: "\u2302"}
CHARS = sorted(set(range(0x20, 0x7F)) | set(range(0x80, 0x100)) | set(OWN_GLYPHS))


def shown(byte):
    return OWN_GLYPHS.get(byte) or bytes([byte]).decode("cp437")


def cells(seed):
    """2,000 cells: every attribute (bit 7 included) and a spread of characters."""
    out = bytearray()
    for i in range(2000):
        out += bytes([CHARS[(i * 37 + seed) % len(CHARS)], (i * 7 + seed) & 0xFF])
    return bytes(out)


ENDOOM, LOWER, OTHER = cells(0), cells(5), cells(9)


def patch():
    return struct.pack("<HHhh", 1, 1, 0, 0) + struct.pack("<I", 12) + b"\0\x01\0\x05\0\xff"


def glyph_row(byte, y):
    return (byte * 73 + y * 29 + (byte >> 3) * y) & 0xFF


def font():
    """A PSF1 font of 256 8 x 16 glyphs without a Unicode table: code page 437 order."""
    return b"\x36\x04\x00\x10" + bytes(glyph_row(b, y) for b in range(256) for y in range(16))


def expected_pixels(screen):
    """640 x 400 colour indices: the glyph's bits in the ink, the rest in the
    background (bits 4-6); byte 0 blank; a blinking character visible."""
    rows = []
    for y in range(400):
        row = bytearray(640)
        for column in range(80):
            char, attribute = screen[(y // 16 * 80 + column) * 2:][:2]
            bits = glyph_row(char, y % 16) if char else 0
            for x in range(8):
                row[column * 8 + x] = attribute & 15 if bits & (0x80 >> x) else (attribute >> 4) & 7
        rows.append(bytes(row))
    return rows


def png_rows(data):
    """An 8-bit indexed PNG, unfiltered: (width, height, palette, rows)."""
    chunks = {}
    for kind, body in png_files.chunks_of(data):
        chunks[kind] = chunks.get(kind, b"") + body
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour) == (8, 3), (depth, colour)
    rows = png_files.unfiltered(zlib.decompress(chunks[b"IDAT"]), height, width, 1)
    plte = chunks[b"PLTE"]
    palette = [int.from_bytes(plte[i:i + 3], "big") for i in range(0, len(plte), 3)]
    return width, height, palette, rows


def bmp_rows(data):
    """An 8-bit bottom-up BMP: (width, height, palette, rows top down)."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    palette = [int.from_bytes(data[54 + 4 * i:54 + 4 * i + 3], "little") for i in range(256)]
    stride = (width + 3) & ~3
    rows = [data[offset + (height - 1 - y) * stride:][:width] for y in range(height)]
    return width, height, palette, rows


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_ansi(text):
    """Each line's characters and attributes, from the SGR sequences before them."""
    lines = text.split("\n")
    screen = []
    for line in lines[:-1]:
        check_end = line.endswith("\x1b[0m")
        ink = paper = blink = None
        cells_of_line = []
        at = 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                codes = [int(c) for c in m.group(1).split(";") if c]
                for code in codes:
                    if code == 0: ink, paper, blink = 7, 0, False
                    elif 30 <= code <= 37: ink = code - 30
                    elif 90 <= code <= 97: ink = code - 90 + 8
                    elif 40 <= code <= 47: paper = code - 40
                    elif code == 5: blink = True
                at = m.end()
                continue
            cells_of_line.append((line[at], ink, paper, blink))
            at += 1
        screen.append((cells_of_line, check_end))
    return lines, screen


ANSI_OF_VGA = [0, 4, 2, 6, 1, 5, 3, 7]  # the ANSI number of each of the CGA's eight colours


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL)


with tempfile.TemporaryDirectory() as work:
    lumps = [(b"PIC", patch()), (b"ENDOOM", ENDOOM), (b"endtext", LOWER), (b"OTHER4K", OTHER),
             (b"ENDBOOM", ENDOOM[:3999])]
    with open(os.path.join(work, "ends.wad"), "wb") as f:
        f.write(wad(lumps))
    with open(os.path.join(work, "font.psf"), "wb") as f:
        f.write(font())
    with open(os.path.join(work, "COLOR.PAL"), "wb") as f:
        f.write(bytes(range(64)) * 12)

    def listed(*options):
        result = run("--list", "--json", *options, "ends.wad", cwd=work)
        return [(p["name"], p["kind"], p["width"], p["height"], p["file"]) for p in json.loads(result.stdout or "[]")]

    check("without --all the table holds only the patch", listed() == [("PIC", "patch", 1, 1, "PIC.BMP")], listed())
    check("--all adds the end screens by name, in any case, 80 x 25 cells; 3,999 bytes is none",
          listed("--all") == [("PIC", "patch", 1, 1, "PIC.BMP"), ("ENDOOM", "text", 80, 25, "ENDOOM.BMP"),
                              ("endtext", "text", 80, 25, "ENDTEXT.BMP")], listed("--all"))
    check("--kind=text takes every lump of 4,000 bytes, whatever its name",
          [p[0] for p in listed("--kind=text")] == ["ENDOOM", "endtext", "OTHER4K"], listed("--kind=text"))

    result = run("--list", "--json", "--all", "--format=ansi", "ends.wad", cwd=work)
    reasons = [(p["name"], p["file"], p["reason"]) for p in json.loads(result.stdout or "[]")]
    check("with --format=ansi the list gives the end screens their .ANS and the patch no file",
          reasons == [("PIC", None, "not text"), ("ENDOOM", "ENDOOM.ANS", None), ("endtext", "ENDTEXT.ANS", None)],
          reasons)

    # Shown from the list by Space until a key, then the list again.
    result = run("--frontend=headless", "--all", "--keys=Enter Down Space Space", "--snapshots=shots", "ends.wad",
                 cwd=work)
    shot = open(os.path.join(work, "shots", "0004.txt"), encoding="utf-8").read().split("\n")
    expected_text = ["".join(shown(ENDOOM[(r * 80 + c) * 2]) for c in range(80)) for r in range(25)]
    check("the snapshot shows the lump's characters", shot[:25] == expected_text, shot[:3])
    check("the cursor is hidden below the page", shot[25] == "cursor 25 0", shot[25])
    expected_attributes = ["".join("%02X" % ENDOOM[(r * 80 + c) * 2 + 1] for c in range(80)) for r in range(25)]
    check("the snapshot's attributes are the lump's, bit 7 blinking",
          shot[26] == "attributes blinking" and shot[27:52] == expected_attributes, shot[26:28])
    after = open(os.path.join(work, "shots", "0005.txt"), encoding="utf-8").read()
    check("a key goes back to the list", "ENDOOM" in after.split("\n")[4] and "attributes" not in after, after[:400])

    # From the picture view, moving onto it shows it too; a key, and the list.
    result = run("--frontend=headless", "--all", "--keys=Enter Space Down Up", "--snapshots=moved", "ends.wad",
                 cwd=work)
    names = sorted(os.listdir(os.path.join(work, "moved")))
    shots = [open(os.path.join(work, "moved", n), encoding="utf-8").read() if n.endswith(".txt") else "graphics"
             for n in names]
    check("the picture view, then the end screen, then the list",
          len(shots) == 5 and shots[2] == "graphics" and shots[3].split("\n")[:25] == expected_text and
          "ENDOOM" in shots[4].split("\n")[4], names)

    for form, read in (("png", png_rows), ("bmp", bmp_rows)):
        result = run("--export=ENDOOM,endtext", "--all", "--format=" + form, "--font=font.psf", "--output-dir=" + form,
                     "ends.wad", cwd=work)
        for name, screen in (("ENDOOM", ENDOOM), ("ENDTEXT", LOWER)):
            path = os.path.join(work, form, name + "." + form.upper())
            if not os.path.exists(path):
                check(f"{name} written as {form}", False, result.stderr)
                continue
            width, height, palette, rows = read(open(path, "rb").read())
            check(f"{name}.{form.upper()} is 640 x 400 in the VGA's text colours",
                  (width, height) == (640, 400) and palette[:16] == VGA, (width, height, palette[:16]))
            wrong = [y for y, (got, want) in enumerate(zip(rows, expected_pixels(screen))) if got != want]
            check(f"{name}.{form.upper()}: every cell is its glyph in its colours", not wrong, wrong[:5])

    result = run("--export-all", "--all", "--format=ansi", "--output-dir=ansi", "ends.wad", cwd=work)
    check("--format=ansi writes the end screens only, and tells the skip once",
          sorted(os.listdir(os.path.join(work, "ansi"))) == ["ENDOOM.ANS", "ENDTEXT.ANS"] and
          result.stderr.count("--format=ansi writes end screens") == 1 and result.returncode == 0, result.stderr)
    for name, screen in (("ENDOOM", ENDOOM), ("ENDTEXT", LOWER)):
        text = open(os.path.join(work, "ansi", name + ".ANS"), encoding="utf-8").read()
        lines, parsed = parse_ansi(text)
        want = [[(shown(screen[(r * 80 + c) * 2]), ANSI_OF_VGA[screen[(r * 80 + c) * 2 + 1] & 7] +
                  (8 if screen[(r * 80 + c) * 2 + 1] & 8 else 0),
                  ANSI_OF_VGA[(screen[(r * 80 + c) * 2 + 1] >> 4) & 7], bool(screen[(r * 80 + c) * 2 + 1] & 0x80))
                 for c in range(80)] for r in range(25)]
        check(f"{name}.ANS: 25 lines, each ending in a reset, and nothing after",
              len(parsed) == 25 and all(end for _, end in parsed) and lines[-1] == "", len(parsed))
        check(f"{name}.ANS: the characters and colours parse back to the lump's",
              [row for row, _ in parsed] == want, [row[:2] for row, _ in parsed[:1]])

    result = run("--export-all", "--kind=text", "--format=ansi", "--output-dir=any", "ends.wad", cwd=work)
    check("--kind=text exports a 4,000-byte lump of any name",
          sorted(os.listdir(os.path.join(work, "any"))) == ["ENDOOM.ANS", "ENDTEXT.ANS", "OTHER4K.ANS"], result.stderr)

    result = run("--export=ENDOOM", "--all", "--format=png", "--font=missing.psf", "--output-dir=nofont", "ends.wad",
                 cwd=work)
    folder = os.path.join(work, "nofont")
    check("without a font the picture is skipped and told, pointing to --format=ansi",
          (not os.path.isdir(folder) or not os.listdir(folder)) and "missing.psf" in result.stderr and
          "--format=ansi" in result.stderr, result.stderr)

sys.exit(1 if failures else 0)
