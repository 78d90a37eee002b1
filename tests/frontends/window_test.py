#!/usr/bin/env python3
"""The window front end under Xvfb, with real key events from xdotool and
screenshots by xwd: the help screen's cells, the list, the picture in its
colours at 4:3, letterboxing after a resize, export all with its summary in
the status bar, --keys and --snapshots, a batch from --keys run while the
window opens, --no-status, a font that cannot be
read or is a FIFO, the closing screen held after Esc, the ways to end a run
(Esc, Ctrl+[, closing the window), no session bus started, and a window
opened with no thread to be had."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import fixtures
from wad_fixtures import wad, solid_patch  # on the path fixtures gives

SKIP = 77
exe = os.environ['OMBRELLE']
for tool in ('Xvfb', 'xdotool', 'xwd'):
    if shutil.which(tool) is None:
        print(f'SKIPPED: {tool} is not installed (scripts/test-packages.txt names it)')
        sys.exit(SKIP)

work = tempfile.mkdtemp()
check, failures = fixtures.check, fixtures.failures


def wait_for(what, probe, deadline=30.0):
    """what names the wait, told when it gives up."""
    value = fixtures.wait_for(probe, deadline)
    if not value:
        print(f'  gave up waiting for {what} after {deadline:g} s')
    return value


read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '1024x768x24', '-nolisten', 'tcp', '-noreset'],
                        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, 'xvfb.log'), 'w'))
os.close(write_fd)
with os.fdopen(read_fd) as reported:  # a whole line: Xvfb dies if the pipe closes before its newline
    display = ':' + reported.readline().strip()
env = dict(os.environ, DISPLAY=display)
env.pop('WAYLAND_DISPLAY', None)
# No session bus can be started for a run (the program sees to it too; one
# run below checks that it does).
env['DBUS_SESSION_BUS_ADDRESS'] = 'disabled:'
TIMEOUT = 10  # seconds, for a run that should end at once


def x(*args):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=10).stdout.strip()


if not wait_for('the display', lambda: x('xdotool', 'getdisplaygeometry')):
    sys.exit(f'Xvfb on {display} takes no connections: ' + open(os.path.join(work, 'xvfb.log')).read())


def screenshot(window):
    path = os.path.join(work, 'shot.xwd')
    with open(path, 'wb') as out:
        subprocess.run(['xwd', '-silent', '-id', window], env=env, stdout=out, check=True, timeout=10)
    return fixtures.read_xwd(path)


def start(*arguments, run_env=None, limits=None, source='test.wad'):
    program = subprocess.Popen([exe, '--frontend=window', *arguments, source], cwd=work, env=run_env or env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               preexec_fn=limits)
    # Keys go to the window once it is mapped, focused and has drawn its first screen.
    # A program that has ended is waited for no longer.
    window = wait_for('the window', lambda: 'ended' if program.poll() is not None else
                      x('xdotool', 'search', '--onlyvisible', '--name', f'^Ombrelle - {re.escape(source)}$'))
    window = window.split()[0] if window and window != 'ended' else ''
    if window:
        x('xdotool', 'windowfocus', '--sync', window)
        wait_for('a screen', lambda: drawn(screenshot(window)))
    return program, window


def ended(program):
    """The exit code, or None if the program does not end; what it said on standard error when not 0."""
    try:
        code = program.wait(30)
    except subprocess.TimeoutExpired:
        program.kill()
        code = None
    if code != 0:
        print('  exit code', code, 'standard error:', program.stderr.read())
    return code


def drawn(image):
    return any(image.at(x, y) != (0, 0, 0) for y in range(40, 440, 4) for x in range(0, 640, 2))


BAR = 16  # the status bar's height at scale 1: one row of the 8 x 16 font


def text_at(image, bar=BAR):
    """The text page read with the reading font, the page being centred at whole scale above the bar."""
    scale = max(1, min(image.width // 640, (image.height - bar) // 400))
    assert scale == 1, 'the test reads the page at scale 1'
    rows = fixtures.read_text(image, (image.width - 640) // 2, (image.height - bar - 400) // 2)
    return [''.join(chr(c) if c is not None else '\ufffd' for c in row) for row in rows]


def bar_at(image):
    """The status bar's 80 cells read with the reading font (white ink), trailing blanks cut."""
    left, top = (image.width - 640) // 2, image.height - BAR
    cells = ''
    for column in range(80):
        ink = [[image.at(left + 8 * column + x, top + y) == (255, 255, 255) for x in range(8)] for y in range(16)]
        code = sum(1 << (7 - x) for x in range(8) if ink[fixtures.CODE_ROW][x])
        cells += chr(code) if all(ink[fixtures.MARK_ROW]) else '\ufffd'
    return cells.rstrip(' ')


def underline_at(image, row, column):
    left, top = (image.width - 640) // 2 + 8 * column, (image.height - BAR - 400) // 2 + 16 * row
    return all(image.at(left + x, top + y) != (0, 0, 0) for x in range(8) for y in (13, 14))


def close_window(window):
    """What a window manager sends when the user clicks the close button."""
    if not window:
        return  # already told: no window opened
    xlib = ctypes.cdll.LoadLibrary('libX11.so.6')
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                    ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                    ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 10)]

    connection = xlib.XOpenDisplay(display.encode())
    event = ClientMessage(type=33, window=int(window), format=32,
                          message_type=xlib.XInternAtom(connection, b'WM_PROTOCOLS', 0))
    event.data[0] = xlib.XInternAtom(connection, b'WM_DELETE_WINDOW', 0)
    xlib.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(connection)
    xlib.XCloseDisplay(connection)


try:
    fixtures.write_wad_and_palette(work)
    fixtures.write_reading_font(os.path.join(work, 'reading.psf'))
    # What the screens hold, from the headless front end.
    subprocess.run([exe, '--frontend=headless', '--keys=Space', '--snapshots=expected', 'test.wad'], cwd=work,
                   check=True, capture_output=True, timeout=TIMEOUT)
    expected = [open(os.path.join(work, 'expected', f'000{n}.txt'), encoding='utf-8').read().split('\n')[:25]
                for n in (1, 2)]
    closing = subprocess.run([exe, '--frontend=headless', '--keys=Space Esc', 'test.wad'], cwd=work, check=True,
                             capture_output=True, text=True, timeout=TIMEOUT).stdout
    summary = subprocess.run([exe, '--frontend=headless', '--keys=Space F8 y', 'test.wad'], cwd=work, check=True,
                             capture_output=True, text=True, timeout=TIMEOUT).stderr.splitlines()[-1]
    # Standard error names the program; the status bar does not.
    summary = summary.removeprefix('ombrelle: ')

    program, window = start('--font=reading.psf')
    check('the window opens, titled with the WAD', bool(window))
    if not window:
        program.kill()
        sys.exit('no window: ' + program.communicate()[1])
    help_text = wait_for('help', lambda: (lambda t: t if t == expected[0] else None)(text_at(screenshot(window))))
    check('the help screen shows in its cells', help_text == expected[0])
    states = set()
    wait_for('blink', lambda: states.add(underline_at(screenshot(window), 24, 53)) or len(states) == 2, 5)
    check('the cursor blinks as an underline where the program put it', states == {True, False})

    x('xdotool', 'key', 'space')
    listed = wait_for('list', lambda: text_at(screenshot(window)) == expected[1])
    check('a key goes on to the list', listed)

    x('xdotool', 'key', 'space')
    palette = fixtures.palette()

    def colour(index):
        return tuple(4 * v for v in palette[3 * index:3 * index + 3])

    def picture_shown(image, left, top, width, height):
        spots = [((bx + 0.5) * width / 320, (by + 0.5) * height / 200, fixtures.box_colour_index(bx, by))
                 for bx in range(fixtures.BOX_WIDTH) for by in range(fixtures.BOX_HEIGHT)]
        spots += [((160.5) * width / 320, (100.5) * height / 200, 0)]  # the frame's colour 0 around it
        return all(image.at(left + int(sx), top + int(sy)) == colour(index) for sx, sy, index in spots)

    shown = wait_for('picture', lambda: picture_shown(screenshot(window), 0, 0, 640, 480))
    check('Space shows the picture in the palette\'s colours, 320 x 200 filling 640 x 480', shown)
    check('the status bar names the picture shown, its kind and its size',
          wait_for('named', lambda: bar_at(screenshot(window)).startswith('BOX  1/2  patch')))

    # X tells the file and its folder in the status bar; after the next key the picture's full details are back.
    x('xdotool', 'key', 'x')
    told = 'BOX.BMP written to ' + os.path.realpath(work)
    check(f'X: the status bar says "{told}"', wait_for('told', lambda: told in bar_at(screenshot(window))))
    x('xdotool', 'key', 't')
    details = re.compile(r'BOX  1/2  patch  \d+ bytes  \d+ x \d+  offsets -?\d+, -?\d+$')
    check('after the next key the picture\'s full details are back',
          wait_for('details', lambda: details.match(bar_at(screenshot(window))) is not None))

    # At the screen's left edge, so that the screenshot has all of it.
    x('xdotool', 'windowmove', window, '0', '0')
    x('xdotool', 'windowsize', window, '900', str(480 + BAR))
    resized = wait_for('resize', lambda: (lambda i: i.width == 900 and picture_shown(i, 130, 0, 640, 480) and
                                          i.at(129, 240) == (0, 0, 0) and i.at(770, 240) == (0, 0, 0))(
        screenshot(window)))
    check('a wider window letterboxes the picture at 4:3', resized)

    for name in ('BOX.BMP', 'FLOOR.BMP'):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    x('xdotool', 'key', 'F8')
    x('xdotool', 'key', 'y')
    exported = wait_for('export', lambda: all(os.path.exists(os.path.join(work, n)) for n in ('BOX.BMP', 'FLOOR.BMP')))
    check('F8 and Y export every picture from the window', exported)
    check('the status bar below the picture shows the batch\'s summary',
          wait_for('bar', lambda: summary in bar_at(screenshot(window))))
    x('xdotool', 'key', 'space')

    x('xdotool', 'key', 'Escape')
    held = wait_for('closing', lambda: (lambda t: '\n'.join(l.rstrip() for l in t if l.strip()) + '\n' == closing)(
        text_at(screenshot(window))))
    check('after Esc the closing screen stays in the window', held and program.poll() is None)
    x('xdotool', 'key', 'space')
    check('until a key ends the run with exit code 0', ended(program) == 0)

    # An end screen: its blinking cells show their character and then only their background, the others stay.
    program, window = start('--font=reading.psf', '--all', '--keys=Enter End Space')

    def end_cells(image):
        left, top = (image.width - 640) // 2, (image.height - BAR - 400) // 2
        return tuple((image.at(left + 8 * column, top + fixtures.MARK_ROW), image.at(left + 8 * column, top))
                     for column in range(3))

    seen = set()
    wait_for('the end screen blinking', lambda: seen.add(end_cells(screenshot(window))) or len(seen) >= 2, 5)
    white, black, yellow, red, blue = (255, 255, 255), (0, 0, 0), (255, 255, 85), (170, 0, 0), (0, 0, 170)
    check('the end screen blinks where bit 7 asks, over the background of bits 4-6',
          seen == {((white, black), (yellow, red), (yellow, blue)), ((black, black), (red, red), (yellow, blue))})
    close_window(window)
    ended(program)

    # --keys are taken before the window's own, and --snapshots written at each key wait.
    program, window = start('--font=reading.psf', '--keys=Space', '--snapshots=taken', '--no-status')
    check('--no-status: no bar, the window as tall as the picture',
          wait_for('no bar', lambda: (lambda i: i.height == 480 and text_at(i, bar=0) == expected[1])(screenshot(window))))
    x('xdotool', 'key', 'ctrl+bracketleft')
    check('Ctrl+[ ends the run with exit code 0', ended(program) == 0)
    taken = sorted(os.listdir(os.path.join(work, 'taken')))
    check('--keys and --snapshots work in the window', taken == ['0001.txt', '0002.txt'] and
          open(os.path.join(work, 'taken', '0002.txt'), encoding='utf-8').read().split('\n')[:25] == expected[1])

    # The sprite screen's animation steps with the window's clock alone, no key typed: a snapshot at each step.
    with open(os.path.join(work, 'sprites.wad'), 'wb') as f:
        f.write(wad([(b'S_START', b'')] + [(name, solid_patch(4, 4, colour)) for name, colour in
                                          ((b'TROOA0', 1), (b'TROOB0', 2))] + [(b'S_END', b'')]))
    program, window = start('-a', '--keys=Enter / T R O O A Enter Space S P', '--snapshots=played', source='sprites.wad')
    played = lambda: len(os.listdir(os.path.join(work, 'played'))) if os.path.isdir(os.path.join(work, 'played')) else 0
    check('P plays the frames in the window, a step at each tick of its clock',
          bool(wait_for('steps', lambda: played() >= 16)))
    x('xdotool', 'key', 'Escape')
    check('Esc ends the run from the animation', ended(program) == 0)

    # With keys to work on, the program runs while the window opens: the window then shows where it stands.
    for name in ('BOX.BMP', 'FLOOR.BMP'):
        os.remove(os.path.join(work, name))
    program, window = start('--font=reading.psf', '--keys=Space F8 y')
    check('a batch from --keys: the window then shows its last picture and summary',
          wait_for('batch', lambda: (lambda i: picture_shown(i, 0, 0, 640, 480) and summary in bar_at(i))(
              screenshot(window))) and all(os.path.exists(os.path.join(work, n)) for n in ('BOX.BMP', 'FLOOR.BMP')))
    close_window(window)
    check('closing it ends the run with exit code 0', ended(program) == 0)
    check('and standard error told the summary once', program.stderr.read().splitlines().count('ombrelle: ' + summary) == 1)

    program, window = start('--font=missing.psf')
    x('xdotool', 'key', 'space')
    close_window(window)
    check('closing the window ends the run with exit code 0', ended(program) == 0)
    warned = [line for line in program.stderr.read().splitlines() if not line.startswith('Colours from')]
    check('a font that cannot be read: one warning, and the window with the default font',
          bool(window) and len(warned) == 1 and 'missing.psf: No such file or directory; using the default font' in warned[0])

    # A FIFO as the font, the window opening while the program runs: told, never waited on.
    os.mkfifo(os.path.join(work, 'fifo.psf'))
    program, window = start('--font=fifo.psf', '--keys=Space')
    close_window(window)
    check('a FIFO as the font: the window opens with the default font, and closing it ends the run',
          bool(window) and ended(program) == 0)
    check('a FIFO as the font: one warning', 'fifo.psf: is a FIFO, not a file; using the default font' in program.stderr.read())

    # No session bus named: libdbus would fork dbus-launch from the opening
    # thread while the program's other threads run. This one only tells that it was started.
    helpers = os.path.join(work, 'helpers')
    os.mkdir(helpers)
    launched = os.path.join(work, 'launched')
    with open(os.path.join(helpers, 'dbus-launch'), 'w') as f:
        f.write(f'#!/bin/sh\ntouch {launched}\nexit 1\n')
    os.chmod(os.path.join(helpers, 'dbus-launch'), 0o755)
    busless = {k: v for k, v in env.items() if k not in ('DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR')}
    busless['PATH'] = helpers + os.pathsep + env.get('PATH', '')
    program, window = start('--font=reading.psf', '--keys=Space', run_env=busless)
    close_window(window)
    check('no session bus: the window opens without starting one', bool(window) and ended(program) == 0 and
          not os.path.exists(launched))

    # No thread can be had (each would take a 3 GiB stack, more than the
    # 2 GiB of address space allowed): the window opens on the program's thread.
    if fixtures.instrumented(exe):
        print('skipped: no thread to open the window on (the sanitizers need more address space)')
    else:
        program, window = start('--font=reading.psf', '--keys=Space', '--snapshots=threadless', limits=fixtures.no_threads)
        listed = bool(window) and wait_for('list', lambda: text_at(screenshot(window)) == expected[1])
        close_window(window)
        code = ended(program)
        check('no thread for the opening: the window opens on the program\'s thread, and the run ends with exit code 0',
              listed and code == 0 and sorted(os.listdir(os.path.join(work, 'threadless'))) == ['0001.txt', '0002.txt'])
finally:
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
