#!/usr/bin/env python3
"""A WAD inside a pk3 or a folder, through the real program: its lumps
listed under the WAD's path with the namespaces of its markers, exported
as the same WAD's own files under --tree --all below the WAD's path, found
by --kind and --namespace; a WAD inside that WAD refused as nested too
deep; a WAD whose directory runs past its end told once while the
archive's other entries export."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures
from wad_fixtures import solid_patch as patch, texture_lump, wad, make_pk3
from checks import check, failures, files_under

EXE = os.environ["OMBRELLE"]

INNER = wad([(b"TITLE", patch(3, 2, 1)),
             (b"S_START", b""), (b"TROOA1", patch(3, 3, 3)), (b"S_END", b""),
             (b"F_START", b""), (b"FLOOR1", bytes([9]) * 4096), (b"F_END", b"")])
OUTER_PICTURE = patch(2, 2, 5)


def run(*arguments, cwd):
    return subprocess.run([EXE, *arguments], cwd=cwd, capture_output=True, text=True, timeout=30,
                          stdin=subprocess.DEVNULL)


def below(folder, prefix):
    """The files under folder whose path begins with prefix, by the rest of their path."""
    return {path[len(prefix):]: data for path, data in files_under(folder).items() if path.startswith(prefix)}


with tempfile.TemporaryDirectory() as temporary:
    at = lambda *parts: os.path.join(temporary, *parts)
    open(at("extra.wad"), "wb").write(INNER)
    entries = [("graphics/LOGO.lmp", OUTER_PICTURE), ("maps/extra.wad", INNER)]
    make_pk3(at("mod.pk3"), entries)
    make_pk3(at("stored.pk3"), entries, zipfile.ZIP_STORED)
    os.makedirs(at("modfolder", "maps"))
    open(at("modfolder", "maps", "extra.wad"), "wb").write(INNER)
    os.makedirs(at("modfolder", "graphics"))
    open(at("modfolder", "graphics", "LOGO.lmp"), "wb").write(OUTER_PICTURE)

    # ---- listed under the WAD's path, in its namespaces ----
    listed = run("--list", "--json", "mod.pk3", cwd=temporary)
    table = json.loads(listed.stdout) if listed.returncode == 0 else []
    check("--list --json names the inner WAD's lumps by its path, in its markers' namespaces and its order",
          [(e["name"], e["kind"], e["namespace"], e["path"], e["file"]) for e in table] == [
              ("LOGO", "patch", "graphics", "graphics/LOGO.lmp", "graphics/LOGO.BMP"),
              ("TITLE", "patch", "graphics", "maps/extra.wad/TITLE", "maps/extra.wad/graphics/TITLE.BMP"),
              ("TROOA1", "patch", "sprites", "maps/extra.wad/TROOA1", "maps/extra.wad/sprites/TROOA1.BMP"),
              ("FLOOR1", "flat", "flats", "maps/extra.wad/FLOOR1", "maps/extra.wad/flats/FLOOR1.BMP")]
          and listed.stderr == "", listed.stdout + listed.stderr)
    selected = run("--list", "--json", "--namespace=sprites,flats", "--kind=flat", "modfolder", cwd=temporary)
    check("--namespace and --kind select an inner WAD's lumps of a folder",
          [e["path"] for e in json.loads(selected.stdout or "[]")] == ["maps/extra.wad/FLOOR1"],
          selected.stdout + selected.stderr)

    # ---- exported as the WAD's own files, below its path ----
    for form in ("bmp", "png"):
        own = run("--export-all", "--all", "--tree", f"--format={form}", "-o", f"wad-{form}", "extra.wad",
                  cwd=temporary)
        expected = files_under(at(f"wad-{form}"))
        check(f"the WAD alone exports 3 {form} files", own.returncode == 0 and len(expected) == 3,
              (own.stderr, sorted(expected)))
        for source in ("mod.pk3", "stored.pk3", "modfolder"):
            out = f"{source}-{form}"
            result = run("--export-all", f"--format={form}", "-o", out, source, cwd=temporary)
            check(f"{source} as {form}: every picture written, nothing told but the summary",
                  result.returncode == 0 and result.stderr == "ombrelle: 4 files written, 0 failed, 0 pictures skipped\n",
                  result.stderr)
            got = below(at(out), "maps/extra.wad/")
            check(f"{source} as {form}: the inner WAD's files are its own exports, byte for byte", got == expected,
                  sorted(set(got) ^ set(expected)) or [k for k in got if got[k] != expected.get(k)])

    # ---- browsed and found ----
    browse = run("--frontend=headless", "--keys=Enter,/,T,R,O,O,Enter,X", "mod.pk3", cwd=temporary)
    check("the viewer finds an inner WAD's sprite by its name and exports it",
          browse.returncode == 0 and browse.stderr == "" and os.path.exists(at("maps/extra.wad/sprites/TROOA1.BMP")),
          browse.stdout + browse.stderr)

    # ---- its textures, composed with --all ----
    textured = wad([(b"P_START", b""), (b"WALL1", patch(4, 4, 7)), (b"P_END", b""),
                    (b"PNAMES", struct.pack("<I8s", 1, b"WALL1")),
                    (b"TEXTURE1", texture_lump([(b"BIGWALL", 8, 4, [(0, 0, 0), (4, 0, 0)])]))])
    open(at("textured.wad"), "wb").write(textured)
    make_pk3(at("textured.pk3"), [("textured.wad", textured)])
    own = run("--export-all", "--all", "--tree", "--format=png", "-o", "textured-wad", "textured.wad", cwd=temporary)
    inner = run("--export-all", "--all", "--format=png", "-o", "textured-pk3", "textured.pk3", cwd=temporary)
    wad_files, pk3_files = files_under(at("textured-wad")), files_under(at("textured-pk3"))
    check("an inner WAD's TEXTURE1 is composed with --all, under textures/ as an archive's, as the WAD's own",
          own.returncode == 0 and inner.returncode == 0 and "textures/BIGWALL.PNG" in wad_files
          and pk3_files == {"textures/BIGWALL.PNG": wad_files["textures/BIGWALL.PNG"],
                            "textured.wad/patches/WALL1.PNG": wad_files["patches/WALL1.PNG"]},
          (own.stderr, inner.stderr, sorted(wad_files), sorted(pk3_files)))

    # ---- too deep, and damaged ----
    deep = wad([(b"DEEP", INNER), (b"PIC", patch(2, 2, 6))])
    broken = bytearray(INNER)
    struct.pack_into("<I", broken, 8, len(INNER) - 8)  # its directory now runs past its end
    make_pk3(at("faults.pk3"), [("graphics/LOGO.lmp", OUTER_PICTURE), ("broken.wad", bytes(broken)),
                                ("deep.wad", deep)])
    faults = run("--export-all", "--format=png", "-o", "faults", "faults.pk3", cwd=temporary)
    told = faults.stderr.splitlines()
    check("a WAD in a WAD is refused once, a damaged WAD told once, the rest exported",
          faults.returncode == 0 and told == [
              "ombrelle: faults.pk3: broken.wad: a WAD whose directory runs past its end (7 entries at "
              f"{len(INNER) - 8} in {len(INNER)} bytes); skipped",
              "ombrelle: faults.pk3: deep.wad/DEEP: a WAD inside a WAD: only a WAD that is an entry of the archive is "
              "read; skipped",
              "ombrelle: 2 files written, 0 failed, 0 pictures skipped"]
          and sorted(files_under(at("faults"))) == ["deep.wad/graphics/PIC.PNG", "graphics/LOGO.PNG"],
          (faults.stderr, sorted(files_under(at("faults")))))

print("all passed" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
