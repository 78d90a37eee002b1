#!/usr/bin/env python3
"""A pk3 and a folder large enough to be judged on several threads, with
damaged entries scattered through them, through the real program: the
list, every message in its order and every file exported are the same as
when one thread judges them (OMBRELLE_JUDGE_THREADS=1)."""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # checks
from checks import check, failures, files_under

EXE = os.environ["OMBRELLE"]


def patch(width, height, colour):
    offsets = [8 + 4 * width + x * (height + 5) for x in range(width)]
    column = bytes([0, height, 0]) + bytes([colour % 256]) * height + b"\x00\xff"
    return struct.pack("<HHhh", width, height, 0, 0) + struct.pack(f"<{width}I", *offsets) + column * width


def run(arguments, cwd, threads):
    environment = dict(os.environ)
    environment.pop("OMBRELLE_JUDGE_THREADS", None)
    if threads:
        environment["OMBRELLE_JUDGE_THREADS"] = threads
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, timeout=60, stdin=subprocess.DEVNULL,
                          env=environment)


ENTRIES = []
for i in range(400):
    folder = ("sprites", "patches", "flats", "graphics")[i % 4]
    data = bytes([i % 256]) * 4096 if folder == "flats" else patch(2 + i % 5, 3 + i % 7, i)
    ENTRIES.append((f"{folder}/P{i:03}.lmp", data))
ENTRIES[17] = ("../OUT.lmp", ENTRIES[17][1])
ENTRIES[90] = ("notes.txt", b"not a picture")
ENTRIES[91] = (".hidden/P.lmp", ENTRIES[91][1])
# Entries damaged once written: their deflated bytes, a local header, a claim.
BROKEN_DATA = {"sprites/P040.lmp", "patches/P201.lmp", "graphics/P303.lmp"}
BROKEN_HEADER = {"patches/P121.lmp", "flats/P342.lmp"}
CLAIMS_TOO_MUCH = {"graphics/P159.lmp", "sprites/P388.lmp"}


def make_pk3(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for n, (name, data) in enumerate(ENTRIES):
            method = zipfile.ZIP_STORED if n % 5 == 0 else zipfile.ZIP_DEFLATED
            archive.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    raw = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as archive:
        infos = {info.filename: info for info in archive.infolist()}
    for name in BROKEN_DATA | BROKEN_HEADER:
        start = infos[name].header_offset
        if name in BROKEN_HEADER:
            raw[start] ^= 0xFF
        else:
            data = start + 30 + len(name)
            for k in range(0, min(infos[name].compress_size, 40), 3):
                raw[data + k] ^= 0x5A
    for name in CLAIMS_TOO_MUCH:
        record = raw.rfind(b"PK\x01\x02", 0, raw.rfind(name.encode()))
        raw[record + 24:record + 28] = struct.pack("<I", 0x7FFFFFF)
    open(path, "wb").write(bytes(raw))


with tempfile.TemporaryDirectory() as temporary:
    make_pk3(os.path.join(temporary, "mod.pk3"))
    folder = os.path.join(temporary, "modfolder")
    for name, data in ENTRIES:
        if name.startswith("../"):
            continue
        os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
        open(os.path.join(folder, name), "wb").write(data)
    open(os.path.join(temporary, "outside.lmp"), "wb").write(patch(2, 2, 1))
    os.symlink("../../outside.lmp", os.path.join(folder, "sprites", "P150.lmp.out"))
    os.symlink("P000.lmp", os.path.join(folder, "sprites", "P151.lmp.in"))
    os.mkfifo(os.path.join(folder, "patches", "P152.fifo"))
    os.chmod(os.path.join(folder, "graphics", "P007.lmp"), 0)

    for source in ("mod.pk3", "modfolder"):
        for arguments in (["--list", "--verbose"], ["--frontend=headless", "--keys=Enter End Enter", "--verbose"]):
            one = run([*arguments, source], temporary, "1")
            many = run([*arguments, source], temporary, None)
            check(f"{source}, {arguments[0]}: as on one thread", (one.returncode, one.stdout, one.stderr) ==
                  (many.returncode, many.stdout, many.stderr), (one.stderr[-600:], many.stderr[-600:]))
        listed = run(["--list", source], temporary, None).stdout.splitlines()
        check(f"{source}: the pictures listed", len(listed) > 350, len(listed))
        exports = []
        for threads in ("1", None):
            out = f"{source}-{threads}"
            result = run(["--export-all", "--format=png", "-o", out, source], temporary, threads)
            exports.append((result.returncode, result.stderr, files_under(os.path.join(temporary, out))))
        check(f"{source}: the export and its messages as on one thread", exports[0] == exports[1],
              (exports[0][1][-600:], exports[1][1][-600:]))
        check(f"{source}: damaged entries told", exports[1][1].count(b"skipped") >= 3, exports[1][1][-600:])
    os.chmod(os.path.join(folder, "graphics", "P007.lmp"), 0o644)

if failures:
    sys.exit(f"{len(failures)} failed")
