#!/usr/bin/env python3
"""Paths, values and lump names that hold what a terminal would act on
(OSC 52 setting the clipboard, OSC 0 setting the title, CSI 2 J clearing
the screen, BEL, DEL, C1 controls raw and in UTF-8, U+202E turning the
text around, bytes that are not UTF-8, a backslash), through every way the
program prints them: standard error in a headless run, every column of
--list and --list --json over a folder source, the terminal front end's
output under a pseudo-terminal, and the window's title under Xvfb. What is printed must
be valid UTF-8 without a control byte (newlines aside), and each name must
show as its escaped form, computed here independently of the program."""
import ctypes
import fcntl
import json
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures, checks
import checks  # nothing left running; stop
from wad_fixtures import wad

EXE = os.environ["OMBRELLE"]
TIMEOUT = 20
failures = []


def check(what, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + what + ("" if condition else "\n    " + repr(detail)[:2000]))
    if not condition:
        failures.append(what)


# The characters that turn the direction of the text around them.
TURNING = {0x061C, 0x200E, 0x200F, *range(0x202A, 0x202F), *range(0x2066, 0x206A)}


def escaped(raw):
    """Printable ASCII and valid UTF-8 from U+00A0 as they are (but for the characters that turn the text's
    direction), a backslash as \\\\, every other byte \\xHH."""
    out, at = b"", 0
    while at < len(raw):
        byte = raw[at]
        if byte == 0x5C:
            out, at = out + b"\\\\", at + 1
            continue
        if 0x20 <= byte < 0x7F:
            out, at = out + bytes([byte]), at + 1
            continue
        for length in (2, 3, 4):
            try:
                character = raw[at:at + length].decode("utf-8")
            except UnicodeDecodeError:
                continue
            if len(character) == 1 and ord(character) >= 0xA0 and ord(character) not in TURNING:
                out, at = out + raw[at:at + length], at + length
                break
        else:
            out, at = out + b"\\x%02X" % byte, at + 1
    return out


def clean(text):
    """Valid UTF-8 with no C0 control but the newline and the tab, no DEL, no C1 control and nothing that turns
    the text's direction."""
    try:
        decoded = text.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return not any((ord(c) < 0x20 and c not in "\n\t") or 0x7F <= ord(c) <= 0x9F or ord(c) in TURNING
                   for c in decoded)


# Each begins with a mark, so that what follows the mark on the output can be looked at.
MARK = b"MARK"
HOSTILE = {
    "OSC 52": b"\x1b]52;c;aGk=\x07",
    "OSC 0": b"\x1b]0;owned\x07",
    "CSI 2 J": b"\x1b[2J",
    "BEL and DEL": b"a\x07b\x7fc",
    "C1 raw": b"\x9b" b"2J",
    "C1 in UTF-8": b"\xc2\x9b" b"2J",
    "U+202E": b"\xe2\x80\xaegpj",
    "not UTF-8": b"\xff\xfe\xc3",
    "a backslash": b"\\x1B",
}
ALL = MARK + b"".join(HOSTILE.values())

FLAT = bytes(range(64)) * 64
PALETTE = bytes(i % 64 for i in range(768))


def fixtures(folder, name):
    """The files the runs need, with name in their paths; returns the paths."""
    os.makedirs(folder)
    paths = {}
    paths["wad"] = os.path.join(folder, name + b".wad")
    with open(paths["wad"], "wb") as f:
        f.write(wad([(b"FLOOR", FLAT)]))
    paths["not a wad"] = os.path.join(folder, name + b".txt")
    with open(paths["not a wad"], "wb") as f:
        f.write(b"not a WAD at all\n")
    # A folder of that name holding an IWAD, for DOOMWADPATH.
    paths["iwad folder"] = os.path.join(folder, name)
    os.makedirs(paths["iwad folder"])
    with open(os.path.join(paths["iwad folder"], b"doom2.wad"), "wb") as f:
        f.write(wad([(b"PLAYPAL", bytes(768))], b"IWAD"))
    paths["plain wad"] = os.path.join(folder, b"plain.wad")
    with open(paths["plain wad"], "wb") as f:
        f.write(wad([(b"FLOOR", FLAT)]))
    paths["a file"] = os.path.join(folder, b"file")
    with open(paths["a file"], "wb") as f:
        f.write(b"x")
    # A folder source whose subfolder and file take the name: the subfolder makes the namespace and the file's
    # folder, the file its lump name and file name.
    paths["source"] = os.path.join(folder, b"source")
    os.makedirs(os.path.join(paths["source"], name))
    with open(os.path.join(paths["source"], name, name + b".lmp"), "wb") as f:
        f.write(FLAT)
    # A lump named with control bytes (eight at most), which makes no file name.
    paths["lump wad"] = os.path.join(folder, b"lumps.wad")
    with open(paths["lump wad"], "wb") as f:
        f.write(wad([(b"\x1b]0;\x07\x9b\\\xff", FLAT)]))
    return paths


def environment(**added):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DOOMWADDIR", "DOOMWADPATH")}
    env.update(added)
    return env


def message_paths(p, name):
    """(what, arguments, environment, the escaped text standard error must show)."""
    e = escaped(name)
    return [
        ("a missing WAD", ["--list", name + b".missing"], environment(), e + b".missing"),
        ("a WAD that is not one", ["--list", p["not a wad"]], environment(), e + b".txt"),
        ("--palette", ["--list", b"--palette=" + name, p["plain wad"]], environment(), e),
        ("--iwad", ["--list", b"--iwad=" + name, p["plain wad"]], environment(), e),
        ("a DOOMWADPATH folder", ["-v", "--list", p["plain wad"]], environment(DOOMWADPATH=p["iwad folder"]), e),
        ("-o", ["--export-all", b"-o", os.path.join(p["a file"], name), p["plain wad"]], environment(), e),
        ("--snapshots", [b"--snapshots=" + os.path.join(p["a file"], name), b"--frontend=headless",
                         p["plain wad"]], environment(), e),
        ("--export", [b"--export=" + name, p["plain wad"]], environment(), e),
        ("an unknown option", [b"--" + name], environment(), b"--" + e),
        ("a bad key name", [b"--keys=" + name], environment(), e),
        ("a second WAD", [p["plain wad"], name], environment(), e),
        ("a lump name", ["--export-all", b"-o", os.path.join(os.path.dirname(p["a file"]), b"out"), p["lump wad"]],
         environment(), escaped(b"\x1b]0;\x07\x9b\\\xff")),
    ]


def run_headless(arguments, env, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=TIMEOUT)


def run_in_pty(arguments, env, cwd):
    """Everything the program writes to a pseudo-terminal of 100 x 30 that is its standard input, output and
    error, until it ends; None if it does not end in time."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    program = subprocess.Popen([EXE, *arguments], cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    output, end = b"", time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break  # the pty's other side is closed: the program is gone
            if not chunk:
                break
            output += chunk
        elif program.poll() is not None:
            break
    os.close(master)
    try:
        program.wait(5)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        return None
    return output


def marks_escaped(output, expected):
    """Whether the mark is there and every mark is followed by the escaped text, or by a start of it cut
    where the program's own drawing goes on (a status line cut at its width)."""
    at = output.find(MARK)
    if at < 0:
        return False
    while at >= 0:
        follows = output[at + len(MARK):at + len(MARK) + len(expected)]
        cut = min([i for i in (follows.find(b"\x1b"), follows.find(b"\r"), follows.find(b"\n")) if i >= 0],
                  default=len(follows))
        if cut < 4 or not expected.startswith(follows[:cut]):
            return False
        at = output.find(MARK, at + 1)
    return True


with tempfile.TemporaryDirectory() as work:
    work = work.encode()
    for label, fragment in [*HOSTILE.items(), ("all of them", ALL[len(MARK):])]:
        name = MARK + fragment
        folder = os.path.join(work, b"case%d" % len(os.listdir(work)))
        paths = fixtures(folder, name)
        for what, arguments, env, expected in message_paths(paths, name):
            result = run_headless(arguments, env, folder)
            check(f"{label}, {what}: standard error is clean and shows the name escaped",
                  clean(result.stderr) and expected in result.stderr and clean(result.stdout), result)
        # --list over the folder source: every column that holds the name holds it escaped, in both forms (a
        # path with control bytes is refused, and told).
        e = escaped(name)
        table = run_headless(["--list", paths["source"]], environment(), folder)
        rows = [line.split(b"\t") for line in table.stdout.splitlines()]
        listed = run_headless(["--list", "--json", paths["source"]], environment(), folder)
        objects = json.loads(listed.stdout) if clean(listed.stdout) else None
        check(f"{label}, --list of a folder: every column clean, the file, namespace and path escaped",
              clean(table.stdout) and clean(table.stderr) and
              all(row[7].startswith(e + b"/") and row[7].endswith(b".BMP") and row[8] == e and
                  row[10] == e + b"/" + e + b".lmp" for row in rows), table)
        check(f"{label}, --list --json of a folder: the same in every value", objects is not None and
              len(objects) == len(rows) and
              all(o["file"].encode().startswith(e + b"/") and o["namespace"].encode() == e and
                  o["path"].encode() == e + b"/" + e + b".lmp" for o in objects), listed)
        print(f"  {label}: {len(rows)} listed")

    # The terminal front end keeps its messages and prints them again after the run, and shows the latest
    # one in its status line.
    if sys.platform.startswith("linux"):
        folder = os.path.join(work, b"terminal")
        paths = fixtures(folder, ALL)
        env = environment(TERM="xterm-256color")
        for what, arguments in (
                ("a missing WAD", ["--frontend=terminal", "--graphics=blocks", "--keys=Enter", ALL + b".missing"]),
                ("--palette and --iwad", ["--frontend=terminal", "--graphics=blocks", "--keys=Enter,Down,Esc",
                                          b"--palette=" + ALL, b"--iwad=" + ALL, paths["plain wad"]])):
            output = run_in_pty(arguments, env, folder)
            check(f"the terminal, {what}: the run ends", output is not None)
            if output is None:
                continue
            check(f"the terminal, {what}: no name reaches the terminal raw", marks_escaped(output, escaped(ALL[4:])),
                  output)
            check(f"the terminal, {what}: the kept messages show the names escaped whole",
                  escaped(ALL) in output, output)
            # The front end clears the screen itself, and a backslash is no control.
            for label, fragment in HOSTILE.items():
                if label not in ("CSI 2 J", "a backslash"):
                    check(f"the terminal, {what}: {label} is not in the output raw", fragment not in output)

    # The window's title, read back as the window manager sees it.
    if shutil.which("Xvfb") and shutil.which("xdotool") and os.path.exists(os.path.join(os.path.dirname(EXE),
                                                                                          "ombrelle-window.so")):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten",
                                 "tcp"], pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as reported:
            display = ":" + reported.readline().strip()
        env = environment(DISPLAY=display)
        folder = os.path.join(work, b"window")
        paths = fixtures(folder, ALL)
        program = subprocess.Popen([EXE, "--frontend=window", paths["wad"]], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        window, end = "", time.monotonic() + TIMEOUT
        while not window and time.monotonic() < end and program.poll() is None:
            window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ombrelle - "], env=env,
                                    capture_output=True, text=True).stdout.split()
            time.sleep(0.05)
        check("the window opens", bool(window))
        if window:
            xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
            xlib.XOpenDisplay.restype = ctypes.c_void_p
            xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            xlib.XInternAtom.restype = ctypes.c_ulong
            xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            xlib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                                ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                                ctypes.POINTER(ctypes.c_void_p)]
            connection = xlib.XOpenDisplay(display.encode())

            def title(property_name):
                kind, size, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(),
                                                  ctypes.c_ulong(), ctypes.c_void_p())
                xlib.XGetWindowProperty(connection, int(window[0]), xlib.XInternAtom(connection, property_name, 0),
                                        0, 4096, 0, 0, ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count),
                                        ctypes.byref(after), ctypes.byref(data))
                return ctypes.string_at(data.value, count.value) if data.value else b""

            expected = b"Ombrelle - " + escaped(ALL) + b".wad"
            net_name = title(b"_NET_WM_NAME")
            check("the window's _NET_WM_NAME is the name escaped, in UTF-8", net_name == expected and clean(net_name),
                  net_name)
            wm_name = title(b"WM_NAME")
            check("and its WM_NAME holds no control byte",
                  wm_name and not any(b < 0x20 or 0x7F <= b <= 0x9F for b in wm_name), wm_name)
        said = checks.stop(program, signal.SIGTERM, TIMEOUT).err
        check("the window's run, stopped by SIGTERM, printed nothing raw", clean(said))
        xvfb.terminate()
        xvfb.wait()
    else:
        print("skipped: the window's title (no Xvfb, xdotool or window module)")

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
