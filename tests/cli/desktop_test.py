#!/usr/bin/env python3
"""A launch from the desktop's menu, with the entry's own command line (run
headless): without a WAD, the IWAD of DOOMWADDIR is opened from an empty
current folder and X writes into the user's pictures folder, made only
then; a file the menu passes that is missing or no picture source is shown
on the screen by its name until a key; a plain launch there still shows
"File not found!" and says where it looked."""
import os
import shlex
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad
from checks import check, failures

EXE = os.environ["OMBRELLE"]
ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist", "ombrelle.desktop")
TIMEOUT = 10


def patch(width, height):
    column = bytes([0, height, 0]) + bytes([1]) * height + b"\0\xff"
    offsets = [8 + 4 * width + x * len(column) for x in range(width)]
    return struct.pack("<HHhh", width, height, 0, 0) + struct.pack(f"<{width}I", *offsets) + column * width


def entry_command(wad_path=None):
    """The Exec line of the desktop entry, %f given or dropped, as a menu runs it."""
    for line in open(ENTRY, encoding="utf-8"):
        if line.startswith("Exec="):
            words = shlex.split(line[len("Exec="):])
            break
    words = [wad_path if w == "%f" else w for w in words if w != "%f" or wad_path]
    return [EXE] + words[1:]


def run(arguments, cwd, env):
    result = subprocess.run(arguments + ["--frontend=headless", "--keys=Enter x"], cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
    return result


def files_under(folder):
    found = set()
    for top, _, names in os.walk(folder):
        found |= {os.path.relpath(os.path.join(top, n), folder) for n in names}
    return found


def main():
    with tempfile.TemporaryDirectory() as work:
        iwads, home, empty = (os.path.join(work, d) for d in ("iwads", "home", "empty"))
        for folder in (iwads, home, empty):
            os.mkdir(folder)
        playpal = bytes(v for i in range(256) for v in (i, 255 - i, i // 2)) * 14
        with open(os.path.join(iwads, "freedoom2.wad"), "wb") as f:
            f.write(wad([(b"PLAYPAL", playpal), (b"DOT", patch(2, 3))], b"IWAD"))
        with open(os.path.join(work, "mod.wad"), "wb") as f:
            f.write(wad([(b"BOX", patch(4, 4))]))
        base = {k: v for k, v in os.environ.items()
                if k not in ("DOOMWADDIR", "DOOMWADPATH", "XDG_PICTURES_DIR", "XDG_CONFIG_HOME")}
        env = dict(base, HOME=home, DOOMWADDIR=iwads)

        opened = run(entry_command(), empty, env)
        check("the desktop launch runs", opened.returncode == 0, opened.stderr)
        check("it says which IWAD it opened", "opening " + os.path.join(iwads, "freedoom2.wad") in opened.stderr,
              opened.stderr)
        check("X writes into the pictures folder, under the program's and the WAD's names",
              files_under(home) == {"Pictures/Ombrelle/freedoom2/DOT.BMP"}, files_under(home))
        check("and nothing into the current folder", os.listdir(empty) == [], os.listdir(empty))
        check("it says where files go", "files go to " + os.path.join(home, "Pictures/Ombrelle/freedoom2") in opened.stderr,
              opened.stderr)

        # Cases: what is set, the command, where the file goes (relative to work).
        cases = [
            ("no export makes no folder", dict(env), entry_command(), {"--keys": "Enter"}, set()),
            ("$XDG_PICTURES_DIR", dict(env, XDG_PICTURES_DIR=os.path.join(work, "pics")), entry_command(), {},
             {"pics/Ombrelle/freedoom2/DOT.BMP"}),
            ("the WAD the menu passes names the folder", dict(env), entry_command(os.path.join(work, "mod.wad")), {},
             {"home/Pictures/Ombrelle/mod/BOX.BMP"}),
            ("--output-dir wins", dict(env), entry_command() + ["--output-dir=" + os.path.join(work, "out")], {},
             {"out/DOT.BMP"}),
        ]
        for what, case_env, command, extra, expected in cases:
            for folder in ("home", "pics", "out"):
                subprocess.run(["rm", "-rf", os.path.join(work, folder)], check=True)
            os.mkdir(home)
            keys = ["--keys=" + extra["--keys"]] if "--keys" in extra else []
            result = subprocess.run(command + ["--frontend=headless"] + (keys or ["--keys=Enter x"]), cwd=empty,
                                    env=case_env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=TIMEOUT)
            written = {p for p in files_under(work) if p.endswith(".BMP")}
            check(what, result.returncode == 0 and written == expected, f"{written} {result.stderr}")

        # user-dirs.dirs names the pictures folder when the variable is not set.
        subprocess.run(["rm", "-rf", home], check=True)
        os.makedirs(os.path.join(home, ".config"))
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('# written by xdg-user-dirs-update\nXDG_PICTURES_DIR="$HOME/Bilder"\n')
        listed = run(entry_command(), empty, env)
        check("the pictures folder of user-dirs.dirs", os.path.exists(os.path.join(home, "Bilder/Ombrelle/freedoom2/DOT.BMP")),
              f"{files_under(home)} {listed.stderr}")

        # A user-dirs.dirs that is no small file (a FIFO no one writes, a link to
        # the endless zeros of a device) is passed over at once.
        for what, make in (("a FIFO", os.mkfifo), ("a link to /dev/zero", lambda p: os.symlink("/dev/zero", p))):
            subprocess.run(["rm", "-rf", home], check=True)
            os.makedirs(os.path.join(home, ".config"))
            make(os.path.join(home, ".config", "user-dirs.dirs"))
            try:
                passed = run(entry_command(), empty, env)
            except subprocess.TimeoutExpired:
                check(f"user-dirs.dirs {what} is passed over", False, "the launch hangs")
                continue
            written = {p for p in files_under(home) if p.endswith(".BMP")}
            check(f"user-dirs.dirs {what} is passed over: the default pictures folder",
                  passed.returncode == 0 and written == {"Pictures/Ombrelle/freedoom2/DOT.BMP"}, f"{written} {passed.stderr}")

        # A file the menu passes that cannot be shown: the screen says so with the file's name and waits for a key
        # (the run ends at that wait, headless, with Enter alone), then the closing screen keeps it.
        with open(os.path.join(work, "notes.wad"), "wb") as f:
            f.write(b"\x89 some notes, no WAD")
        for what, path, title, told in (
                ("a missing file", os.path.join(work, "gone", "mod.wad"), "File not found!",
                 "cannot open " + os.path.join(work, "gone", "mod.wad") + ": No such file or directory"),
                ("a file that is no picture source", os.path.join(work, "notes.wad"),
                 "No pictures can be read in this file!",
                 "cannot read " + os.path.join(work, "notes.wad") + ': not a WAD (it begins with "\\x89 so"')):
            for keys, then in (("Enter", "Press any key to exit"), ("Enter x", "Call Quillon")):
                shown = subprocess.run(entry_command(path) + ["--frontend=headless", "--keys=" + keys], cwd=empty,
                                       env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                       timeout=TIMEOUT)
                words = " ".join(line.strip() for line in shown.stdout.splitlines())
                check(f"--desktop, {what}, keys {keys}: the screen says \"{title}\", names the file and shows "
                      f"\"{then}\"", shown.returncode == 0 and shown.stdout.splitlines()[0].strip() == title and
                      told in words and then in shown.stdout and told in shown.stderr, shown.stdout + shown.stderr)

        plain = run([EXE], empty, env)
        check("a plain launch there still shows \"File not found!\"",
              plain.returncode == 0 and "File not found!" in plain.stdout, plain.stdout + plain.stderr)
        check("and says where it looked and what can be given",
              empty in plain.stderr and "give a WAD" in plain.stderr and "--desktop" in plain.stderr, plain.stderr)
        check("and writes nothing", os.listdir(empty) == [], os.listdir(empty))

        system = "/usr/share/games/doom"
        if any(os.path.exists(os.path.join(system, n)) for n in ("doom2.wad", "doom.wad", "freedoom2.wad", "freedoom1.wad")):
            print(f"skipped: a desktop launch with no IWAD anywhere ({system} holds one)")
            return finish()
        nothing = run(entry_command(), empty, dict(base, HOME=home, DOOMWADDIR=os.path.join(work, "none")))
        check("a desktop launch with no IWAD anywhere shows \"File not found!\" and says where it looked",
              nothing.returncode == 0 and "File not found!" in nothing.stdout and "DOOMWADDIR" in nothing.stderr,
              nothing.stdout + nothing.stderr)
    return finish()


def finish():
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
