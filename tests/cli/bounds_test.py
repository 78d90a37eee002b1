#!/usr/bin/env python3
"""Hostile files whose work grows with what they claim, not with what they
hold: a PNG whose pixels inflate on past its last row, a PNG of many
compressed text chunks, an archive of many records on one local entry
(alike, or each claiming its own compressed size) or of local headers
laid inside one another over one entry's data.
Each is a few MiB at most on disk and would take seconds read without
bounds; each run finishes well under its bound, and a SIGTERM sent while
it runs is acted on within half a second (both with generous margins)."""
import io
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))  # wad_fixtures, checks
from checks import check, failures, stop
from wad_fixtures import wad

EXE = os.environ["OMBRELLE"]
FINISHED = 2.0  # seconds: each run takes milliseconds bounded, seconds without
STOPPED = 1.5   # seconds after the signal: half a second, with a margin
MIB = 1 << 20


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def zeros_deflated(prefix, mib, wbits=15):
    """A deflate stream of prefix and then mib MiB of zeros, made without
    compressing them all: once the window is full of zeros, each MiB
    flushed is the same bytes. Its checksum is for what was compressed, and
    only a reader that inflates to the very end would ever see it."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, wbits)
    block = bytes(MIB)
    first = compressor.compress(prefix + block) + compressor.flush(zlib.Z_SYNC_FLUSH)
    steady = compressor.compress(block) + compressor.flush(zlib.Z_SYNC_FLUSH)
    return first + steady * (mib - 1) + compressor.flush()


def png(before_pixels, pixels):
    """A 1 x 1 grey PNG."""
    header = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + header + before_pixels + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def overlapping_zip(records, size, between=False, packed_sizes=False, nested=False):
    """One deflated entry of size zero bytes and many central records naming
    its one local header; between, each record followed in the paths' order
    by a small flat of its own, so that no two of the records stand side by
    side in the table; packed_sizes, each record claiming a compressed size
    of its own (all past the deflated bytes' end, which inflating stops at);
    nested, each record with a local header of its own, laid inside the
    extra field of the one before, so that all their data begin at one byte."""
    data = bytes(size)
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = compressor.compress(data) + compressor.flush()
    crc = zlib.crc32(data)

    def local(name, method, packed_size, size, crc):
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, packed_size, size, len(name), 0) + name

    def central(path, method, packed_size, size, crc, offset):
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, packed_size, size,
                           len(path), 0, 0, 0, 0, 0, offset) + path

    if nested:
        names = [b"flats/F%04d.lmp" % i for i in range(records)]
        header = 30 + len(names[0])
        stored = b"".join(local(name, 8, len(packed), size, crc)[:-len(name) - 2] +
                          struct.pack("<H", (records - 1 - i) * header) + name for i, name in enumerate(names))
        stored += packed
        records_made = b"".join(central(name, 8, len(packed), size, crc, i * header) for i, name in enumerate(names))
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, records, records, len(records_made), len(stored), 0)
        return stored + records_made + end
    stored = local(b"flats/F0.lmp", 8, len(packed), size, crc) + packed
    records_made = b""
    count = 0
    for i in range(records):
        records_made += central(b"flats/F%d.lmp" % i, 8, len(packed) + (i if packed_sizes else 0), size, crc, 0)
        count += 1
        if between:
            flat = bytes([i % 256]) * 4096
            path = b"flats/F%d_.lmp" % i
            records_made += central(path, 0, len(flat), len(flat), zlib.crc32(flat), len(stored))
            stored += local(path, 0, len(flat), len(flat), zlib.crc32(flat)) + flat
            count += 1
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(records_made), len(stored), 0)
    return stored + records_made + end


def timed(arguments, cwd):
    started = time.monotonic()
    result = subprocess.run([EXE] + arguments, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=120)
    return result, time.monotonic() - started


def stop_delay(arguments, cwd):
    """Seconds from a SIGTERM, sent as the run has begun, to its end (or the run's own end)."""
    process = subprocess.Popen([EXE] + arguments, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(0.2)
    return stop(process, signal.SIGTERM, 120).seconds


def main():
    with tempfile.TemporaryDirectory() as work:
        runs_on = png(b"", zeros_deflated(b"\x00\x07", 2048))  # 2 GiB past its 2 bytes of row
        texts = b"".join(chunk(b"zTXt", b"k\x00\x00" + zeros_deflated(b"", 8)) for _ in range(250))
        many_texts = png(texts, zlib.compress(b"\x00\x07"))
        files = {
            "runs-on.wad": wad([(b"BOMB", runs_on)]),
            "texts.wad": wad([(b"BOMB", many_texts)]),
            "overlap.pk3": overlapping_zip(300, 0xFF1000),  # a flat's size, 16 MiB inflated
            "apart.pk3": overlapping_zip(300, 0xFF1000, between=True),
            "claims.pk3": overlapping_zip(300, 0xFF1000, packed_sizes=True),
            "nested.pk3": overlapping_zip(300, 0xFF1000, nested=True),
        }
        pictures = io.BytesIO()
        with zipfile.ZipFile(pictures, "w", zipfile.ZIP_DEFLATED) as archive:
            for i in range(100):  # small entries read ahead of the batch, then the PNG
                archive.writestr(f"flats/F{i:03d}.lmp", bytes([i]) * 4096)
            archive.writestr("graphics/BOMB.png", runs_on)
        files["bomb.pk3"] = pictures.getvalue()
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        check("the fixtures are small on disk", max(len(d) for d in files.values()) < 4 * MIB,
              {n: len(d) for n, d in files.items()})

        # What, the arguments, what the run must say.
        cases = [
            ("a PNG whose pixels run on, exported", ["-a", "--export-all", "-o", "out", "runs-on.wad"],
             "1 file written, 0 failed"),
            ("a PNG whose pixels run on, as a thumbnail", ["--thumbnail=64", "runs-on.wad", "thumb.png"], ""),
            ("a PNG whose pixels run on in an archive, exported", ["--export-all", "-o", "out", "bomb.pk3"],
             "101 files written, 0 failed"),
            ("a PNG of 250 compressed texts, exported", ["-a", "--export-all", "-o", "out", "texts.wad"],
             "1 file written, 0 failed"),
            ("a PNG of 250 compressed texts, as a thumbnail", ["--thumbnail=64", "texts.wad", "thumb.png"], ""),
            ("an archive of 300 records on one entry, exported once as a WAD's shared lump is",
             ["--export-all", "-o", "out", "overlap.pk3"], "1 file written, 0 failed, 299 pictures skipped"),
            ("an archive of 300 records on one entry, listed", ["--list", "overlap.pk3"], ""),
            ("an archive of 300 records on one entry, each between flats of its own, exported once",
             ["--export-all", "-o", "out", "apart.pk3"], "301 files written, 0 failed, 299 pictures skipped"),
            ("an archive of 300 records on one entry, each claiming a compressed size of its own, exported once",
             ["--export-all", "-o", "out", "claims.pk3"], "1 file written, 0 failed, 299 pictures skipped"),
            ("an archive of 300 local headers laid inside one another, their data one, exported once",
             ["--export-all", "-o", "out", "nested.pk3"], "1 file written, 0 failed, 299 pictures skipped"),
        ]
        for what, arguments, said in cases:
            result, seconds = timed(arguments, work)
            check(f"{what}: exit 0, in {seconds:.2f} s", result.returncode == 0 and seconds < FINISHED,
                  result.stderr[-500:])
            if said:
                check(f"{what}: {said}", said in result.stderr, result.stderr[-500:])
            delay = stop_delay(arguments, work)
            check(f"{what}: SIGTERM acted on in {delay:.2f} s", delay < STOPPED)
        listed = timed(["--list", "overlap.pk3"], work)[0].stdout.splitlines()
        check("the list names each record, the lump written once",
              len(listed) == 300 and sum("\tsame lump as F" in line for line in listed) == 299
              and sum(".BMP\t" in line for line in listed) == 1, listed[:2] + listed[-1:])
        apart = timed(["--list", "apart.pk3"], work)[0].stdout.splitlines()
        named = {line.split("\t")[9] for line in apart if "\tsame lump as " in line}
        writer = [line for line in apart if named and f"\t{next(iter(named))[len('same lump as '):]}\t" in line]
        check("records apart in the paths' order are skipped for one record that is written",
              sum("\tsame lump as " in line for line in apart) == 299 and len(named) == 1 and len(writer) == 1
              and ".BMP\t" in writer[0], (sorted(named)[:3], writer))
        with open(os.path.join(work, "thumb.png"), "rb") as f:
            check("the thumbnail is written", f.read(8) == b"\x89PNG\r\n\x1a\n")
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
