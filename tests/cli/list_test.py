#!/usr/bin/env python3
"""The inventory and the export of named pictures, run through the real
program over a WAD built here: --list, --list --json (parsed with Python's
json and compared with the table the WAD was built from) and --export;
names that differ only by an escape listed and picked apart; a listing
into a full disk, and one stopped by a signal while it is written or while
the directory is read."""
import json
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import wad
from checks import check, failures, stop

EXE = os.environ["OMBRELLE"]


def patch(width, height, left, top, columns):
    """A patch lump: header, column offsets, then each column's posts and its 255."""
    body, offsets = b"", []
    start = 8 + 4 * width
    for x in range(width):
        offsets.append(start + len(body))
        for topdelta, pixels in columns.get(x, []):
            body += bytes([topdelta, len(pixels), 0]) + bytes(pixels) + b"\0"
        body += b"\xff"
    return struct.pack("<HHhh", width, height, left, top) + struct.pack(f"<{width}I", *offsets) + body


FLAT = bytes((x * 3 + y) & 255 for y in range(64) for x in range(64))
# name bytes, lump, and what the table must say of it: printable name, kind,
# size, width, height, left, top, file name (None when it makes no plain one).
PICTURES = [
    (b"DOT", patch(2, 3, 3, -4, {0: [(0, [7, 8])], 1: [(2, [9])]}), "DOT", "patch", 2, 3, 3, -4, "DOT"),
    (b"FLOOR", FLAT, "FLOOR", "flat", 64, 64, 0, 0, "FLOOR"),
    (b"a[b]\\", patch(1, 1, 0, 0, {0: [(0, [1])]}), "a[b]\\\\", "patch", 1, 1, 0, 0, "A1B32"),
    (b"BAD/NAME", patch(1, 1, 0, 0, {}), "BAD/NAME", "patch", 1, 1, 0, 0, None),
    (b"X\x01Y", FLAT, "X\\x01Y", "flat", 64, 64, 0, 0, None),
    (b'Q"T', FLAT, 'Q"T', "flat", 64, 64, 0, 0, 'Q"T'),
    (b"EIGHTCHR", patch(400, 300, -10, 200, {399: [(250, [5] * 50)]}), "EIGHTCHR", "patch", 400, 300, -10, 200,
     "EIGHTCHR"),
    (b"BIGFLAT", FLAT * 17, "BIGFLAT", "flat", 64, 64, 0, 0, "BIGFLAT"),
]


def table(extension):
    rows = []
    for index, (raw, lump, name, kind, width, height, left, top, stem) in enumerate(PICTURES):
        rows.append({"index": index, "name": name, "name_bytes": raw.hex().upper(), "kind": kind, "size": len(lump),
                     "width": width, "height": height, "left": left, "top": top,
                     "file": None if stem is None else stem + extension, "namespace": "graphics",
                     "reason": "unusable name" if stem is None else None})
    return rows


def run(*arguments, cwd):
    result = subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)
    # Every line on standard error is the program's, and says so.
    strays = [line for line in result.stderr.splitlines() if not line.startswith("ombrelle: ")]
    if strays:
        check(" ".join(arguments) + ": every line on standard error begins with 'ombrelle: '", False, strays)
    return result


with tempfile.TemporaryDirectory() as work:
    # A lump that is no picture lies between the pictures and stays out of the table.
    lumps = [(name, lump) for name, lump, *_ in PICTURES]
    lumps.insert(2, (b"NOTES", b"not a picture at all"))
    with open(os.path.join(work, "test.wad"), "wb") as f:
        f.write(wad(lumps))
    with open(os.path.join(work, "COLOR.PAL"), "wb") as f:
        f.write(bytes(range(64)) * 12)

    # ---- --list --json ----
    result = run("--list", "--json", "test.wad", cwd=work)
    check("--list --json exits 0", result.returncode == 0, result)
    try:
        listed = json.loads(result.stdout)
    except json.JSONDecodeError as error:
        listed = None
        check("--list --json prints JSON", False, f"{error}: {result.stdout!r}")
    check("--list --json is the table", listed == table(".BMP"), json.dumps(listed, indent=1))
    check("numbers are numbers", listed and all(isinstance(p["size"], int) and isinstance(p["left"], int) for p in listed))
    result = run("--list", "--json", "--format=png", "test.wad", cwd=work)
    check("with --format=png the files are PNG", json.loads(result.stdout) == table(".PNG"), result.stdout)
    check("nothing is written by --list", sorted(os.listdir(work)) == ["COLOR.PAL", "test.wad"], os.listdir(work))

    # ---- --list ----
    result = run("--list", "test.wad", cwd=work)
    check("--list exits 0", result.returncode == 0, result)
    expected = "".join(f"{p['index']}\t{p['name']}\t{p['kind']}\t{p['size']}\t{p['width']}x{p['height']}\t"
                       f"{p['left']}\t{p['top']}\t{p['file'] or '-'}\t{p['namespace']}\t{p['reason'] or '-'}\n"
                       for p in table(".BMP"))
    check("--list prints one tab-separated line a picture", result.stdout == expected,
          f"{result.stdout!r}\n    expected {expected!r}")

    # ---- no WAD, an empty table, a command line that cannot be run ----
    for arguments in (["--list", "missing.wad"], ["--list", "--json", "missing.wad"]):
        result = run(*arguments, cwd=work)
        check(" ".join(arguments) + " exits 1 and prints nothing", result.returncode == 1 and result.stdout == "", result)
        check(" ".join(arguments) + " says why", "ombrelle: cannot open missing.wad: No such file or directory" in result.stderr, result.stderr)
    with open(os.path.join(work, "empty.wad"), "wb") as f:
        f.write(wad([(b"NOTES", b"not a picture at all")]))
    result = run("--list", "--json", "empty.wad", cwd=work)
    check("an empty table is an empty array", result.returncode == 0 and json.loads(result.stdout) == [], result)
    result = run("--list", "empty.wad", cwd=work)
    check("and no line", result.returncode == 0 and result.stdout == "", result)
    result = run("--json", "test.wad", cwd=work)
    check("--json without --list exits 2", result.returncode == 2, result)

    # ---- --export ----
    out = os.path.join(work, "out")
    result = run("--export=dot,Floor,A[B]\\", "--output-dir=out", "test.wad", cwd=work)
    check("--export of names that are all there exits 0", result.returncode == 0, result)
    check("only the named pictures are written, names matched without case",
          sorted(os.listdir(out)) == ["A1B32.BMP", "DOT.BMP", "FLOOR.BMP"], os.listdir(out))
    check("a flat's file is whole", os.path.getsize(os.path.join(out, "FLOOR.BMP")) == 5174)

    result = run("--export=eightchr,NOPE,floor", "--format=png", "--output-dir=png", "test.wad", cwd=work)
    check("a name not in the table makes the exit code 1", result.returncode == 1, result)
    check("and is told", 'ombrelle: no picture named "NOPE"' in result.stderr, result.stderr)
    check("the other names are still written, as PNG",
          sorted(os.listdir(os.path.join(work, "png"))) == ["EIGHTCHR.PNG", "FLOOR.PNG"],
          os.listdir(os.path.join(work, "png")))

    # A name given as the list prints it (\xNN for a control byte) finds its
    # picture, which makes no usable file name: told, exit 1.
    result = run("--export=x\\x01y", "--output-dir=bad", "test.wad", cwd=work)
    check("a picture found by its printed name but with no usable file name exits 1", result.returncode == 1, result)
    check("and is told as such", "not a usable file name" in result.stderr and "no picture named" not in result.stderr,
          result.stderr)


def entries_over_one_flat(count):
    """A WAD of count entries named FLAT, all over one lump: a long list from a small file."""
    one = wad([(b"FLAT", FLAT)])  # its one entry repeated, with the count in the header
    return one[:4] + struct.pack("<I", count) + one[8:] + one[-16:] * (count - 1)


def look_alikes():
    """The four characters \x1B beside the byte 0x1B, and \xC9 beside 0xC9, whose files differ."""
    return [(b"\\x1B", FLAT), (b"\x1b", FLAT), (b"\\xC9", FLAT), (b"\xc9", FLAT)]


with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "alike.wad"), "wb") as f:
        f.write(wad(look_alikes()))
    result = subprocess.run([EXE, "--list", "alike.wad"], cwd=work, capture_output=True, timeout=60)
    names = [line.split(b"\t")[1] for line in result.stdout.splitlines()]
    check("--list tells look-alike names apart, escaping the backslash itself",
          names == [b"\\\\x1B", b"\\x1B", b"\\\\xC9", b"\\xC9"], result)
    result = subprocess.run([EXE, "--list", "--json", "alike.wad"], cwd=work, capture_output=True, timeout=60)
    listed = json.loads(result.stdout)
    check("--list --json gives the escaped name and the name's bytes",
          [(p["name"], p.get("name_bytes")) for p in listed] ==
          [("\\\\x1B", "5C783142"), ("\\x1B", "1B"), ("\\\\xC9", "5C784339"), ("\\xC9", "C9")], listed)
    check("the bytes come back from name_bytes", [bytes.fromhex(p.get("name_bytes", "")) for p in listed] ==
          [name for name, _ in look_alikes()], listed)
    # --export takes a name as the list prints it, and picks that lump alone.
    for asked, files in (("\\xC9", ["\u2554.BMP"]), ("\\\\xC9", ["2XC9.BMP"]), ("\\\\x1b", ["2X1B.BMP"])):
        out = tempfile.mkdtemp(dir=work)
        result = run(f"--export={asked}", f"--output-dir={out}", "alike.wad", cwd=work)
        check(f"--export={asked} writes {files} alone", result.returncode == 0 and sorted(os.listdir(out)) == files,
              (result, os.listdir(out)))
    result = run("--export=\\x1B", "--output-dir=bytes", "alike.wad", cwd=work)
    check("--export=\\x1B picks the byte, which makes no file name",
          result.returncode == 1 and 'cannot export "\\x1B": it is not a usable file name' in result.stderr and
          "\\\\x1B" not in result.stderr and not os.listdir(os.path.join(work, "bytes")), result)

    # ---- standard output that cannot be written ----
    with open(os.path.join(work, "many.wad"), "wb") as f:
        f.write(entries_over_one_flat(3000))
    for wad_name in ("alike.wad", "many.wad"):  # the failure at the last flush, and in mid-list
        for extra in ([], ["--json"]):
            with open("/dev/full", "wb") as full:
                result = subprocess.run([EXE, "--list", *extra, wad_name], cwd=work, stdout=full,
                                        stderr=subprocess.PIPE, text=True, timeout=60)
            told = [line for line in result.stderr.splitlines() if "standard output" in line]
            check(f"--list {' '.join(extra)} {wad_name} into /dev/full exits 1 with one line",
                  result.returncode == 1 and told == ["ombrelle: cannot write the list to standard output: No space left on device"], result)

    # ---- stopped by a signal ----
    # 3,000,000 entries: about 100 MB of list, which a pipe nobody reads holds only the start of.
    with open(os.path.join(work, "huge.wad"), "wb") as f:
        f.write(entries_over_one_flat(3_000_000))
    for sent in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for extra in ([], ["--json"]):
            program = subprocess.Popen([EXE, "--list", *extra, "huge.wad"], cwd=work, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            # The list has begun (or the run is over) before the signal; never a wait without end.
            select.select([program.stdout], [], [], 20)
            out, err, _, by_itself = stop(program, sent, 20)
            if not by_itself:
                err += b" (did not end within 20 s)"
            check(f"--list {' '.join(extra)} stopped by {sent.name} exits 1 before the end",
                  program.returncode == 1 and len(out) < 50_000_000 and b"stopped" in err,
                  (program.returncode, len(out), err))
    os.remove(os.path.join(work, "huge.wad"))

    # A sparse file of 3 GiB whose header claims every entry it can hold:
    # reading its directory alone takes seconds.
    with open(os.path.join(work, "sparse.wad"), "wb") as f:
        f.write(b"PWAD" + struct.pack("<II", (3 << 30) // 16 - 1, 12))
        f.truncate(3 << 30)
    program = subprocess.Popen([EXE, "--list", "sparse.wad"], cwd=work, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    time.sleep(1)  # the signal handlers are in place long before
    out, err, waited, _ = stop(program, signal.SIGINT, 20)
    check("the directory scan stops at SIGINT within seconds, exit 1",
          program.returncode == 1 and waited < 5 and b"stopped" in err, (program.returncode, waited, err))

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
