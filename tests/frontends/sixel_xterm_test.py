#!/usr/bin/env python3
"""Sixels under a real client: the program in xterm as a VT340 under Xvfb,
the terminal asked which pictures it shows and the largest it takes; a
screenshot of xterm shows the picture in its colours, at 4:3, finer than
half blocks could draw it (more than 200 rows of picture for a 320 x 200
screen), within xterm's limit though its cells have room for more."""
import os
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

import fixtures

SKIP = 77
exe = os.environ['OMBRELLE']
for tool in ('Xvfb', 'xterm', 'xdotool', 'xwd'):
    if shutil.which(tool) is None:
        print(f'SKIPPED: {tool} is not installed (scripts/test-packages.txt names it)')
        sys.exit(SKIP)
if os.environ.get('OMBRELLE_SIXEL') != '1':
    print('SKIPPED: this build has no sixel output (it was built without libsixel-dev)')
    sys.exit(SKIP)

work = tempfile.mkdtemp()
check, wait_for, failures = fixtures.check, fixtures.wait_for, fixtures.failures


def colour(index):
    """The test's palette: colours 1-200 all told apart by red and green, 0 black."""
    return (index % 64, (index // 64) * 20, 40) if index else (0, 0, 0)


def write_fixture():
    # FULL: 320 x 200, row y in colour 1 + y, so that each row of the screen tells which row of the picture it is.
    width, height = 320, 200
    offsets, body = [], b''
    for x in range(width):
        offsets.append(8 + 4 * width + len(body))
        column = b''
        for top in (0, 100):  # a post holds at most 255 pixels; two of 100
            column += bytes([top, 100, 0]) + bytes(1 + y for y in range(top, top + 100)) + b'\0'
        body += column + b'\xff'
    patch = struct.pack('<HHhh', width, height, 0, 0) + b''.join(struct.pack('<I', o) for o in offsets) + body
    with open(os.path.join(work, 'test.wad'), 'wb') as f:
        f.write(fixtures.wad([(b'FULL', patch)]))
    with open(os.path.join(work, 'COLOR.PAL'), 'wb') as f:
        f.write(bytes(v for i in range(256) for v in colour(i if i <= 200 else 0)))


read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_fd)
with os.fdopen(read_fd) as reported:
    display = ':' + reported.readline().strip()
env = {k: v for k, v in os.environ.items() if k not in ('WAYLAND_DISPLAY', 'TMUX', 'STY')}
env['DISPLAY'] = display
xterm = None


def x(*args):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=10).stdout.strip()


def picture_in(image):
    """The picture's box in the screenshot (the non-black pixels) and the palette index of each of its rows."""
    rows = [y for y in range(image.height) if any(image.at(x, y) != (0, 0, 0) for x in range(0, image.width, 4))]
    if not rows:
        return None
    top, bottom = rows[0], rows[-1]
    middle = (top + bottom) // 2
    columns = [x for x in range(image.width) if image.at(x, middle) != (0, 0, 0)]
    if not columns:
        return None  # not a picture (yet)
    left, right = columns[0], columns[-1]
    # Each row's colour, told by the nearest colour of the palette (sixels carry colours in percent).
    palette = [tuple(4 * v for v in colour(i)) for i in range(201)]
    indices = []
    for y in range(top, bottom + 1):
        seen = image.at((left + right) // 2, y)
        indices.append(min(range(201), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], seen))))
    return right - left + 1, bottom - top + 1, indices


try:
    write_fixture()
    if not wait_for(lambda: x('xdotool', 'getdisplaygeometry')):
        sys.exit(f'Xvfb on {display} takes no connections')
    command = f'exec {shlex.quote(exe)} --frontend=terminal --no-status --keys=Space\\ Space test.wad'
    xterm = subprocess.Popen(['xterm', '-ti', 'vt340', '-T', 'sixels', '-geometry', '180x76+0+0', '-bg', 'black',
                              '-fg', 'white', '-e', 'sh', '-c', command], cwd=work, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    window = wait_for(lambda: x('xdotool', 'search', '--onlyvisible', '--name', '^sixels$'))
    window = window.split()[0] if window else ''
    check('xterm opens', bool(window))

    def shot():
        path = os.path.join(work, 'shot.xwd')
        with open(path, 'wb') as out:
            subprocess.run(['xwd', '-silent', '-id', window], env=env, stdout=out, timeout=10)
        try:
            return fixtures.read_xwd(path)
        except Exception:
            return None

    def whole_picture():
        image = shot()
        found = picture_in(image) if image else None
        # All of it drawn: the last row of the picture in the last colour.
        return found if found and found[2][-1] == 200 and found[2][0] == 1 else None

    found = wait_for(whole_picture, 60) if window else None
    check('the picture is drawn in sixels', found is not None)
    if found:
        width, height, indices = found
        print(f'  picture of {width} x {height} pixels')
        check('at 4:3', abs(width / height - 4 / 3) < 0.02)
        # 180 x 75 cells of xterm's default font have room for more than 1000 pixels across, and xterm draws
        # nothing of a sixel picture past its limit, 1000 x 1000 unless told otherwise.
        check('within the 1000 x 1000 xterm takes', width <= 1000 and height <= 1000)
        check('more than 200 rows of picture, finer than half blocks', height > 200)
        check('every row of the picture in its colour, top to bottom',
              indices == sorted(indices) and set(indices) == set(range(1, 201)))
finally:
    if xterm is not None:
        # The program ends first, and xterm with it: closing xterm under the program would hang up its
        # terminal, which sends the session's leader (the program) SIGHUP and SIGCONT, and a SIGCONT during
        # LeakSanitizer's check at exit (which stops the program's threads with ptrace) takes away the stop
        # the check waits for: the check then never ends.
        for pid in subprocess.run(['pgrep', '-P', str(xterm.pid)], capture_output=True, text=True).stdout.split():
            os.kill(int(pid), signal.SIGTERM)
        try:
            xterm.wait(30)
        except subprocess.TimeoutExpired:
            check('the program and xterm end at SIGTERM', False)
            xterm.terminate()
            xterm.wait(10)
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
