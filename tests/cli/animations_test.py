#!/usr/bin/env python3
"""Animated flats and textures through the real program: a WAD built here
whose ANIMATED ranges run in the directory's and the recipes' order, not the
names', its SWITCHES, and an ANIMDEFS with pic, range, rand and a syntax
error told with its line; --animations and the fields of --list --json; then
freedoom2.wad's vanilla animations against the frames read here from its
directory and its recipes (skipped when the freedoom package is absent).
The GIFs of --format=gif read back by Pillow (Debian's python3-pil, skipped
without it): frames in the directory's order, indices kept, the holes on the
transparent index, times rounded with the error carried, the loop; giflib
loaded only for a GIF."""
import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad, APART_PLAYPAL, apart_index
import png_files
from checks import check, failures

EXE = os.environ["OMBRELLE"]
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)


def name9(name):
    return name.encode().ljust(9, b"\0")


def animated(records):
    """records: (type, last, first, speed)."""
    return b"".join(bytes([t]) + name9(last) + name9(first) + struct.pack("<I", speed)
                    for t, last, first, speed in records) + b"\xff"


def switches(pairs):
    return b"".join(name9(off) + name9(on) + struct.pack("<H", episode) for off, on, episode in pairs) + bytes(20)


def patch_with_hole():
    """4 x 4, its second column empty."""
    width, height = 4, 4
    offsets, data = [], b""
    for x in range(width):
        offsets.append(8 + 4 * width + len(data))
        data += b"\xff" if x == 1 else bytes([0, height, 0]) + bytes([10 + x]) * height + b"\0\xff"
    return struct.pack("<HHhh", width, height, 0, 0) + struct.pack(f"<{width}I", *offsets) + data


def texture1(names):
    """One 4 x 4 texture a name, each of the one patch at (0, 0)."""
    records = [struct.pack("<8sIHHIH", n.encode(), 0, 4, 4, 0, 1) + struct.pack("<hhHHH", 0, 0, 0, 1, 0) for n in names]
    table = 4 + 4 * len(records)
    offsets, at = [], table
    for record in records:
        offsets.append(at)
        at += len(record)
    return struct.pack("<I", len(records)) + struct.pack(f"<{len(records)}I", *offsets) + b"".join(records)


ANIMDEFS = b"""// after ANIMATED
flat WATER3
  range WATER2 tics 3
texture FALLX
  pic 1 tocs 2
flat WATER2 pic 1 rand 2 4 pic WATER1 tics 5
"""

# Directory order WATER1 WATER3 WATER2; recipe order FALL1 FALLX FALL2.
LUMPS = [(b"F_START", b""), (b"WATER1", bytes([1]) * 4096), (b"WATER3", bytes([3]) * 4096),
         (b"WATER2", bytes([2]) * 4096), (b"F_END", b""),
         (b"P1", patch_with_hole()), (b"PNAMES", struct.pack("<I8s", 1, b"P1")),
         (b"TEXTURE1", texture1(["FALL1", "FALLX", "FALL2", "SW1A", "SW2A"])),
         (b"ANIMATED", animated([(0, "WATER2", "WATER1", 5), (3, "FALL2", "FALL1", 12), (0, "GONE2", "GONE1", 8)])),
         (b"SWITCHES", switches([("SW1A", "SW2A", 1)])),
         (b"ANIMDEFS", ANIMDEFS)]

# Pillow reads each GIF given and prints its frames as JSON; run by the
# interpreter that has it (this one or Debian's).
READ_GIFS = r"""
import json, sys
from PIL import Image, GifImagePlugin
GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY
out = {}
for path in sys.argv[1:]:
    im = Image.open(path)
    frames = []
    for i in range(im.n_frames):
        im.seek(i)
        frames.append({"mode": im.mode, "pixels": list(im.getdata()), "duration": im.info.get("duration"),
                       "transparency": im.info.get("transparency")})
    out[path] = {"size": list(im.size), "loop": im.info.get("loop"), "frames": frames}
print(json.dumps(out))
"""


def pillow():
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run([python, "-c", "import PIL"], capture_output=True).returncode == 0:
            return python
    return None


EXPECTED = ["flat\tWATER1..WATER2\tANIMATED\t-\tWATER1:5 WATER3:5 WATER2:5",
            "texture\tFALL1..FALL2\tANIMATED\tallowdecals\tFALL1:12 FALLX:12 FALL2:12",
            "flat\tWATER3..WATER2\tANIMDEFS\t-\tWATER3:3 WATER2:3",
            "flat\tWATER2..WATER1\tANIMDEFS\t-\tWATER2:2-4 WATER1:5",
            "switch\tSW1A\tSW2A\tSWITCHES\t1",
            "4 animations (3 flats, 1 texture), 1 switch, 1 animation left out"]

with tempfile.TemporaryDirectory() as work:
    path = os.path.join(work, "anim.wad")
    with open(path, "wb") as f:
        f.write(wad(LUMPS))
    result = run("--animations", "-v", path, cwd=work)
    check("--animations lists the ranges in the directory's and the recipes' order", result.returncode == 0 and
          result.stdout.splitlines() == EXPECTED, (result.returncode, result.stdout, result.stderr))
    check("ANIMDEFS' syntax error is told with its line", "ANIMDEFS: line 5: pic 1 wants tics or rand" in result.stderr,
          result.stderr)
    check("an animation whose pictures are missing is left out and told with -v",
          "flat GONE1..GONE2 (ANIMATED record 3): GONE1 is missing; left out" in result.stderr, result.stderr)
    quiet = run("--animations", path, cwd=work)
    check("without -v the left out is not told", "left out" not in quiet.stderr, quiet.stderr)

    listed = run("--list", "--json", "-a", path, cwd=work)
    by_name = {entry["name"]: entry for entry in json.loads(listed.stdout)}
    water3 = by_name["WATER3"].get("animations", [])
    check("--list --json gives a flat the animations it is a frame of",
          [(a["first"], [f["name"] for f in a["frames"]]) for a in water3] ==
          [("WATER1", ["WATER1", "WATER3", "WATER2"]), ("WATER3", ["WATER3", "WATER2"])], water3)
    frame = water3[0]["frames"][1] if water3 else {}
    check("each frame its picture's index and its tics", frame.get("index") == by_name["WATER3"]["index"] and
          frame.get("tics") == 5 and frame.get("tics_max") == 5, frame)
    check("a texture's switches", by_name["SW2A"].get("switches") ==
          [{"off": "SW1A", "on": "SW2A", "episode": 1, "origin": "SWITCHES"}], by_name["SW2A"])
    check("a picture of no animation has no such keys", "animations" not in by_name["P1"] and
          "switches" not in by_name["FALL1"], by_name["P1"])
    plain = run("--list", "--json", path, cwd=work)
    check("without --all a WAD's list is as before", "animations" not in plain.stdout, plain.stdout[:300])

    out = os.path.join(work, "gifs")
    traced = subprocess.run([EXE, "--export-all", "--format=gif", "-o", out, path], cwd=work, capture_output=True,
                            text=True, timeout=60, env={**os.environ, "LD_DEBUG": "files"})
    written = sorted(os.listdir(out)) if os.path.isdir(out) else []
    check("--export-all --format=gif writes one GIF an animation, named after its first picture",
          traced.returncode == 0 and written == ["FALL1.GIF", "WATER1.GIF", "WATER2.GIF", "WATER3.GIF"],
          (written, traced.stderr[-600:]))
    check("a GIF loads giflib", "libgif.so" in traced.stderr, traced.stderr[-300:])
    png = subprocess.run([EXE, "--export-all", "--format=png", "-o", os.path.join(work, "pngs"), path], cwd=work,
                         capture_output=True, text=True, timeout=60, env={**os.environ, "LD_DEBUG": "files"})
    check("a run that writes no GIF never loads giflib", png.returncode == 0 and "libgif" not in png.stderr,
          png.stderr[-300:])
    one = run("--export", "water3", "--format=gif", "-o", os.path.join(work, "one"), path, cwd=work)
    check("--export NAME --format=gif writes the animation that begins with it", one.returncode == 0 and
          os.listdir(os.path.join(work, "one")) == ["WATER3.GIF"], (one.stderr, os.listdir(os.path.join(work, "one"))))
    none = run("--export", "P1", "--format=gif", "-o", os.path.join(work, "none"), path, cwd=work)
    check("a name that begins no animation fails, told", none.returncode == 1 and
          "no animation begins with the pictures named" in none.stderr, none.stderr)
    # With --sheet, each animation's frames as a strip: left to right in
    # the animation's order, each cell its picture's PNG export.
    strips = os.path.join(work, "strips")
    made = run("--export-all", "--format=gif", "--sheet", "-o", strips, path, cwd=work)
    check("--format=gif --sheet writes a strip and its JSON an animation, no GIF", made.returncode == 0 and
          sorted(os.listdir(strips)) == sorted(n + e for n in ("FALL1", "WATER1", "WATER2", "WATER3")
                                               for e in (".json", ".png")), (made.stderr, os.listdir(strips)))
    with open(os.path.join(strips, "WATER1.json")) as f:
        told = json.load(f)
    with open(os.path.join(strips, "WATER1.png"), "rb") as f:
        _, _, _, strip = png_files.read_png(f.read())
    singles = {name.rsplit(".", 1)[0]: os.path.join(work, "pngs", name) for name in os.listdir(os.path.join(work, "pngs"))}
    cells = told.get("cells", [])
    check("the strip's frames in one row, in the animation's order, with their tics",
          told.get("animation") == "WATER1" and told.get("kind") == "flat" and
          [(c["lump"], c["frame"], c["tics"], c["y"]) for c in cells] ==
          [(name, k, "5", 0) for k, name in enumerate(["WATER1", "WATER3", "WATER2"])] and
          all(a["x"] < b["x"] for a, b in zip(cells, cells[1:])), told)
    for cell in cells:
        with open(singles[cell["lump"]], "rb") as f:
            _, _, _, single = png_files.read_png(f.read())
        crop = [row[cell["x"]:cell["x"] + cell["w"]] for row in strip[cell["y"]:cell["y"] + cell["h"]]]
        check(f"the strip's {cell['lump']} is its PNG export", crop == single, cell)
    refused = run("--format=gif", "--list", path, cwd=work)
    check("--format=gif goes with a batch only", refused.returncode == 2 and "--format=gif" in refused.stderr,
          refused.stderr)

    # P plays WATER1's animation in the graphics view: each Wait of the key
    # script stands for a frame's time passing.
    with open(os.path.join(work, "play.wad"), "wb") as f:
        f.write(wad(LUMPS + [(b"PLAYPAL", APART_PLAYPAL)]))
    shots = os.path.join(work, "shots")
    played = subprocess.run([EXE, "--frontend=headless", "--keys=Space Space P Wait Wait Wait P Down Down Esc",
                             "--snapshots=" + shots, "-a", "play.wad"], cwd=work, capture_output=True, text=True,
                            timeout=60)
    frames = png_files.snapshot_frames(shots, apart_index) if os.path.isdir(shots) else []
    check("P plays the flat's frames in the directory's order, a frame a Wait, round to the first; P stops there",
          played.returncode == 0 and len(frames) == 8 and frames[1:6] == [frames[0], frames[6], frames[7], frames[0],
                                                                           frames[0]] and frames[0] != frames[6],
          (played.returncode, len(frames), played.stderr[-300:]))

    python = pillow()
    if python is None:
        print("Pillow absent: the GIFs are not read back")
    else:
        read = subprocess.run([python, "-c", READ_GIFS, *[os.path.join(out, name) for name in written]],
                              capture_output=True, text=True, timeout=60)
        gifs = {os.path.basename(k): v for k, v in json.loads(read.stdout or "{}").items()}
        water = gifs.get("WATER1.GIF", {})
        check("a flat's GIF: its frames in the directory's order, every index kept",
              [f["pixels"] for f in water.get("frames", [])] == [[1] * 4096, [3] * 4096, [2] * 4096] and
              water.get("size") == [64, 64], (read.stderr, [f["pixels"][:4] for f in water.get("frames", [])]))
        check("5 tics a frame: 140, 150, 140 ms, the rounding carried; no transparency; looping for ever",
              [f["duration"] for f in water.get("frames", [])] == [140, 150, 140] and water.get("loop") == 0 and
              all(f["transparency"] is None for f in water.get("frames", [])), water.get("frames", [{}])[0].get("duration"))
        fall = gifs.get("FALL1.GIF", {})
        hole = fall.get("frames", [{}])[0].get("transparency")
        check("a texture's GIF: the patch's hole on the transparent index, the other indices kept",
              hole == 255 and [f["pixels"] for f in fall.get("frames", [])] == [[10, 255, 12, 13] * 4] * 3 and
              [f["duration"] for f in fall.get("frames", [])] == [340, 350, 340], fall)
        rand = gifs.get("WATER2.GIF", {})
        check("a random time counts its middle: 3 tics (90 ms), then 5 (140 ms)",
              [f["duration"] for f in rand.get("frames", [])] == [90, 140], rand.get("frames", [{}])[0].get("duration"))

if os.path.exists(FREEDOOM2):
    with open(FREEDOOM2, "rb") as f:
        data = f.read()
    count, directory = struct.unpack_from("<II", data, 4)
    entries = [struct.unpack_from("<II8s", data, directory + 16 * i) for i in range(count)]
    names = [name.rstrip(b"\0").decode() for _, _, name in entries]
    flats = names[names.index("F_START") + 1:names.index("F_END")]
    recipes = []
    for lump in ("TEXTURE1", "TEXTURE2"):
        if lump not in names:
            continue
        position, _, _ = entries[names.index(lump)]
        (records,) = struct.unpack_from("<I", data, position)
        for offset in struct.unpack_from(f"<{records}I", data, position + 4):
            recipes.append(data[position + offset:position + offset + 8].rstrip(b"\0").decode())

    def frames(order, first, last):
        at = len(order) - 1 - order[::-1].index(first) if order is flats else order.index(first)
        end = len(order) - 1 - order[::-1].index(last) if order is flats else order.index(last)
        return " ".join(f"{name}:8" for name in order[at:end + 1])

    VANILLA = [(False, "NUKAGE1", "NUKAGE3"), (False, "FWATER1", "FWATER4"), (False, "SWATER1", "SWATER4"),
               (False, "LAVA1", "LAVA4"), (False, "BLOOD1", "BLOOD3"), (False, "RROCK05", "RROCK08"),
               (False, "SLIME01", "SLIME04"), (False, "SLIME05", "SLIME08"), (False, "SLIME09", "SLIME12"),
               (True, "BLODGR1", "BLODGR4"), (True, "SLADRIP1", "SLADRIP3"), (True, "BLODRIP1", "BLODRIP4"),
               (True, "FIREWALA", "FIREWALL"), (True, "GSTFONT1", "GSTFONT3"), (True, "FIRELAV3", "FIRELAVA"),
               (True, "FIREMAG1", "FIREMAG3"), (True, "FIREBLU1", "FIREBLU2"), (True, "ROCKRED1", "ROCKRED3"),
               (True, "BFALL1", "BFALL4"), (True, "SFALL1", "SFALL4"), (True, "WFALL1", "WFALL4"),
               (True, "DBRAIN1", "DBRAIN4")]
    expected = []
    for texture, first, last in VANILLA:
        order = recipes if texture else flats
        if first in order and last in order:
            expected.append(f"{'texture' if texture else 'flat'}\t{first}..{last}\tvanilla\t-\t{frames(order, first, last)}")
    result = run("--animations", FREEDOOM2, cwd="/")
    check("freedoom2's vanilla animations, frames as its directory and recipes hold them",
          result.returncode == 0 and result.stdout.splitlines()[:-1] == expected and len(expected) >= 20,
          (result.stdout, expected))
    with tempfile.TemporaryDirectory() as work:
        gifs = subprocess.run([EXE, "--export-all", "--format=gif", "-o", work, FREEDOOM2], capture_output=True,
                              text=True, timeout=60)
        made = [name for _, _, names in os.walk(work) for name in names]
        check("every animation of freedoom2 as a GIF", gifs.returncode == 0 and len(made) == len(expected),
              (made, gifs.stderr[-500:]))
        python = pillow()
        if python is not None:
            read = subprocess.run([python, "-c", READ_GIFS, os.path.join(work, "NUKAGE1.GIF")], capture_output=True,
                                  text=True, timeout=60)
            nukage = next(iter(json.loads(read.stdout or "{}").values()), {})
            lumps = []
            for name in ("NUKAGE1", "NUKAGE2", "NUKAGE3"):
                position, size, _ = entries[len(names) - 1 - names[::-1].index(name)]
                lumps.append(list(data[position:position + 4096]))
            check("freedoom2's NUKAGE1.GIF: its frames are the flats' bytes", [f["pixels"] for f in nukage.get("frames", [])]
                  == lumps, read.stderr)
else:
    print("freedoom2.wad absent: its part skipped")

sys.exit(1 if failures else 0)
