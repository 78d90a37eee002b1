"""What the Python tests of the real program share: a line for each check,
"ok: " or "FAILED: " and what went wrong, and the failures kept for the
exit status."""

failures = []


def check(what, condition, detail="", longest=None):
    """Tells the check; detail (cut to longest characters, if given) only when it fails."""
    shown = str(detail) if longest is None else str(detail)[:longest]
    print(("ok: " if condition else "FAILED: ") + what + ("" if condition else "\n    " + shown))
    if not condition:
        failures.append(what)
