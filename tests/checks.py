"""What the Python tests of the real program share: a line for each check,
"ok: " or "FAILED: " and what went wrong, the failures kept for the exit
status, the files a run wrote below a folder, and a program stopped by a
signal within a time (else killed).

A test that imports this module cannot pass while it leaves something
running. Every program it starts through subprocess gets a process group
of its own, and the test is made its processes' subreaper, so that what
they leave behind (a daemon's double fork, a tmux server, a helper of a
sanitizer) still hangs below it. At its end, whatever is still alive below
it after a grace period is named with its command line, killed with its
group, and the test exits 1.

Run as a program (`checks.py COMMAND...`), it runs the command under the
same watch and exits with its status: the shell tests go through it."""
import atexit
import collections
import ctypes
import os
import shlex
import signal
import subprocess
import sys
import time

failures = []


def check(what, condition, detail="", longest=None):
    """Tells the check; detail (cut to longest characters, if given) only when it fails."""
    shown = str(detail) if longest is None else str(detail)[:longest]
    print(("ok: " if condition else "FAILED: ") + what + ("" if condition else "\n    " + shown))
    if not condition:
        failures.append(what)


def files_under(folder):
    """Each file below folder by its path there, with its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, folder)] = file.read()
    return found


Stopped = collections.namedtuple("Stopped", "out err seconds by_itself")


def stop(process, sent, timeout):
    """Sends the signal sent to process and waits up to timeout seconds for its end, then kills it. What it
    wrote on its standard output and error (None for one not piped), the seconds from the signal to its end,
    and whether it ended by itself (before the kill)."""
    signalled = time.monotonic()
    process.send_signal(sent)
    try:
        out, err = process.communicate(timeout=timeout)
        by_itself = True
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        by_itself = False
    return Stopped(out, err, time.monotonic() - signalled, by_itself)


# ---- nothing left running ----

# How long the processes below a test have, at its end, to go by themselves:
# a program told to stop (a SIGHUP from a closed terminal) ends its run and,
# under the sanitizers, checks its leaks first.
grace_seconds = float(os.environ.get("OMBRELLE_TEST_GRACE", "10"))
PR_SET_CHILD_SUBREAPER = 36


class _OwnGroup(subprocess.Popen):
    """A child in a process group of its own, unless it asks for a session."""

    def __init__(self, *args, **kwargs):
        given = kwargs.get("preexec_fn")
        if kwargs.get("start_new_session") or kwargs.get("process_group") is not None:
            pass
        elif given is None:
            kwargs["process_group"] = 0
        else:
            # After what the test asked for, which may make a session (a group of its own already).
            def then_own_group():
                given()
                try:
                    os.setpgid(0, 0)
                except OSError:
                    pass
            kwargs["preexec_fn"] = then_own_group
        super().__init__(*args, **kwargs)


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            words = f.read().rstrip(b"\0").split(b"\0")
    except OSError:
        return "?"
    return shlex.join(word.decode(errors="replace") for word in words)


def processes_below(top=None):
    """The processes below top (this one by default) as (pid, state), the state as /proc tells it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # gone meanwhile
        # The command's name may hold spaces and parentheses: the fields come after its last ')'.
        state, parent = stat[stat.rindex(")") + 2:].split()[:2]
        children.setdefault(int(parent), []).append((int(name), state))
    below, todo = [], [top or os.getpid()]
    while todo:
        for child in children.get(todo.pop(), []):
            below.append(child)
            todo.append(child[0])
    return below


def _reap():
    """Takes the exit of every child that has ended (orphans come back here too)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def alive(pid):
    """Whether the process runs (or is stopped): neither gone nor a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


def alive_below():
    _reap()
    return [pid for pid, state in processes_below() if state not in ("Z", "X")]


def end_what_is_left(grace=None):
    """Waits up to the grace period for the processes below to end, then kills what is left with its group;
    the command lines of what was left, each with its pid."""
    end = time.monotonic() + (grace_seconds if grace is None else grace)
    # Nothing is left once two looks find nothing: a process born after the
    # first look's listing of /proc, to a parent that then ended, is missed by it.
    empty_looks = 0
    while True:
        alive = alive_below()
        empty_looks = 0 if alive else empty_looks + 1
        if empty_looks == 2 or (alive and time.monotonic() > end):
            break
        time.sleep(0.01 if empty_looks else 0.05)
    left = [f"{command_line(pid)} (pid {pid})" for pid in alive]
    for pid in alive:
        try:
            group = os.getpgid(pid)
            if group != os.getpgrp():
                os.killpg(group, signal.SIGKILL)
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass  # gone meanwhile
    # What was killed comes back here, at the latest once its parents are gone.
    end = time.monotonic() + 10
    while alive_below() and time.monotonic() < end:
        time.sleep(0.02)
    _reap()
    return left


def _at_exit():
    left = end_what_is_left()
    for what in left:
        print(f"FAILED: still running at the end of the test: {what}")
    if left:
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(1)


def _watch():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"FAILED: cannot become the subreaper of the test's processes: {os.strerror(ctypes.get_errno())}")
    subprocess.Popen = _OwnGroup
    atexit.register(_at_exit)
    # A test ended from outside (CTest's timeout) still ends what it started.
    if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
        signal.signal(signal.SIGTERM, lambda number, _: sys.exit(128 + number))


_watch()

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: checks.py COMMAND [ARGUMENT...]")
    # The command's own status, or 128 and the signal that ended it, as a shell tells it.
    code = subprocess.run(sys.argv[1:]).returncode
    sys.exit(code if code >= 0 else 128 - code)
