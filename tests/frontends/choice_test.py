#!/usr/bin/env python3
"""A front end named on the command line that cannot run here: one line on
standard error, exit code 2, and nothing run (no snapshot folder made). A
font that cannot be read is only warned of, in a line of its own. With
keys to work on, the named window opens while the program runs: when it
cannot, the run still fails with the same line and exit code 2, and the
files it wrote are whole. The default choice falls back to headless. A
stop while the program waits for a window that does not open ends the run."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import fixtures
import checks

exe = os.environ['OMBRELLE']
TIMEOUT = 10  # seconds: a run that hangs fails here
work = tempfile.mkdtemp()
fixtures.write_wad_and_palette(work)
os.mkfifo(os.path.join(work, 'fifo.psf'))
bare = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
cases = [
    ('window without a display', ['--frontend=window'], bare, ['no display']),
    ('window on a display that is not there', ['--frontend=window'], dict(bare, DISPLAY=':9999'),
     ['cannot open a window']),
    ('window with a font that is not there', ['--frontend=window', '--font=none.psf'], dict(bare, DISPLAY=':9999'),
     ['none.psf: No such file or directory; using the default font', 'cannot open a window']),
    ('window with a FIFO as its font', ['--frontend=window', '--font=fifo.psf'], dict(bare, DISPLAY=':9999'),
     ['fifo.psf: is a FIFO, not a file; using the default font', 'cannot open a window']),
    ('terminal without a terminal', ['--frontend=terminal'], bare, ['not a terminal']),
    ('graphics the terminal has no name for', ['--frontend=terminal', '--graphics=ascii'], bare,
     ['unknown graphics "ascii"']),
]
failures = 0
for name, arguments, env, reasons in cases:
    run = subprocess.run([exe, *arguments, '--snapshots=shots', 'test.wad'], cwd=work, env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=TIMEOUT)
    lines = run.stderr.splitlines()
    good = (run.returncode == 2 and len(lines) == len(reasons) and all(r in l for r, l in zip(reasons, lines)) and
            run.stdout == '' and
            not os.path.exists(os.path.join(work, 'shots')))
    print(('ok: ' if good else 'FAILED: ') + name + ('' if good else f' (exit {run.returncode}, {run.stderr!r})'))
    failures += not good

# What the batch writes, from the headless front end.
subprocess.run([exe, '--frontend=headless', '--keys=Space F8 y', 'test.wad'], cwd=work, check=True, capture_output=True,
               timeout=TIMEOUT)
written = {name: open(os.path.join(work, name), 'rb').read() for name in ('BOX.BMP', 'FLOOR.BMP')}
no_display = dict(bare, DISPLAY=':9999')
batch_cases = [
    ('the named window on a display that is not there, with keys: the batch runs, then exit 2',
     ['--frontend=window'], 2, lambda lines: lines[-1].startswith('ombrelle: cannot open a window on display :9999: ')),
    ('the default choice on a display that is not there: headless, saying why', [], 0,
     lambda lines: lines[0].startswith('ombrelle: cannot open a window on display :9999: ') and
     lines[0].endswith(': running headless') and not any('cannot' in line for line in lines[1:])),
]
for name, arguments, code, told in batch_cases:
    for file in written:
        os.remove(os.path.join(work, file))
    run = subprocess.run([exe, *arguments, '--keys=Space F8 y', 'test.wad'], cwd=work, env=no_display,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
    lines = run.stderr.splitlines()
    good = (run.returncode == code and bool(lines) and told(lines) and
            any(line.startswith('ombrelle: 2 files written') for line in lines) and
            all(os.path.exists(os.path.join(work, file)) and open(os.path.join(work, file), 'rb').read() == data
                for file, data in written.items()))
    print(('ok: ' if good else 'FAILED: ') + name + ('' if good else f' (exit {run.returncode}, {run.stderr!r})'))
    failures += not good

# A display that takes the connection and never answers: the window's
# opening waits on it for ever, and a stop while the program waits for the
# opening ends the run. Xlib looks for display :N at this abstract socket first.
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
number = None
for candidate in range(7300, 7400):
    try:
        server.bind(f'\0/tmp/.X11-unix/X{candidate}')
        number = candidate
        break
    except OSError:
        continue
if number is None:
    print('skipped: a stop while the window opens (no abstract socket for a silent display)')
else:
    server.listen(4)
    for stop in (signal.SIGTERM, signal.SIGINT):
        program = subprocess.Popen([exe, '--frontend=window', '--keys=Space', '--snapshots=silent', 'test.wad'], cwd=work,
                                   env=dict(bare, DISPLAY=f':{number}'), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # The keys are taken while the window opens: the second key wait is where the program waits for it.
        fixtures.wait_for(lambda: os.path.exists(os.path.join(work, 'silent', '0002.txt')), TIMEOUT)
        time.sleep(0.2)
        _, said, _, by_itself = checks.stop(program, stop, TIMEOUT)
        if by_itself:
            good = program.returncode == 0 and said.splitlines()[-1:] == ['ombrelle: stopped while the window was opening']
            detail = f' (exit {program.returncode}, {said!r})'
        else:
            good, detail = False, f': still waiting for the window\'s opening {TIMEOUT} s after the signal'
        name = f'{signal.Signals(stop).name} while the window opens on a display that never answers ends the run'
        print(('ok: ' if good else 'FAILED: ') + name + ('' if good else detail))
        failures += not good
        shutil.rmtree(os.path.join(work, 'silent'), ignore_errors=True)
    server.close()
shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
