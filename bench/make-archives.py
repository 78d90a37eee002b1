#!/usr/bin/env python3
"""The archives and folders of bench/run-bench-archives, built where the
benchmark runs and never kept, with Python alone: zip entries deflated at
level 9 (what `zip -9` does), each picture under the folder of its
namespace (flats/, patches/, sprites/, graphics/), the palette at the top.

    make-archives.py pk3 WAD OUT       every picture lump of WAD as NAME.lmp
    make-archives.py pk7 WAD OUT       the same as a 7z archive: one solid block of
                                       LZMA2 (Python's lzma, preset 6, 8 MiB of
                                       dictionary: 7-Zip's default level)
    make-archives.py folder WAD OUT    the same as a folder tree (OUT is made)
    make-archives.py large WAD OUT [MB]
                                       about MB (100) MB of indexed PNGs of up to
                                       4096 x 4096, tiled and scaled from WAD's pictures
    make-archives.py large-wad WAD OUT [MB]
                                       the same PNGs as the lumps of a PWAD

Prints the number of pictures and the bytes written.
"""
import itertools
import lzma
import os
import struct
import sys
import zipfile
import zlib

# Which markers open which namespace, as the program reads them.
MARKERS = {b'S': 'sprites', b'SS': 'sprites', b'P': 'patches', b'PP': 'patches', b'P1': 'patches',
           b'P2': 'patches', b'P3': 'patches', b'F': 'flats', b'FF': 'flats', b'F1': 'flats',
           b'F2': 'flats', b'F3': 'flats'}


def directory(data):
    count, offset = struct.unpack_from('<II', data, 4)
    for i in range(count):
        position, size, name = struct.unpack_from('<II8s', data, offset + 16 * i)
        yield position, size, name.rstrip(b'\0')


def is_patch(lump):
    probe = lump[:10].ljust(10, b'\0')
    width, = struct.unpack_from('<H', probe, 0)
    return width != 0 and (4 * width + 8) & 0xFFFF == struct.unpack_from('<H', probe, 8)[0]


def pictures(path):
    """The palette, and (folder, name, lump) of every picture lump, judged as
    the program judges a WAD's (a patch by its header, a flat by its size),
    in its namespace; of equal folder and name the last."""
    with open(path, 'rb') as f:
        data = f.read()
    palette, found = None, {}
    place, depth = 'graphics', 0
    for position, size, name in directory(data):
        upper = name.upper()
        if upper == b'PLAYPAL':
            palette = data[position:position + 768]
        prefix, _, rest = upper.partition(b'_')
        if rest in (b'START', b'END') and prefix in MARKERS:
            marked = MARKERS[prefix]
            if rest == b'START':
                depth = depth + 1 if place == marked else 1
                place = marked
            elif place == marked:
                depth -= 1
                place = 'graphics' if depth == 0 else place
            continue
        if position == 0 or size == 0 or position + size > len(data):
            continue
        lump = data[position:position + size]
        if is_patch(lump) or size & 0xFFFF == 4096:
            found[(place, upper)] = lump
    return palette, [(folder, name, lump) for (folder, name), lump in found.items()]


def file_name(name):
    # A backslash stands as ^ in a file name, as modern ports write it.
    return name.decode('latin-1').replace('\\', '^') + '.lmp'


def entries(path):
    """(path in the archive, bytes): the palette, then every picture."""
    palette, found = pictures(path)
    yield 'playpal.lmp', palette
    for folder, name, lump in found:
        yield folder + '/' + file_name(name), lump


def write_zip(out, items):
    count = 0
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data in items:
            archive.writestr(name, data)
            count += 1
    return count, os.path.getsize(out)


def seven_zip_number(n):
    """A number as 7z's headers write it: one byte below 128, two below 16,384, else nine."""
    if n < 0x80:
        return bytes([n])
    if n < 0x4000:
        return bytes([0x80 | (n >> 8), n & 0xFF])
    return b'\xff' + struct.pack('<Q', n)


def write_7z(out, items):
    """Every file in one solid LZMA2 block: the start header, the packed block, then the header
    that tells the block (its coder, 0x21, and the dictionary's size), each file's size and name."""
    number = seven_zip_number
    items = [(name, data) for name, data in items if data]
    data = b''.join(d for _, d in items)
    packed = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA2, 'preset': 6}])
    dictionary = 22  # 2 << (22 / 2 + 11): 8 MiB, preset 6's
    names = b'\0' + b''.join(n.encode('utf-16-le') + b'\0\0' for n, _ in items)
    header = (b'\x01\x04\x06' + number(0) + number(1) + b'\x09' + number(len(packed)) + b'\x00'
              + b'\x07\x0b' + number(1) + b'\x00\x01\x21\x21\x01' + bytes([dictionary])
              + b'\x0c' + number(len(data)) + b'\x00'
              + b'\x08\x0d' + number(len(items)) + b'\x09' + b''.join(number(len(d)) for _, d in items[:-1])
              + b'\x00\x00'
              + b'\x05' + number(len(items)) + b'\x11' + number(len(names)) + names + b'\x00\x00')
    start = struct.pack('<QQI', len(packed), len(header), zlib.crc32(header))
    with open(out, 'wb') as f:
        f.write(b'7z\xbc\xaf\x27\x1c\x00\x04' + struct.pack('<I', zlib.crc32(start)) + start + packed + header)
    return len(items), os.path.getsize(out)


def write_folder(out, items):
    count = total = 0
    for name, data in items:
        target = os.path.join(out, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, 'wb') as f:
            f.write(data)
        count += 1
        total += len(data)
    return count, total


def write_wad(out, lumps):
    """A PWAD of (name, bytes) in order, the palette first; its pictures and size."""
    table = bytearray()
    with open(out, 'wb') as f:
        f.write(bytes(12))
        for name, lump in lumps:
            table += struct.pack('<II8s', f.tell(), len(lump), name)
            f.write(lump)
        where = f.tell()
        f.write(table)
        f.seek(0)
        f.write(b'PWAD' + struct.pack('<II', len(table) // 16, where))
    return len(table) // 16 - 1, os.path.getsize(out)


# ---- the large pictures ----

def decode(lump):
    """A patch or a flat as (width, height, rows of indices, rows of coverage)."""
    if not is_patch(lump):
        return 64, 64, [lump[y * 64:y * 64 + 64].ljust(64, b'\0') for y in range(64)], None
    width, height = struct.unpack_from('<HH', lump, 0)
    pixels = [bytearray(width) for _ in range(height)]
    covered = [bytearray(width) for _ in range(height)]
    for x in range(width):
        at = struct.unpack_from('<I', lump, 8 + 4 * x)[0]
        while at < len(lump) and lump[at] != 0xFF:
            top, length = lump[at], lump[at + 1] if at + 1 < len(lump) else 0
            run = lump[at + 3:at + 3 + length]
            for j, pixel in enumerate(run):
                if top + j < height:
                    pixels[top + j][x] = pixel
                    covered[top + j][x] = 1
            at += length + 4
    return width, height, [bytes(r) for r in pixels], [bytes(r) for r in covered]


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def indexed_png(width, height, rows, palette, transparent=None, offsets=None):
    """An 8-bit indexed PNG of rows (bytes each), deflated by zlib; the index
    transparent through tRNS; offsets in a grAb chunk."""
    head = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 3, 0, 0, 0))
    if offsets is not None:
        head += chunk(b'grAb', struct.pack('>ii', *offsets))
    head += chunk(b'PLTE', palette)
    if transparent is not None:
        head += chunk(b'tRNS', b'\xff' * transparent + b'\0')
    packer = zlib.compressobj(6)
    body = bytearray()
    for row in rows:
        body += packer.compress(b'\0' + row)
    body += packer.flush()
    return head + chunk(b'IDAT', bytes(body)) + chunk(b'IEND', b'')


# Sizes taken in turn: the largest first, so a short build still has one.
SIZES = [(4096, 4096), (2048, 4096), (4096, 2048), (4096, 1024), (1024, 4096), (2048, 2048), (3000, 3000)]


def large_pictures(path, megabytes):
    """(name, PNG bytes) of about megabytes MB in all: tiled from the WAD's
    pictures (one in three scaled up by nearest neighbour instead), holes
    where a patch has none through tRNS on index 255."""
    palette, found = pictures(path)
    tiles = [decode(lump) for _, _, lump in sorted(found, key=lambda p: (p[0], p[1]))]
    tiles = [t for t in tiles if t[0] >= 8 and t[1] >= 8]
    budget, made, n = megabytes * 1e6, 0, 0
    while made < budget:
        width, height = SIZES[n % len(SIZES)]
        rows = []
        if n % 3 == 2:
            w, h, pixels, covered = tiles[(n * 37) % len(tiles)]
            scale = max(1, min(width // w, height // h))
            for y in range(height):
                source = min(y // scale, h - 1)
                line = bytes(p if covered is None or c else 255
                             for p, c in zip(pixels[source], covered[source] if covered else pixels[source]))
                wide = b''.join(bytes([p]) * scale for p in line)
                rows.append((wide * (width // len(wide) + 1))[:width])
        else:
            # Tiles side by side in bands as tall as the band's first tile.
            y, k = 0, n * 101
            while y < height:
                band = tiles[k % len(tiles)][1]
                lines = [bytearray() for _ in range(band)]
                while len(lines[0]) < width:
                    w, h, pixels, covered = tiles[k % len(tiles)]
                    k += 1
                    for j in range(band):
                        if j < h:
                            line = pixels[j] if covered is None else bytes(
                                p if c else 255 for p, c in zip(pixels[j], covered[j]))
                        else:
                            line = b'\xff' * w
                        lines[j] += line
                for line in lines[:height - y]:
                    rows.append(bytes(line[:width]))
                y += band
        png = indexed_png(width, height, rows, palette, transparent=255, offsets=(width // 2, height - 4))
        yield 'BIG%05d' % n, png
        made += len(png)
        n += 1


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    kind, wad, out = sys.argv[1:4]
    if kind == 'pk3':
        count, size = write_zip(out, entries(wad))
    elif kind == 'pk7':
        count, size = write_7z(out, entries(wad))
    elif kind == 'folder':
        count, size = write_folder(out, entries(wad))
    elif kind in ('large', 'large-wad'):
        megabytes = float(sys.argv[4]) if len(sys.argv) > 4 else 100
        palette = pictures(wad)[0]
        items = large_pictures(wad, megabytes)
        if kind == 'large':
            count, size = write_zip(out, itertools.chain([('playpal.lmp', palette)],
                                                         ((f'graphics/{name}.png', png) for name, png in items)))
            count -= 1
        else:
            count, size = write_wad(out, itertools.chain([(b'PLAYPAL', palette)],
                                                         ((name.encode(), png) for name, png in items)))
    else:
        sys.exit('make-archives.py: pk3, pk7, folder, large or large-wad')
    print(count, size)


if __name__ == '__main__':
    main()
