#!/usr/bin/env python3
"""A golden run: the real program, headless, over a WAD built here, with a
short key script that pages through the list, shows a picture, the help
screen, an export from the list and the export-all question declined, then
quits. The text snapshot of every key wait and what the program prints at
its end are compared whole with the files under tests/golden/browse/; the
list of snapshot files (graphics waits give a .png) with index.txt.

To regenerate the golden files after a deliberate change of a screen, run
with OMBRELLE_REGENERATE_GOLDEN=1 (for example
`OMBRELLE_REGENERATE_GOLDEN=1 ctest -R golden_browse`), then read every
changed file before committing it: the golden files are what the screens
must show, not merely what the program shows today."""
import difflib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures, checks
import checks  # noqa: F401  (nothing left running)
import wad_fixtures

EXE = os.environ["OMBRELLE"]
GOLDEN = os.environ["GOLDEN"]
REGENERATE = os.environ.get("OMBRELLE_REGENERATE_GOLDEN") == "1"

KEYS = "Enter Down Down PgDn End Up Space Space ? x x Home F8 n Esc"


def patch(width, height, pixel):
    """A patch of width x height whose every column is one post of pixel(x, y)."""
    columns = [bytes([0, height, 0]) + bytes(pixel(x, y) for y in range(height)) + b"\0\xff" for x in range(width)]
    offsets, at = [], 8 + 4 * width
    for column in columns:
        offsets.append(at)
        at += len(column)
    return struct.pack("<HHhh", width, height, 0, 0) + struct.pack(f"<{width}I", *offsets) + b"".join(columns)


def wad():
    # 20 pictures: names of 1 to 8 characters, one with brackets, one flat.
    names = [b"A", b"TITLEPIC", b"WALL[1]", b"FLOOR4_8"] + [b"PIC%02d" % i for i in range(4, 19)] + [b"LAST"]
    lumps = []
    for i, name in enumerate(names):
        if name == b"FLOOR4_8":
            lumps.append((name, bytes((x ^ y) & 255 for y in range(64) for x in range(64))))
        else:
            lumps.append((name, patch(3 + i, 2 + i % 5, lambda x, y, i=i: (x * 16 + y + i) & 255)))
    return wad_fixtures.wad(lumps)


def produced(work):
    """The run's output: snapshot name -> text, plus index.txt and stdout.txt."""
    shots = os.path.join(work, "shots")
    names = sorted(os.listdir(shots))
    files = {"index.txt": "".join(name + "\n" for name in names)}
    for name in names:
        if name.endswith(".txt"):
            with open(os.path.join(shots, name), encoding="utf-8") as f:
                files[name] = f.read()
    return files


with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "browse.wad"), "wb") as f:
        f.write(wad())
    with open(os.path.join(work, "COLOR.PAL"), "wb") as f:
        f.write(bytes(range(64)) * 12)
    result = subprocess.run([EXE, "--frontend=headless", "--snapshots=shots", "--keys=" + KEYS, "browse.wad"],
                            cwd=work, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        print(f"FAILED: the run exited {result.returncode}\n{result.stderr}")
        sys.exit(1)
    files = produced(work)
    files["stdout.txt"] = result.stdout

    if REGENERATE:
        shutil.rmtree(GOLDEN, ignore_errors=True)
        os.makedirs(GOLDEN)
        for name, text in files.items():
            with open(os.path.join(GOLDEN, name), "w", encoding="utf-8") as f:
                f.write(text)
        print(f"regenerated {len(files)} files in {GOLDEN}: read them before committing")
        sys.exit(0)

    golden = {}
    for name in sorted(os.listdir(GOLDEN)):
        with open(os.path.join(GOLDEN, name), encoding="utf-8") as f:
            golden[name] = f.read()
    failed = False
    for name in sorted(set(golden) | set(files)):
        if name not in files:
            print(f"FAILED: {name} was not produced")
        elif name not in golden:
            print(f"FAILED: {name} is new")
        elif files[name] != golden[name]:
            print(f"FAILED: {name} differs:")
            sys.stdout.writelines(difflib.unified_diff(golden[name].splitlines(True), files[name].splitlines(True),
                                                       "golden/" + name, "run/" + name))
        else:
            continue
        failed = True
    print("FAILED" if failed else f"ok: {len(files)} files equal to the golden ones")
    sys.exit(1 if failed else 0)
