#!/usr/bin/env python3
"""What a user sees from the command line, run through the real program over
tiny WADs built here: one table of cases, each run in a folder of its own,
each checking the words on standard error, the files the run left on disk
(for palettes, the colour table of a BMP or the PLTE of a PNG) and the exit
code. Files that cannot be opened, files that are not WADs, names that
collide in one batch, the sources of the colours, the output folder, the
GNU forms of the command line, the wording of the batch summary, a batch
stopped by SIGTERM and snapshot names taken by a link and a FIFO."""
import io
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad
from checks import check, failures, stop

EXE = os.environ["OMBRELLE"]
TIMEOUT = 10  # a run that waits on a FIFO would hang here


# ---- fixtures ----

def patch(width, height, pixel=1):
    """A patch whose every column is one post of `height` pixels (none for height 0)."""
    column = (bytes([0, height, 0]) + bytes([pixel]) * height + b"\0" if height else b"") + b"\xff"
    start = 8 + 4 * width
    offsets = [start + x * len(column) for x in range(width)]
    return struct.pack("<HHhh", width, height, 0, 0) + struct.pack(f"<{width}I", *offsets) + column * width


FLAT = bytes((x * 3 + y) & 255 for y in range(64) for x in range(64))
# Palettes whose every entry differs, so a swapped channel or a shifted table shows.
IWAD_PAL = bytes((i * 37 + 11) & 255 for i in range(768))     # 8-bit, in DOOMWADDIR
PATH_PAL = bytes((i * 53 + 200) & 255 for i in range(768))    # 8-bit, in DOOMWADPATH
OPTION_PAL = bytes((i * 71 + 5) & 255 for i in range(768))    # 8-bit, given by --iwad
WAD_PAL = bytes((i * 29 + 90) & 255 for i in range(768))      # 8-bit, in a PWAD given to --palette
SIX_BIT = bytes((i * 7 + 3) % 64 for i in range(768))          # 0-63
EIGHT_BIT = bytes((i * 11 + 64) & 255 for i in range(768))     # values above 63

FIXTURES = {
    "pic.wad": wad([(b"DOT", patch(2, 3)), (b"FLOOR", FLAT)]),
    "-odd.wad": wad([(b"DOT", patch(2, 4))]),
    "nopics.wad": wad([(b"NOTES", b"no picture here")]),
    "text.wad": b"hello, this is not a WAD\n",
    "binary.wad": b"\x7fE\\\x9b and more bytes",
    "game.pk3": b"PK\x03\x04\x14\x00\x00\x00\x08\x00" + bytes(40),
    "empty.wad": b"",
    # A filler lump puts the directory past the first 5,000 bytes.
    "big.wad": wad([(b"DOT", patch(2, 3)), (b"FILLER", bytes(6000)), (b"FLOOR", FLAT)]),
    # Heights tell which lump a file came from: a file of width <= 4 and a
    # height that is a multiple of 4 is 1,078 + 4 x height bytes.
    "collide.wad": wad([(b"titlepic", patch(2, 4)), (b"TITLEPIC", patch(2, 8)),
                        (b"WALL[", patch(2, 4)), (b"WALL1", patch(2, 8)),
                        (b"FOO", patch(2, 4)), (b"FOO", patch(2, 8)),
                        (b"BAR", patch(2, 12)), (b"BAZ", patch(2, 16)), (b"BAR", 6)]),
    # 1,200 entries over one lump: all but the last are skipped.
    "shared.wad": wad([(b"SAME", patch(1, 4))] + [(b"SAME", 0)] * 1199),
    "zero.wad": wad([(b"FLATLINE", patch(3, 0))]),
    "iwaddir/Doom2.WAD": wad([(b"PLAYPAL", IWAD_PAL * 2), (b"DOT", patch(2, 3))], b"IWAD"),
    "walpath/FreeDoom1.Wad": wad([(b"PLAYPAL", PATH_PAL)], b"IWAD"),
    "other/mine.wad": wad([(b"PLAYPAL", OPTION_PAL)], b"IWAD"),
    "palettes/six.pal": SIX_BIT,
    "palettes/eight.pal": EIGHT_BIT,
    "palettes/colours.wad": wad([(b"NOTES", b"x"), (b"PLAYPAL", WAD_PAL)]),
    # Found first by the loader through LD_LIBRARY_PATH, and no library at all.
    "brokenlib/libpng16.so.16": b"not a library\n",
}
FIXTURES["short.wad"] = FIXTURES["big.wad"][:5000]
# A mod's flat in a folder and in a pk3, with no colours of their own.
FIXTURES["mod/flats/FLOOR.lmp"] = FLAT
_pk3 = io.BytesIO()
with zipfile.ZipFile(_pk3, "w") as _archive:
    _archive.writestr("flats/FLOOR.lmp", FLAT)
FIXTURES["mod.pk3"] = _pk3.getvalue()


def eight_to_dac(colours):
    return bytes(v >> 2 for v in colours)


def widened(dac):
    return bytes(v << 2 | v >> 4 for v in dac)


def bmp_table(dac):
    """The BMP colour table of a DAC palette: blue, green, red, 0, each four times the DAC value."""
    return b"".join(bytes([dac[i * 3 + 2] * 4, dac[i * 3 + 1] * 4, dac[i * 3] * 4, 0]) for i in range(256))


def bmp_colours(path):
    with open(path, "rb") as f:
        return f.read()[54:54 + 1024]


def png_plte(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"PLTE":
            return data[at + 8:at + 8 + length]
        at += 12 + length
    return None


# ---- the table ----
# args: the command line (F: prefix = a fixture's absolute path);
# env: added to the environment (values may use F: too);
# setup: files put in the run's folder first;
# rc; said: substrings standard error must hold; once: ones it must hold
# exactly once; unsaid: ones it must not;
# lines: how many lines standard error must have;
# files: every file the run leaves (path: size, or None for any size);
# colours: path -> ("bmp" | "png", the expected table bytes).
HEADLESS = ["--frontend=headless", "--keys=Enter"]
NOT_FOUND = ["File not found!"]
CASES = [
    dict(name="a missing WAD", args=HEADLESS + ["missing.wad"], rc=0,
         said=["ombrelle: cannot open missing.wad: No such file or directory"], stdout=NOT_FOUND, files={}),
    dict(name="a missing WAD, in a batch", args=["--export-all", "missing.wad"], rc=1,
         said=["ombrelle: cannot open missing.wad: No such file or directory"], unsaid=["written"], files={}),
    dict(name="no WAD given and no default here", args=HEADLESS, rc=0,
         said=["doom2.wad", "doom.wad", "No such file or directory"], stdout=NOT_FOUND, files={}),
    # A folder is a source of its own: its files are judged, and a WAD among them gives its lumps.
    dict(name="a directory as the WAD is a folder source", args=HEADLESS + ["F:iwaddir"], rc=0,
         unsaid=["no pictures found"], files={}),
    dict(name="a FIFO as the WAD returns at once", args=HEADLESS + ["fifo.wad"], fifo="fifo.wad", rc=0,
         said=["fifo.wad: is a FIFO, not a file"], stdout=NOT_FOUND, files={}),
    dict(name="a text file", args=HEADLESS + ["F:text.wad"], rc=0,
         said=['text.wad: not a WAD (it begins with "hell"', "text.wad: no pictures found"], files={}),
    dict(name="an empty file", args=HEADLESS + ["F:empty.wad"], rc=0,
         said=["empty.wad: not a WAD (it is 0 bytes long)", "empty.wad: no pictures found"], files={}),
    dict(name="a truncated WAD", args=HEADLESS + ["F:short.wad"], rc=0,
         said=["short.wad: it runs past the end of the file (truncated?): 0 of 3 entries read",
               "short.wad: no pictures found"], unsaid=["not a WAD"], files={}),
    dict(name="a WAD with no pictures, in a batch", args=["--export-all", "F:nopics.wad"], rc=0,
         said=["nopics.wad: no pictures found", "0 files written, 0 failed, 0 pictures skipped"],
         unsaid=["not a WAD"], files={}),

    # Names that collide within one batch: the later lump wins, and is told;
    # the same lump under the same name again is skipped.
    dict(name="colliding names", args=["--export-all", "F:collide.wad"], rc=0,
         said=["TITLEPIC.BMP: TITLEPIC replaces titlepic", "WALL1.BMP: WALL1 replaces WALL[",
               "FOO.BMP: FOO replaces FOO",
               "5 files written (3 replaced an earlier one of this batch), 0 failed, 1 picture skipped"],
         unsaid=["BAR replaces"],
         files={"TITLEPIC.BMP": 1078 + 32, "WALL1.BMP": 1078 + 32, "FOO.BMP": 1078 + 32,
                "BAR.BMP": 1078 + 48, "BAZ.BMP": 1078 + 64}),
    dict(name="one file over 1,200 entries of one lump", args=["--export-all", "F:shared.wad"], rc=0,
         said=["1 file written, 0 failed, 1,199 pictures skipped"], files={"SAME.BMP": 1078 + 16}),
    dict(name="a picture of height 0 as BMP", args=["--export-all", "F:zero.wad"], rc=0,
         said=["FLATLINE.BMP: the picture is 3 x 0, the file holds no pixels",
               "1 file written, 0 failed, 0 pictures skipped"], files={"FLATLINE.BMP": 1078}),
    dict(name="PNG with a libpng that cannot be loaded", args=["--export-all", "--format=png", "F:pic.wad"],
         env={"LD_LIBRARY_PATH": "F:brokenlib"}, rc=1,
         said=["DOT.PNG: libpng16.so.16 cannot be loaded: ", "FLOOR.PNG: libpng16.so.16 cannot be loaded: ",
               "0 files written, 2 failed, 0 pictures skipped"], files={}),
    dict(name="a picture of height 0 as PNG", args=["--export-all", "--format=png", "F:zero.wad"], rc=0,
         said=["FLATLINE.PNG: picture of 3 x 0 has no pixels, nothing written",
               "0 files written, 0 failed, 1 picture skipped"], files={}),

    # The colours of a WAD without PLAYPAL.
    dict(name="no PLAYPAL: the IWAD in DOOMWADDIR", args=["-v", "--export-all", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0,
         once=["using the PLAYPAL of " + "F:iwaddir/doom2.wad"], said=["2 files written, 0 failed, 0 pictures skipped"],
         files={"DOT.BMP": None, "FLOOR.BMP": 5174},
         colours={"DOT.BMP": ("bmp", bmp_table(eight_to_dac(IWAD_PAL)))}),
    dict(name="no PLAYPAL: the IWAD in DOOMWADDIR, as PNG", args=["--export-all", "--format=png", "--verbose", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0, said=["using the PLAYPAL of"],
         files={"DOT.PNG": None, "FLOOR.PNG": None},
         colours={"FLOOR.PNG": ("png", IWAD_PAL), "DOT.PNG": ("png", IWAD_PAL)}),
    dict(name="no PLAYPAL: --iwad comes before DOOMWADDIR", args=["-v", "--export-all", "--iwad", "F:other/mine.wad",
                                                                  "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0, once=["using the PLAYPAL of " + "F:other/mine.wad"],
         files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"FLOOR.BMP": ("bmp", bmp_table(eight_to_dac(OPTION_PAL)))}),
    dict(name="no PLAYPAL: an --iwad that is missing is told", args=["-v"] + HEADLESS + ["-k", "x Down x", "--iwad=gone.wad", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0,
         said=["ombrelle: cannot open the IWAD gone.wad: No such file or directory; the palette is looked for elsewhere"],
         once=["using the PLAYPAL of " + "F:iwaddir/doom2.wad"], files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"DOT.BMP": ("bmp", bmp_table(eight_to_dac(IWAD_PAL)))}),
    dict(name="no PLAYPAL: an --iwad without PLAYPAL is told", args=["-v"] + HEADLESS + ["-k", "x Down x", "--iwad=F:pic.wad", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0, said=["pic.wad: no PLAYPAL in it; the palette is looked for elsewhere"],
         once=["using the PLAYPAL of " + "F:iwaddir/doom2.wad"], files={"DOT.BMP": None, "FLOOR.BMP": None}),
    dict(name="no PLAYPAL: each folder of DOOMWADPATH", args=["--export-all", "-v", "F:pic.wad"],
         env={"DOOMWADPATH": "F:nowhere:F:walpath"}, rc=0,
         once=["using the PLAYPAL of " + "F:walpath/freedoom1.wad"],
         files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"DOT.BMP": ("bmp", bmp_table(eight_to_dac(PATH_PAL)))}),

    # COLOR.PAL as described: read into the DAC as it is, and what is wrong with it told.
    dict(name="a COLOR.PAL of 100 bytes", args=["--export-all", "-v", "F:pic.wad"], setup={"COLOR.PAL": SIX_BIT[:100]},
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0,
         said=["colours from COLOR.PAL", "COLOR.PAL holds 100 bytes, not 768"], unsaid=["PLAYPAL"],
         files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"DOT.BMP": ("bmp", bmp_table(SIX_BIT[:100] + bytes(668)))}),
    dict(name="a COLOR.PAL of 8-bit values", args=["--export-all", "-v", "F:pic.wad"], setup={"COLOR.PAL": EIGHT_BIT},
         rc=0, said=["colours from COLOR.PAL", "COLOR.PAL holds values above 63", "--palette"],
         files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"DOT.BMP": ("bmp", bmp_table(bytes(v & 63 for v in EIGHT_BIT)))}),

    # --palette, before COLOR.PAL.
    dict(name="--palette with a 6-bit file", args=["--export-all", "-v", "-p", "F:palettes/six.pal", "F:pic.wad"],
         setup={"COLOR.PAL": EIGHT_BIT}, rc=0, once=["colours from " + "F:palettes/six.pal"],
         unsaid=["COLOR.PAL"], files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"DOT.BMP": ("bmp", bmp_table(SIX_BIT))}),
    dict(name="--palette with a 6-bit file, as PNG",
         args=["--export-all", "--format=png", "--palette=F:palettes/six.pal", "F:pic.wad"], rc=0,
         files={"DOT.PNG": None, "FLOOR.PNG": None}, colours={"FLOOR.PNG": ("png", widened(SIX_BIT))}),
    dict(name="--palette with an 8-bit file", args=["--export-all", "-v", "--palette=F:palettes/eight.pal", "F:pic.wad"],
         rc=0, once=["colours from " + "F:palettes/eight.pal"], files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"DOT.BMP": ("bmp", bmp_table(eight_to_dac(EIGHT_BIT)))}),
    dict(name="--palette with an 8-bit file, as PNG",
         args=["--export-all", "--format=png", "--palette=F:palettes/eight.pal", "F:pic.wad"], rc=0,
         files={"DOT.PNG": None, "FLOOR.PNG": None}, colours={"DOT.PNG": ("png", EIGHT_BIT)}),
    dict(name="--palette with a WAD", args=["--export-all", "-v", "--palette", "F:palettes/colours.wad", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0, once=["colours from " + "F:palettes/colours.wad"],
         files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"DOT.BMP": ("bmp", bmp_table(eight_to_dac(WAD_PAL)))}),
    dict(name="--palette with a missing file", args=["-v"] + HEADLESS + ["-k", "x Down x", "--palette=gone.pal", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0,
         said=["ombrelle: cannot open the palette gone.pal: No such file or directory; the palette is looked for elsewhere"],
         once=["using the PLAYPAL of"], files={"DOT.BMP": None, "FLOOR.BMP": None}),
    dict(name="--palette with a file that is no palette",
         args=["-v"] + HEADLESS + ["-k", "x Down x", "--palette=F:text.wad", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0,
         said=["text.wad: neither a palette of 768 bytes nor a WAD with a PLAYPAL", "using the PLAYPAL of"],
         files={"DOT.BMP": None, "FLOOR.BMP": None},
         colours={"DOT.BMP": ("bmp", bmp_table(eight_to_dac(IWAD_PAL)))}),

    # The output folder.
    dict(name="--output-dir with missing parents", args=["--export-all", "--output-dir=a/b/c", "F:pic.wad"], rc=0,
         said=["2 files written"], files={"a/b/c/DOT.BMP": None, "a/b/c/FLOOR.BMP": 5174}),
    dict(name="--output-dir naming a plain file", args=["--export-all", "--output-dir=plain", "F:pic.wad"],
         setup={"plain": b"x"}, rc=1, said=["ombrelle: cannot make the folder plain: "], lines=1, files={}),
    dict(name="--output-dir below a plain file", args=["--export-all", "-o", "plain/sub", "F:pic.wad"],
         setup={"plain": b"x"}, rc=1, said=["ombrelle: cannot make the folder plain/sub: "], lines=1, files={}),
    dict(name="--output-dir in a read-only folder", args=["--export-all", "-o", "locked/out", "F:pic.wad"],
         locked="locked", rc=1, said=["ombrelle: cannot make the folder locked/out: Permission denied"], lines=1, files={}),
    dict(name="--output-dir read-only itself", args=["--export-all", "-o", "locked", "F:pic.wad"],
         locked="locked", rc=1, said=["ombrelle: cannot write into the folder locked: Permission denied"], lines=1, files={}),
    dict(name="--output-dir applies to X in the viewer",
         args=["--frontend=headless", "--keys=Enter x", "--output-dir=shots/x", "F:pic.wad"], rc=0,
         files={"shots/x/DOT.BMP": 1078 + 16}),

    # GNU forms.
    dict(name="--output-dir DIR", args=["--export-all", "--output-dir", "out", "F:pic.wad"], rc=0,
         files={"out/DOT.BMP": None, "out/FLOOR.BMP": None}),
    dict(name="-o DIR and -oDIR", args=["--export-all", "-o", "out", "-oout2", "F:pic.wad"], rc=0,
         files={"out2/DOT.BMP": None, "out2/FLOOR.BMP": None}),
    dict(name="--frontend headless, -k LIST", args=["-v", "--frontend", "headless", "-k", "Enter Down x", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0, stdout=["--->  FLOOR"], once=["using the PLAYPAL of"],
         files={"FLOOR.BMP": 5174}, colours={"FLOOR.BMP": ("bmp", bmp_table(eight_to_dac(IWAD_PAL)))}),
    dict(name="-- then a WAD named -odd.wad", args=["-f", "headless", "-k", "Enter,x", "--", "F:-odd.wad"], rc=0,
         stdout=["--->  DOT"], files={"DOT.BMP": 1078 + 16}),
    dict(name="a WAD named -odd.wad without --", args=["-f", "headless", "-k", "Enter", "-odd.wad"], rc=0,
         stdout=NOT_FOUND, said=["No such file or directory"], files={}),
    dict(name="an option missing its value", args=["--export-all", "F:pic.wad", "--output-dir"], rc=2,
         said=["option --output-dir needs a value"], lines=1, files={}),
    dict(name="a short option missing its value", args=["-f", "headless", "F:pic.wad", "-k"], rc=2,
         said=["option -k needs a value"], lines=1, files={}),
    dict(name="an empty path", args=HEADLESS + ["--snapshots=", "F:pic.wad"], rc=2,
         said=["option --snapshots needs a path"], lines=1, files={}),
    dict(name="an empty output folder", args=["--export-all", "-o", "", "F:pic.wad"], rc=2,
         said=["option -o needs a path"], lines=1, files={}),
    dict(name="--snapshots made with its parents", args=HEADLESS + ["--snapshots=a/b/c", "F:pic.wad"], rc=0,
         files={"a/b/c/0001.txt": None, "a/b/c/0002.txt": None}),

    # Modes that exclude each other, and the amount said.
    dict(name="--export-all and --list", args=["--export-all", "--list", "F:pic.wad"], rc=2,
         said=["ombrelle: options --export-all and --list exclude each other"], lines=1, files={}, nostdout=True),
    dict(name="--list and --export", args=["--list", "--export=DOT", "F:pic.wad"], rc=2,
         said=["options --list and --export exclude each other"], lines=1, files={}, nostdout=True),
    dict(name="--export and --export-all", args=["--export=DOT", "--export-all", "F:pic.wad"], rc=2,
         said=["options --export and --export-all exclude each other"], lines=1, files={}),
    dict(name="--quiet and --verbose", args=["-q", "-v", "--list", "F:pic.wad"], rc=2,
         said=["options --quiet and --verbose exclude each other"], lines=1, files={}, nostdout=True),
    dict(name="-q: only the summary", args=["-q", "--export-all", "F:collide.wad"], setup={"COLOR.PAL": SIX_BIT[:100]},
         rc=0, said=["ombrelle: 5 files written"], lines=1, files={"TITLEPIC.BMP": None, "WALL1.BMP": None,
                                                                "FOO.BMP": None, "BAR.BMP": None, "BAZ.BMP": None}),
    dict(name="-q: errors stay", args=["--quiet", "--export=DOT,NOPE", "F:pic.wad"], rc=1,
         said=['ombrelle: no picture named "NOPE"', "ombrelle: 1 file written"], lines=2, files={"DOT.BMP": None}),
    dict(name="without -v the colours' source is not said", args=["--export-all", "F:pic.wad"],
         env={"DOOMWADDIR": "F:iwaddir"}, rc=0, said=["ombrelle: 2 files written"], lines=1,
         files={"DOT.BMP": None, "FLOOR.BMP": None}),
    dict(name="the viewer goes on over a text file", args=HEADLESS + ["F:text.wad"], rc=0,
         said=["cannot read F:text.wad: not a WAD"], files={}),
    dict(name="a WAD with no pictures lists nothing", args=["--list", "F:nopics.wad"], rc=0, nostdout=True,
         files={}),
    dict(name="a WAD with no pictures, as JSON", args=["--list", "--json", "F:nopics.wad"], rc=0, files={}),
]

# Each batch mode refuses, in one line and exit code 1, what cannot serve it,
# and writes nothing.
BAD_INPUTS = [
    ("a text file", ["F:text.wad"], 'cannot read F:text.wad: not a WAD (it begins with "hell", not IWAD or PWAD)'),
    ("a binary file", ["F:binary.wad"],
     'cannot read F:binary.wad: not a WAD (it begins with "\\x7FE\\\\\\x9B", not IWAD or PWAD)'),
    ("an empty file", ["F:empty.wad"], "cannot read F:empty.wad: not a WAD (it is 0 bytes long)"),
    ("a .pk3", ["F:game.pk3"], "cannot read F:game.pk3: its central directory cannot be read: Not a zip archive"),
    ("a truncated directory", ["F:short.wad"],
     "cannot read the directory of F:short.wad: it runs past the end of the file (truncated?): 0 of 3 entries read"),
    ("a missing WAD", ["missing.wad"], "cannot open missing.wad: No such file or directory"),
    ("a missing --palette", ["--palette=gone.pal", "F:pic.wad"], "cannot open the palette gone.pal: No such file"),
    ("a --palette that is none", ["--palette=F:text.wad", "F:pic.wad"],
     "cannot use the palette F:text.wad: neither a palette of 768 bytes nor a WAD with a PLAYPAL"),
    ("a missing --iwad", ["--iwad=gone.wad", "F:pic.wad"], "cannot open the IWAD gone.wad: No such file"),
    ("an --iwad without PLAYPAL", ["--iwad=F:pic.wad", "F:iwaddir/Doom2.WAD"],
     "cannot use the IWAD F:pic.wad: no PLAYPAL in it"),
]
for mode in (["--export-all"], ["--export=DOT"], ["--list"], ["--list", "--json"]):
    for what, args, told in BAD_INPUTS:
        CASES.append(dict(name=f"{' '.join(mode)} over {what}", args=mode + ["-o", "out"] + args,
                          env={"DOOMWADDIR": "F:iwaddir"}, rc=1, said=["ombrelle: " + told], lines=1, files={},
                          nostdout=True))

# The IWAD's colours, told with the word of the source that has none.
for what, source in (("WAD", "F:pic.wad"), ("folder", "F:mod"), ("archive", "F:mod.pk3")):
    CASES.append(dict(name=f"no PLAYPAL in the {what}: the IWAD's, told as the {what}'s", args=["-v", "--list", source],
                      env={"DOOMWADDIR": "F:iwaddir"}, rc=0,
                      once=[f"ombrelle: COLOR.PAL not found and the {what} has no PLAYPAL: using the PLAYPAL of "
                            "F:iwaddir/doom2.wad"], files={}))


def resolve(text, fixtures):
    return text.replace("F:", fixtures + "/")


def files_under(folder):
    found = {}
    for root, dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = os.path.getsize(path)
    return found


def run_case(case, fixtures, folder, as_root):
    name = case["name"]
    if case.get("locked") and as_root:
        print(f"skipped: {name} (running as root, which can write anywhere)")
        return
    os.makedirs(folder)
    for path, data in case.get("setup", {}).items():
        with open(os.path.join(folder, path), "wb") as f:
            f.write(data)
    if case.get("fifo"):
        os.mkfifo(os.path.join(folder, case["fifo"]))
    if case.get("locked"):
        os.mkdir(os.path.join(folder, case["locked"]), 0o555)
    before = files_under(folder)
    env = {k: v for k, v in os.environ.items() if k not in ("DOOMWADDIR", "DOOMWADPATH", "DISPLAY", "WAYLAND_DISPLAY")}
    env.update({k: resolve(v, fixtures) for k, v in case.get("env", {}).items()})
    args = [resolve(a, fixtures) for a in case["args"]]
    try:
        result = subprocess.run([EXE, *args], cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        check(name + ": returns", False, f"still running after {TIMEOUT} s")
        return
    detail = f"exit {result.returncode}\n    stderr: {result.stderr!r}"
    check(f"{name}: exit code {case['rc']}", result.returncode == case["rc"], detail)
    for words in case.get("said", []):
        words = resolve(words, fixtures)
        check(f"{name}: says {words!r}", words in result.stderr, detail)
    for words in case.get("once", []):
        words = resolve(words, fixtures)
        check(f"{name}: says {words!r} once", result.stderr.count(words) == 1, detail)
    for words in case.get("unsaid", []):
        check(f"{name}: does not say {words!r}", words not in result.stderr, detail)
    for words in case.get("stdout", []):
        check(f"{name}: shows {words!r}", words in result.stdout, result.stdout)
    # Every line on standard error is the program's, and says so.
    check(f"{name}: every line on standard error begins with 'ombrelle: '",
          all(line.startswith("ombrelle: ") for line in result.stderr.splitlines()), detail)
    if case.get("nostdout"):
        check(f"{name}: nothing on standard output", result.stdout == "", result.stdout)
    if "lines" in case:
        check(f"{name}: {case['lines']} line(s) on standard error", len(result.stderr.splitlines()) == case["lines"],
              detail)
    after = files_under(folder)
    left = {path: size for path, size in after.items() if path not in before}
    expected = case["files"]
    check(f"{name}: the files on disk", sorted(left) == sorted(expected)
          and all(size is None or left[path] == size for path, size in expected.items()),
          f"{left}\n    expected {expected}")
    for path, (form, table) in case.get("colours", {}).items():
        full = os.path.join(folder, path)
        if not os.path.exists(full):
            continue  # already told as a missing file
        got = bmp_colours(full) if form == "bmp" else png_plte(full)
        check(f"{name}: the colours of {path}", got == table,
              f"first entries {got[:12].hex() if got else got} expected {table[:12].hex()}")


def stopped_batch(fixtures, folder):
    """SIGTERM mid-batch: the files written so far are whole and counted, and the summary says it stopped."""
    os.makedirs(folder)
    # Alternating between two lumps, so no entry shares its lump with the next.
    count = 40000
    lumps = [(b"A", patch(1, 1)), (b"B", patch(1, 2))]  # both 4 x 4 in a BMP
    lumps += [(f"P{i:05d}".encode(), i % 2) for i in range(count - 2)]
    with open(os.path.join(fixtures, "many.wad"), "wb") as f:
        f.write(wad(lumps))
    out = os.path.join(folder, "out")
    process = subprocess.Popen([EXE, "--export-all", "-o", out, os.path.join(fixtures, "many.wad")], cwd=folder,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and process.poll() is None:
        if os.path.isdir(out) and len(os.listdir(out)) >= 10:
            break
        time.sleep(0.005)
    _, stderr, _, by_itself = stop(process, signal.SIGTERM, TIMEOUT)
    if not by_itself:
        check("SIGTERM stops a batch", False, "still running")
        return
    lines = stderr.splitlines()
    summary = lines[-1] if lines else ""
    on_disk = sorted(os.listdir(out))
    check("SIGTERM stops a batch: exit code 1", process.returncode == 1, stderr[-500:])
    check("SIGTERM stops a batch: said in the summary", summary.endswith("; stopped before the end"), summary)
    check("SIGTERM stops a batch before the end", 0 < len(on_disk) < count, len(on_disk))
    written = f"{len(on_disk):,} file{'' if len(on_disk) == 1 else 's'} written, 0 failed, 0 pictures skipped"
    check("SIGTERM stops a batch: the summary counts the files on disk", summary.startswith("ombrelle: " + written),
          f"{summary!r}, {len(on_disk)} files")
    check("SIGTERM stops a batch: no hidden file left", not any(name.startswith(".") for name in on_disk))
    check("SIGTERM stops a batch: every file whole", all(os.path.getsize(os.path.join(out, name)) == 1078 + 16
                                                         for name in on_disk))


def snapshots_in_the_way(fixtures, folder):
    """Snapshot names taken by a symbolic link and a FIFO: neither followed nor waited on, both told, and
    the rest written; an older snapshot of ours is replaced, and a killed run's temporary swept."""
    shots = os.path.join(folder, "shots")
    os.makedirs(shots)
    with open(os.path.join(folder, "target.txt"), "w") as f:
        f.write("the user's own")
    os.symlink("../target.txt", os.path.join(shots, "0001.txt"))
    os.mkfifo(os.path.join(shots, "0002.txt"))
    with open(os.path.join(shots, "0003.png"), "w") as f:
        f.write("an older run's")
    with open(os.path.join(shots, ".0004.txt.ombrelle-1-7"), "w") as f:
        f.write("a killed run's temporary, no lock held")
    args = ["--frontend=headless", "--keys=Space Space Esc", "--snapshots=shots", os.path.join(fixtures, "pic.wad")]
    # The loader's trace, to see that a PNG snapshot loads no libpng.
    trace = os.path.join(folder, "loader")
    env = dict(os.environ, LD_DEBUG="libs", LD_DEBUG_OUTPUT=trace)
    try:
        result = subprocess.run([EXE, *args], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        check("snapshots in the way: the run ends", False, f"still running after {TIMEOUT} s, waiting on the FIFO")
        return
    detail = f"exit {result.returncode}\n    stderr: {result.stderr!r}"
    check("snapshots in the way: exit code 0", result.returncode == 0, detail)
    check("snapshots in the way: the link's target untouched",
          open(os.path.join(folder, "target.txt")).read() == "the user's own" and
          os.readlink(os.path.join(shots, "0001.txt")) == "../target.txt", detail)
    check("snapshots in the way: each told", "shots/0001.txt: a symbolic link has that name" in result.stderr and
          "shots/0002.txt: a FIFO has that name" in result.stderr, detail)
    with open(os.path.join(shots, "0003.png"), "rb") as f:
        replaced = f.read(8) == b"\x89PNG\r\n\x1a\n"
    check("snapshots in the way: an older snapshot replaced, nothing hidden left",
          replaced and sorted(os.listdir(shots)) == ["0001.txt", "0002.txt", "0003.png"], os.listdir(shots))
    loaded = "".join(open(os.path.join(folder, name)).read() for name in os.listdir(folder) if name.startswith("loader"))
    check("snapshots in the way: the PNG snapshot written without libpng",
          "libz.so" in loaded and "libpng" not in loaded, loaded[-2000:])


with tempfile.TemporaryDirectory() as work:
    fixtures = os.path.join(work, "fixtures")
    for path, data in FIXTURES.items():
        full = os.path.join(fixtures, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(fixtures, "nowhere"))
    as_root = os.geteuid() == 0
    for number, case in enumerate(CASES):
        run_case(case, fixtures, os.path.join(work, f"case{number:02d}"), as_root)
    stopped_batch(fixtures, os.path.join(work, "stopped"))
    snapshots_in_the_way(fixtures, os.path.join(work, "snapshots"))
    # A read-only folder must be writable again for the temporary folder to go.
    for root, dirs, _ in os.walk(work):
        for name in dirs:
            os.chmod(os.path.join(root, name), 0o755)

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
