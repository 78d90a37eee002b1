#!/usr/bin/env python3
"""bench/make-archives.py over a WAD built here: the pk3 is a valid zip of
deflated entries holding every picture lump (and nothing else but the
palette) under the folder of its namespace, the folder tree holds the same
files, and the large PNGs are valid indexed PNGs of their stated sizes, the
same in the pk3 and in the WAD."""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))  # wad_fixtures
from wad_fixtures import wad
from checks import check, failures

MAKE = os.path.join(HERE, "..", "..", "bench", "make-archives.py")


def patch(width, height, colour, holes=False):
    """A patch of one post a column; with holes, every other column has none."""
    offsets, body = [], b""
    for x in range(width):
        offsets.append(8 + 4 * width + len(body))
        body += b"\xff" if holes and x % 2 else bytes([0, height, 0]) + bytes([colour + x]) * height + b"\x00\xff"
    return struct.pack("<HHhh", width, height, 1, 2) + struct.pack(f"<{width}I", *offsets) + body


PALETTE = bytes((i * 3 + k) % 256 for i in range(256) for k in range(3))
LUMPS = [
    (b"PLAYPAL", PALETTE), (b"TITLEPIC", patch(12, 10, 1)), (b"DEMO1", b"not a picture at all"),
    (b"S_START", b""), (b"TROOA1", patch(9, 11, 3, holes=True)), (b"S_END", b""),
    (b"P_START", b""), (b"WALL\\1", patch(16, 16, 5)), (b"P_END", b""),
    (b"FF_START", b""), (b"FLOOR", bytes(range(256)) * 16), (b"F_END", b""),
]
EXPECTED = {
    "playpal.lmp": PALETTE, "graphics/TITLEPIC.lmp": LUMPS[1][1], "sprites/TROOA1.lmp": LUMPS[4][1],
    "patches/WALL^1.lmp": LUMPS[7][1], "flats/FLOOR.lmp": LUMPS[10][1],
}


def make(*arguments):
    return subprocess.run([sys.executable, MAKE, *arguments], check=True, capture_output=True, text=True,
                          timeout=120).stdout


def png_rows(png):
    """(width, height, rows) of an 8-bit indexed PNG, every chunk's CRC checked."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, data = 8, [], b""
    while at < len(png):
        length, = struct.unpack_from(">I", png, at)
        kind, body = png[at + 4:at + 8], png[at + 8:at + 8 + length]
        crc, = struct.unpack_from(">I", png, at + 8 + length)
        assert crc == zlib.crc32(kind + body), kind
        chunks.append(kind)
        data += body if kind == b"IDAT" else b""
        at += length + 12
    width, height, depth, colour = struct.unpack_from(">IIBB", png, 16)
    assert (depth, colour) == (8, 3) and chunks[-1] == b"IEND" and b"PLTE" in chunks
    raw = zlib.decompress(data)
    assert len(raw) == (width + 1) * height
    return width, height, [raw[y * (width + 1) + 1:(y + 1) * (width + 1)] for y in range(height)]


with tempfile.TemporaryDirectory() as work:
    source = os.path.join(work, "mod.wad")
    with open(source, "wb") as f:
        f.write(wad(LUMPS))

    pk3 = os.path.join(work, "mod.pk3")
    printed = make("pk3", source, pk3).split()
    with zipfile.ZipFile(pk3) as archive:
        check("the pk3 reads back whole", archive.testzip() is None)
        check("each entry deflated", all(i.compress_type == zipfile.ZIP_DEFLATED for i in archive.infolist()))
        held = {name: archive.read(name) for name in archive.namelist()}
    check("every picture lump in its namespace's folder, the palette at the top, nothing else",
          held == EXPECTED, sorted(held))
    check("the count printed", printed[0] == str(len(EXPECTED)), printed)

    # The pk7 (its bytes written by the script itself) read by the program as the pk3.
    pk7 = os.path.join(work, "mod.pk7")
    check("the pk7's count printed", make("pk7", source, pk7).split()[0] == str(len(EXPECTED)))
    lists = [subprocess.run([os.environ["OMBRELLE"], "--list", "--json", path], capture_output=True, text=True,
                            timeout=30, stdin=subprocess.DEVNULL) for path in (pk3, pk7)]
    check("the pk7 lists as the pk3", lists[1].returncode == 0 and lists[1].stdout == lists[0].stdout
          and lists[1].stderr == "", lists[1].stdout + lists[1].stderr)

    folder = os.path.join(work, "mod")
    make("folder", source, folder)
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                files[os.path.relpath(os.path.join(top, name), folder)] = f.read()
    check("the folder holds the pk3's files", files == held, sorted(files))

    large, large_wad = os.path.join(work, "large.pk3"), os.path.join(work, "large.wad")
    make("large", source, large, "0.2")
    make("large-wad", source, large_wad, "0.2")
    with zipfile.ZipFile(large) as archive:
        check("the large pk3 reads back whole", archive.testzip() is None)
        pngs = {name: archive.read(name) for name in archive.namelist() if name.endswith(".png")}
        check("its palette beside the pictures", archive.read("playpal.lmp") == PALETTE)
    check("more than one large picture", len(pngs) > 1, sorted(pngs))
    holes = 0
    for name, png in sorted(pngs.items()):
        width, height, rows = png_rows(png)
        check(f"{name}: of up to 4096 x 4096, the first 4096 x 4096",
              width <= 4096 and height <= 4096 and (name != "graphics/BIG00000.png" or (width, height) == (4096, 4096)))
        check(f"{name}: tRNS makes 255 transparent", b"tRNS" in png)
        holes += any(255 in row for row in rows)
    check("holes where the patches have none", holes > 0)
    with open(large_wad, "rb") as f:
        data = f.read()
    count, table = struct.unpack_from("<II", data, 4)
    lumps = {}
    for i in range(count):
        position, size, lump = struct.unpack_from("<II8s", data, table + 16 * i)
        lumps[lump.rstrip(b"\0").decode()] = data[position:position + size]
    check("the large WAD holds the same PNGs after its palette",
          lumps.pop("PLAYPAL") == PALETTE and {f"graphics/{k}.png": v for k, v in lumps.items()} == pngs)

sys.exit(1 if failures else 0)
