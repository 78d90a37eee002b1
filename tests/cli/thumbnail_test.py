#!/usr/bin/env python3
"""--thumbnail through the real program over WADs built here: the PNG's
size and pixels against an area averaging written here from the rules
(holes transparent, never enlarged); which picture it shows (the last
TITLEPIC, PNG, raw or patch, else the one of most pixels, first of equals);
and the failures, each with exit status 1 or 2 and no file written or an
older one kept. With freedoom2.wad installed, its thumbnail against its
TITLEPIC exported as PNG."""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures, png_files
from png_files import read_png, rgb_png
from wad_fixtures import wad
import checks

EXE = os.environ["OMBRELLE"]
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
failures = checks.failures

# Every index a colour of its own.
PALETTE = [((i * 53) % 256, (i * 101 + 7) % 256, 255 - i) for i in range(256)]
PLAYPAL = bytes(c for colour in PALETTE for c in colour)


def check(what, condition, detail=""):
    checks.check(what, condition, detail, longest=2000)


def patch(rows):
    """A patch of rows of indices, None for a hole: each column's runs as posts."""
    height, width = len(rows), len(rows[0])
    columns = []
    for x in range(width):
        column, y = bytearray(), 0
        while y < height:
            if rows[y][x] is None:
                y += 1
                continue
            top = y
            while y < height and rows[y][x] is not None:
                y += 1
            column += bytes([top, y - top, 0]) + bytes(rows[r][x] for r in range(top, y)) + b"\x00"
        columns.append(bytes(column) + b"\xff")
    offsets, at = [], 8 + 4 * width
    for column in columns:
        offsets.append(at)
        at += len(column)
    return struct.pack("<HHhh", width, height, 0, 0) + struct.pack(f"<{width}I", *offsets) + b"".join(columns)


def solid(width, height, index):
    return [[index] * width for _ in range(height)]


def pattern(width, height, holes=True):
    return [[None if holes and (3 * x + y) % 11 == 0 else (7 * x + 13 * y) % 256 for x in range(width)]
            for y in range(height)]


def colours(rows):
    return [[None if i is None else PALETTE[i] for i in row] for row in rows]


def fitted(width, height, longest):
    longer = max(width, height)
    if longer <= longest:
        return width, height
    return tuple(max(1, (side * longest + longer // 2) // longer) for side in (width, height))


def overlap(a0, a1, b0, b1):
    return max(0, min(a1, b1) - max(a0, b0))


def area_averaged(source, width, height):
    """Each pixel of the result the mean of the source it covers, by area, in
    integers rounded half up: source pixels measured width x height, the
    result's W x H. source: rows of (r, g, b) or None for a hole."""
    H, W = len(source), len(source[0])
    out = []
    for ty in range(height):
        row = []
        for tx in range(width):
            sums, area = [0, 0, 0], 0
            for sy in range(ty * H // height, -(-(ty + 1) * H // height)):
                wy = overlap(sy * height, (sy + 1) * height, ty * H, (ty + 1) * H)
                for sx in range(tx * W // width, -(-(tx + 1) * W // width)):
                    colour = source[sy][sx]
                    if colour is None:
                        continue
                    w = wy * overlap(sx * width, (sx + 1) * width, tx * W, (tx + 1) * W)
                    area += w
                    for c in range(3):
                        sums[c] += colour[c] * w
            if area == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple((2 * s + area) // (2 * area) for s in sums)
                           + ((2 * area * 255 + W * H) // (2 * W * H),))
        out.append(row)
    return out


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=20)


def thumbnail(folder, lumps, size, name="t.wad"):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(wad([(b"PLAYPAL", PLAYPAL)] + lumps))
    out = os.path.join(folder, name + ".png")
    if os.path.exists(out):
        os.remove(out)
    result = run(f"--thumbnail={size}", path, out, cwd=folder)
    image = read_png(open(out, "rb").read()) if os.path.exists(out) else None
    return result, image


def sizes_and_pixels(folder):
    # (picture, SIZE): the TITLEPIC beside a larger picture, which is not taken.
    cases = [
        (pattern(320, 200), 256), (pattern(320, 200), 100), (pattern(13, 5), 7), (pattern(5, 13), 4),
        (pattern(300, 1), 16), (pattern(320, 200), 1), (pattern(30, 20, holes=False), 512),
        (pattern(64, 64, holes=False), 64), (pattern(33, 17), 32),
    ]
    for rows, size in cases:
        width, height = len(rows[0]), len(rows)
        decoy = solid(width + 1, height + 1, 1)
        result, image = thumbnail(folder, [(b"BIGGER", patch(decoy)), (b"TITLEPIC", patch(rows))], size)
        what = f"a {width} x {height} TITLEPIC at --thumbnail={size}"
        check(f"{what}: written, exit status 0", result.returncode == 0 and image is not None, result.stderr)
        if image is None:
            continue
        got_width, got_height, colour_type, pixels = image
        want_width, want_height = fitted(width, height, size)
        check(f"{what}: {want_width} x {want_height}, within the size, its shape kept",
              (got_width, got_height) == (want_width, want_height) and max(got_width, got_height) <= size
              or (got_width, got_height) == (width, height) and max(width, height) <= size,
              (got_width, got_height))
        want = area_averaged(colours(rows), want_width, want_height)
        check(f"{what}: every pixel the mean of the area it covers", pixels == want,
              [(x, y, pixels[y][x], want[y][x]) for y in range(min(len(want), len(pixels)))
               for x in range(min(len(want[0]), len(pixels[y]))) if pixels[y][x] != want[y][x]][:5])
        opaque = all(None not in row for row in rows)
        check(f"{what}: {'RGB' if opaque else 'RGBA'}", colour_type == (2 if opaque else 6), colour_type)


def choices(folder):
    broken_png = b"\x89PNG\r\n\x1a\n" + b"\x00\x00\x00\x0dIHDR" + b"\x00" * 40
    png_title = rgb_png(4, 2, [[PALETTE[20], PALETTE[21], PALETTE[22], PALETTE[23]]] * 2)
    # (what, lumps, the thumbnail's size, its colours as rows of indices)
    cases = [
        ("the last of two TITLEPICs, named whatever its case",
         [(b"TITLEPIC", patch(solid(8, 8, 2))), (b"WALL", patch(solid(9, 9, 3))),
          (b"titlepic", patch(solid(6, 4, 4)))], (6, 4), solid(6, 4, 4)),
        ("without TITLEPIC, the picture of most pixels, the first of equals",
         [(b"SMALL", patch(solid(8, 12, 5))), (b"SQUARE", patch(solid(10, 10, 6))),
          (b"WIDE", patch(solid(20, 5, 7)))], (10, 10), solid(10, 10, 6)),
        ("a flat, when it is the largest",
         [(b"WALL", patch(solid(10, 10, 6))), (b"F_START", b""), (b"FLOOR", bytes([8]) * 4096), (b"F_END", b"")],
         (64, 64), solid(64, 64, 8)),
        ("a PNG TITLEPIC, without --all",
         [(b"BIGGER", patch(solid(30, 30, 6))), (b"TITLEPIC", png_title)], (4, 2), [[20, 21, 22, 23]] * 2),
        ("a raw 320 x 200 TITLEPIC, at 256 x 160",
         [(b"BIGGER", patch(solid(330, 210, 6))), (b"TITLEPIC", bytes([9]) * 64000)], (256, 160),
         solid(256, 160, 9)),
        ("a TITLEPIC whose PNG cannot be read: the largest other picture",
         [(b"SMALL", patch(solid(3, 3, 5))), (b"WALL", patch(solid(10, 10, 6))), (b"TITLEPIC", broken_png)],
         (10, 10), solid(10, 10, 6)),
        ("an empty TITLEPIC: the largest other picture",
         [(b"WALL", patch(solid(10, 10, 6))), (b"TITLEPIC", b"")], (10, 10), solid(10, 10, 6)),
        ("a picture larger than the export takes is passed over",
         [(b"HUGE", struct.pack("<HHhh", 5000, 5000, 0, 0) + struct.pack("<I", 20008) * 5000 + b"\xff"),
          (b"WALL", patch(solid(10, 10, 6)))], (10, 10), solid(10, 10, 6)),
    ]
    for what, lumps, size, rows in cases:
        result, image = thumbnail(folder, lumps, 256)
        check(f"{what}: written", result.returncode == 0 and image is not None, result.stderr)
        if image is not None:
            want = [[PALETTE[i] + (255,) for i in row] for row in rows]
            check(f"{what}: its size and colours", image[:2] == size and image[3] == want, image[:3])


def archives(folder):
    # The same choices over a pk3's entries, whose sizes come from the entries themselves.
    cases = [
        ("a pk3's TITLEPIC beside a larger picture",
         [("graphics/wide.lmp", patch(solid(40, 30, 5))), ("graphics/titlepic.lmp", patch(solid(6, 4, 4)))],
         (6, 4), solid(6, 4, 4)),
        ("a pk3 without TITLEPIC: its picture of most pixels",
         [("small.lmp", patch(solid(8, 12, 5))), ("graphics/square.lmp", patch(solid(10, 10, 6))),
          ("sprites/wide.lmp", patch(solid(20, 5, 7)))], (10, 10), solid(10, 10, 6)),
    ]
    path, out = os.path.join(folder, "t.pk3"), os.path.join(folder, "t.pk3.png")
    for what, entries, size, rows in cases:
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("playpal.lmp", PLAYPAL)
            for name, data in entries:
                archive.writestr(name, data)
        if os.path.exists(out):
            os.remove(out)
        result = run("--thumbnail=256", path, out, cwd=folder)
        image = read_png(open(out, "rb").read()) if os.path.exists(out) else None
        check(f"{what}: written", result.returncode == 0 and image is not None, result.stderr)
        if image is not None:
            want = [[PALETTE[i] + (255,) for i in row] for row in rows]
            check(f"{what}: its size and colours", image[:2] == size and image[3] == want, image[:3])


def errors(folder):
    good = os.path.join(folder, "good.wad")
    with open(good, "wb") as f:
        f.write(wad([(b"PLAYPAL", PLAYPAL), (b"TITLEPIC", patch(solid(8, 8, 2)))]))
    text = os.path.join(folder, "notes.wad")
    with open(text, "w") as f:
        f.write("not a WAD at all\n")
    empty = os.path.join(folder, "empty.wad")
    with open(empty, "wb") as f:
        f.write(wad([(b"PLAYPAL", PLAYPAL), (b"MAP01", b"")]))
    out = os.path.join(folder, "out.png")
    # (what, arguments, exit status, words said: in the one line told)
    cases = [
        ("a file that is not a WAD", ["--thumbnail=64", text, out], 1, "not a WAD"),
        ("a WAD that is missing", ["--thumbnail=64", os.path.join(folder, "gone.wad"), out], 1, "cannot open"),
        ("a WAD without pictures", ["--thumbnail=64", "--quiet", empty, out], 1, "no picture to make a thumbnail"),
        ("a folder that is missing", ["--thumbnail=64", good, os.path.join(folder, "gone", "t.png")], 1,
         "cannot create"),
        ("no file to write", ["--thumbnail=64", good], 2, "needs a WAD and the PNG file"),
        ("an empty file name", ["--thumbnail=64", good, ""], 2, "needs a WAD and the PNG file"),
        ("three arguments", ["--thumbnail=64", good, out, out], 2, "needs a WAD and the PNG file"),
        ("--thumbnail with --list", ["--thumbnail=64", "--list", good, out], 2, "exclude each other"),
    ] + [(f"the size \"{size}\"", [f"--thumbnail={size}", good, out], 2, "from 1 to 4096")
         for size in ("0", "4097", "-5", "abc", "12px", "", "99999999999")]
    for what, arguments, status, said in cases:
        result = run(*arguments, cwd=folder)
        check(f"{what}: exit status {status}, told, nothing written",
              result.returncode == status and said in result.stderr and not os.path.exists(out)
              and len(result.stderr.splitlines()) == 1, (result.returncode, result.stderr))

    original = open(good, "rb").read()
    result = run("--thumbnail=64", good, good, cwd=folder)
    check("the WAD itself as the file: refused, the WAD as it was",
          result.returncode == 1 and "would replace a file being read" in result.stderr and open(good, "rb").read() == original,
          result.stderr)

    with open(out, "wb") as f:
        f.write(b"older")
    result = run("--thumbnail=64", good, out, cwd=folder)
    check("an existing file is replaced whole, and nothing else is left in its folder",
          result.returncode == 0 and read_png(open(out, "rb").read())[:2] == (8, 8)
          and not [n for n in os.listdir(folder) if n.startswith(".")], (result.stderr, os.listdir(folder)))
    if os.geteuid() != 0:
        os.chmod(out, 0o444)
        before = open(out, "rb").read()
        result = run("--thumbnail=32", good, out, cwd=folder)
        check("a read-only file is kept as it was, exit status 1",
              result.returncode == 1 and "read-only" in result.stderr and open(out, "rb").read() == before,
              result.stderr)
        os.chmod(out, 0o644)
    else:
        print("skipped: a read-only file (running as root)")


def freedoom(folder):
    if not os.path.exists(FREEDOOM2):
        print(f"skipped: freedoom2.wad against its TITLEPIC ({FREEDOOM2} is missing)")
        return
    result = run("--export=TITLEPIC", "--format=png", "-o", folder, FREEDOOM2, cwd=folder)
    width, height, _, title = read_png(open(os.path.join(folder, "TITLEPIC.PNG"), "rb").read())
    out = os.path.join(folder, "freedoom2.png")
    made = run("--thumbnail=256", FREEDOOM2, out, cwd=folder)
    check("freedoom2.wad: written", result.returncode == 0 and made.returncode == 0, result.stderr + made.stderr)
    if made.returncode != 0:
        return
    got = read_png(open(out, "rb").read())
    source = [[None if a < 128 else (r, g, b) for r, g, b, a in row] for row in title]
    check("freedoom2.wad: 256 x 160, its TITLEPIC averaged by area",
          got[:2] == (256, 160) and got[3] == area_averaged(source, 256, 160), got[:3])


def main():
    with tempfile.TemporaryDirectory() as folder:
        sizes_and_pixels(folder)
        choices(folder)
        archives(folder)
        errors(folder)
        freedoom(folder)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
