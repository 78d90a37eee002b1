#!/usr/bin/env python3
"""The sprite screen through the real program, headless, read back from the
snapshots of --snapshots, over a WAD and a pk3 built here: a frame of
mirrored pairs shown with its 8 rotations side by side on one origin line,
each mirrored view its source flipped in its own box, as Doom draws it; a frame of
rotation 0 shown once; 8 rotations of one frame in order; the arrows
stepping frames; P playing them a step a Wait; and without --all on a WAD
S changes nothing."""
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad, offset_patch, APART_PLAYPAL, apart_index
import png_files
from checks import check, failures

EXE = os.environ["OMBRELLE"]
WIDTH, HEIGHT, LEFT, TOP = 3, 4, 1, 4  # every lump's; TOP = HEIGHT: it stands on the line
MARK = 63  # the palette's nearest to magenta: the line, the crosses and the mark
NAMES = ["BOSSA1", "BOSSA2A8", "BOSSA3A7", "BOSSA4A6", "BOSSA5", "BOSSB0"] + ["TROOA" + r for r in "12345678"]


def at(k, x, y):
    """Lump k's pixel (x, y): every pixel of every lump its own index, none MARK."""
    return 64 + 12 * k + x + WIDTH * y


def lump(k):
    return offset_patch(WIDTH, HEIGHT, LEFT, TOP, lambda x, y: at(k, x, y))


def screens(source, keys, *options):
    """The frames of the snapshots as rows of indices, in order, and the run."""
    shots = tempfile.mkdtemp(dir=work)
    result = subprocess.run([EXE, "--frontend=headless", "--keys=" + keys, "--snapshots=" + shots, *options, source],
                            cwd=work, capture_output=True, text=True, timeout=60)
    return png_files.snapshot_frames(shots, apart_index), result


def places(frame, value):
    return [(x, y) for y in range(200) for x in range(320) if frame[y][x] == value]


def drawn(frame, k, x0, y0, flipped):
    """Whether lump k stands with its pixel (0, 0) at (x0, y0), flipped or not (the crosses over it left out)."""
    for y in range(HEIGHT):
        for x in range(WIDTH):
            shown = frame[y0 + y][x0 - x if flipped else x0 + x]
            if shown != MARK and shown != at(k, x, y):
                return False
    return True


def views(frame):
    """Each view shown, left to right: (lump, flipped, its left edge, its origin's column), and the line's row."""
    line = next(y for y in range(200) if frame[y][0] == MARK)
    origins = [x for x in range(320) if frame[line + 2][x] == MARK]
    shown = []
    for k in range(len(NAMES)):
        for x, y in places(frame, at(k, 0, 0)):
            flipped = x + 1 < 320 and frame[y][x + 1] != at(k, 1, 0)
            if y != line - TOP or not drawn(frame, k, x, y, flipped):
                shown.append(("misplaced", NAMES[k], x, y))
                continue
            edge = x - (WIDTH - 1) if flipped else x
            origin = next((o for o in origins if edge <= o <= edge + WIDTH), None)
            shown.append((NAMES[k], flipped, edge, origin))
    return sorted(shown, key=lambda view: view[2]), line


work = tempfile.mkdtemp()
with open(os.path.join(work, "sprites.wad"), "wb") as f:
    f.write(wad([(b"PLAYPAL", APART_PLAYPAL), (b"S_START", b"")] + [(n.encode(), lump(k)) for k, n in enumerate(NAMES)] +
                [(b"S_END", b"")]))
with zipfile.ZipFile(os.path.join(work, "sprites.pk3"), "w") as archive:
    archive.writestr("PLAYPAL.lmp", APART_PLAYPAL)
    for k, name in enumerate(NAMES):
        archive.writestr("sprites/" + name + ".lmp", lump(k))

KEYS = "Enter / B O S S A 1 Enter Space S Down Up P Wait Wait"
shown = {}
for source, options in (("sprites.wad", ["--all"]), ("sprites.pk3", [])):
    frames, result = screens(source, KEYS, *options)
    shown[source] = frames
    check(source + ": a snapshot at each key wait of the sprite screen", result.returncode == 0 and len(frames) == 7,
          (len(frames), result))
    if len(frames) != 7:
        continue
    a, line = views(frames[1])
    pairs = [("BOSSA1", False), ("BOSSA2A8", False), ("BOSSA3A7", False), ("BOSSA4A6", False), ("BOSSA5", False),
             ("BOSSA4A6", True), ("BOSSA3A7", True), ("BOSSA2A8", True)]
    check(source + ": frame A's 8 rotations side by side, 6 to 8 its mirrored pairs flipped, on one origin line",
          [(name, flipped) for name, flipped, *_ in a] == pairs, a)
    check(source + ": each view's origin its left offset from its edge, the mirrored view's too (its box kept)",
          all(view[3] is not None and view[3] - view[2] == LEFT for view in a), a)
    b, _ = views(frames[2])
    check(source + ": Down shows frame B, its one view of rotation 0", [view[:2] for view in b] == [("BOSSB0", False)], b)
    check(source + ": Up comes back to frame A", frames[3] == frames[1])
    check(source + ": P plays the frames, a step at each Wait, round from the last to the first",
          frames[4] == frames[1] and frames[5] == frames[2] and frames[6] == frames[1])
if len(shown["sprites.wad"]) == 7 and len(shown["sprites.pk3"]) == 7:
    check("the pk3's sprite screens are the WAD's", shown["sprites.wad"][1:] == shown["sprites.pk3"][1:])

frames, result = screens("sprites.wad", "Enter / T R O O A 1 Enter Space S", "--all")
troo, _ = views(frames[-1]) if frames else ([], 0)
check("8 rotations of one frame in order, none mirrored",
      [view[:2] for view in troo] == [("TROOA" + r, False) for r in "12345678"], troo)

frames, result = screens("sprites.wad", "Enter Space S Right")
check("without --all on a WAD, S changes nothing on the screen",
      result.returncode == 0 and len(frames) == 3 and frames[0] == frames[1] == frames[2], (len(frames), result))

sys.exit(1 if failures else 0)
