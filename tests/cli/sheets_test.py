#!/usr/bin/env python3
"""--sheet through the real program, over a WAD and a pk3 built here: a
sprite of 8 rotations of one frame, one with mirrored pairs, one with 16
rotations, one of rotation 0 (and in the pk3 a PNG lump with offsets),
and a folder of the pk3's files.
Every cell is cropped from the sheet by its JSON rectangle and compared
pixel for pixel with the single PNG export of its lump placed at its
offsets from the cell's origin (a mirrored cell with its source flipped),
every label with the font's glyphs; two runs write the same bytes; --sheet
without --export-all or --export is refused."""
import itertools
import json
import os
import signal
import time
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad
from png_files import chunks_of, read_png, rgb_png
from checks import check, failures, files_under, stop

EXE = os.environ["OMBRELLE"]

# Every colour another: black at 0, white at 255 (the labels' shade and ink).
PALETTE = [(0, 0, 0)] + [(i, (3 * i) & 255, (5 * i + 1) & 255) for i in range(1, 255)] + [(255, 255, 255)]


def glyph_row(byte, y):
    return (byte * 7 + y * 29) & 255 if byte else 0


FONT = b"\x36\x04\x00\x10" + bytes(glyph_row(b, y) for b in range(256) for y in range(16))


def patch(width, height, left, top, seed):
    """A patch with holes: column x one post from row x % 3, of colours no two
    neighbours share; offsets (left, top), either side of the picture."""
    columns = []
    for x in range(width):
        start = x % 3
        length = height - start - (x % 2)
        pixels = bytes(1 + (seed * 37 + x * 11 + y * 5) % 250 for y in range(length))
        columns.append(bytes([start, length, 0]) + pixels + b"\x00\xff")
    offsets, at = [], 8 + 4 * width
    for column in columns:
        offsets.append(at)
        at += len(column)
    return struct.pack("<HHhh", width, height, left, top) + struct.pack(f"<{width}I", *offsets) + b"".join(columns)


SPRITES = (["ROT8A" + r for r in "12345678"] + ["MIRRA1", "MIRRA2A8", "MIRRA3A7", "MIRRA4A6", "MIRRA5"] +
           ["SIXTA" + r for r in "123456789ABCDEFG"] + ["ZEROA0", "ZEROB0"])
LUMPS = [(name, patch(5 + i % 4, 6 + i % 5, (i * 3) % 9 - 2, 4 + (i * 5) % 7, i)) for i, name in enumerate(SPRITES)]
PLAYPAL = bytes(v for colour in PALETTE for v in colour)


def png_lump():
    """An RGB PNG of palette colours with a grAb chunk of offsets (3, 9)."""
    data = rgb_png(4, 5, [[PALETTE[10 + x + 4 * y] for x in range(4)] for y in range(5)])
    grab = b"grAb" + struct.pack(">ii", 3, 9)
    chunk = struct.pack(">I", 8) + grab + struct.pack(">I", __import__("zlib").crc32(grab))
    return data[:33] + chunk + data[33:]


def run(*arguments, cwd, env=None):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, timeout=60,
                          env=None if env is None else {**os.environ, **env})


def offsets_of(data):
    grab = dict(chunks_of(data)).get(b"grAb")
    return struct.unpack(">ii", grab) if grab else (0, 0)


def compare_sheet(where, sheet_path, singles):
    """Each cell against the single export of its lump; False at the first fault."""
    with open(sheet_path[:-4] + ".json") as f:
        layout = json.load(f)
    with open(sheet_path, "rb") as f:
        width, height, colour, sheet = read_png(f.read())
    if colour != 3 or (width, height) != (layout["width"], layout["height"]):
        return f"{where}: colour type {colour}, {width} x {height}"
    for cell in layout["cells"]:
        with open(singles[cell["lump"]], "rb") as f:
            data = f.read()
        w, h, _, picture = read_png(data)
        left, top = offsets_of(data)
        ox, oy = cell["x"] + cell["origin"]["x"], cell["y"] + cell["origin"]["y"]
        if cell["picture"] != {"x": ox - left, "y": oy - top, "w": w, "h": h}:
            return f"{where}: {cell['lump']} placed at {cell['picture']}"
        for y in range(cell["y"], cell["y"] + cell["h"]):
            for x in range(cell["x"], cell["x"] + cell["w"]):
                px, py = x - (ox - left), y - (oy - top)
                if cell["mirrored"]:
                    px = w - 1 - px
                expected = picture[py][px] if 0 <= px < w and 0 <= py < h else (0, 0, 0, 0)
                got = sheet[y][x]
                if expected[3] != got[3] or (got[3] and expected != got):
                    return f"{where}: {cell['lump']} at ({x}, {y}): {got}, not {expected}"
        label = cell["label"]
        text = cell["lump"].encode() + (b"\x1b\x1a" if cell["mirrored"] else b"")
        for y in range(label["y"], label["y"] + label["h"]):
            for x in range(label["x"], label["x"] + label["w"]):
                i, gx, gy = (x - label["x"] - 1) // 8, (x - label["x"] - 1) % 8, y - label["y"] - 1
                ink = 0 <= x - label["x"] - 1 and i < len(text) and 0 <= gy < 16 and glyph_row(text[i], gy) & (0x80 >> gx)
                if sheet[y][x] != ((255, 255, 255, 255) if ink else (0, 0, 0, 255)):
                    return f"{where}: label of {cell['lump']} at ({x}, {y}): {sheet[y][x]}"
    return ""


with tempfile.TemporaryDirectory() as work:
    def write(name, data):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    write("font.psf", FONT)
    write("sprites.wad", wad([(b"PLAYPAL", PLAYPAL), (b"S_START", b"")] +
                             [(name.encode(), data) for name, data in LUMPS] + [(b"S_END", b"")]))
    with zipfile.ZipFile(os.path.join(work, "sprites.pk3"), "w") as pk3:
        pk3.writestr("playpal.lmp", PLAYPAL)
        for name, data in LUMPS:
            pk3.writestr("sprites/" + name.lower() + ".lmp", data)
        pk3.writestr("sprites/pngsa0.png", png_lump())

    result = run("--sheet", "sprites.wad", cwd=work)
    check("--sheet alone is refused in one line, exit 2",
          result.returncode == 2 and result.stderr.count(b"\n") == 1 and b"--sheet" in result.stderr, result)

    for source, folder in (("sprites.wad", ""), ("sprites.pk3", "sprites/")):
        single = os.path.join(work, "single-" + source)
        # The sprites alone: --all also makes PLAYPAL a picture (kind palette), which goes on no sprite's sheet.
        result = run("--export-all", "--format=png", "-a", "--kind=patch,png", "-o", single, source, cwd=work)
        check(f"{source}: single exports", result.returncode == 0, result)
        singles = {os.path.splitext(os.path.basename(path))[0]: os.path.join(single, path)
                   for path in files_under(single)}
        outputs = []
        # The third on the program's thread alone, the sheets encoded as they come.
        for n, threads in ((1, None), (2, None), (3, {"OMBRELLE_JUDGE_THREADS": "1"})):
            out = os.path.join(work, f"sheets{n}-{source}")
            result = run("--export-all", "--sheet", "-a", "--kind=patch,png", "--font=font.psf", "-o", out, source,
                         cwd=work, env=threads)
            outputs.append({path: open(os.path.join(out, path), "rb").read() for path in files_under(out)})
        out = os.path.join(work, f"sheets1-{source}")
        names = ["MIRR", "ROT8", "SIXT", "ZERO"] + (["PNGS"] if source.endswith("pk3") else [])
        check(f"{source}: a PNG and a JSON a sprite, nothing else, exit 0",
              result.returncode == 0 and sorted(outputs[0]) ==
              sorted(folder + name + ext for name in names for ext in (".png", ".json")), (result, sorted(outputs[0])))
        check(f"{source}: two runs write the same bytes, and one thread alone the same",
              outputs[0] == outputs[1] == outputs[2])
        for name in names:
            path = os.path.join(out, folder + name + ".png")
            fault = compare_sheet(f"{source}: {name}", path, singles)
            check(f"{source}: every cell of {name} is its lump's export at its offsets, every label its name", not fault,
                  fault)

        layout = {name: json.load(open(os.path.join(out, folder + name + ".json"))) for name in names}
        check(f"{source}: 8 rotations in 8 columns, 16 in 16, rotation 0 alone, frames as rows",
              layout["ROT8"]["rotations"] == list(range(1, 9)) and layout["SIXT"]["rotations"] == list(range(1, 17)) and
              layout["ZERO"]["rotations"] == [0] and layout["ZERO"]["frames"] == ["A", "B"] and
              [c["column"] for c in layout["SIXT"]["cells"]] == list(range(16)) and
              [(c["frame"], c["row"]) for c in layout["ZERO"]["cells"]] == [("A", 0), ("B", 1)],
              {name: (layout[name]["rotations"], layout[name]["frames"]) for name in names})
        cells = {(c["rotation"], c["mirrored"]): c for c in layout["MIRR"]["cells"]}
        check(f"{source}: the mirrored pairs give 8 cells, 2..4 again as 8..6 flipped",
              len(layout["MIRR"]["cells"]) == 8 and
              all(cells[(10 - r, True)]["lump"] == cells[(r, False)]["lump"] for r in (2, 3, 4)) and
              cells[(8, True)]["lump"] == "MIRRA2A8", sorted(cells))
        # The mirrored cell against its source: the same box, its columns reversed.
        _, _, _, sheet = read_png(outputs[0][folder + "MIRR.png"])
        source_box, mirror_box = cells[(2, False)]["picture"], cells[(8, True)]["picture"]
        crop = lambda box: [sheet[y][box["x"]:box["x"] + box["w"]] for y in range(box["y"], box["y"] + box["h"])]
        check(f"{source}: the mirrored cell is its source flipped",
              [row[::-1] for row in crop(source_box)] == crop(mirror_box))

    # A folder of the pk3's files makes the pk3's sheets, byte for byte.
    with zipfile.ZipFile(os.path.join(work, "sprites.pk3")) as pk3:
        pk3.extractall(os.path.join(work, "mod"))
    out = os.path.join(work, "from-folder")
    result = run("--export-all", "--sheet", "-a", "--kind=patch,png", "--font=font.psf", "-o", out, "mod", cwd=work)
    check("a folder makes the sheets its pk3 makes", result.returncode == 0 and
          files_under(out) == files_under(os.path.join(work, "sheets1-sprites.pk3")), result)

    # Only the sprites asked for, and a name matching none told.
    out = os.path.join(work, "named")
    result = run("--export=ROT8*,NOPE", "--sheet", "--font=font.psf", "-o", out, "sprites.wad", cwd=work)
    check("--export takes the sprites of the lumps named, a name matching none told (exit 1)",
          result.returncode == 1 and sorted(files_under(out)) == ["ROT8.json", "ROT8.png"] and
          b'no picture named "NOPE"' in result.stderr, (result, files_under(out)))
    # A sheet whose name a folder takes is told and counted as failed; every other file is written
    # (its JSON too: the PNG's failure is known only once the writers have tried it).
    out = os.path.join(work, "taken")
    os.makedirs(os.path.join(out, "ROT8.png"))
    result = run("--export-all", "--sheet", "--font=font.psf", "-o", out, "sprites.wad", cwd=work)
    written = sorted(files_under(out))
    check("a sheet that cannot be stored is told and counted, exit 1, the others written",
          result.returncode == 1 and b"ROT8.png" in result.stderr and
          b"7 files written, 1 failed" in result.stderr and
          written == sorted(["ROT8.json"] + [name + ext for name in ("MIRR", "SIXT", "ZERO") for ext in (".png", ".json")]),
          (result, written))
    # --tree puts a WAD's sheets into sprites/; without a font they have no labels, told once.
    out = os.path.join(work, "tree")
    result = run("--export-all", "--sheet", "--tree", "--font=missing.psf", "-o", out, "sprites.wad", cwd=work)
    layout = json.load(open(os.path.join(out, "sprites", "ROT8.json")))
    check("--tree: sheets in sprites/; no font: no labels, told once, exit 0",
          result.returncode == 0 and result.stderr.count(b"without labels") == 1 and
          layout["label_height"] == 0 and all(c["label"] is None for c in layout["cells"]), result)

    # SIGTERM once the first sheet is there: exit 1, every file left whole, no temporary left.
    names = ("".join(letters) for letters in itertools.product("ABCDEFGHIJKLMNOPQRSTUVWXYZ", repeat=4))
    tiny = patch(4, 4, 1, 3, 5)
    write("many.wad", wad([(b"PLAYPAL", PLAYPAL), (b"S_START", b"")] +
                          [((next(names) + "A0").encode(), tiny) for _ in range(20000)] + [(b"S_END", b"")]))
    out = os.path.join(work, "stopped")
    process = subprocess.Popen([EXE, "--export-all", "--sheet", "--font=font.psf", "-o", out, "many.wad"], cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while process.poll() is None and time.monotonic() < deadline and not (
            os.path.isdir(out) and any(name.endswith(".json") for name in os.listdir(out))):
        time.sleep(0.001)
    stopped = stop(process, signal.SIGTERM, 20)
    left = files_under(out)
    whole = all(read_png(data) for path, data in left.items() if path.endswith(".png")) and all(
        json.loads(data) for path, data in left.items() if path.endswith(".json"))
    check("a batch of sheets stopped by SIGTERM: exit 1, said so, only whole files, no temporary",
          stopped.by_itself and process.returncode == 1 and b"stopped before the end" in stopped.err and
          0 < len(left) < 40000 and whole and not any(os.path.basename(path).startswith(".") for path in left),
          (process.returncode, stopped.err[-300:], len(left)))

sys.exit(1 if failures else 0)
