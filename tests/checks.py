"""What the Python tests of the real program share: a line for each check,
"ok: " or "FAILED: " and what went wrong, the failures kept for the exit
status, and the files a run wrote below a folder."""
import os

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
