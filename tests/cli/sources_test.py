#!/usr/bin/env python3
"""Archives and folders as sources, through the real program: a pk3, a pk7
(its 7z bytes written here) and a folder made here (zipfile) from a tiny
WAD's lumps, listed, browsed and exported, each file the same as the WAD's
own export under --tree --all;
a pk3 in the order of its paths, its list screen with its names whole;
entry names (long, "^", other folders, nested folders); and a table of
damaged archives and folders, each entry told and skipped while the
others are still exported."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import solid_patch as patch, wad, make_pk3
from checks import check, failures, files_under

EXE = os.environ["OMBRELLE"]


def png(width, height, offsets=None):
    """An indexed PNG, index (x + y) % 256, with a grAb chunk when offsets are given."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x + y) % 256 for x in range(width)) for y in range(height))
    palette = bytes(range(256)) * 3
    grab = chunk(b"grAb", struct.pack(">ii", *offsets)) if offsets else b""
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) + grab +
            chunk(b"PLTE", palette) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PALETTE = bytes((i * 7) % 256 for i in range(768 * 2))
# The WAD's lumps, and where a pk3 puts each.
LUMPS = [
    (b"PLAYPAL", PALETTE, "PLAYPAL.lmp"),
    (b"TITLEPIC", patch(3, 2, 1), "graphics/TITLEPIC.lmp"),
    (b"LOGO", png(5, 3, (2, -1)), "graphics/LOGO.png"),
    (b"SCREEN", bytes(range(250)) * 256, "graphics/SCREEN.raw"),
    (b"S_START", b"", None), (b"TROOA1", patch(3, 3, 3), "sprites/TROOA1.lmp"),
    (b"TROOA2A8", patch(2, 3, 4), "sprites/TROOA2A8.lmp"), (b"S_END", b"", None),
    (b"P_START", b"", None), (b"WALL1", patch(4, 4, 7), "patches/WALL1.lmp"), (b"P_END", b"", None),
    (b"F_START", b"", None), (b"FLOOR1", bytes([9]) * 4096, "flats/FLOOR1.lmp"), (b"F_END", b"", None),
]


def run(*arguments, cwd, keys=None):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=30,
                          stdin=subprocess.DEVNULL)


def seven_zip_number(n):
    """A number as 7z's headers write it: one byte below 128, two below 16,384, else nine."""
    if n < 0x80:
        return bytes([n])
    if n < 0x4000:
        return bytes([0x80 | (n >> 8), n & 0xFF])
    return b"\xff" + struct.pack("<Q", n)


# 7z's coders: copy (stored), and AES, whose entries are encrypted.
COPY, AES = b"\x01\x00", b"\x04\x06\xf1\x07\x01"


def pk7(entries):
    """A 7z archive of the entries, none empty, each (name, data[, coder[, claimed size]]) a block
    of its own, stored: its start header, the data, then the header that tells the blocks and
    the files' names."""
    number = seven_zip_number
    entries = [tuple(e) + (COPY, None)[len(e) - 2:] for e in entries]
    data = b"".join(d for _, d, _, _ in entries)
    names = b"\0" + b"".join(n.encode("utf-16-le") + b"\0\0" for n, _, _, _ in entries)
    header = (b"\x01\x04\x06" + number(0) + number(len(entries)) + b"\x09"
              + b"".join(number(len(d)) for _, d, _, _ in entries) + b"\x00"
              + b"\x07\x0b" + number(len(entries)) + b"\x00" + b"".join(b"\x01" + c for _, _, c, _ in entries)
              + b"\x0c" + b"".join(number(len(d) if s is None else s) for _, d, _, s in entries) + b"\x00"
              + b"\x08\x0d" + number(1) * len(entries) + b"\x00\x00"
              + b"\x05" + number(len(entries)) + b"\x11" + number(len(names)) + names + b"\x00\x00")
    start = struct.pack("<QQI", len(data), len(header), zlib.crc32(header))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + data + header


def make_folder(path, entries):
    for name, data in entries:
        os.makedirs(os.path.join(path, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)


with tempfile.TemporaryDirectory() as temporary:
    entries = [(where, data) for _, data, where in LUMPS if where]
    open(os.path.join(temporary, "mod.wad"), "wb").write(wad([(name, data) for name, data, _ in LUMPS]))
    make_pk3(os.path.join(temporary, "mod.pk3"), entries)
    make_pk3(os.path.join(temporary, "stored.pk3"), entries, zipfile.ZIP_STORED)
    open(os.path.join(temporary, "mod.pk7"), "wb").write(pk7(entries))
    make_folder(os.path.join(temporary, "modfolder"), entries)

    # ---- the same pictures as the WAD's, file by file ----
    for form in ("bmp", "png"):
        # The kinds an archive or a folder takes without --all: no colour tables (PLAYPAL).
        wad_run = run("--export-all", "--all", "--kind=patch,flat,png,raw,texture,text", "--tree",
                      f"--format={form}", "-o", f"wad-{form}", "mod.wad", cwd=temporary)
        expected = files_under(os.path.join(temporary, f"wad-{form}"))
        check(f"the WAD exports 7 {form} files", wad_run.returncode == 0 and len(expected) == 7,
              (wad_run.stderr, sorted(expected)))
        for source in ("mod.pk3", "stored.pk3", "mod.pk7", "modfolder"):
            out = f"{source}-{form}"
            result = run("--export-all", f"--format={form}", "-o", out, source, cwd=temporary)
            got = files_under(os.path.join(temporary, out))
            check(f"{source} as {form}: exit 0, nothing told but the summary",
                  result.returncode == 0 and result.stderr == "ombrelle: 7 files written, 0 failed, 0 pictures skipped\n",
                  result.stderr)
            check(f"{source} as {form}: the WAD's files, byte for byte", got == expected,
                  sorted(set(got) ^ set(expected)) or [k for k in got if got[k] != expected.get(k)])
    check("a PNG entry exported as PNG is its own bytes",
          files_under(os.path.join(temporary, "mod.pk3-png"))["graphics/LOGO.PNG"] == LUMPS[2][1])

    # ---- the list ----
    listed = run("--list", "--json", "mod.pk3", cwd=temporary)
    table = json.loads(listed.stdout) if listed.returncode == 0 else []
    # The archive holds them in the WAD's order; the list is by path, as a folder's.
    check("--list --json of a pk3 names each entry's path, kind and namespace, in the order of the paths",
          [(e["name"], e["kind"], e["namespace"], e["path"], e["file"]) for e in table] == [
              ("FLOOR1", "flat", "flats", "flats/FLOOR1.lmp", "flats/FLOOR1.BMP"),
              ("LOGO", "png", "graphics", "graphics/LOGO.png", "graphics/LOGO.BMP"),
              ("SCREEN", "raw", "graphics", "graphics/SCREEN.raw", "graphics/SCREEN.BMP"),
              ("TITLEPIC", "patch", "graphics", "graphics/TITLEPIC.lmp", "graphics/TITLEPIC.BMP"),
              ("WALL1", "patch", "patches", "patches/WALL1.lmp", "patches/WALL1.BMP"),
              ("TROOA1", "patch", "sprites", "sprites/TROOA1.lmp", "sprites/TROOA1.BMP"),
              ("TROOA2A8", "patch", "sprites", "sprites/TROOA2A8.lmp", "sprites/TROOA2A8.BMP")],
          listed.stdout + listed.stderr)
    folder_list = run("--list", "--json", "modfolder", cwd=temporary)
    check("a pk3 and the folder of the same files list in one order",
          [e["path"] for e in json.loads(folder_list.stdout or "[]")] == [e["path"] for e in table], folder_list.stdout)
    check("--list gives a PNG entry's size and grAb offsets",
          [(e["width"], e["height"], e["left"], e["top"]) for e in table if e["name"] == "LOGO"] == [(5, 3, 2, -1)])
    text = run("--list", "--kind=patch", "--namespace=sprites", "modfolder", cwd=temporary)
    check("--list of a folder: the path is the last column; --kind and --namespace select",
          [line.split("\t")[1:11:9] for line in text.stdout.splitlines()] ==
          [["TROOA1", "sprites/TROOA1.lmp"], ["TROOA2A8", "sprites/TROOA2A8.lmp"]], text.stdout + text.stderr)
    wad_list = run("--list", "mod.wad", cwd=temporary)
    check("a WAD's list has no path column", all(len(line.split("\t")) == 10 for line in wad_list.stdout.splitlines()),
          wad_list.stdout)

    # libzip (and the libssl it brings) is loaded for a zip only, libarchive for a 7z only.
    loads = {}
    for source in ("mod.wad", "mod.pk3", "mod.pk7"):
        traced = subprocess.run([EXE, "--list", source], cwd=temporary, capture_output=True, text=True, timeout=30,
                                env={**os.environ, "LD_DEBUG": "files"})
        loads[source] = ("libzip.so" in traced.stderr, "libarchive.so" in traced.stderr)
    check("libzip is loaded for a pk3, libarchive for a pk7, neither for a WAD",
          loads == {"mod.wad": (False, False), "mod.pk3": (True, False), "mod.pk7": (False, True)}, loads)
    pk7_list = run("--list", "--json", "mod.pk7", cwd=temporary)
    check("a pk7 lists as the pk3 of its files", json.loads(pk7_list.stdout or "[]") == table, pk7_list.stdout)

    # ---- browsing ----
    browse = run("--frontend=headless", "--keys=Enter,End,Space,Up,Space,X", "mod.pk3", cwd=temporary)
    check("a pk3 is browsed: its last pictures drawn and one exported, nothing told",
          browse.returncode == 0 and browse.stderr == "" and os.path.exists(os.path.join(temporary, "sprites/TROOA1.BMP")),
          browse.stdout + browse.stderr)
    # Its list screen shows names whole, up to the screen's edge: none of these is told from the next by its
    # first 8 bytes. A WAD's list screen shows its 8 bytes, as the golden browse holds it.
    long_names = [("sprites/impattack_side.lmp", patch(1, 1, 1)), ("sprites/impattack_front.lmp", patch(1, 1, 2)),
                  ("graphics/" + "long" * 15 + ".lmp", patch(1, 1, 3)), ("graphics/short.lmp", patch(1, 1, 4)),
                  ("graphics/\u00dcber.lmp", patch(1, 1, 5))]
    make_pk3(os.path.join(temporary, "long.pk3"), long_names)
    # A name in UTF-8 takes a cell a character.
    for keys, rows in (("Enter", ["--->  " + "LONG" * 12, "SHORT", "\u00dcBER", "IMPATTACK_FRONT", "IMPATTACK_SIDE"]),
                       ("Enter,Down", ["--->  SHORT", "\u00dcBER", "IMPATTACK_FRONT", "IMPATTACK_SIDE"])):
        screen = run("--frontend=headless", f"--keys={keys}", "long.pk3", cwd=temporary)
        check(f"a pk3's list screen after {keys}: its names whole, cut only at the screen's edge, each row "
              "covering the longer name before it",
              screen.stdout.splitlines() == [row.rjust(len(row) + (26 if row.startswith("-") else 32)) for row in rows],
              screen.stdout)

    # ---- names and folders ----
    odd = [("graphics/LONGNAME12.lmp", patch(1, 1, 1)), ("graphics/A^B.lmp", patch(1, 1, 2)),
           ("mymod/stuff/DEEP.lmp", patch(1, 1, 3)), ("Sprites/CAPS.lmp", patch(1, 1, 4)),
           ("ROOT.lmp", patch(1, 1, 5)), ("graphics/", b""), ("graphics/README.txt", b"not a picture"),
           ("graphics/\u00dcn\u00ef.lmp", patch(1, 1, 6)), (".git/HIDDEN.lmp", patch(1, 1, 7))]
    make_pk3(os.path.join(temporary, "names.pk3"), odd)
    listed = run("--list", "--json", "names.pk3", cwd=temporary)
    table = json.loads(listed.stdout) if listed.returncode == 0 else []
    check("entry names: whole, \"^\" as a backslash and back, UTF-8 kept in file names, the first folder's namespace, "
          "nested folders kept, hidden entries left out",
          sorted((e["name"], e["namespace"], e["file"]) for e in table) == sorted([
              ("LONGNAME12", "graphics", "graphics/LONGNAME12.BMP"), ("A\\\\B", "graphics", "graphics/A^B.BMP"),
              ("DEEP", "mymod", "mymod/stuff/DEEP.BMP"), ("CAPS", "sprites", "Sprites/CAPS.BMP"),
              ("ROOT", "graphics", "ROOT.BMP"),
              ("\\xC3\\x9CN\\xC3\\xAF", "graphics", "graphics/\u00dcN\u00ef.BMP")]), listed.stdout + listed.stderr)
    make_pk3(os.path.join(temporary, "collide.pk3"), [("graphics/A.lmp", patch(1, 1, 1)), ("graphics/a.raw", patch(1, 1, 2)),
                                                      ("sprites/A.lmp", patch(1, 1, 3))])
    result = run("--export-all", "-o", "collide-out", "collide.pk3", cwd=temporary)
    check("two entries making one file in one folder: told by their paths, the later one kept; one per folder",
          "graphics/A.BMP: graphics/a.raw replaces graphics/A.lmp" in result.stderr
          and sorted(files_under(os.path.join(temporary, "collide-out"))) == ["graphics/A.BMP", "sprites/A.BMP"],
          result.stderr)
    result = run("--export-all", "-o", "names-out", "--namespace=other", "names.pk3", cwd=temporary)
    check("--namespace=other takes the folders of other names, exported in their folders",
          result.returncode == 0 and list(files_under(os.path.join(temporary, "names-out"))) == ["mymod/stuff/DEEP.BMP"],
          (result.stderr, files_under(os.path.join(temporary, "names-out")).keys()))

    # An end screen of a pk3, by its name, and any 4,000 bytes under --kind=text.
    screen = bytes((0x41 + i % 26) if i % 2 == 0 else 0x1E for i in range(4000))
    make_pk3(os.path.join(temporary, "end.pk3"), [("endoom.lmp", screen), ("other.bin", screen)])
    listed = run("--list", "--json", "end.pk3", cwd=temporary)
    kinds = {e["path"]: e["kind"] for e in json.loads(listed.stdout or "[]")}
    check("a pk3's ENDOOM is an end screen, another entry of 4,000 bytes is not", kinds == {"endoom.lmp": "text"},
          listed.stdout + listed.stderr)
    listed = run("--list", "--json", "--kind=text", "end.pk3", cwd=temporary)
    check("--kind=text takes every entry of 4,000 bytes of a pk3",
          sorted(e["path"] for e in json.loads(listed.stdout or "[]")) == ["endoom.lmp", "other.bin"], listed.stderr)
    result = run("--export=ENDOOM", "--format=ansi", "-o", "end-out", "end.pk3", cwd=temporary)
    written = files_under(os.path.join(temporary, "end-out"))
    lines = re.sub(r"\x1b\[[0-9;]*m", "", written.get("ENDOOM.ANS", b"").decode("utf-8", "replace")).splitlines()
    check("a pk3's end screen exported as ANSI text holds its characters",
          result.returncode == 0 and list(written) == ["ENDOOM.ANS"] and len(lines) == 25
          and lines[0] == "".join(chr(0x41 + (2 * k) % 26) for k in range(80)), (result.stderr, lines[:1]))

    # ---- damaged archives and folders: each told and skipped, the rest exported ----
    good = ("graphics/GOOD.lmp", patch(2, 2, 6))

    def with_sizes(data, name, size=None, crc=None):
        """The pk3 bytes with the named entry's claimed size or CRC changed, in both its headers."""
        data = bytearray(data)
        encoded = name.encode()
        for signature, at_crc in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
            start = 0
            while (start := data.find(signature, start)) >= 0:
                name_at = start + (30 if signature == b"PK\x03\x04" else 46)
                if data[name_at:name_at + len(encoded)] == encoded:
                    if crc is not None:
                        data[start + at_crc:start + at_crc + 4] = struct.pack("<I", crc)
                    if size is not None:
                        data[start + at_crc + 8:start + at_crc + 12] = struct.pack("<I", size)
                start += 4
        return bytes(data)

    def archive_bytes(extra, method=zipfile.ZIP_DEFLATED):
        path = os.path.join(temporary, "scratch.pk3")
        make_pk3(path, [good] + extra, method)
        return open(path, "rb").read()

    big = patch(64, 64, 7)
    damaged = [
        ("a bad CRC", with_sizes(archive_bytes([("graphics/BAD.lmp", big)]), "graphics/BAD.lmp", crc=0x12345678),
         "graphics/BAD.lmp: CRC error; skipped"),
        ("a bomb claiming far more than it holds",
         with_sizes(archive_bytes([("graphics/BOMB.lmp", big)]), "graphics/BOMB.lmp", size=16_000_000),
         "graphics/BOMB.lmp: it claims 16000000 bytes from"),
        ("an entry inflating past its claim",
         with_sizes(archive_bytes([("graphics/LONG.lmp", big)]), "graphics/LONG.lmp", size=len(big) // 2),
         "graphics/LONG.lmp: it inflates past the"),
        ("an entry whose data ends early",
         with_sizes(archive_bytes([("graphics/SHORT.lmp", big)]), "graphics/SHORT.lmp", size=len(big) + 100),
         "graphics/SHORT.lmp: its data ends early"),
        ("a ../ name", archive_bytes([("../escape.lmp", big)]), "../escape.lmp: refused: a \"..\" in its path; skipped"),
        ("an absolute name", archive_bytes([("/abs.lmp", big)]), "/abs.lmp: refused: an absolute path; skipped"),
        ("a name of Windows folders", archive_bytes([("..\\win.lmp", big)]), "..\\\\win.lmp: refused"),
        # 7z archives, told by their bytes under the pk3's name.
        ("a 7z's encrypted entry", pk7([good, ("graphics/SECRET.lmp", big, AES)]),
         "graphics/SECRET.lmp: it is encrypted; skipped"),
        ("a 7z's bomb", pk7([good, ("graphics/BOMB.lmp", big, COPY, 16_000_000)]),
         "graphics/BOMB.lmp: it claims 16000000 bytes, which with the 30 before it is more than the archive's"),
        ("a 7z's entry whose data ends early", pk7([good, ("graphics/SHORT.lmp", big, COPY, len(big) + 100)]),
         "graphics/SHORT.lmp: Truncated 7-Zip file body; skipped"),
        ("a 7z's ../ name", pk7([good, ("../escape.lmp", big)]), "../escape.lmp: refused: a \"..\" in its path; skipped"),
    ]
    for what, data, told in damaged:
        open(os.path.join(temporary, "damaged.pk3"), "wb").write(data)
        out = os.path.join(temporary, "damaged-out")
        shutil.rmtree(out, ignore_errors=True)
        result = run("--export-all", "-o", "damaged-out", "damaged.pk3", cwd=temporary)
        written = files_under(out)
        check(f"{what}: told by entry", told in result.stderr, result.stderr)
        check(f"{what}: the other picture exported, nothing outside the output folder",
              list(written) == ["graphics/GOOD.BMP"] and not os.path.exists(os.path.join(temporary, "escape.BMP"))
              and not os.path.exists("/abs.BMP"), (written.keys(), result.stderr))

    for data, fault in ((archive_bytes([("graphics/CUT.lmp", big)]), "its central directory cannot be read"),
                        (pk7([good, ("graphics/CUT.lmp", big)]), "its headers cannot be read")):
        open(os.path.join(temporary, "truncated.pk3"), "wb").write(data[:len(data) // 2])
        for arguments, code in ((["--export-all"], 1), (["--list"], 1), (["--frontend=headless", "--keys=Enter"], 0)):
            result = run(*arguments, "truncated.pk3", cwd=temporary)
            check(f"a truncated archive ({fault}) with {arguments[0]}: told once, exit {code}",
                  result.returncode == code and result.stderr.count(f"truncated.pk3: {fault}") == 1, result.stderr)

    folder = os.path.join(temporary, "linked")
    make_folder(folder, [good, (".hidden/X.lmp", big), ("graphics/.Y.lmp", big), ("graphics/\x1b[2JX.lmp", big)])
    open(os.path.join(temporary, "outside.lmp"), "wb").write(big)
    os.symlink(os.path.join(temporary, "outside.lmp"), os.path.join(folder, "graphics", "OUT.lmp"))
    os.symlink("nowhere.lmp", os.path.join(folder, "graphics", "DANGLING.lmp"))
    os.symlink("GOOD.lmp", os.path.join(folder, "graphics", "INSIDE.lmp"))
    result = run("--export-all", "-o", "linked-out", "linked", cwd=temporary)
    check("a folder: a link outside it, a dangling one and a name holding a control told (escaped), hidden files "
          "left out, a link inside read",
          result.returncode == 0 and "graphics/OUT.lmp: a link that leads outside the folder; skipped" in result.stderr
          and "graphics/DANGLING.lmp: a link that leads nowhere; skipped" in result.stderr
          and "graphics/\\x1B[2JX.lmp: refused: a control byte in its path; skipped" in result.stderr
          and "\x1b" not in result.stderr
          and sorted(files_under(os.path.join(temporary, "linked-out"))) == ["graphics/GOOD.BMP", "graphics/INSIDE.BMP"],
          (result.stderr, files_under(os.path.join(temporary, "linked-out")).keys()))

print("all passed" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
