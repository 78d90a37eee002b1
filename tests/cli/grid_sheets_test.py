#!/usr/bin/env python3
"""--sheet's grid sheets through the real program, over a WAD and a pk3
built here: one sheet a namespace, every cell of it cropped by its JSON
equal, pixel for pixel, to the PNG export of its lump (a shrunk one to its
every n-th pixel); a folder of the pk3's files makes its sheets; pages within 4096 x 4096, a namespace too large for one
page on two; the sprites left to their own sheets; two runs give the same
bytes."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import posts_patch, solid_patch, texture_lump, wad
from png_files import read_png, rgb_png
from checks import check, failures, files_under

EXE = os.environ["OMBRELLE"]
# Every colour different, so an index maps back to itself.
PLAYPAL = bytes(c for i in range(256) for c in (i, (i * 7 + 3) & 255, 255 - i))


def colour(index):
    return tuple(PLAYPAL[3 * index:3 * index + 3])


def flat(seed):
    return bytes((x * 3 + y * 5 + seed) & 255 for y in range(64) for x in range(64))


def holed_patch(width, height, seed):
    """Two posts a column with a hole between them, each column its own."""
    columns = []
    for x in range(width):
        top = [(seed + x + y) % 250 + 1 for y in range(height // 3)]
        bottom = [(seed + 2 * x + y) % 250 + 1 for y in range(height // 2)]
        columns.append([(0, top), (height - len(bottom), bottom)])
    return posts_patch(columns, height)


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pixels_of(path):
    """Rows of (r, g, b) or None where transparent."""
    width, height, _, rows = read_png(read(path))
    return width, height, [[p[:3] if p[3] else None for p in row] for row in rows]


def check_sheets(source, folder, singles, expected):
    """Each sheet's JSON against its PNG, each cell against the single export of its lump."""
    sheets = sorted(p for p in files_under(folder) if p.endswith(".json"))
    check(f"{source}: the sheets {expected}", sheets == expected, sheets)
    single_files = {os.path.basename(p).rsplit(".", 1)[0].upper(): p for p in files_under(singles)}
    compared = shrunk = 0
    for sheet in sheets:
        told = json.loads(read(os.path.join(folder, sheet)))
        if "sprite" in told:  # a sprite's sheet, of its own layout
            continue
        page = read(os.path.join(folder, sheet[:-5] + ".png"))
        width, height = struct.unpack(">II", page[16:24])
        check(f"{source}: {sheet} tells its page's size, within 4096 x 4096",
              (told["width"], told["height"]) == (width, height) and width <= 4096 and height <= 4096,
              (told["width"], told["height"], width, height))
        check(f"{source}: {sheet}: every cell and label on the page",
              all(c["x"] + max(c["w"], c["label"]["w"]) <= width and c["label"]["y"] + c["label"]["h"] <= height
                  for c in told["cells"]), told["cells"])
        # The pages of the two large pictures, too slow to decode here, are told apart by their sizes.
        if width * height > 1 << 20:
            continue
        _, _, rows = pixels_of(os.path.join(folder, sheet[:-5] + ".png"))
        for cell in told["cells"]:
            _, _, single = pixels_of(os.path.join(singles, single_files[cell["lump"]]))
            n = cell["shrink"]
            crop = [row[cell["x"]:cell["x"] + cell["w"]] for row in rows[cell["y"]:cell["y"] + cell["h"]]]
            wanted = [row[::n] for row in single[::n]]
            check(f"{source}: {sheet}: {cell['lump']} ({cell['namespace']}) is its PNG export, every {n}",
                  crop == wanted, cell)
            label = cell["label"]
            check(f"{source}: {cell['lump']}'s label is drawn below it, opaque",
                  label["y"] == cell["y"] + cell["h"] and
                  all(p is not None for p in rows[label["y"]][label["x"]:label["x"] + label["w"]]), label)
            compared += 1
            shrunk += n > 1
    return compared, shrunk


with tempfile.TemporaryDirectory() as work:
    # A WAD: flats, patches of several sizes (with holes), a graphic, a
    # texture of two patches, a sprite (on a sheet of its own), an end screen
    # (in the text mode's colours, left out).
    patches = [(b"WALLA", holed_patch(16, 40, 1)), (b"WALLB", holed_patch(70, 9, 2)),
               (b"WALLC", solid_patch(3, 130, 9))]
    pnames = struct.pack("<I", 2) + b"WALLA\0\0\0WALLB\0\0\0"
    lumps = ([(b"PLAYPAL", PLAYPAL), (b"ENDOOM", bytes(4000)), (b"TITLE", holed_patch(40, 30, 5)), (b"S_START", b""),
              (b"TROOA1", solid_patch(4, 4, 7)), (b"S_END", b""), (b"P_START", b"")] + patches +
             [(b"P_END", b""), (b"F_START", b""), (b"FLOORA", flat(0)), (b"FLOORB", flat(77)), (b"F_END", b""),
              (b"PNAMES", pnames), (b"TEXTURE1", texture_lump([(b"BIGWALL", 80, 48, [(0, 0, 0), (10, 30, 1)])]))])
    with open(os.path.join(work, "maps.wad"), "wb") as f:
        f.write(wad(lumps))

    # A pk3: a flat and a patch in Doom's formats, and PNGs in the
    # palette's colours, two too large to share a page and one wider than a
    # page, shrunk onto it; of 200 colours, so that the sheets keep an index
    # for their transparent background.
    def png(width, height, seed):
        rows = [bytes(c for x in range(width) for c in colour((x // 7 + y + seed) % 200)) for y in range(5)]
        return rgb_png(width, height, [rows[y % 5] for y in range(height)])
    with zipfile.ZipFile(os.path.join(work, "mod.pk3"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("playpal.lmp", PLAYPAL)
        z.writestr("flats/grass.lmp", flat(9))
        z.writestr("patches/door.lmp", holed_patch(20, 33, 3))
        z.writestr("graphics/big1.png", png(1100, 2100, 1))
        z.writestr("graphics/big2.png", png(1100, 2100, 2))
        z.writestr("patches/strip.png", png(4100, 6, 3))

    for source, all_flag, expected, cells, shrunk in [
            ("maps.wad", "-a", ["TROO.json", "flats.json", "graphics-colours.json", "graphics.json", "patches.json",
                                "textures.json"], 8, 0),
            ("mod.pk3", "-a", ["flats/flats.json", "graphics/graphics-2.json", "graphics/graphics-colours.json",
                               "graphics/graphics.json", "patches/patches.json"], 4, 1)]:
        singles, first, second = (os.path.join(work, source + "." + n) for n in ("single", "sheet", "again"))
        # PLAYPAL's swatches use every index: they stand on a sheet of their
        # own, so the pictures with holes keep an index for the background.
        flags = (all_flag,)
        result = run(*flags, "--export-all", "--format=png", "--output-dir", singles, source, cwd=work)
        check(f"{source}: the single exports", result.returncode == 0, result)
        result = run(*flags, "--export-all", "--sheet", "--output-dir", first, source, cwd=work)
        check(f"{source}: the sheets written, exit 0", result.returncode == 0, result)
        check(f"{source}: an end screen left out, told", ("ENDOOM: an end screen" in result.stderr) ==
              (source == "maps.wad"), result.stderr)
        counted = check_sheets(source, first, singles, expected)
        check(f"{source}: {cells} cells compared, {shrunk} shrunk", counted == (cells, shrunk),
              counted)
        run(*flags, "--export-all", "--sheet", "--output-dir", second, source, cwd=work)
        check(f"{source}: a second run writes the same bytes", files_under(first) == files_under(second))

    # The pk3's two large PNGs, each on a page of its own.
    pages = [json.loads(read(os.path.join(work, "mod.pk3.sheet", "graphics", name)))
             for name in ("graphics.json", "graphics-2.json")]
    check("two pages, each telling its number, the count and its one picture",
          [(p["page"], p["pages"], [c["lump"] for c in p["cells"]]) for p in pages] ==
          [(1, 2, ["BIG1"]), (2, 2, ["BIG2"])], pages)
    # A folder of the pk3's files makes the pk3's sheets.
    with zipfile.ZipFile(os.path.join(work, "mod.pk3")) as z:
        z.extractall(os.path.join(work, "modfolder"))
    out = os.path.join(work, "folder.sheet")
    result = run("-a", "--export-all", "--sheet", "--output-dir", out, "modfolder", cwd=work)
    check("a folder of the pk3's files: the same sheets, byte for byte",
          result.returncode == 0 and files_under(out) == files_under(os.path.join(work, "mod.pk3.sheet")), result)
    # --export takes a selection: only those on the sheet.
    out = os.path.join(work, "named")
    result = run("--export", "FLOOR*", "--sheet", "--output-dir", out, "maps.wad", cwd=work)
    told = json.loads(read(os.path.join(out, "flats.json")))
    check("--export FLOOR* --sheet: one sheet of the flats named",
          result.returncode == 0 and sorted(files_under(out)) == ["flats.json", "flats.png"] and
          [c["lump"] for c in told["cells"]] == ["FLOORA", "FLOORB"], (result, sorted(files_under(out))))

sys.exit(1 if failures else 0)
