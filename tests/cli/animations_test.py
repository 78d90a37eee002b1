#!/usr/bin/env python3
"""Animated flats and textures through the real program: a WAD built here
whose ANIMATED ranges run in the directory's and the recipes' order, not the
names', its SWITCHES, and an ANIMDEFS with pic, range, rand and a syntax
error told with its line; --animations and the fields of --list --json; then
freedoom2.wad's vanilla animations against the frames read here from its
directory and its recipes (skipped when the freedoom package is absent)."""
import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad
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
else:
    print("freedoom2.wad absent: its part skipped")

sys.exit(1 if failures else 0)
