#!/usr/bin/env python3
"""ZDoom's TEXTURES through the real program: a pk3 whose textures.txt and
patches are built here, its PNG files read back as palette indices against
a compositor written here (two patches placed, FlipX, FlipY, Rotate 90 of a
patch with no symmetry, a Translation range, UseOffsets, a TEXTURES texture
replacing TEXTURE1's of its name); a fault told with its file and line and
the next definition still read; a missing patch told once; an #include;
--list's scales and offsets; --kind=texture; a BMP."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wad_fixtures import APART_PLAYPAL, offset_patch, texture_lump, wad
import png_files
import checks

EXE = os.environ["OMBRELLE"]


def check(what, condition, detail=""):
    checks.check(what, condition, detail, longest=2000)


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)


def png_indices(path):
    """(width, height, {(x, y): index} of the covered pixels, grAb offsets or None)."""
    with open(path, "rb") as f:
        data = f.read()
    chunks = png_files.chunks_of(data)
    width, height, depth, colour = struct.unpack(">IIBB", dict(chunks)[b"IHDR"][:10])
    assert depth == 8 and colour == 3, (depth, colour)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    rows = png_files.unfiltered(raw, height, width, 1)
    alphas = dict(chunks).get(b"tRNS", b"")
    grab = dict(chunks).get(b"grAb")
    pixels = {(x, y): v for y, line in enumerate(rows) for x, v in enumerate(line)
              if not (v < len(alphas) and alphas[v] == 0)}
    return width, height, pixels, struct.unpack(">ii", grab) if grab else None


# Patch A: 3 x 2, every pixel its own index, offsets (1, 1); patch B: 2 x 2.
A = {(x, y): 10 + 3 * y + x for x in range(3) for y in range(2)}
B = {(x, y): 40 + 2 * y + x for x in range(2) for y in range(2)}
PATCHES = {"PA": (3, 2, A), "PB": (2, 2, B)}


def doom_patch(width, height, pixels, left=1, top=1):
    return offset_patch(width, height, left, top, lambda x, y: pixels[(x, y)])


def place(canvas, width, height, pixels, at, size):
    for (x, y), v in pixels.items():
        cx, cy = x + at[0], y + at[1]
        if 0 <= cx < size[0] and 0 <= cy < size[1]:
            canvas[(cx, cy)] = v


def oriented(width, height, pixels, flip_x=False, flip_y=False, rotate=0):
    """Flips first, then a clockwise turn."""
    out = {}
    for (x, y), v in pixels.items():
        if flip_x:
            x = width - 1 - x
        if flip_y:
            y = height - 1 - y
        out[(x, y)] = v
    if rotate == 90:
        return height, width, {(height - 1 - y, x): v for (x, y), v in out.items()}
    return width, height, out


def translated(pixels, first, last, to_first, to_last):
    """a:b=c:d in 16.16 fixed point, as the engine steps it."""
    table = list(range(256))
    at, step = to_first << 16, ((to_last << 16) - (to_first << 16)) // (last - first)
    for i in range(first, last + 1):
        table[i] = at >> 16
        at += step
    return {k: table[v] for k, v in pixels.items()}


TEXTURES = """// walls
WallTexture TWO, 6, 4 {
  Patch PA, 0, 0
  Patch "PB", 3, 2
}
/* turned */
texture "FLIPPED_LONG_NAME", 3, 2 { Patch PA, 0, 0 { FlipX FlipY } }
texture TURNED, 2, 3 { XScale 2 YScale 0.5 Offset 5, -6 Patch PA, 0, 0 { Rotate 90 } }
texture BROKEN, 4, 4 {
  Patch PA, 0, 0 { Sparkle }
}
texture REMAPPED, 3, 2 { Patch PA, 0, 0 { Translation "10:15=100:110" } }
texture OFFSET, 4, 4 { Patch PA, 2, 2 { UseOffsets } }
texture MISSING, 4, 4 { Patch NOSUCH, 0, 0 Patch NOSUCH, 1, 1 Patch PB, 0, 0 }
texture WALL1, 2, 2 { Patch PB, 0, 0 }
texture NESTED, 6, 4 { Patch TWO, 0, 0 { FlipX } }
texture SELF, 2, 2 { Patch SELF, 0, 0 Patch PB, 0, 0 }
#include "textures/more.txt"
"""
MORE = "texture INCLUDED, 2, 2 { Patch PB, 0, 0 { FlipX } }\n"

EXPECTED = {}
canvas = {}
place(canvas, 3, 2, A, (0, 0), (6, 4))
place(canvas, 2, 2, B, (3, 2), (6, 4))
EXPECTED["TWO"] = (6, 4, canvas)
EXPECTED["FLIPPED_LONG_NAME"] = (3, 2, oriented(3, 2, A, True, True)[2])
EXPECTED["TURNED"] = (2, 3, oriented(3, 2, A, rotate=90)[2])
EXPECTED["REMAPPED"] = (3, 2, translated(A, 10, 15, 100, 110))
canvas = {}
place(canvas, 3, 2, A, (1, 1), (4, 4))
EXPECTED["OFFSET"] = (4, 4, canvas)
EXPECTED["MISSING"] = (4, 4, dict(B))
EXPECTED["WALL1"] = (2, 2, dict(B))
EXPECTED["NESTED"] = (6, 4, oriented(6, 4, EXPECTED["TWO"][2], flip_x=True)[2])
EXPECTED["SELF"] = (2, 2, dict(B))
EXPECTED["INCLUDED"] = (2, 2, oriented(2, 2, B, flip_x=True)[2])

with tempfile.TemporaryDirectory() as work:
    # TEXTURE1 names WALL1 too: TEXTURES's, read later, replaces it.
    entries = [("playpal.lmp", APART_PLAYPAL), ("patches/pa.lmp", doom_patch(3, 2, A)),
               ("patches/pb.lmp", doom_patch(2, 2, B)), ("pnames.lmp", struct.pack("<I8s", 1, b"PA")),
               ("texture1.lmp", texture_lump([(b"WALL1", 3, 2, [(0, 0, 0)])])),
               ("textures.txt", TEXTURES.encode()), ("textures/more.txt", MORE.encode())]
    with zipfile.ZipFile(os.path.join(work, "tex.pk3"), "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)

    result = run("--export-all", "--kind=texture", "--format=png", "-o", "png", "tex.pk3", cwd=work)
    folder = os.path.join(work, "png", "textures")
    made = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check("--kind=texture exports TEXTURES's textures (one WALL1, TEXTURES's), BROKEN left out",
          result.returncode == 0 and made == sorted(n + ".PNG" for n in EXPECTED), (made, result))
    for name, (width, height, pixels) in EXPECTED.items():
        if name + ".PNG" not in made:
            continue
        got = png_indices(os.path.join(folder, name + ".PNG"))
        check(f"{name} composed pixel for pixel", got[:3] == (width, height, pixels), (got, pixels))
    check("a TEXTURES texture keeps its offsets in grAb",
          png_indices(os.path.join(folder, "TURNED.PNG"))[3] == (5, -6) if "TURNED.PNG" in made else False)
    check("the unknown property is told with its file and line, its definition left out",
          "textures.txt:10: \"Sparkle\" is not a property of a patch; the definition is left out" in result.stderr,
          result.stderr)
    check("a missing patch is told once for its texture",
          result.stderr.count("patch NOSUCH is not in the archive") == 1 and
          "MISSING: patch NOSUCH is not in the archive (and 1 patch more missing)" in result.stderr, result.stderr)
    check("a texture that names itself is told so, composed without it",
          "SELF: patch SELF is the texture itself; the texture is composed without it" in result.stderr,
          result.stderr)
    check("TEXTURE1's WALL1 is skipped for TEXTURES's, told",
          "WALL1: TEXTURE1 defines this texture, which TEXTURES defines again later" in result.stderr, result.stderr)

    listed = run("--list", "--json", "tex.pk3", cwd=work)
    rows = {p["name"]: p for p in json.loads(listed.stdout) if p["kind"] == "texture"}
    turned = rows.get("TURNED", {})
    check("--list gives a TEXTURES texture's size, offsets, scales and where it is defined",
          (turned.get("width"), turned.get("height"), turned.get("left"), turned.get("top"), turned.get("x_scale"),
           turned.get("y_scale"), turned.get("defined_in"), turned.get("namespace")) ==
          (2, 3, 5, -6, 2, 0.5, "textures.txt:8", "textures") and
          rows.get("INCLUDED", {}).get("defined_in") == "textures/more.txt:1" and
          "FLIPPED_LONG_NAME" in rows, listed.stdout)

    result = run("--export=TWO", "-o", "bmp", "tex.pk3", cwd=work)
    bmp = os.path.join(work, "bmp", "textures", "TWO.BMP")
    check("a TEXTURES texture exports as a BMP", result.returncode == 0 and os.path.isfile(bmp), result)

    # A WAD's TEXTURES lump, with -a only; its #include names a lump.
    with open(os.path.join(work, "tex.wad"), "wb") as f:
        f.write(wad([(b"PLAYPAL", APART_PLAYPAL), (b"P_START", b""), (b"PA", doom_patch(3, 2, A)), (b"P_END", b""),
                     (b"TEXTURES", b'#include "MORETEX"\ntexture W, 3, 2 { patch PA, 0, 0 { FlipX } }'),
                     (b"MORETEX", b"texture V, 3, 2 { patch PA, 0, 0 }")]))
    plain = run("--list", "--json", "tex.wad", cwd=work)
    check("without -a a WAD's TEXTURES adds nothing",
          all(p["kind"] != "texture" for p in json.loads(plain.stdout)) and plain.stderr == "", plain)
    result = run("--export-all", "-a", "--kind=texture", "--format=png", "-o", "wadpng", "tex.wad", cwd=work)
    made = sorted(os.listdir(os.path.join(work, "wadpng"))) if os.path.isdir(os.path.join(work, "wadpng")) else []
    check("with -a a WAD's TEXTURES and the lump it includes give their textures", made == ["V.PNG", "W.PNG"] and
          png_indices(os.path.join(work, "wadpng", "W.PNG"))[2] == oriented(3, 2, A, flip_x=True)[2] and
          png_indices(os.path.join(work, "wadpng", "V.PNG"))[2] == A, (made, result))

if checks.failures:
    print(f"{len(checks.failures)} failed")
    sys.exit(1)
