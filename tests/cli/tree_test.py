#!/usr/bin/env python3
"""--tree through the real program over a WAD with marker ranges built here:
each picture in the folder of its namespace, the same bytes as without
--tree; one name in two namespaces written to both, a name taken twice in
one folder told; --list's file column; a folder that cannot be made, a
read-only file and a killed run's temporary in one of the folders; with
--all, a name in several namespaces in each one's folder; freedoom2's
sprites as a tree, zipped and read back with every name."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import solid_patch as patch, wad
from checks import check, failures, files_under as tree

EXE = os.environ["OMBRELLE"]
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"


def flat(colour):
    return bytes([colour]) * 4096


LUMPS = [
    (b"TITLEPIC", patch(3, 2, 1)), (b"SAME", patch(2, 2, 2)),
    (b"S_START", b""), (b"TROOA1", patch(3, 3, 3)), (b"SAME", patch(2, 3, 4)),
    (b"DUP", patch(1, 1, 5)), (b"DUP", patch(1, 2, 6)), (b"S_END", b""),
    (b"P_START", b""), (b"WALL1", patch(4, 4, 7)), (b"SAME", patch(4, 2, 8)), (b"P_END", b""),
    (b"F_START", b""), (b"FLOOR1", flat(9)), (b"SAME", flat(10)), (b"F_END", b""),
]
# Where each picture's file goes under --tree, and the flat export's name.
EXPECTED = {
    "graphics/TITLEPIC.BMP": "TITLEPIC.BMP", "graphics/SAME.BMP": None,
    "sprites/TROOA1.BMP": "TROOA1.BMP", "sprites/SAME.BMP": None, "sprites/DUP.BMP": "DUP.BMP",
    "patches/WALL1.BMP": "WALL1.BMP", "patches/SAME.BMP": None,
    "flats/FLOOR1.BMP": "FLOOR1.BMP", "flats/SAME.BMP": "SAME.BMP",
}


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=30)


def read(path):
    with open(path, "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "marked.wad"), "wb") as f:
        f.write(wad(LUMPS))
    with open(os.path.join(work, "COLOR.PAL"), "wb") as f:
        f.write(bytes(range(64)) * 12)

    plain = run("--export-all", "-o", "plain", "marked.wad", cwd=work)
    result = run("--export-all", "--tree", "-o", "tree", "marked.wad", cwd=work)
    written = tree(os.path.join(work, "tree"))
    check("--tree writes each picture into the folder of its namespace",
          result.returncode == 0 and plain.returncode == 0 and sorted(written) == sorted(EXPECTED),
          (sorted(written), result))
    same = all(read(os.path.join(work, "plain", flat_name)) == written.get(path)
               for path, flat_name in EXPECTED.items() if flat_name)
    check("each file holds the bytes the export without --tree writes", same)
    check("one name in four namespaces makes four different files, no collision told",
          len({written.get(f"{place}/SAME.BMP") for place in ("graphics", "sprites", "patches", "flats")}) == 4 and
          "SAME replaces" not in result.stderr, result.stderr)
    check("a name taken twice in one folder is told with its folder, and the later one wins",
          "ombrelle: sprites/DUP.BMP: DUP replaces DUP, written to the same file earlier in this batch"
          in result.stderr and "9 files written (1 replaced an earlier one of this batch)" in result.stderr and
          bytes([6]) in written.get("sprites/DUP.BMP", b"")[1078:], result.stderr)

    result = run("--export=troo*,same", "--tree", "--format=png", "-o", "named", "marked.wad", cwd=work)
    check("--export with --tree puts the named pictures into their folders",
          result.returncode == 0 and sorted(tree(os.path.join(work, "named"))) ==
          sorted(["sprites/TROOA1.PNG", "graphics/SAME.PNG", "sprites/SAME.PNG", "patches/SAME.PNG",
                  "flats/SAME.PNG"]), result)

    result = run("--list", "--json", "--tree", "marked.wad", cwd=work)
    listed = json.loads(result.stdout) if result.returncode == 0 else []
    files = sorted(p["file"] for p in listed if p["file"])
    check("--list --json with --tree gives each file with its folder",
          files == sorted(list(EXPECTED) + ["sprites/DUP.BMP"]), files)
    result = run("--list", "--tree", "marked.wad", cwd=work)
    lines = [line.split("\t") for line in result.stdout.splitlines()]
    check("the text list's file column names the folder, - for none",
          ["TROOA1", "sprites/TROOA1.BMP", "sprites", "-"] in [[l[1]] + l[-3:] for l in lines] and
          ["S_START", "-", "sprites", "same lump as TROOA1"] in [[l[1]] + l[-3:] for l in lines], lines)

    # With --all and without --tree, the pictures of one name in several namespaces each go into their
    # namespace's folder: every picture has a file (DUP, twice in one folder, replaces as ever).
    result = run("--export-all", "--all", "-o", "all", "marked.wad", cwd=work)
    written = tree(os.path.join(work, "all"))
    listed = json.loads(run("--list", "--json", "--all", "marked.wad", cwd=work).stdout)
    files = [p["file"] for p in listed if p["file"]]
    check("--all without --tree: every picture its own file, the shared name in its namespace's folder",
          result.returncode == 0 and sorted(written) == sorted(set(files)) and len(files) == len(set(files)) + 1 and
          sorted(written) == sorted(["TITLEPIC.BMP", "TROOA1.BMP", "DUP.BMP", "WALL1.BMP", "FLOOR1.BMP"] +
                                    [f"{place}/SAME.BMP" for place in ("graphics", "sprites", "patches", "flats")]) and
          all(data == read(os.path.join(work, "tree", path)) for path, data in written.items() if "/" in path),
          (sorted(written), files, result))
    check("... told once, and the summary counts every file",
          result.stderr.count("4 pictures share a file name with a picture of another namespace: each is written "
                              "into the folder of its namespace, as --tree writes it (the first: graphics/SAME.BMP)")
          == 1 and "9 files written (1 replaced an earlier one of this batch)" in result.stderr, result.stderr)

    # A folder that cannot be made: the others are written, the failure told with the folder.
    blocked = os.path.join(work, "blocked")
    os.makedirs(blocked)
    with open(os.path.join(blocked, "sprites"), "wb") as f:
        f.write(b"in the way")
    result = run("--export-all", "--tree", "-o", "blocked", "marked.wad", cwd=work)
    got = tree(blocked)
    told = result.stderr.splitlines()
    check("a folder that cannot be made fails its files, told as other failures are; the others written, exit 1",
          result.returncode == 1 and
          told.count("ombrelle: cannot make the folder blocked/sprites: Not a directory") == 3 and
          "ombrelle: ... and 1 more file failed the same way (cannot make the folder in blocked: Not a directory)"
          in told and got.get("sprites") == b"in the way" and "patches/WALL1.BMP" in got and
          "6 files written, 4 failed" in result.stderr, (sorted(got), result))

    # The file layer's guarantees hold in each folder: a killed run's temporary is swept, a read-only file stays.
    again = os.path.join(work, "again")
    os.makedirs(os.path.join(again, "patches"))
    stale = os.path.join(again, "patches", ".WALL1.BMP.ombrelle-999999-1")
    with open(stale, "wb") as f:
        f.write(b"half")
    kept = os.path.join(again, "patches", "WALL1.BMP")
    with open(kept, "wb") as f:
        f.write(b"older")
    os.chmod(kept, 0o444)
    result = run("--export-all", "--tree", "-o", "again", "marked.wad", cwd=work)
    check("a killed run's temporary in a namespace folder is swept", not os.path.exists(stale), os.listdir(
        os.path.dirname(stale)))
    if os.geteuid() != 0:
        check("a read-only file in a namespace folder stays, told with its folder",
              result.returncode == 1 and read(kept) == b"older" and
              "cannot write again/patches/WALL1.BMP: Permission denied" in result.stderr, result)

    # freedoom2's sprites as a tree, zipped: read back, every name is there again (the arch-vile's
    # VILE[1, VILE\1 and VILE]1 among them), and exported again, every file.
    if not os.path.isfile(FREEDOOM2):
        print(f"skipped: {FREEDOOM2} is not installed")
    else:
        result = run("--export-all", "--tree", "--format=png", "--namespace=sprites", "-o", "fd", FREEDOOM2, cwd=work)
        exported = tree(os.path.join(work, "fd"))
        with zipfile.ZipFile(os.path.join(work, "fd.pk3"), "w") as archive:
            for path, data in exported.items():
                archive.writestr(path, data)
        wad_names = sorted(p["name"] for p in json.loads(
            run("--list", "--json", "--namespace=sprites", FREEDOOM2, cwd=work).stdout) if p["file"])
        pk3_names = sorted(p["name"] for p in json.loads(run("--list", "--json", "fd.pk3", cwd=work).stdout))
        check("freedoom2's sprites: the tree zipped has every name of the WAD, brackets and backslashes kept",
              result.returncode == 0 and len(exported) == len(wad_names) and pk3_names == wad_names and
              {"VILE[1", "VILE\\\\1", "VILE]1"} <= set(pk3_names) and "sprites/VILE^1.PNG" in exported,
              (result.stderr, len(exported), len(wad_names), [n for n in pk3_names if n.startswith("VILE")]))
        again = run("--export-all", "--format=png", "-o", "again-fd", "fd.pk3", cwd=work)
        check("... and exported again, the same files", again.returncode == 0 and
              tree(os.path.join(work, "again-fd")) == exported, again.stderr)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
