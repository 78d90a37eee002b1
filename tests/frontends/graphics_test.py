#!/usr/bin/env python3
"""The terminal front end in a pseudo-terminal the test owns, playing the
terminal: which pictures auto-detection picks when the terminal answers as
kitty, as a sixel terminal, not at all, too late, or inside tmux; the kitty
image decoded and compared with the frame, replaced in place and taken away
with the picture view; sixels within the largest picture the terminal tells
(or xterm's default); a terminal telling of huge cells getting a bounded
picture; the status line as wide as the terminal; keys typed into a terminal too small for the text page dropped
(shown a picture, given one at a time, each judged against the screen it acts on)
and told; a batch with no thread to be had ending with the terminal given
back; and the messages kept for the end bounded."""
import base64
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import zlib

import fixtures

exe = os.environ['OMBRELLE']
work = tempfile.mkdtemp()
check, wait_for, failures = fixtures.check, fixtures.wait_for, fixtures.failures
COLUMNS, LINES = 100, 30

# Replies as the terminals send them.
KITTY_OK = b'\x1b_Gi=31;OK\x1b\\'
DA_SIXEL = b'\x1b[?62;4;22c'
DA_PLAIN = b'\x1b[?62;22c'
CELL_SIZE = b'\x1b[6;20;10t'  # 10 x 20 pixel cells


class Terminal:
    """A pseudo-terminal running the program; it answers the device attributes question (and whatever else
    answer holds) after delay seconds, and keeps all the program writes."""

    def __init__(self, arguments, answer=b'', delay=0.0, pixels=(0, 0), env=None, cwd=None, limits=None,
                 size=(COLUMNS, LINES)):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', size[1], size[0], *pixels))
        environment = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'TMUX', 'STY')}
        environment['TERM'] = 'xterm-256color'
        environment.update(env or {})
        self.program = subprocess.Popen([exe, '--frontend=terminal', *arguments, 'test.wad'], cwd=cwd or work,
                                        stdin=slave, stdout=slave, stderr=slave, env=environment,
                                        start_new_session=True, preexec_fn=limits)
        # The terminal's modes as the program leaves them, read through a descriptor of its own.
        self.slave_view = os.open(os.ttyname(slave), os.O_RDWR | os.O_NOCTTY)
        os.close(slave)
        self.master, self.answer, self.delay = master, answer, delay
        self.output = b''
        self.asked_at = None
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        answered = False
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                if not data:
                    return
                with self.lock:
                    self.output += data
                    if self.asked_at is None and b'\x1b[c' in self.output:
                        self.asked_at = time.monotonic()
            if (not answered and self.answer and self.asked_at is not None and
                    time.monotonic() - self.asked_at >= self.delay):
                os.write(self.master, self.answer)
                answered = True

    def written(self):
        with self.lock:
            return self.output

    def type(self, keys):
        os.write(self.master, keys)

    def resize(self, columns, lines):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack('HHHH', lines, columns, 0, 0))
        self.program.send_signal(signal.SIGWINCH)  # a session of its own: the terminal is not its controlling one

    def end(self):
        """Esc until the program ends (the help screen takes it as any key), then the exit code (None if it
        does not end); modes_after then holds the terminal's modes as the program left them."""
        code = None
        for _ in range(10):
            self.type(b'\x1b')
            try:
                code = self.program.wait(3)
                break
            except subprocess.TimeoutExpired:
                pass
        if code is None:
            self.program.kill()
        self.modes_after = termios.tcgetattr(self.slave_view)
        os.close(self.slave_view)  # the last of the terminal's side: the reader then sees its end
        self.reader.join(5)
        os.close(self.master)
        return code


def help_shown(terminal):
    return HELP_MARK in terminal.written()


def protocol(output):
    """Which pictures the program drew after the picture view was entered."""
    if b'\x1b_Ga=T' in output:
        return 'kitty'
    if re.search(rb'\x1bP[0-9;]*q', output):
        return 'sixel'
    if '\u2580'.encode() in output:
        return 'blocks'
    return None


def picture_complete(output):
    found = protocol(output)
    if found == 'kitty':
        return bool(kitty_images(output))
    if found == 'sixel':
        return re.search(rb'\x1bP[0-9;]*q.*?\x1b\\', output, re.S) is not None
    return found == 'blocks'


def kitty_images(output):
    """Each image sent: its keys (of the first piece) and its pixels as rows of (r, g, b)."""
    images, keys, payload = [], None, b''
    for control, data in re.findall(rb'\x1b_G([^;\x1b]*);?([^\x1b]*)\x1b\\', output):
        fields = dict(item.split(b'=', 1) for item in control.split(b',') if b'=' in item)
        if fields.get(b'a') not in (None, b'T'):
            continue
        if keys is None:
            keys = {k.decode(): v.decode() for k, v in fields.items()}
        payload += data
        if fields.get(b'm') == b'0':
            raw = base64.b64decode(payload)
            if keys.get('o') == 'z':
                raw = zlib.decompress(raw)
            width, height = int(keys['s']), int(keys['v'])
            rows = [[tuple(raw[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)] for y in range(height)]
            images.append((keys, rows))
            keys, payload = None, b''
    return images


def frame_index(picture, x, y):
    """The frame of the fixture's pictures: BOX or FLOOR at the top left over colour 0."""
    if picture == 'BOX':
        inside = x < fixtures.BOX_WIDTH and y < fixtures.BOX_HEIGHT
        return fixtures.box_colour_index(x, y) if inside else 0
    return (x + y) % 256 if x < 64 and y < 64 else 0


def matches_frame(image, picture, cell_width, cell_height):
    keys, rows = image
    width, height = int(keys['s']), int(keys['v'])
    area_width, area_height = COLUMNS * cell_width, (LINES - 1) * cell_height  # the last row is the status line's
    left = int(keys.get('X', 0))
    top = int(keys.get('Y', 0))
    palette = fixtures.palette()
    # The largest 4:3 picture that fits, centred; each pixel the frame's nearest.
    fits = (abs(width - min(area_width, area_height * 4 / 3)) <= 1 and abs(height - width * 3 / 4) <= 1 and
            left < cell_width and top < cell_height)
    for y in range(0, height, 7):
        for x in range(0, width, 3):
            index = frame_index(picture, int((x + 0.5) * 320 / width), int((y + 0.5) * 200 / height))
            if rows[y][x] != tuple(4 * v for v in palette[3 * index:3 * index + 3]):
                print(f'  pixel ({x}, {y}) is {rows[y][x]}, frame colour {index}')
                return False
    return fits


def run_to_picture(terminal):
    """Past the help screen and the list to the first picture; what was written from there on."""
    shown = wait_for(lambda: help_shown(terminal))
    terminal.type(b' ')
    wait_for(lambda: LIST_MARK in terminal.written())
    start = len(terminal.written())
    terminal.type(b' ')
    wait_for(lambda: picture_complete(terminal.written()[start:]), 10)
    return shown, start


try:
    fixtures.write_wad_and_palette(work)
    snapshots = os.path.join(work, 'expected')
    subprocess.run([exe, '--frontend=headless', '--keys=Space', f'--snapshots={snapshots}', 'test.wad'], cwd=work,
                   check=True, capture_output=True, timeout=10)
    help_rows = open(os.path.join(snapshots, '0001.txt'), encoding='utf-8').read().split('\n')[:25]
    list_rows = open(os.path.join(snapshots, '0002.txt'), encoding='utf-8').read().split('\n')[:25]
    HELP_MARK = max(help_rows, key=lambda r: len(r.strip())).strip().encode()
    LIST_MARK = [r for r in list_rows if 'FLOOR' in r][0].strip().encode()

    # What auto-detection picks for each way a terminal answers.
    cases = [
        ('a kitty terminal', KITTY_OK + CELL_SIZE + DA_PLAIN, 0.0, {}, 'kitty'),
        ('a sixel terminal', CELL_SIZE + DA_SIXEL, 0.0, {}, 'sixel'),
        ('a terminal that speaks both', KITTY_OK + DA_SIXEL, 0.0, {}, 'kitty'),
        ('a plain terminal', DA_PLAIN, 0.0, {}, 'blocks'),
        ('a kitty terminal a little slow', KITTY_OK + DA_PLAIN, 0.2, {}, 'kitty'),
        ('a terminal that answers nothing', b'', 0.0, {}, 'blocks'),
        ('a terminal that answers too late', KITTY_OK + DA_SIXEL, 2.5, {}, 'blocks'),
        ('kitty inside tmux', KITTY_OK + DA_PLAIN, 0.0, {'TMUX': '/tmp/tmux-0/default,1,0'}, 'blocks'),
        ('kitty inside screen', KITTY_OK + DA_PLAIN, 0.0, {'TERM': 'screen'}, 'blocks'),
    ]
    for name, answer, delay, env, expected in cases:
        terminal = Terminal([], answer, delay, env=env)
        shown, start = run_to_picture(terminal)
        found = protocol(terminal.written()[start:])
        asked = terminal.asked_at is not None
        code = terminal.end()
        check(f'{name}: {expected}', shown and found == expected and code == 0 and (asked or expected == 'blocks'))
        if not (shown and found == expected and code == 0):
            print(f'  help shown: {shown}, pictures: {found}, exit code {code}')
    terminal = Terminal([], KITTY_OK + DA_PLAIN, 0.0, env={'TMUX': '/tmp/tmux-0/default,1,0'})
    wait_for(lambda: help_shown(terminal))
    check('inside tmux the terminal is not asked', terminal.asked_at is None and terminal.end() == 0)

    # A late answer is no keys: the help screen waits for the key typed after it, and the list for Esc.
    terminal = Terminal(['--snapshots=late'], KITTY_OK + DA_SIXEL + CELL_SIZE, 60.0)
    wait_for(lambda: help_shown(terminal))
    terminal.type(KITTY_OK + DA_SIXEL + CELL_SIZE + b' ')
    wait_for(lambda: LIST_MARK in terminal.written())
    code = terminal.end()
    check('an answer that comes after the wait is not taken for keys',
          code == 0 and sorted(os.listdir(os.path.join(work, 'late'))) == ['0001.txt', '0002.txt'])

    # The kitty image: the frame's pixels at 4:3, sent again under the same number, deleted on leaving.
    for name, arguments, answer, pixels, cell in (
            ('cells from the terminal\'s size in pixels', [], KITTY_OK + DA_PLAIN, (1000, 600), (10, 20)),
            ('cells from CSI 16 t', ['--graphics=kitty'], CELL_SIZE + DA_PLAIN, (0, 0), (10, 20))):
        terminal = Terminal(arguments, answer, pixels=pixels)
        shown, start = run_to_picture(terminal)
        first = kitty_images(terminal.written()[start:])
        middle = len(terminal.written())
        terminal.type(b'\x1b[B')  # Down: the flat
        wait_for(lambda: kitty_images(terminal.written()[middle:]))
        second = kitty_images(terminal.written()[middle:])
        after = len(terminal.written())
        terminal.type(b' ')
        wait_for(lambda: b'a=d' in terminal.written()[after:])
        deleted = b'\x1b_Ga=d' in terminal.written()[after:]
        code = terminal.end()
        check(f'kitty, {name}: the picture\'s pixels', shown and len(first) == 1 and matches_frame(first[0], 'BOX', *cell))
        check(f'kitty, {name}: the next picture replaces it', len(second) == 1 and
              second[0][0]['i'] == first[0][0]['i'] and second[0][0].get('p') == first[0][0].get('p') and
              matches_frame(second[0], 'FLOOR', *cell))
        check(f'kitty, {name}: taken away with the picture view', deleted and code == 0)

    terminal = Terminal(['--graphics=sixel'], CELL_SIZE + DA_PLAIN)
    shown, start = run_to_picture(terminal)
    raster = re.search(rb'\x1bP[0-9;]*q"1;1;(\d+);(\d+)', terminal.written()[start:])
    code = terminal.end()
    if b'no sixel output' in terminal.written():
        check('--graphics=sixel in a build without libsixel: half blocks, said once', code == 0)
    else:
        width, height = (int(v) for v in raster.groups()) if raster else (0, 0)
        check('--graphics=sixel: sixels of a 4:3 picture filling the cells', code == 0 and raster is not None and
              abs(width * 3 - height * 4) <= 4 and height % 6 == 0 and height > (LINES - 1) * 20 - 6)

    # A terminal too small for the text page takes no key: Space, F8 and y typed at 60 x 15 neither leave the help
    # screen nor answer a question never seen, and the notice says so; grown to 100 x 30, the help screen shows
    # and the next key acts.
    small = os.path.join(work, 'small')
    os.mkdir(small)
    for name in ('test.wad', 'COLOR.PAL'):
        shutil.copy(os.path.join(work, name), small)
    terminal = Terminal(['--graphics=blocks'], cwd=small, size=(60, 15))
    noticed = wait_for(lambda: b'Ombrelle needs a terminal of at least 80 x 25, not 60 x 15.' in terminal.written())
    start = len(terminal.written())
    for key in (b' ', b'\x1b[19~', b'y'):
        terminal.type(key)
        time.sleep(0.1)
    dropped = wait_for(lambda: b'Keys typed at this size are' in terminal.written()[start:], 5)
    time.sleep(0.3)
    grown = len(terminal.written())
    terminal.resize(COLUMNS, LINES)
    helped = wait_for(lambda: HELP_MARK in terminal.written()[grown:], 5)
    terminal.type(b' ')
    listed = wait_for(lambda: LIST_MARK in terminal.written()[grown:], 5)
    code = terminal.end()
    check('a terminal too small takes no key: nothing written, the notice tells the keys dropped, and once grown '
          'the help screen waits for its key',
          noticed and dropped and helped and listed and code == 0 and sorted(os.listdir(small)) == ['COLOR.PAL', 'test.wad']
          and b'keys typed while the terminal was smaller than 80 x 25 were dropped' in terminal.written())

    # Showing a picture, which it does at any size, a small terminal gives the keys typed together one at a time,
    # each judged against the screen it acts on: F8 and y put up the question, which it cannot show, and y is
    # dropped; grown, the question shows and waits for its answer.
    terminal = Terminal(['--graphics=blocks', '--keys=Enter Space'], cwd=small, size=(60, 15))
    pictured = wait_for(lambda: protocol(terminal.written()) == 'blocks', 5)
    start = len(terminal.written())
    terminal.type(b'\x1b[19~y')
    dropped = wait_for(lambda: b'Keys typed at this size are' in terminal.written()[start:], 5)
    time.sleep(0.3)
    grown = len(terminal.written())
    terminal.resize(COLUMNS, LINES)
    asked = wait_for(lambda: b'Y writes every picture as BMP' in terminal.written()[grown:], 5)
    terminal.type(b'n')
    code = terminal.end()
    check('a picture in a small terminal: F8 and y typed together export nothing, y dropped, the question kept',
          pictured and dropped and asked and code == 0 and sorted(os.listdir(small)) == ['COLOR.PAL', 'test.wad'])

    # The status line takes the terminal's width: F8's question names its whole folder, past 80 columns.
    folder = os.path.join(os.path.realpath(work), 'o' * 30)
    terminal = Terminal(['--graphics=blocks', '-o', folder])
    wait_for(lambda: help_shown(terminal))
    terminal.type(b' ')
    wait_for(lambda: LIST_MARK in terminal.written())
    terminal.type(b'\x1b[19~')
    told = f'Y writes every picture as BMP into {folder}'.encode()
    whole = wait_for(lambda: told in terminal.written(), 5)
    terminal.type(b'n')
    code = terminal.end()
    check(f'the status line is as wide as the terminal: "{told.decode()}" whole', whole and code == 0 and
          len(b'BOX  ' + told) > 80)

    # Sixels keep within the largest picture the terminal takes (XTSMGRAPHICS), or xterm's default of 1000 x 1000
    # when it does not say: 100 x 29 cells of 20 x 40 have room for 1546 x 1160, which such a terminal draws not at
    # all.
    for name, geometry, most in (('a terminal that tells 800 x 600', b'\x1b[?2;0;800;600S', (800, 600)),
                                 ('a terminal that tells nothing', b'', (1000, 1000))):
        terminal = Terminal(['--graphics=sixel'], b'\x1b[6;40;20t' + geometry + DA_PLAIN)
        shown, start = run_to_picture(terminal)
        raster = re.search(rb'\x1bP[0-9;]*q"1;1;(\d+);(\d+)', terminal.written()[start:])
        code = terminal.end()
        if b'no sixel output' in terminal.written():
            break
        width, height = (int(v) for v in raster.groups()) if raster else (0, 0)
        check(f'sixels, {name}: a 4:3 picture of at most {most[0]} x {most[1]} ({width} x {height})',
              code == 0 and raster is not None and width <= most[0] and height <= most[1] and
              abs(width * 3 - height * 4) <= 4 and min(most[0], most[1] * 4 / 3) - width <= 8)

    # Terminals that tell of huge cells: the picture stays at most 4096 x 3072, and comes at once.
    for name, arguments, answer, pixels in (
            ('kitty, a size in pixels of 65535 x 65535', [], KITTY_OK + DA_PLAIN, (65535, 65535)),
            ('sixels, cells of 1000 x 1000 from CSI 16 t', ['--graphics=sixel'], b'\x1b[6;1000;1000t' + DA_PLAIN,
             (0, 0))):
        terminal = Terminal(arguments, answer, pixels=pixels)
        wait_for(lambda: help_shown(terminal))
        terminal.type(b' ')
        wait_for(lambda: LIST_MARK in terminal.written())
        start = len(terminal.written())
        began = time.monotonic()
        terminal.type(b' ')
        # Read by its header alone: decoding a picture of this size in Python takes seconds.
        sizes = rb'\x1b_Ga=T[^;]*,s=(\d+),v=(\d+)[^;]*;.*?m=0;|\x1bP[0-9;]*q"1;1;(\d+);(\d+).*?\x1b\\'
        found = wait_for(lambda: re.search(sizes, terminal.written()[start:], re.S), 10)
        took = time.monotonic() - began
        written = len(terminal.written()) - start
        code = terminal.end()
        if found is None and b'no sixel output' in terminal.written():
            check(f'{name}: half blocks in a build without libsixel', code == 0)
            continue
        width, height = (int(v) for v in (found.group(1, 2) if found and found.group(1) else
                                          found.group(3, 4) if found else (0, 0)))
        check(f'{name}: a picture of at most 4096 x 3072, in {took:.1f} s and {written} bytes',
              found is not None and 0 < width <= 4096 and 0 < height <= 3072 and took < 5 and
              written < 16 << 20 and code == 0)

    # No thread can be had (each would take a 3 GiB stack, more than the 2 GiB of address space allowed)
    # for a batch: whatever way the run ends, it is not killed, and the terminal's modes are given back.
    if fixtures.instrumented(exe):
        print('skipped: no thread for a batch (the sanitizers need more address space)')
    else:
        terminal = Terminal(['--graphics=blocks', '--keys=Space F8 y'], limits=fixtures.no_threads)
        wait_for(lambda: terminal.program.poll() is not None or b'written' in terminal.written(), 10)
        code = terminal.end()
        modes = terminal.modes_after
        # Without the Esc typed after the end, which the terminal given back echoes.
        said = terminal.written().rsplit(b'\x1b[?1049l', 1)[-1].decode(errors='replace').replace('\r', '')
        said = said.replace('^[', '')
        lines = [line for line in said.split('\n') if line.strip()]
        check('no thread for a batch: the run ends, not killed, its terminal given back',
              code in (0, 1) and (code == 0 or lines[-1].startswith('ombrelle: ')) and
              b'\x1b[?1049l' in terminal.written() and modes[3] & termios.ICANON and modes[3] & termios.ECHO)
        if code not in (0, 1):
            print(f'  exit code {code}, said {said!r}')

    # More than a thousand messages (no picture's name makes a file name, each told): the last thousand
    # and a count.
    names = [f'\x01P{n:04}' for n in range(1005)]
    patch = struct.pack('<HHhhI', 1, 1, 0, 0, 12) + bytes([0, 1, 0, 5, 0, 255])
    many = os.path.join(work, 'many')
    os.mkdir(many)
    with open(os.path.join(many, 'test.wad'), 'wb') as f:
        f.write(fixtures.wad([(name.encode(), patch) for name in names]))
    shutil.copy(os.path.join(work, 'COLOR.PAL'), many)
    terminal = Terminal(['--graphics=blocks', '--keys=Space F8 y'], cwd=many)
    wait_for(lambda: b'1,005 failed' in terminal.written(), 120)
    code = terminal.end()
    said = terminal.written().rsplit(b'\x1b[?1049l', 1)[-1].decode(errors='replace').replace('\r', '').split('\n')
    said = [line for line in said if line.strip()]
    refusals = [line for line in said if line.endswith('not a usable file name')]
    # Whatever else was said (the palette's source), the last thousand messages follow the count of the rest.
    counts = [i for i, line in enumerate(said) if line.endswith('earlier messages not shown)')]
    kept = said[counts[0] + 1:] if counts else []
    check('the messages kept are the last thousand, after a count of the rest',
          code == 0 and len(counts) == 1 and len(kept) == 1000 and 'P1004' in refusals[-1] and
          len(refusals) >= 998 and '1,005 failed' in said[-1])
finally:
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
