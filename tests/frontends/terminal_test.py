#!/usr/bin/env python3
"""The terminal front end under tmux: send-keys to type, capture-pane to
read. The default choice without a display, the help screen and the list
in their cells, the keys' escape sequences, the picture in 24-bit colour
(half blocks: inside tmux the terminal is not asked for more), the notice in
a small terminal and the redraw on resize, the status line and --no-status,
the closing screen left on the normal screen, --keys and --snapshots, a stop
by SIGTSTP and fg or by SIGSTOP and SIGCONT, and the terminal given back on
every way out."""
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
from wad_fixtures import wad, solid_patch  # on the path fixtures gives
import checks  # on the path fixtures gives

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
                          text=True, timeout=10).stdout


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


def run_line(arguments, source='test.wad'):
    """The shell line that runs the program and tells its exit code and the modes before and after."""
    for name in ('before', 'after', 'status'):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    return (f'stty -g > before; {shlex.quote(exe)} {arguments} {source}; echo $? > status; '
            'stty -g > modes; mv modes after')


def end_program():
    """Ends the program still running in the session's pane, if any, and waits for it: the pseudo-terminal is
    closed only after that. A terminal hung up under a program at its exit can make it a SIGCONT there, and
    one during LeakSanitizer's check at exit (which stops the program's threads with ptrace) takes away the
    stop the check waits for: the check then never ends."""
    running = subprocess.run(['pgrep', '-P', pane('pane_pid'), '-x', 'ombrelle'], capture_output=True,
                             text=True).stdout.split()
    for pid in running:
        os.kill(int(pid), signal.SIGTERM)
    if running:
        check('the program still running in the pane ends at SIGTERM',
              wait_for(lambda: not any(checks.alive(pid) for pid in running)))


def new_session(width, height, *command):
    global session
    if session:
        end_program()
        tmux('kill-session', '-t', session)
    runs.append(session)
    session = f'run{len(runs)}'
    tmux('new-session', '-d', '-s', session, '-x', str(width), '-y', str(height), '-c', work, *command)


def start(arguments, width=100, height=30, source='test.wad'):
    """The program in a new pane of its own."""
    new_session(width, height, 'bash', '-c', run_line(arguments, source) + '; exec sleep 600')


def type_line(line):
    tmux('send-keys', '-t', session, '-l', line)
    tmux('send-keys', '-t', session, 'Enter')


def start_in_shell(arguments):
    """The program started from an interactive shell, which has job control (fg); the shell tells the rest
    (the exit code and the modes after) once after_in_shell() is called."""
    new_session(100, 30, 'env', 'PS1=$ ', 'bash', '--norc', '--noprofile', '-i')
    wait_for(lambda: screen()[0].startswith('$'))
    before, program, rest = run_line(arguments).split('; ', 2)
    type_line(before)
    type_line(program)
    return rest


def after_in_shell(rest):
    # Typed only once the program has ended, which would take it for keys.
    wait_for(lambda: subprocess.run(['pgrep', '-P', pane('pane_pid'), '-x', 'ombrelle'],
                                    capture_output=True).returncode != 0)
    type_line(rest)


def program_pid():
    return wait_for(lambda: subprocess.run(['pgrep', '-P', pane('pane_pid'), '-x', 'ombrelle'], capture_output=True,
                                           text=True).stdout.strip())


def finished():
    """The exit code, once the program has ended and the pane has taken the modes after."""
    path, after = os.path.join(work, 'status'), os.path.join(work, 'after')

    def ended():
        # The shell writes status, then moves the modes to after: both there, after no older than status.
        try:
            return os.path.getmtime(after) >= os.path.getmtime(path) and open(path).read().strip()
        except FileNotFoundError:
            return False
    if not wait_for(ended):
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
                       cwd=work, check=True, capture_output=True, timeout=10)
        snapshots = sorted(os.listdir(os.path.join(work, f'expected{n}')))
        last = open(os.path.join(work, f'expected{n}', snapshots[-1]), encoding='utf-8').read().split('\n')
        expected.append(last[:25])
    help_screen, list_first, list_second, confirm = expected
    closing = subprocess.run([exe, '--frontend=headless', '--keys=Space Esc', 'test.wad'], cwd=work, check=True,
                             capture_output=True, text=True, timeout=10).stdout.splitlines()
    # A folder in the way of BOX.BMP makes X fail, with a message.
    os.mkdir(os.path.join(work, 'BOX.BMP'))
    summary = subprocess.run([exe, '--frontend=headless', '--keys=Space F8 y', 'test.wad'], cwd=work, check=True,
                             capture_output=True, text=True, timeout=10).stderr.splitlines()[-1]
    refusal = subprocess.run([exe, '--frontend=headless', '--keys=Space x', 'test.wad'], cwd=work, check=True,
                             capture_output=True, text=True, timeout=10).stderr.splitlines()[-1]
    # Standard error names the program; the status line does not.
    summary, refusal = (line.removeprefix('ombrelle: ') for line in (summary, refusal))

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
        # The last row is the status line's.
        return (all('\u2580' in line for line in lines[:29]) and first and set(first) <= box and
                background in colours[28] and '\u2580' not in lines[29])
    check('Space shows the picture in half blocks of the palette\'s colours', wait_for(picture))

    # X tells the file and its folder in the status line; the next key, or a few seconds, bring the picture's
    # full status back.
    os.rmdir(os.path.join(work, 'BOX.BMP'))
    told = 'BOX.BMP written to ' + os.path.realpath(work)
    details = re.compile(r'BOX  1/2  patch  \d+ bytes  \d+ x \d+  offsets -?\d+, -?\d+$')
    for ending, key in (('the next key', 't'), ('a few seconds', None)):
        tmux('send-keys', '-t', session, 'x')
        check(f'X: the status line says "{told}"', wait_for(lambda: told in screen()[29]))
        if key:
            tmux('send-keys', '-t', session, key)
        check(f'after {ending} the picture\'s full details are back',
              wait_for(lambda: details.match(screen()[29].strip()) is not None, 10))
    os.remove(os.path.join(work, 'BOX.BMP'))
    os.mkdir(os.path.join(work, 'BOX.BMP'))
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
    check('the closing screen stays on the normal screen',
          wait_for(lambda: '\n'.join(closing) in '\n'.join(line.rstrip() for line in screen())))

    # The status line with what X and F8 did: the row below the 25 under the list, the last row under the
    # picture.
    # Without it, the picture takes the last row too.
    for arguments, under_list, under_picture in (('', refusal, summary), ('--no-status', '', '\u2580')):
        start(f'{arguments} --keys="Space x"')
        check(f'{arguments or "the status line"}: under the list, "{under_list}"',
              wait_for(lambda: shown(list_first) and screen()[25].rstrip().endswith(under_list) and
                       (arguments or screen()[25].startswith('BOX  1/'))))
        tmux('send-keys', '-t', session, 'F8')
        tmux('send-keys', '-t', session, 'y')
        check(f'{arguments or "the status line"}: under the picture, "{under_picture}"',
              wait_for(lambda: '\u2580' in screen()[0] and
                       under_picture in re.sub('\u2580+', '\u2580', screen()[29].strip())))
    os.rmdir(os.path.join(work, 'BOX.BMP'))

    # Stopped by SIGTSTP: the terminal is given back to the shell; fg takes it again.
    rest = start_in_shell('--frontend=terminal')
    started = wait_for(lambda: shown(help_screen))
    pid = program_pid()
    if pid:
        os.kill(int(pid), signal.SIGTSTP)
    check('SIGTSTP gives the terminal back and stops', started and bool(pid) and
          wait_for(lambda: pane('alternate_on') == '0' and any('Stopped' in line for line in screen())))
    tmux('send-keys', '-t', session, '-l', 'fg')
    tmux('send-keys', '-t', session, 'Enter')
    check('fg takes it again and shows the whole screen',
          wait_for(lambda: pane('alternate_on') == '1' and shown(help_screen)))
    tmux('send-keys', '-t', session, 'Space')
    check('a key is then taken without Enter', wait_for(lambda: shown(list_first)))
    tmux('send-keys', '-t', session, 'Escape')
    after_in_shell(rest)
    check('and the terminal is given back at the end', finished() == 0 and given_back())

    # Stopped from outside by SIGSTOP, which cannot be caught: SIGCONT draws everything again.
    start('--frontend=terminal')
    started = wait_for(lambda: shown(help_screen))
    pid = program_pid()
    if pid:
        os.kill(int(pid), signal.SIGSTOP)
        # Meanwhile someone else writes on the screen.
        with open(pane('pane_tty'), 'w') as tty:
            tty.write('\x1b[2Jwritten meanwhile')
        wait_for(lambda: 'written meanwhile' in screen()[0])
        os.kill(int(pid), signal.SIGCONT)
    check('after SIGSTOP and SIGCONT the whole screen is drawn again', started and bool(pid) and
          wait_for(lambda: shown(help_screen)))
    tmux('send-keys', '-t', session, 'Space')
    check('and keys are taken without Enter', wait_for(lambda: shown(list_first)))

    # --keys are taken first and --snapshots written, the terminal showing the same.
    start('--keys="Space Space" --snapshots=taken')
    check('--keys are taken before the terminal\'s', wait_for(lambda: os.path.exists(os.path.join(work, 'taken', '0003.png'))))
    tmux('send-keys', '-t', session, 'Space')
    check('--snapshots are written', wait_for(lambda: os.path.exists(os.path.join(work, 'taken', '0004.txt'))) and
          open(os.path.join(work, 'taken', '0001.txt'), encoding='utf-8').read().split('\n')[:25] == help_screen)
    tmux('send-keys', '-t', session, 'C-[')
    check('Ctrl+[ ends the run as Esc does', finished() == 0 and given_back())

    # The sprite screen's animation steps with time alone, no key typed: a snapshot at each step.
    with open(os.path.join(work, 'sprites.wad'), 'wb') as f:
        f.write(wad([(b'S_START', b'')] + [(name, solid_patch(4, 4, colour)) for name, colour in
                                                    ((b'TROOA0', 1), (b'TROOB0', 2))] + [(b'S_END', b'')]))
    start('-a --keys="Enter / T R O O A Enter Space S P" --snapshots=played', source='sprites.wad')
    played = lambda: len(os.listdir(os.path.join(work, 'played'))) if os.path.isdir(os.path.join(work, 'played')) else 0
    check('P plays the frames in the terminal, a step at each tick of its clock', wait_for(lambda: played() >= 16))
    tmux('send-keys', '-t', session, 'Escape')
    check('Esc ends the run from the animation', finished() == 0 and given_back())

    # Every other way out gives the terminal back.
    ways_out = [('SIGINT from Ctrl+C', 'C-c', 0), ('SIGTERM', signal.SIGTERM, 0), ('SIGHUP', signal.SIGHUP, 0)]
    ways_out += [(s.name, s, 128 + s) for s in (signal.SIGSEGV, signal.SIGABRT, signal.SIGUSR1, signal.SIGUSR2,
                                                 signal.SIGALRM, signal.SIGPIPE, signal.SIGXCPU, signal.SIGVTALRM)]
    # SIGXFSZ is ignored, so that a write past the file-size limit fails and is told: the run goes on to SIGTERM.
    ways_out += [('SIGXFSZ ignored, then SIGTERM', 'XFSZ', 0)]
    for name, how, code in ways_out:
        start('--frontend=terminal')
        started = wait_for(lambda: shown(help_screen))
        pid = program_pid()
        if how == 'XFSZ' and pid:
            os.kill(int(pid), signal.SIGXFSZ)
            time.sleep(0.3)
            os.kill(int(pid), signal.SIGTERM)
        elif isinstance(how, str):
            tmux('send-keys', '-t', session, how)
        elif pid:
            os.kill(int(pid), how)
        status = finished()
        back = status is not None and given_back()
        check(f'{name}: exit code {code} and the terminal given back', started and status == code and back)
        if not (started and status == code and back):
            print(f'  shown: {started}, pid: {pid!r}, exit code: {status}, given back: {back}')
finally:
    if session:
        end_program()
    tmux('kill-server')
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
