"""What the Python benchmark scripts share: each run spawned with its
standard streams on /dev/null and timed from outside, commands taking turns
run after run, and the folder on a disk they work in."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

NULL = os.open(os.devnull, os.O_RDWR)
# The child's standard streams on /dev/null; posix_spawn (vfork and exec)
# adds less of Python's own time to each run than subprocess would.
QUIET = [(os.POSIX_SPAWN_DUP2, NULL, stream) for stream in (0, 1, 2)]


def run(command, out=None, script='bench'):
    """Wall time in seconds and peak resident memory in KiB of one run into a
    fresh out (a folder, or a single file, removed before the run)."""
    if out is not None:
        if os.path.isdir(out) and not os.path.islink(out):
            shutil.rmtree(out, ignore_errors=True)
        elif os.path.lexists(out):
            os.remove(out)
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, os.environ, file_actions=QUIET)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f'{script}: {" ".join(command)} ended with {code}')
    return seconds, usage.ru_maxrss


def with_folder(argument, folder):
    """An argument with OUT (alone, or after an option's "=") standing for folder."""
    if folder is None:
        return argument
    if argument == 'OUT':
        return folder
    return argument[:-3] + folder if argument.endswith('=OUT') else argument


def compare(runs, commands, out=None, script='bench', fresh=True):
    """Medians of wall time of commands (lists; OUT, alone or as an option's
    value after "=", stands for the folder of each, out followed by its
    number) taking turns, after two rounds of warm-up; each run into a
    fresh folder unless fresh is False."""
    times = [[] for _ in commands]
    for n in range(runs + 2):
        for k, command in enumerate(commands):
            folder = out and f'{out}{k}'
            seconds, _ = run([with_folder(a, folder) for a in command], folder if fresh else None, script)
            if n >= 2:  # the first two are the warm-up
                times[k].append(seconds)
    return [statistics.median(each) for each in times]


def verdict(value, limit):
    return f'[{"met" if value <= limit else "missed"}, <= {limit}]'


def disk_folder(prefix, script):
    """A new folder on a disk (OMBRELLE_BENCH_TMP, else TMPDIR or /tmp); tmpfs is refused."""
    base = os.environ.get('OMBRELLE_BENCH_TMP') or os.environ.get('TMPDIR') or '/tmp'
    if subprocess.run(['stat', '-f', '-c', '%T', base], capture_output=True, text=True).stdout.strip() == 'tmpfs':
        sys.exit(f'{script}: {base} is tmpfs; set OMBRELLE_BENCH_TMP to a folder on a disk')
    return tempfile.mkdtemp(prefix=prefix, dir=base)
