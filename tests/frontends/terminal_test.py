#!/usr/bin/env python3
"""The terminal front end under tmux: send-keys to type, capture-pane to
read. The default choice without a display, the help screen and the list
in their cells, the keys' escape sequences, the picture in 24-bit colour,
the notice in a small terminal and the redraw on resize, --keys and
--snapshots, and the terminal given back on every way out."""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import fixtures

SKIP = 77
exe = os.environ['OMBRELLE']
if shutil.which('tmux') is None:
    print('SKIPPED: tmux is not installed (scripts/test-packages.txt names it)')
    sys.exit(SKIP)

work = tempfile.mkdtemp()
socket = os.path.join(work, 'tmux.socket')
env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'TMUX')}
check, wait_for, failures = fixtures.check, fixtures.wait_for, fixtures.failures


def tmux(*args):
    return subprocess.run(['tmux', '-S', socket, '-f', '/dev/null', *args], env=env, capture_output=True,
                          text=True).stdout


def screen(colours=False):
    return tmux('capture-pane', '-p', *(['-e'] if colours else [])).split('\n')


def shown(lines):
    """Whether the pane's top lines are these, trailing blanks aside."""
    top = screen()[:len(lines)]
    return [line.rstrip() for line in top] == [line.rstrip() for line in lines]


def pane(name):
    return tmux('display', '-p', '-t', session, '#{' + name + '}').strip()


session = ''
runs = []


def start(arguments, width=100, height=30):
    """The program in a new pane, wrapped so that the pane tells its exit code and the modes before and after."""
    for name in ('before', 'after', 'status'):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    command = (f'stty -g > before; {shlex.quote(exe)} {arguments} test.wad; echo $? > status; '
               'stty -g > modes; mv modes after; exec sleep 600')
    global session
    if session:
        tmux('kill-session', '-t', session)
    runs.append(session)
    session = f'run{len(runs)}'
    tmux('new-session', '-d', '-s', session, '-x', str(width), '-y', str(height), '-c', work, 'bash', '-c', command)


def program_pid():
    return wait_for(lambda: subprocess.run(['pgrep', '-P', pane('pane_pid'), '-x', 'ombrelle'], capture_output=True,
                                           text=True).stdout.strip())


def finished():
    """The exit code, once the program has ended and the pane has taken the modes after."""
    path = os.path.join(work, 'status')
    if not wait_for(lambda: os.path.exists(os.path.join(work, 'after')) and open(path).read().strip()):
        return None
    return int(open(path).read())


def given_back():
    same_modes = open(os.path.join(work, 'before')).read() == open(os.path.join(work, 'after')).read()
    # tmux may not have read the program's last bytes yet when the pane's shell has gone on.
    return same_modes and bool(wait_for(lambda: pane('alternate_on') == '0' and pane('cursor_flag') == '1'))


try:
    # A session that outlives the runs', so that the server never quits between them.
    tmux('new-session', '-d', '-s', 'keep', 'sleep 3600')
    fixtures.write_wad_and_palette(work)
    # What the screens hold, from the headless front end.
    keys = ['', 'Space', 'Space Down', 'Space F8']
    expected = []
    for n, key in enumerate(keys):
        subprocess.run([exe, '--frontend=headless', '--keys=' + key, f'--snapshots=expected{n}', 'test.wad'],
                       cwd=work, check=True, capture_output=True)
        snapshots = sorted(os.listdir(os.path.join(work, f'expected{n}')))
        last = open(os.path.join(work, f'expected{n}', snapshots[-1]), encoding='utf-8').read().split('\n')
        expected.append(last[:25])
    help_screen, list_first, list_second, confirm = expected

    # No display, a terminal on standard output: the terminal is the default.
    start('')
    check('without a display the terminal is the default, and shows the help screen', wait_for(lambda: shown(help_screen)))
    check('the cursor stands where the program put it', (pane('cursor_x'), pane('cursor_y')) == ('53', '24'))
    check('the alternate screen is on', pane('alternate_on') == '1')
    tmux('send-keys', '-t', session, 'Space')
    check('a key goes on to the list', wait_for(lambda: shown(list_first)))

    # Each key's sequences, in the forms terminals send, move between the two entries.
    sequences = [('Down', 'Down', list_second), ('Up', 'Up', list_first),
                 ('xterm Down', '\x1b[B', list_second), ('xterm Home', '\x1b[H', list_first),
                 ('VT End', '\x1b[4~', list_second), ('VT Home', '\x1b[1~', list_first),
                 ('application Down', '\x1bOB', list_second), ('application Up', '\x1bOA', list_first),
                 ('xterm End', '\x1b[F', list_second), ('PgUp', '\x1b[5~', list_first),
                 ('PgDn', '\x1b[6~', list_second), ('Shift+Home', '\x1b[1;2H', list_first),
                 ('F8 answered n', '\x1b[19~n', list_first)]
    for name, sequence, after in sequences:
        if sequence in ('Down', 'Up'):
            tmux('send-keys', '-t', session, sequence)
        else:
            tmux('send-keys', '-t', session, '-l', sequence)
        check(f'{name} is decoded', wait_for(lambda: shown(after)))
    tmux('send-keys', '-t', session, '-l', '\x1b[19~')
    check('F8 in its VT form asks the question', wait_for(lambda: shown(confirm)))
    tmux('send-keys', '-t', session, 'N')
    check('capital N answers no', wait_for(lambda: shown(list_first)))

    tmux('send-keys', '-t', session, 'Space')
    palette = fixtures.palette()
    background = ';'.join(str(4 * v) for v in palette[0:3])
    box = {';'.join(str(4 * v) for v in palette[3 * i:3 * i + 3])
           for i in (fixtures.box_colour_index(x, y) for x in range(fixtures.BOX_WIDTH) for y in range(fixtures.BOX_HEIGHT))}

    def picture():
        lines = screen(colours=True)
        colours = [re.findall(r'\x1b\[[34]8;2;(\d+;\d+;\d+)m', line) for line in lines]
        top_left = lines[0].lstrip(' ').split('\u2580')[0]
        first = re.findall(r'[34]8;2;(\d+;\d+;\d+)', top_left)
        return (all('\u2580' in line for line in lines[:30]) and first and set(first) <= box and
                background in colours[29])
    check('Space shows the picture in half blocks of the palette\'s colours', wait_for(picture))
    tmux('send-keys', '-t', session, 'Space')

    tmux('resize-window', '-t', session, '-x', '60', '-y', '20')
    check('a terminal smaller than 80 x 25 gets a one-line notice',
          wait_for(lambda: screen()[0].startswith('Ombrelle needs a terminal of at least 80 x 25') and
                   not any(line.strip() for line in screen()[1:20])))
    tmux('resize-window', '-t', session, '-x', '100', '-y', '30')
    check('the screen comes back when the terminal grows', wait_for(lambda: shown(list_first)))
    tmux('send-keys', '-t', session, 'Escape')
    check('a lone Esc ends the run with exit code 0', finished() == 0)
    check('and the terminal is given back', given_back())

    # --keys are taken first and --snapshots written, the terminal showing the same.
    start('--keys="Space Space" --snapshots=taken')
    check('--keys are taken before the terminal\'s', wait_for(lambda: os.path.exists(os.path.join(work, 'taken', '0003.png'))))
    tmux('send-keys', '-t', session, 'Space')
    check('--snapshots are written', wait_for(lambda: os.path.exists(os.path.join(work, 'taken', '0004.txt'))) and
          open(os.path.join(work, 'taken', '0001.txt'), encoding='utf-8').read().split('\n')[:25] == help_screen)
    tmux('send-keys', '-t', session, 'C-[')
    check('Ctrl+[ ends the run as Esc does', finished() == 0 and given_back())

    # Every other way out gives the terminal back.
    ways_out = [('SIGINT from Ctrl+C', 'C-c', 0), ('SIGTERM', signal.SIGTERM, 0), ('SIGHUP', signal.SIGHUP, 0),
                ('SIGSEGV', signal.SIGSEGV, 128 + signal.SIGSEGV), ('SIGABRT', signal.SIGABRT, 128 + signal.SIGABRT)]
    for name, how, code in ways_out:
        start('--frontend=terminal')
        started = wait_for(lambda: shown(help_screen))
        pid = program_pid()
        if isinstance(how, str):
            tmux('send-keys', '-t', session, how)
        elif pid:
            os.kill(int(pid), how)
        status = finished()
        back = status is not None and given_back()
        check(f'{name}: exit code {code} and the terminal given back', started and status == code and back)
        if not (started and status == code and back):
            print(f'  shown: {started}, pid: {pid!r}, exit code: {status}, given back: {back}')
finally:
    tmux('kill-server')
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
