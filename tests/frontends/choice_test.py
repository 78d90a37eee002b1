#!/usr/bin/env python3
"""A front end named on the command line that cannot run here: one line on
standard error, exit code 2, and nothing run (no snapshot folder made). A
font that cannot be read is only warned of, in a line of its own."""
import os
import subprocess
import sys
import tempfile

import fixtures

exe = os.environ['OMBRELLE']
work = tempfile.mkdtemp()
fixtures.write_wad_and_palette(work)
bare = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
cases = [
    ('window without a display', ['--frontend=window'], bare, ['no display']),
    ('window on a display that is not there', ['--frontend=window'], dict(bare, DISPLAY=':9999'),
     ['cannot open a window']),
    ('window with a font that is not there', ['--frontend=window', '--font=none.psf'], dict(bare, DISPLAY=':9999'),
     ['none.psf: No such file or directory; using the default font', 'cannot open a window']),
    ('terminal without a terminal', ['--frontend=terminal'], bare, ['not a terminal']),
    ('graphics the terminal has no name for', ['--frontend=terminal', '--graphics=ascii'], bare,
     ['unknown graphics "ascii"']),
]
failures = 0
for name, arguments, env, reasons in cases:
    run = subprocess.run([exe, *arguments, '--snapshots=shots', 'test.wad'], cwd=work, env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True)
    lines = run.stderr.splitlines()
    good = (run.returncode == 2 and len(lines) == len(reasons) and all(r in l for r, l in zip(reasons, lines)) and
            run.stdout == '' and
            not os.path.exists(os.path.join(work, 'shots')))
    print(('ok: ' if good else 'FAILED: ') + name + ('' if good else f' (exit {run.returncode}, {run.stderr!r})'))
    failures += not good
sys.exit(1 if failures else 0)
