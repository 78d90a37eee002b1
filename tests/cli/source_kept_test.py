#!/usr/bin/env python3
"""The source is never written, through the real program: a folder source
exported into itself by every route (the batch, --export, the viewer's X
and F8, --thumbnail, --snapshots, a link out of the output folder, a
hard link of a source file under a written name, an entry's folders
leading back into it, a bind mount of it, a palette linked so, a WAD
named as a snapshot),
its files' and folders' sums
compared before and after; names in the output folder taken by a FIFO, a
socket, a device and a folder, each left, told and counted; and a
subfolder of the source that cannot be read, told as a file that cannot."""
import hashlib
import os
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import solid_patch as patch, wad
from png_files import rgb_png
from checks import check, failures

EXE = os.environ["OMBRELLE"]


def run(arguments, cwd, **options):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=30,
                          stdin=subprocess.DEVNULL, **options)


def tree_sums(folder):
    """Every path below folder (folders too) with the SHA-256 of its bytes (None for a folder)."""
    found = {}
    for root, dirs, names in os.walk(folder):
        for name in dirs:
            found[os.path.relpath(os.path.join(root, name), folder) + "/"] = None
        for name in names:
            with open(os.path.join(root, name), "rb") as file:
                found[os.path.relpath(os.path.join(root, name), folder)] = hashlib.sha256(file.read()).hexdigest()
    return found


def make_mod(path):
    os.makedirs(os.path.join(path, "graphics"))
    files = {"PLAYPAL.lmp": bytes(range(256)) * 3, "graphics/TITLEPIC.png": rgb_png(2, 2, [[(9, 9, 9)] * 2] * 2),
             "graphics/BAR.lmp": patch(2, 2, 5)}
    for name, data in files.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)


def link_source_folder(top):
    os.makedirs(os.path.join(top, "out"))
    os.symlink("../mod/graphics", os.path.join(top, "out", "graphics"))


def hard_link_source_file(top):
    os.makedirs(os.path.join(top, "out", "graphics"))
    os.link(os.path.join(top, "mod", "graphics", "BAR.lmp"), os.path.join(top, "out", "graphics", "BAR.BMP"))


def nest_same_name(top):
    """A folder of the source named as the source: its entries' folders lead back into it from above."""
    os.makedirs(os.path.join(top, "mod", "mod", "nested"))
    with open(os.path.join(top, "mod", "mod", "nested", "BAZ.lmp"), "wb") as out:
        out.write(patch(2, 2, 6))


INTO_ITSELF = "it lies inside the folder being read"
# What is run, from where (the top folder, or the source), what it gives and what it must say.
ROUTES = [
    ("the batch from inside the folder", "mod", ["--export-all", "--format=png", "."], 2, INTO_ITSELF, None),
    ("the batch into the folder", ".", ["--export-all", "-o", "mod", "mod"], 2, INTO_ITSELF, None),
    ("the batch into a folder inside, not made yet", ".", ["--export-all", "--tree", "-o", "mod/new/deeper", "mod"],
     2, INTO_ITSELF, None),
    ("--export into a subfolder", ".", ["--export=*", "-o", "mod/graphics", "mod"], 2, INTO_ITSELF, None),
    ("a thumbnail over its own picture", ".", ["--thumbnail=8", "mod", "mod/graphics/TITLEPIC.png"], 2,
     INTO_ITSELF, None),
    ("X in the viewer", "mod", ["--frontend=headless", "--keys=Enter x", "."], 0, INTO_ITSELF, None),
    ("F8 and Y in the viewer", "mod", ["--frontend=headless", "--keys=Enter F8 y", "."], 0, INTO_ITSELF, None),
    ("X in the viewer, -o inside", ".", ["--frontend=headless", "--keys=Enter x", "-o", "mod/new", "mod"], 0,
     INTO_ITSELF, None),
    ("a link from the output folder into the source", ".", ["--export-all", "-o", "out", "mod"], 1,
     "cannot create out/graphics/BAR.BMP: " + INTO_ITSELF, link_source_folder),
    ("a source file hard-linked under a written name", ".", ["--export-all", "-o", "out", "mod"], 1,
     "cannot write out/graphics/BAR.BMP: would replace a file being read", hard_link_source_file),
    ("snapshots into the folder", ".", ["--frontend=headless", "--keys=Enter", "--snapshots=mod/snaps", "mod"], 2,
     INTO_ITSELF, None),
    ("the batch above the folder, an entry's folders leading back into it (no folder made)", ".",
     ["--export-all", "mod"], 1, "cannot make the folder mod/nested: " + INTO_ITSELF, nest_same_name),
]


with tempfile.TemporaryDirectory() as temporary:
    # ---- a folder exported into itself, by every route ----
    for number, (what, where, arguments, code, told, prepare) in enumerate(ROUTES):
        top = os.path.join(temporary, f"route{number}")
        make_mod(os.path.join(top, "mod"))
        if prepare:
            prepare(top)
        before = tree_sums(os.path.join(top, "mod"))
        result = run(arguments, os.path.join(top, where))
        detail = f"exit {result.returncode}\n    stderr: {result.stderr!r}"
        check(f"{what}: exit code {code}", result.returncode == code, detail)
        check(f"{what}: told", told in result.stderr, detail)
        check(f"{what}: the source as it was", tree_sums(os.path.join(top, "mod")) == before,
              sorted(set(tree_sums(os.path.join(top, "mod")).items()) ^ set(before.items())))
        if code == 2:
            check(f"{what}: one line", result.stderr.count("\n") == 1, detail)

    # ---- a palette file hard-linked under a name the batch writes ----
    top = os.path.join(temporary, "palette")
    os.makedirs(os.path.join(top, "out"))
    with open(os.path.join(top, "x.wad"), "wb") as out:
        out.write(wad([(b"AAA", patch(2, 2, 1)), (b"BBB", patch(2, 2, 2))]))
    with open(os.path.join(top, "pal.lmp"), "wb") as out:
        out.write(bytes(range(256)) * 3)
    os.link(os.path.join(top, "pal.lmp"), os.path.join(top, "out", "AAA.BMP"))
    result = run(["--export-all", "--palette=pal.lmp", "-o", "out", "x.wad"], top)
    detail = f"exit {result.returncode}\n    stderr: {result.stderr!r}"
    check("a palette linked under a written name: kept, told, counted", result.returncode == 1 and
          "out/AAA.BMP: would replace a file being read" in result.stderr and "1 file written, 1 failed" in
          result.stderr and open(os.path.join(top, "pal.lmp"), "rb").read() == bytes(range(256)) * 3, detail)

    # ---- the folder reached by another path: a bind mount of it, where this user may make one ----
    top = os.path.join(temporary, "bound")
    make_mod(os.path.join(top, "mod"))
    os.makedirs(os.path.join(top, "view"))
    before = tree_sums(os.path.join(top, "mod"))
    bound = subprocess.run(["unshare", "-m", "sh", "-c", 'mount --bind mod view && exec "$0" "$@"', EXE,
                            "--export-all", "-o", "view/new", "mod"], cwd=top, capture_output=True, text=True,
                           timeout=30, stdin=subprocess.DEVNULL)
    if "mount" in bound.stderr or "unshare" in bound.stderr:
        print("skipped: a bind mount of the source (this user may not make one)")
    else:
        check("the folder through a bind mount: refused, exit code 2, the source as it was",
              bound.returncode == 2 and INTO_ITSELF in bound.stderr and tree_sums(os.path.join(top, "mod")) == before,
              f"exit {bound.returncode}\n    stderr: {bound.stderr!r}")

    # ---- a WAD named as a snapshot ----
    top = os.path.join(temporary, "snapshot")
    os.makedirs(top)
    source = wad([(b"AAA", patch(2, 2, 1))])
    with open(os.path.join(top, "0002.txt"), "wb") as out:
        out.write(source)
    result = run(["--frontend=headless", "--keys=Enter", "--snapshots=.", "0002.txt"], top)
    check("a WAD named as a snapshot: kept and told", "the snapshot ./0002.txt: would replace a file being read" in
          result.stderr and open(os.path.join(top, "0002.txt"), "rb").read() == source,
          f"exit {result.returncode}\n    stderr: {result.stderr!r}")

    # ---- names taken by what is not a regular file ----
    top = os.path.join(temporary, "taken")
    out = os.path.join(top, "out")
    os.makedirs(out)
    names = [b"FIFO", b"SOCK", b"DEV", b"DIR", b"PLAIN"]
    with open(os.path.join(top, "x.wad"), "wb") as file:
        file.write(wad([(name, patch(2, 2, i + 1)) for i, name in enumerate(names)]))
    os.mkfifo(os.path.join(out, "FIFO.BMP"))
    bound = socket.socket(socket.AF_UNIX)
    bound.bind(os.path.join(out, "SOCK.BMP"))
    os.mkdir(os.path.join(out, "DIR.BMP"))
    kinds = {"FIFO.BMP": ("a FIFO", os.path.stat.S_ISFIFO), "SOCK.BMP": ("a socket", os.path.stat.S_ISSOCK),
             "DIR.BMP": ("a folder", os.path.stat.S_ISDIR)}
    null = os.stat("/dev/null").st_rdev
    try:
        # A copy of the null device, where this user may make one.
        os.mknod(os.path.join(out, "DEV.BMP"), 0o666 | os.path.stat.S_IFCHR, null)
        kinds["DEV.BMP"] = ("a device", os.path.stat.S_ISCHR)
    except PermissionError:
        print("skipped: a device node in the output folder (this user may not make one)")
    result = run(["--export-all", "-o", "out", "x.wad"], top)
    detail = f"exit {result.returncode}\n    stderr: {result.stderr!r}"
    written = 5 - len(kinds)
    check("names taken by other kinds: each failed, the rest written", result.returncode == 1 and
          f"{written} file{'' if written == 1 else 's'} written, {len(kinds)} failed" in result.stderr, detail)
    for name, (kind, test) in kinds.items():
        check(f"{kind} of a written name: told and left", f"out/{name}: {kind} has that name" in result.stderr and
              test(os.lstat(os.path.join(out, name)).st_mode), detail)
    for name, (kind, test) in kinds.items():
        if kind in ("a FIFO", "a device"):
            result = run(["--thumbnail=8", "x.wad", f"out/{name}"], top)
            check(f"a thumbnail onto {kind}: told and left", result.returncode == 1 and
                  f"{kind} has that name" in result.stderr and test(os.lstat(os.path.join(out, name)).st_mode),
                  f"exit {result.returncode}\n    stderr: {result.stderr!r}")
    bound.close()

    # ---- a subfolder of the source that cannot be read ----
    top = os.path.join(temporary, "unreadable")
    make_mod(os.path.join(top, "mod"))
    os.makedirs(os.path.join(top, "mod", "secret"))
    with open(os.path.join(top, "mod", "secret", "HIDDEN.lmp"), "wb") as file:
        file.write(patch(2, 2, 7))
    os.chmod(os.path.join(top, "mod", "secret"), 0)
    # Root reads any folder: the program then runs as an ordinary user, in folders it may use.
    as_other = {}
    if os.geteuid() == 0:
        as_other = {"user": 65534, "group": 65534, "extra_groups": []}
        for folder in (temporary, top, os.path.join(top, "mod"), os.path.join(top, "mod", "graphics")):
            os.chmod(folder, 0o777)
    result = run(["--export-all", "-o", os.path.join(top, "out"), "mod"], top, **as_other)
    detail = f"exit {result.returncode}\n    stderr: {result.stderr!r}"
    check("an unreadable subfolder: told as an unreadable file is, the rest written",
          "mod: secret: a folder that cannot be read: Permission denied; skipped" in result.stderr and
          "2 files written, 0 failed" in result.stderr and result.returncode == 0, detail)
    os.chmod(os.path.join(top, "mod", "secret"), 0o755)

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
