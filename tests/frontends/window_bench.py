#!/usr/bin/env python3
"""A benchmark, not a test: export all of a WAD (freedoom2.wad by default)
from the browser (Space, F8, Y) headless and in the window under Xvfb, each
into an empty folder, and print the times and their ratio. The window's
time includes opening it. The two take turns, so that a change in the
machine's load weighs on both alike.

    python3 tests/frontends/window_bench.py build/ombrelle [WAD] [RUNS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

exe = os.path.abspath(sys.argv[1])
wad = sys.argv[2] if len(sys.argv) > 2 else subprocess.run(
    ['sh', '-c', "dpkg -L freedoom | grep -m1 '/freedoom2\\.wad$'"], capture_output=True, text=True).stdout.strip()
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5

read_fd, write_fd = os.pipe()
xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '1024x768x24', '-nolisten', 'tcp',
                         '-noreset'], pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_fd)
with os.fdopen(read_fd) as reported:
    display = ':' + reported.readline().strip()


def batch(frontend):
    """Seconds from the start to the batch's summary line."""
    folder = tempfile.mkdtemp()
    env = dict(os.environ, DISPLAY=display)
    start = time.monotonic()
    program = subprocess.Popen([exe, '--frontend=' + frontend, '--keys=Space F8 y', os.path.abspath(wad)], cwd=folder,
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    for line in program.stderr:
        if 'files written' in line:
            break
    elapsed = time.monotonic() - start
    program.kill()
    program.wait()
    shutil.rmtree(folder)
    return elapsed


try:
    times = {'headless': [], 'window': []}
    for _ in range(runs):
        for frontend, values in times.items():
            values.append(batch(frontend))
    for values in times.values():
        values.sort()
finally:
    xvfb.terminate()
    xvfb.wait()
medians = {frontend: values[len(values) // 2] for frontend, values in times.items()}
for frontend, value in medians.items():
    print(f'{frontend}: {value:.3f} s (median of {runs})')
print(f'window / headless: {medians["window"] / medians["headless"]:.2f}')
