#!/usr/bin/env python3
"""The true picture view through the real program, headless, over a WAD
built here and read back from the snapshots of --snapshots: with --all a
1,024 x 128 picture fitted at 1:4, at 1:1 and panned, and a sprite at its
offsets against the cross; without --all the picture streamed as before."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad, offset_patch as patch, APART_PLAYPAL, apart_index
import png_files
from checks import check, failures

EXE = os.environ["OMBRELLE"]
WIDTH, HEIGHT = 1024, 128


def pixel(x, y):
    return 1 + (x + 3 * y) % 250


def screens(keys, *options):
    """The frames of the snapshots as rows of indices, in order, and the run."""
    folder = tempfile.mkdtemp(dir=work)
    shots = os.path.join(folder, "shots")
    result = subprocess.run([EXE, "--frontend=headless", "--keys=" + keys, "--snapshots=" + shots, *options,
                             "view.wad"], cwd=work, capture_output=True, text=True, timeout=60)
    return png_files.snapshot_frames(shots, apart_index), result


def shows(frame, step, left):
    """The first screen pixel that is not the picture from (left, 0) at 1:step, or None."""
    for y in range(200):
        for x in range(320):
            px, py = left + x * step, y * step
            expected = pixel(px, py) if px < WIDTH and py < HEIGHT else 0
            if frame[y][x] != expected:
                return (x, y, frame[y][x], expected)
    return None


work = tempfile.mkdtemp()
sprite = patch(4, 6, 2, 5, lambda x, y: 40 + x)
with open(os.path.join(work, "view.wad"), "wb") as f:
    f.write(wad([(b"PLAYPAL", APART_PLAYPAL), (b"BIGSKY", patch(WIDTH, HEIGHT, 0, 0, pixel)),
                 (b"S_START", b""), (b"TROOA1", sprite), (b"S_END", b"")]))

# --all makes PLAYPAL a picture too (kind palette): the patches alone are browsed.
frames, result = screens("Enter Space z l l Space Space z", "--all", "--kind=patch")
check("--all: the snapshots of the graphics view, each key's screen", result.returncode == 0 and len(frames) == 6,
      (len(frames), result))
if len(frames) == 6:
    check("a picture of 1,024 x 128 is shown whole at 1:4", shows(frames[0], 4, 0) is None, shows(frames[0], 4, 0))
    check("Z shows it at 1:1 from its left edge", shows(frames[1], 1, 0) is None, shows(frames[1], 1, 0))
    check("L twice pans it half a screen on", shows(frames[3], 1, 160) is None, shows(frames[3], 1, 160))
    check("... and the pan outlasts a visit to the list", shows(frames[4], 1, 160) is None, shows(frames[4], 1, 160))
    check("Z again fits it", shows(frames[5], 4, 0) is None, shows(frames[5], 4, 0))

frames, result = screens("Enter Down Down Space", "--all", "--kind=patch")
mark = 0
if frames:
    spot = frames[-1]
    mark = spot[176][160]
    check("a sprite stands at its offsets: the top left 2 left of and 5 above the origin",
          [spot[171][158], spot[174][161], spot[171][157], spot[170][158]] == [40, 43, 0, 0],
          [spot[171][158], spot[174][161], spot[171][157], spot[170][158]])
    check("... against a cross at the origin and the floor line across the screen",
          mark != 0 and all(spot[176 + d][160] == mark and spot[176][160 + d] == mark for d in range(-5, 6))
          and spot[176][0] == mark and spot[176][319] == mark and spot[175][161] == 43, [spot[176][155:166]])



def streamed(b):
    """Screen byte b as the column by column drawing leaves it: the last column to reach it wins."""
    y = max(0, -(-(b - (WIDTH - 1)) // 320))
    return pixel(b - 320 * y, y) if y < HEIGHT else 0


frames, result = screens("Enter Space z l")
check("without --all the picture streams from the top left, wrapping as it always did, and Z and L are no keys",
      result.returncode == 0 and len(frames) == 3 and frames[0] == frames[1] == frames[2]
      and all(frames[0][b // 320][b % 320] == streamed(b) for b in range(0, 64000, 13)),
      (len(frames), result))

sys.exit(1 if failures else 0)
