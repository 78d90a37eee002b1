#!/usr/bin/env python3
"""Composite textures through the real program: a WAD whose recipes are
built here (overlapping patches, negative origins, a patch wider than its
texture, a missing patch, a PNAMES index out of range, Strife's layout, a
recipe cut short), its PNG files read back against a compositor written
here from the rules; --list, --tree, --export=NAME and --kind=texture; a
texture of many patches bounded and a batch of them stopped by SIGTERM; then
every texture of freedoom2.wad, their count read here from its recipes and
a few checked against the patches they are built from."""
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import posts_patch as patch, texture_lump, wad
import png_files
import checks

EXE = os.environ["OMBRELLE"]
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
failures = checks.failures


def check(what, condition, detail=""):
    checks.check(what, condition, detail, longest=2000)


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)


# ---- the lumps, built and read ----

def read_directory(data):
    count, at = struct.unpack_from("<II", data, 4)
    entries = []
    for i in range(count):
        position, size, name = struct.unpack_from("<II8s", data, at + 16 * i)
        entries.append((position, size, name.split(b"\0")[0].upper()))
    return entries


def read_recipes(lump):
    """Doom's layout or Strife's, as a port tells them apart by the sizes."""
    count = struct.unpack_from("<I", lump, 0)[0]
    offsets = struct.unpack_from(f"<{count}I", lump, 4)

    def meeting(header, size, at_count):
        starts = sorted(set(offsets)) + [len(lump)]
        def ends_at(start):
            return start + header + size * struct.unpack_from("<H", lump, start + at_count)[0]
        return sum(1 for s, n in zip(starts, starts[1:]) if s + header <= len(lump) and ends_at(s) == n)
    strife = meeting(18, 6, 16) > meeting(22, 10, 20)
    recipes = []
    for at in offsets:
        name, _, width, height = struct.unpack_from("<8sIHH", lump, at)
        count_at, first, size = (at + 16, at + 18, 6) if strife else (at + 20, at + 22, 10)
        n = struct.unpack_from("<H", lump, count_at)[0]
        placed = [struct.unpack_from("<hhH", lump, first + size * k) for k in range(n)]
        recipes.append((name.split(b"\0")[0], width, height, placed))
    return recipes


def patch_pixels(lump, rows):
    """{(x, y): index} of a patch, posts by the tall patch rule, y < rows."""
    width = struct.unpack_from("<H", lump, 0)[0]
    pixels = {}
    for x in range(width):
        at = struct.unpack_from("<I", lump, 8 + 4 * x)[0]
        last = -1
        while lump[at] != 255:
            top, length = lump[at], lump[at + 1]
            top = last + top if top <= last else top
            last = top
            for j in range(length):
                if top + j < rows:
                    pixels[(x, top + j)] = lump[at + 3 + j]
            at += length + 4
    return pixels


def compose(width, height, placed, patch_of):
    """The texture by the rules: {(x, y): index} of its covered pixels."""
    canvas = {}
    for x0, y0, index in placed:
        lump = patch_of(index)
        if lump is None or height - y0 <= 0:
            continue
        for (x, y), value in patch_pixels(lump, height - y0).items():
            if 0 <= x0 + x < width and 0 <= y0 + y < height:
                canvas[(x0 + x, y0 + y)] = value
    return canvas


def read_png(data):
    """(width, height, {(x, y): index} of the pixels tRNS leaves opaque, offsets chunk seen)."""
    idat, alpha, grab = b"", b"", False
    for kind, body in png_files.chunks_of(data):
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert depth == 8 and colour == 3, (depth, colour)
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"grAb":
            grab = True
    pixels = {}
    for y, row in enumerate(png_files.unfiltered(zlib.decompress(idat), height, width, 1)):
        for x in range(width):
            if row[x] >= len(alpha) or alpha[row[x]] != 0:
                pixels[(x, y)] = row[x]
    return width, height, pixels, grab


# ---- a WAD built here ----

WALLA = patch([[(0, [1, 2, 3])], [(1, [4, 5])], [], [(0, [6]), (2, [7])]], 3)
WIDE = patch([[(0, [20 + x, 21 + x])] for x in range(10)], 2)
NAMES = [b"WALLA", b"WIDE", b"NOSUCH"]
RECIPES = [
    (b"OVERLAP", 8, 6, [(0, 0, 0), (2, 1, 0), (-1, 4, 1)]),
    (b"NEGATIVE", 4, 4, [(-2, -1, 0)]),
    (b"MISSING", 4, 4, [(0, 0, 0), (1, 1, 2), (0, 0, 9)]),
    (b"CUT", 4, 3, [(1, 0, 0), (0, 0, 1)]),
]
PNAMES = struct.pack("<I", len(NAMES)) + b"".join(n.ljust(8, b"\0") for n in NAMES)


def textures_wad(strife):
    texture1 = texture_lump(RECIPES, strife)[:-1]  # CUT's last patch cut short
    return wad([(b"P_START", b""), (b"WALLA", WALLA), (b"WIDE", WIDE), (b"P_END", b""),
                (b"PNAMES", PNAMES), (b"TEXTURE1", texture1)])


def fixture_patch(index):
    return {0: WALLA, 1: WIDE}.get(index)


with tempfile.TemporaryDirectory() as work:
    for strife in (False, True):
        layout = "Strife's" if strife else "Doom's"
        with open(os.path.join(work, "tex.wad"), "wb") as f:
            f.write(textures_wad(strife))
        out = f"png-{int(strife)}"
        result = run("--export-all", "--kind=texture", "--format=png", "-o", out, "tex.wad", cwd=work)
        check(f"{layout} layout: --kind=texture alone exports the 4 textures", result.returncode == 0 and
              sorted(os.listdir(os.path.join(work, out))) == ["CUT.PNG", "MISSING.PNG", "NEGATIVE.PNG", "OVERLAP.PNG"],
              result)
        for name, width, height, placed in RECIPES:
            held = placed[:1] if name == b"CUT" else placed
            with open(os.path.join(work, out, name.decode() + ".PNG"), "rb") as f:
                got = read_png(f.read())
            check(f"{layout} layout: {name.decode()} as the rules compose it, without offsets",
                  got == (width, height, compose(width, height, held, fixture_patch), False), got)
        check(f"{layout} layout: the missing patch and the cut recipe are told by name",
              "MISSING: patch NOSUCH is not in the WAD (and 1 patch more missing)" in result.stderr and
              "TEXTURE1: the recipe of CUT runs past the end of the lump: 1 of its 2 patches read" in result.stderr,
              result.stderr)

    listed = run("--list", "--json", "--all", "--tree", "--format=png", "tex.wad", cwd=work)
    pictures = json.loads(listed.stdout)
    textures = pictures[-len(RECIPES):]
    check("--list shows each texture after the lumps with its size, namespace and file",
          [(p["name"], p["kind"], p["width"], p["height"], p["namespace"], p["file"]) for p in textures] ==
          [(n.decode(), "texture", w, h, "textures", f"textures/{n.decode()}.PNG") for n, w, h, _ in RECIPES] and
          all(p["kind"] == "patch" for p in pictures[:-len(RECIPES)]), listed.stdout)
    result = run("--export=overlap", "--all", "--tree", "-o", "one", "tex.wad", cwd=work)
    check("--export=NAME finds a texture; --tree puts it under textures/",
          result.returncode == 0 and os.listdir(os.path.join(work, "one")) == ["textures"] and
          os.listdir(os.path.join(work, "one", "textures")) == ["OVERLAP.BMP"], result)
    # The same recipes at the root of a pk3 and of a folder, the patches in patches/ (a decoy of the
    # same name elsewhere loses to them): the same textures, under textures/.
    entries = [("graphics/walla.lmp", WIDE), ("patches/walla.lmp", WALLA), ("patches/wide.lmp", WIDE),
               ("pnames.lmp", PNAMES), ("texture1.lmp", texture_lump(RECIPES)[:-1])]
    with zipfile.ZipFile(os.path.join(work, "tex.pk3"), "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    for name, data in entries:
        os.makedirs(os.path.join(work, "texfolder", os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(work, "texfolder", name), "wb") as f:
            f.write(data)
    for source in ("tex.pk3", "texfolder"):
        out = "png-" + source.replace(".", "-")
        result = run("--export-all", "--kind=texture", "--format=png", "-o", out, source, cwd=work)
        made = sorted(os.listdir(os.path.join(work, out, "textures"))) if os.path.isdir(
            os.path.join(work, out, "textures")) else []
        check(f"{source}: the textures of its TEXTURE1 and PNAMES, exported under textures/",
              result.returncode == 0 and made == ["CUT.PNG", "MISSING.PNG", "NEGATIVE.PNG", "OVERLAP.PNG"], result)
        for name, width, height, placed in RECIPES:
            if name.decode() + ".PNG" not in made:
                continue
            held = placed[:1] if name == b"CUT" else placed
            with open(os.path.join(work, out, "textures", name.decode() + ".PNG"), "rb") as f:
                got = read_png(f.read())
            check(f"{source}: {name.decode()} composed from the patches of patches/",
                  got == (width, height, compose(width, height, held, fixture_patch), False), got)
        check(f"{source}: the missing patch is told as not in the {'archive' if source.endswith('pk3') else 'folder'}",
              f"patch NOSUCH is not in the {'archive' if source.endswith('pk3') else 'folder'}" in result.stderr,
              result.stderr)
    listed = run("--list", "tex.wad", cwd=work)
    check("without --all the list has no textures", "texture" not in listed.stdout, listed.stdout)

    # Bounds: a texture of 65,535 patches, each a 2,048 x 254 patch over the whole texture, finishes at once,
    # told; a batch of many of them (1,024 patches each) stops within a moment of SIGTERM.
    LAYER = patch([[(0, [7] * 254)]] * 2048, 254)
    layers = lambda name, count: (name, 2048, 254, [(0, 0, 0)] * count)
    with open(os.path.join(work, "layers.wad"), "wb") as f:
        f.write(wad([(b"P_START", b""), (b"LAYER", LAYER), (b"P_END", b""), (b"PNAMES", struct.pack("<I8s", 1, b"LAYER")),
                     (b"TEXTURE1", texture_lump([layers(b"LAYERS", 65535)]))]))
    started = time.monotonic()
    result = run("--export-all", "--kind=texture", "-o", "layers", "layers.wad", cwd=work)
    took = time.monotonic() - started
    check(f"a texture of 65,535 patches is drawn within its bounds, told, in {took:.2f} s (under 2)",
          result.returncode == 0 and took < 2 and os.listdir(os.path.join(work, "layers")) == ["LAYERS.BMP"] and
          "LAYERS: its patches take more work to draw than a texture is given" in result.stderr, result.stderr)
    # A few bytes of recipes claim hundreds of the largest canvases, none of whose patches draws: each fails
    # without a canvas of its size ever made (they took a quarter of a second each).
    hollow = [(b"H%05d" % i, 4096, 4096, [(0, 0, 0)] * (i % 2)) for i in range(200)]
    with open(os.path.join(work, "hollow.wad"), "wb") as f:
        f.write(wad([(b"PNAMES", struct.pack("<I8s", 1, b"NOSUCH")), (b"TEXTURE1", texture_lump(hollow))]))
    started = time.monotonic()
    result = run("--export-all", "--kind=texture", "-o", "hollow", "hollow.wad", cwd=work)
    took = time.monotonic() - started
    check(f"200 textures of 4096 x 4096 of no patch that draws fail at once, in {took:.2f} s (under 2)",
          result.returncode == 1 and took < 2 and "0 files written, 200 failed" in result.stderr, result.stderr[-300:])
    with open(os.path.join(work, "many.wad"), "wb") as f:
        f.write(wad([(b"P_START", b""), (b"LAYER", LAYER), (b"P_END", b""), (b"PNAMES", struct.pack("<I8s", 1, b"LAYER")),
                     (b"TEXTURE1", texture_lump([layers(b"L%05d" % i, 1024) for i in range(300)]))]))
    process = subprocess.Popen([EXE, "--export-all", "--kind=texture", "-o", "many", "many.wad"], cwd=work,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(0.3)
    _, stderr, took, _ = checks.stop(process, signal.SIGTERM, 30)
    check(f"SIGTERM stops a batch of large textures in {took:.2f} s (under 1.5), said in the summary",
          process.returncode == 1 and took < 1.5 and stderr.rstrip().endswith("; stopped before the end"), stderr[-500:])

    if not os.path.isfile(FREEDOOM2):
        print(f"skipped: {FREEDOOM2} is not installed")
    else:
        with open(FREEDOOM2, "rb") as f:
            data = f.read()
        directory = read_directory(data)
        last = {}
        among_patches, inside = {}, False
        for position, size, name in directory:
            inside = {b"P_START": True, b"PP_START": True, b"P_END": False, b"PP_END": False}.get(name, inside)
            last[name] = data[position:position + size]
            if inside:
                among_patches[name] = data[position:position + size]
        recipes = []
        for lump in (b"TEXTURE1", b"TEXTURE2"):
            if lump in last:
                recipes += read_recipes(last[lump])
        pnames = last[b"PNAMES"]
        names = [pnames[4 + 8 * i:12 + 8 * i].split(b"\0")[0].upper()
                 for i in range(struct.unpack_from("<I", pnames)[0])]
        result = run("--export-all", "--kind=texture", "--format=png", "-o", "fd", FREEDOOM2, cwd=work)
        written = sorted(os.listdir(os.path.join(work, "fd")))
        unique = sorted({r[0].decode().upper() + ".PNG" for r in recipes})
        check(f"freedoom2: all {len(recipes)} recipes composed, one file a name, nothing told",
              result.returncode == 0 and written == unique and len(recipes) == len(unique) and
              result.stderr == f"ombrelle: {len(recipes)} files written, 0 failed, 0 pictures skipped\n", result.stderr)

        # With --all, no picture is lost: a texture and the patch or flat of its name each go into their folder.
        listed = json.loads(run("--list", "--json", "--all", FREEDOOM2, cwd=work).stdout)
        files = [p["file"] for p in listed if p["file"]]
        result = run("--export-all", "--all", "-o", "fd-all", FREEDOOM2, cwd=work)
        on_disk = sorted(os.path.relpath(os.path.join(root, name), os.path.join(work, "fd-all"))
                         for root, _, names in os.walk(os.path.join(work, "fd-all")) for name in names)
        shared = [f for f in files if f.startswith("textures/")]
        check(f"freedoom2 with --all: {len(files)} pictures, {len(on_disk)} files, {len(shared)} textures "
              "in textures/ beside the patch or flat of their name",
              result.returncode == 0 and on_disk == sorted(files) and len(set(files)) == len(files) and
              len(shared) > 0 and f"{len(files):,} files written, 0 failed" in result.stderr and
              "replaces" not in result.stderr, result.stderr[-2000:])

        def freedoom_patch(index):
            name = names[index]
            return among_patches.get(name, last.get(name))
        chosen = {recipes[0][0], recipes[-1][0], max(recipes, key=lambda r: len(r[3]))[0],
                  next((r[0] for r in recipes if any(x < 0 or y < 0 for x, y, _ in r[3])), recipes[1][0]),
                  next((r[0] for r in recipes if len(r[3]) > 1 and r[1] > 128), recipes[2][0])}
        for name, width, height, placed in recipes:
            if name not in chosen:
                continue
            with open(os.path.join(work, "fd", name.decode() + ".PNG"), "rb") as f:
                got = read_png(f.read())
            patches = f"{len(placed)} patch{'es' if len(placed) > 1 else ''}"
            check(f"freedoom2: {name.decode()} ({width} x {height}, {patches}) as its patches make it",
                  got == (width, height, compose(width, height, placed, freedoom_patch), False))

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
