#!/usr/bin/env python3
"""The sprites as the real program reads them: --check over a WAD and a pk3
built here (8 rotations with mirrored pairs, 16 rotations, a missing
rotation, a frame letter past the engines' range), its exit status and
lines; the sprite fields of --list --json, only with --all on a WAD; and
freedoom2.wad checked clean, its sprites, frames and rotations counted here
from its directory (skipped when the freedoom package is absent)."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad, solid_patch
from checks import check, failures

EXE = os.environ["OMBRELLE"]
FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)


def lumps_of(names):
    return [(name.encode(), solid_patch(4, 4, 1 + i)) for i, name in enumerate(names)]


CLEAN = (["TROOA1", "TROOA2A8", "TROOA3A7", "TROOA4A6", "TROOA5", "TROOB0"] +
         ["HEADA" + r for r in "123456789ABCDEFG"])
FAULTY = CLEAN + ["BOSSA1", "BOSSA2A8", "BOSSA4A6", "BOSSA5", "POSSA0", "POSS^0"]
TOLD = ["BOSS: frame A is missing rotations 3, 7",
        "POSS: bad frame characters in lump POSS^0"]



with tempfile.TemporaryDirectory() as work:
    def build(name, names):
        with open(os.path.join(work, name), "wb") as f:
            f.write(wad([(b"TITLEPIC", solid_patch(8, 8, 3)), (b"S_START", b"")] + lumps_of(names) +
                        [(b"S_END", b"")]))
    build("clean.wad", CLEAN)
    build("faulty.wad", FAULTY)

    result = run("--check", "clean.wad", cwd=work)
    check("a clean WAD checks clean, exit 0",
          result.returncode == 0 and result.stdout ==
          "2 sprites, 3 frames, 25 rotations checked: nothing an engine would refuse\n", result)
    result = run("--check", "faulty.wad", cwd=work)
    lines = result.stdout.splitlines()
    check("each problem a line, then the summary, exit 1",
          result.returncode == 1 and lines[:-1] == TOLD and
          lines[-1] == "4 sprites, 5 frames, 32 rotations checked: 2 problems in 2 sprites, "
                       "each of which stops Doom at start-up", result)
    result = run("--check", "missing.wad", cwd=work)
    check("a WAD that cannot be opened: exit 2, one line", result.returncode == 2 and
          result.stdout == "" and result.stderr.count("\n") == 1, result)
    result = run("--check", "--list", "clean.wad", cwd=work)
    check("--check and --list exclude each other", result.returncode == 2, result)
    if os.path.exists("/dev/full"):
        with open("/dev/full", "w") as full:
            result = subprocess.run([EXE, "--check", "faulty.wad"], cwd=work, stdout=full, stderr=subprocess.PIPE,
                                    text=True, timeout=60)
        check("a report that cannot be written: exit 2, told once", result.returncode == 2 and
              result.stderr == "ombrelle: cannot write the check to standard output: No space left on device\n",
              result)
    result = run("--check", "--kind=png", "clean.wad", cwd=work)
    check("--check takes every sprite: --kind is refused", result.returncode == 2 and result.stdout == "", result)

    # --list --json: without --all a WAD's list is as it was; with it, a sprite's fields.
    plain = json.loads(run("--list", "--json", "faulty.wad", cwd=work).stdout)
    check("without --all no sprite fields", all("sprite" not in entry for entry in plain), plain[:3])
    listed = {entry["name"]: entry for entry in json.loads(run("--list", "--json", "-a", "faulty.wad", cwd=work).stdout)}
    fields = lambda name: {key: listed[name].get(key, "absent") for key in ("sprite", "frame", "rotation", "mirror_of")}
    expected = {
        "TROOA2A8": {"sprite": "TROO", "frame": "A", "rotation": 2, "mirror_of": {"frame": "A", "rotation": 8}},
        "TROOA1": {"sprite": "TROO", "frame": "A", "rotation": 1, "mirror_of": None},
        "HEADAG": {"sprite": "HEAD", "frame": "A", "rotation": 16, "mirror_of": None},
        "POSS^0": {"sprite": "POSS", "frame": None, "rotation": None, "mirror_of": None},
        "TITLEPIC": {"sprite": "absent", "frame": "absent", "rotation": "absent", "mirror_of": "absent"},
        "S_START": {"sprite": "absent", "frame": "absent", "rotation": "absent", "mirror_of": "absent"},
    }
    for name, want in expected.items():
        check(f"--list --json -a: {name}'s sprite fields", fields(name) == want, fields(name))
    keys = list(listed["TROOA1"])
    check("the sprite fields follow the fields there were", keys[:12] == list(plain[1]) and
          keys[12:] == ["sprite", "frame", "rotation", "mirror_of"], keys)

    # A pk3: its sprites/ folder, the backslash frame written '^' as pk3s name it.
    with zipfile.ZipFile(os.path.join(work, "mod.pk3"), "w") as archive:
        archive.writestr("graphics/titlepic.lmp", solid_patch(8, 8, 3))
        for name in ["VILE\\0", "VILEA0", "VILEB0", "VILEC0"]:
            archive.writestr("sprites/" + name.lower().replace("\\", "^") + ".lmp", solid_patch(4, 4, 7))
        archive.writestr("sprites/vilez0.lmp", solid_patch(4, 4, 7))
    result = run("--check", "mod.pk3", cwd=work)
    lines = result.stdout.splitlines()
    check("a pk3's sprites: frames missing between C and Z and ']' told",
          result.returncode == 1 and lines[0] == "VILE: no patches found for frame D" and
          lines[-2] == "VILE: no patches found for frame [" and len(lines) == 1 + 22 + 1, result.stdout)
    pk3 = {e["path"]: e for e in json.loads(run("--list", "--json", "mod.pk3", cwd=work).stdout)}
    check("a pk3's sprite has its fields without --all; '^' is the frame '\\'",
          pk3["sprites/vile^0.lmp"].get("frame") == "\\" and "sprite" not in pk3["graphics/titlepic.lmp"],
          pk3)

    if not os.path.exists(FREEDOOM2):
        print("freedoom2.wad absent: its check skipped")
    else:
        with open(FREEDOOM2, "rb") as f:
            data = f.read()
        count, directory = struct.unpack_from("<II", data, 4)
        last, inside = {}, False
        for i in range(count):
            _, size, raw = struct.unpack_from("<II8s", data, directory + 16 * i)
            name = raw.split(b"\0")[0].decode("latin-1")
            if name in ("S_START", "SS_START"):
                inside = True
            elif name in ("S_END", "SS_END"):
                inside = False
            elif inside:
                last.pop(name, None)
                last[name] = size
        views = {}
        for name in last:
            for frame, rotation in [name[4:6]] + ([name[6:8]] if len(name) == 8 else []):
                views.setdefault(name[:4], {}).setdefault(frame, set()).add(rotation)
        sprites, frames = len(views), sum(len(f) for f in views.values())
        rotations = sum(len(r) for f in views.values() for r in f.values())
        result = run("--check", FREEDOOM2, cwd=work)
        check(f"freedoom2 checks clean: {sprites} sprites, {frames} frames, {rotations} rotations",
              result.returncode == 0 and result.stdout ==
              f"{sprites:,} sprites, {frames:,} frames, {rotations:,} rotations checked: "
              "nothing an engine would refuse\n", result)

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
