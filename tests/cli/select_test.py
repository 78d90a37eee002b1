#!/usr/bin/env python3
"""Selecting pictures through the real program over a WAD with marker
ranges built here: --export by shell pattern, --kind and --namespace with
--export-all, --export and --list, counted against the table --list --json
prints; the markers' namespace, file and reason in the list; the viewer's
list, keys and F8 over --kind and --namespace, and its find with -a; a
pattern matching nothing exits 1, a kind or namespace not known exits 2."""
import fnmatch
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


def patch(width, height):
    """A patch of empty columns."""
    offsets = [8 + 4 * width + x for x in range(width)]
    return struct.pack("<HHhh", width, height, 0, 0) + struct.pack(f"<{width}I", *offsets) + b"\xff" * width


FLAT = bytes(range(64)) * 64
# The markers are entries of no size; those at the position of the next lump
# probe as that picture, as the markers of the shipped WADs do.
LUMPS = [
    (b"TITLEPIC", patch(2, 2)), (b"S_START", b""), (b"TROOA1", patch(3, 3)), (b"TROOB1", patch(3, 3)),
    (b"SS_START", b""), (b"BOSSA1", patch(2, 3)), (b"SS_END", b""), (b"S_END", b""),
    (b"P_START", b""), (b"P1_START", b""), (b"WALL1", patch(4, 4)), (b"P1_END", b""), (b"WALL2", patch(4, 4)),
    (b"P_END", b""), (b"ff_start", b""), (b"FLOOR1", FLAT), (b"F1_START", b""), (b"FLOOR2", FLAT), (b"F1_END", b""),
    (b"F_END", b""), (b"M_DOOM", patch(2, 2)), (b"ODDFLAT", FLAT), (b"EMPTY", b""), (b"AFTER", patch(1, 1)),
]
AT_NEXT = {b"S_START", b"SS_START", b"P_START", b"P1_START", b"P1_END", b"ff_start", b"F1_START"}
# No size, at the first patch's bytes: a picture to the scan, whose next entry lies elsewhere.
EMPTY = b"EMPTY"


def build():
    data = bytearray(wad(LUMPS))
    directory = struct.unpack_from("<I", data, 8)[0]
    position = lambda i: struct.unpack_from("<I", data, directory + 16 * i)[0]
    for i, (name, _) in enumerate(LUMPS):
        if name in AT_NEXT:
            struct.pack_into("<II", data, directory + 16 * i, position(i + 1), 0)
        elif name == EMPTY:
            struct.pack_into("<II", data, directory + 16 * i, position(0), 0)
    return bytes(data)


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)


with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "marked.wad"), "wb") as f:
        f.write(build())
    with open(os.path.join(work, "COLOR.PAL"), "wb") as f:
        f.write(bytes(range(64)) * 12)

    result = run("--list", "--json", "marked.wad", cwd=work)
    table = json.loads(result.stdout) if result.returncode == 0 else []
    by_name = {p["name"]: p for p in table}
    # The markers at a patch are listed, with no file and the reason, in the
    # range they open or close; those of no size at a flat are no pictures.
    expected = {
        "TITLEPIC": ("graphics", "TITLEPIC.BMP", None),
        "S_START": ("sprites", None, "same lump as TROOA1"),
        "TROOA1": ("sprites", "TROOA1.BMP", None),
        "SS_START": ("sprites", None, "same lump as BOSSA1"),
        "BOSSA1": ("sprites", "BOSSA1.BMP", None),
        "SS_END": ("sprites", None, "same lump as S_END"),
        "S_END": ("sprites", None, "same lump as P_START"),
        "P_START": ("patches", None, "same lump as P1_START"),
        "P1_START": ("patches", None, "same lump as WALL1"),
        "WALL1": ("patches", "WALL1.BMP", None),
        "P1_END": ("patches", None, "same lump as WALL2"),
        "WALL2": ("patches", "WALL2.BMP", None),
        "FLOOR1": ("flats", "FLOOR1.BMP", None),  # after ff_start: a marker's name in any case
        "FLOOR2": ("flats", "FLOOR2.BMP", None),
        "F1_END": ("flats", None, "same lump as F_END"),
        "F_END": ("flats", None, "same lump as M_DOOM"),
        "M_DOOM": ("graphics", "M_DOOM.BMP", None),
        "ODDFLAT": ("graphics", "ODDFLAT.BMP", None),
        "EMPTY": ("graphics", None, "empty"),
        "AFTER": ("graphics", "AFTER.BMP", None),
    }
    for name, (place, file, reason) in expected.items():
        got = by_name.get(name, {})
        check(f"{name} is listed in {place}, file {file}, reason {reason}",
              (got.get("namespace"), got.get("file"), got.get("reason")) == (place, file, reason), got)
    check("the markers that are no pictures are not listed",
          not {"ff_start", "F1_START", "P_END"} & by_name.keys(), by_name.keys())
    check("an inner range ending leaves the outer one open, and so does F1_END within FF_START",
          by_name.get("WALL2", {}).get("namespace") == "patches" and
          by_name.get("FLOOR2", {}).get("namespace") == "flats")

    result = run("--list", "marked.wad", cwd=work)
    lines = {line.split("\t")[1]: line.split("\t") for line in result.stdout.splitlines()}
    check("the text list gives namespace and reason as its last columns, - for none",
          lines.get("S_START", [])[-3:] == ["-", "sprites", "same lump as TROOA1"] and
          lines.get("TROOA1", [])[-3:] == ["TROOA1.BMP", "sprites", "-"], lines)

    def written(p):
        return p["file"] is not None

    def exported(p, patterns):
        """What --export writes: every matched entry with bytes and a file name, shared lump or not."""
        return p["size"] > 0 and p["reason"] != "unusable name" and any(
            fnmatch.fnmatchcase(p["name"].upper(), pattern.upper()) for pattern in patterns)

    # Arguments, and which entries of the table they take.
    cases = [
        (["--export-all", "--kind=flat"], lambda p: written(p) and p["kind"] == "flat"),
        (["--export-all", "--kind=patch,flat"], written),
        (["--export-all", "--namespace=sprites"], lambda p: written(p) and p["namespace"] == "sprites"),
        (["--export-all", "--namespace=graphics,flats", "--kind=patch"],
         lambda p: written(p) and p["namespace"] in ("graphics", "flats") and p["kind"] == "patch"),
        (["--export=troo*"], lambda p: exported(p, ["TROO*"])),
        (["--export=?_*,wall[!1]"], lambda p: exported(p, ["?_*", "WALL[!1]"])),
        (["--export=*", "--namespace=patches"], lambda p: exported(p, ["*"]) and p["namespace"] == "patches"),
        (["--export=*FLAT*,floor1", "--kind=flat", "--namespace=graphics"],
         lambda p: exported(p, ["*FLAT*"]) and p["namespace"] == "graphics"),
        (["--export=TITLEPIC"], lambda p: exported(p, ["TITLEPIC"])),
    ]
    for n, (arguments, takes) in enumerate(cases):
        out = f"out{n}"
        result = run(*arguments, f"--output-dir={out}", "marked.wad", cwd=work)
        want = sorted(p["file"] or p["name"] + ".BMP" for p in table if takes(p))
        folder = os.path.join(work, out)
        got = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        # FLOOR1 lies among the flats: a name outside the namespace asked for is told as missing.
        missing = "--export=*FLAT*,floor1" in arguments
        check(f"{' '.join(arguments)} writes the table's {len(want)} pictures it takes",
              got == want and want and result.returncode == (1 if missing else 0) and
              ('"floor1"' in result.stderr) == missing, (got, want, result))

    for arguments, takes in ((["--kind=flat"], lambda p: p["kind"] == "flat"),
                             (["--namespace=sprites,patches"], lambda p: p["namespace"] in ("sprites", "patches"))):
        result = run("--list", "--json", *arguments, "marked.wad", cwd=work)
        listed = json.loads(result.stdout) if result.returncode == 0 else None
        check(f"--list {' '.join(arguments)} lists the table's entries it takes, with their indexes",
              listed == [p for p in table if takes(p)], listed)

    # ---- the viewer: the list, its steps and F8 over the selection alone ----
    for n, (arguments, takes) in enumerate(((["--kind=flat"], lambda p: p["kind"] == "flat"),
                                            (["--namespace=sprites,patches"],
                                             lambda p: p["namespace"] in ("sprites", "patches")))):
        names = [p["name"] for p in table if takes(p)]
        shown = []
        for keys in ("Enter", "Enter,End", "Enter,Down,Up,PgDn"):
            result = run("--frontend=headless", f"--keys={keys}", *arguments, "marked.wad", cwd=work)
            shown.append([line.replace("--->", "").strip() for line in result.stdout.splitlines()])
        check(f"the viewer with {' '.join(arguments)} lists the {len(names)} pictures it takes, in the table's order",
              shown[0] == names, (shown[0], names))
        check(f"with {' '.join(arguments)}, End goes to the last one taken and PgDn stops there",
              shown[1] == names[-1:] and shown[2] == names[-1:], shown)
        out = f"viewer{n}"
        os.mkdir(os.path.join(work, out))
        result = run("--frontend=headless", "--keys=Enter,F8,y", f"--output-dir={out}", *arguments, "marked.wad", cwd=work)
        want = sorted(p["file"] for p in table if takes(p) and written(p))
        got = sorted(os.listdir(os.path.join(work, out)))
        check(f"F8 in the viewer with {' '.join(arguments)} writes the pictures it takes", got == want, (got, want, result))
    # The find, through the real program: with --all, / and a name or a pattern, N again, round past the last.
    for keys, top in (("Enter,/,t,r,o,o,Enter", "TROOA1"), ("Enter,/,t,r,o,o,Enter,n", "TROOB1"),
                      ("Enter,/,t,r,o,o,Enter,n,n", "TROOA1"), ("Enter,/,f,l,o,o,r,[,!,1,],Enter", "FLOOR2"),
                      ("Enter,/,z,z,Enter", "TITLEPIC"), ("Enter,/,t,r,o,o,Esc", "TITLEPIC")):
        result = run("--frontend=headless", f"--keys={keys}", "-a", "marked.wad", cwd=work)
        rows = result.stdout.splitlines()
        check(f"the viewer with -a after {keys} lists from {top}",
              result.returncode == 0 and rows and rows[0].replace("--->", "").strip() == top, result)
    result = run("--frontend=headless", "--keys=Enter,/", "marked.wad", cwd=work)
    check("without -a, / on a WAD is the help key", "Display this screen" in result.stdout and
          "Find" not in result.stdout, result)
    result = run("--frontend=headless", "--keys=Enter,/,t,r,o,o,Enter", "marked.wad", cwd=work)
    check("without -a, the keys typed after / close the help and find nothing",
          result.stdout.splitlines()[:1] == ["                          --->  TITLEPIC"], result)

    result = run("--frontend=headless", "--keys=Enter,End,Space,F8,y", "--kind=raw", "marked.wad", cwd=work)
    check("a selection that takes no picture is told, and the viewer shows an empty list",
          result.returncode == 0 and "marked.wad: no picture is of the kinds and namespaces asked for" in result.stderr and
          "nothing to export" in result.stderr, result)
    result = run("--frontend=headless", "--keys=Enter", "marked.wad", cwd=work)
    check("without --kind or --namespace the viewer lists every picture from the first",
          [line.replace("--->", "").strip() for line in result.stdout.splitlines()] == [p["name"] for p in table][:16],
          result.stdout)

    # ---- nothing matched, values not known ----
    result = run("--export=ZZ*,TROOA1", "--output-dir=none", "marked.wad", cwd=work)
    check("a pattern matching nothing is told and exits 1; the rest is written",
          result.returncode == 1 and 'ombrelle: no picture matches "ZZ*"' in result.stderr and
          os.listdir(os.path.join(work, "none")) == ["TROOA1.BMP"], result)
    result = run("--export=M_*", "--namespace=sprites", "--output-dir=none2", "marked.wad", cwd=work)
    check("a pattern matching only pictures outside the namespace matches nothing",
          result.returncode == 1 and 'no picture matches "M_*"' in result.stderr, result)
    for arguments, told in ((["--list", "--kind=sprite"], 'unknown kind "sprite" (patch, flat, png, raw, texture, text, palette, colormap or table)'),
                            (["--list", "--kind=none"], 'unknown kind "none"'),
                            (["--list", "--kind=,"], "needs at least one kind"),
                            (["--export-all", "--namespace=texture"],
                             'unknown namespace "texture" (graphics, sprites, patches, flats, textures, hires or other)'),
                            (["--kind=flat", "--thumbnail=64", "marked.wad"], "go with the viewer, --list"),
                            (["--namespace=flats", "--thumbnail=64", "marked.wad"], "go with the viewer, --list")):
        result = run(*arguments, "marked.wad", cwd=work)  # --thumbnail's OUT.png: marked.wad again
        check(f"{' '.join(arguments)} exits 2 and says why", result.returncode == 2 and told in result.stderr, result)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
