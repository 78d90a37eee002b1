#!/usr/bin/env python3
"""The watch that keeps a test from passing while it leaves something
running (checks.py for the Python and shell tests, test_support for the
C++ ones): a test that leaves `sleep 300` behind fails naming it, however
the sleeper got away (its own process group, a new session after a
double fork), and the sleeper is ended; what ends within the grace period
is not held against the test. Also scripts/run-tests' own look at the end
of each phase."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checks
from checks import check

CHECKS = os.path.join(os.path.dirname(checks.__file__), "checks.py")
SLEEPER_TEST = os.environ["SLEEPER_TEST"]
PYTHON_TEST = f"import sys; sys.path.insert(0, {os.path.dirname(CHECKS)!r}); import checks, subprocess; "

cases = [
    # (what, command, grace, left behind)
    ("a Python test whose child sleeps on", [sys.executable, "-c", PYTHON_TEST + "subprocess.Popen(['sleep', '300'])"],
     0.2, True),
    ("a Python test whose sleeper left its session", [sys.executable, "-c", PYTHON_TEST +
     "subprocess.run(['setsid', 'sh', '-c', 'sleep 300 &'])"], 0.2, True),
    ("a Python test whose child made a session in its preexec_fn", [sys.executable, "-c", PYTHON_TEST +
     "import os; subprocess.Popen(['sleep', '300'], preexec_fn=os.setsid)"], 0.2, True),
    ("a shell test through checks.py", [sys.executable, CHECKS, "sh", "-c", "sleep 300 & exit 0"], 0.2, True),
    ("a C++ test", [SLEEPER_TEST], 0.2, True),
    ("a shell test whose child ends within the grace period",
     [sys.executable, CHECKS, "sh", "-c", "(sleep 0.3; exit 0) & exit 0"], 10, False),
]
for what, command, grace, left in cases:
    run = subprocess.run(command, env={**os.environ, "OMBRELLE_TEST_GRACE": str(grace)}, capture_output=True,
                         text=True, timeout=60)
    told = [line for line in (run.stdout + run.stderr).splitlines() if "still running at the end of the test" in line]
    if left:
        named = [line for line in told if "sleep 300 (pid " in line]
        check(f"{what}: fails naming the sleeper", run.returncode != 0 and len(named) == 1,
              f"exit code {run.returncode}, output:\n{run.stdout}{run.stderr}")
        pids = [int(line.rsplit("(pid ", 1)[1].rstrip(")")) for line in named]
        check(f"{what}: and the sleeper is ended", all(not os.path.exists(f"/proc/{pid}") or
                                                       open(f"/proc/{pid}/cmdline").read() != "sleep\0300\0"
                                                       for pid in pids))
    else:
        check(f"{what}: passes", run.returncode == 0 and not told, f"exit code {run.returncode}:\n{run.stdout}")

# scripts/run-tests at the end of a phase: what runs in a build folder is named with the phase, and killed.
LEFT_RUNNING = os.path.join(os.path.dirname(CHECKS), "..", "scripts", "left-running")
root = tempfile.mkdtemp()
try:
    os.mkdir(os.path.join(root, "build-x"))
    sleeper = subprocess.Popen(["sleep", "300"], cwd=os.path.join(root, "build-x"))
    run = subprocess.run([LEFT_RUNNING, root, "a phase"], capture_output=True, text=True, timeout=60)
    check("run-tests names what a phase left running in a build folder, with the phase",
          run.returncode == 1 and f"still running after a phase: sleep 300 (pid {sleeper.pid})" in run.stdout,
          f"exit code {run.returncode}:\n{run.stdout}{run.stderr}")
    check("and kills it", sleeper.wait(10) == -9)
    run = subprocess.run([LEFT_RUNNING, root, "a phase"], capture_output=True, text=True, timeout=60)
    check("and passes a phase that left nothing", run.returncode == 0 and not run.stdout, run.stdout)
finally:
    shutil.rmtree(root)

sys.exit(1 if checks.failures else 0)
