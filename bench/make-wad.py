#!/usr/bin/env python3
"""The synthetic WADs of bench/run-bench-scale, built where the benchmark
runs and never kept. Each holds a PLAYPAL first, so the programs take its
colours, then its lumps, then the directory.

    make-wad.py scale IWAD N OUT    N entries with unique names taking turns
                                    over the IWAD's picture lumps (copied once)
    make-wad.py small N OUT         N entries taking turns over four 16 x 16 patches
    make-wad.py wide MIB OUT        one patch of about MIB MiB (below 16 MiB): 509 rows of full posts
    make-wad.py sparse OUT          3 GiB of holes whose header claims 0xFFFFFFFF entries

Prints the number of pictures and the bytes the files exported from them
take (each rounded up to 4 KiB blocks), so the caller can mind the disk.
"""
import os
import struct
import sys


def bmp_bytes(width, height):
    return 1078 + ((width + 3) & ~3) * ((height + 3) & ~3)


def on_disk(size):
    return (size + 4095) // 4096 * 4096


def iwad_pictures(path):
    """The palette and the picture lumps, each once, judged as the program judges them."""
    with open(path, 'rb') as f:
        data = f.read()
    count, offset = struct.unpack_from('<II', data, 4)
    palette, lumps, seen = None, [], set()
    for i in range(count):
        position, size = struct.unpack_from('<II', data, offset + 16 * i)
        name = data[offset + 16 * i + 8:offset + 16 * i + 16].rstrip(b'\0')
        if name == b'PLAYPAL':
            palette = data[position:position + 768]
        if position == 0 or (position, size) in seen:
            continue
        probe = data[position:position + 256].ljust(256, b'\0')
        width, = struct.unpack_from('<H', probe, 0)
        patch = width != 0 and (4 * width + 8) & 0xFFFF == struct.unpack_from('<H', probe, 8)[0]
        if patch:
            height, = struct.unpack_from('<H', probe, 2)
            exported = bmp_bytes(width, height)
        elif size & 0xFFFF == 4096:
            exported = bmp_bytes(64, 64)
        else:
            continue
        seen.add((position, size))
        lumps.append((data[position:position + size], exported))
    return palette, lumps


def patch(width, height, pattern, posts=1):
    """A patch whose every column is `posts` posts of 255 rows at most, from
    the top and from row 254 by turns, so a height of up to 509 is covered
    whole (twice over with four posts)."""
    pieces = [(top, min(255, height - top)) for top in (0, 254) if top < height]
    runs = [bytes((pattern + x * 7 + y) & 0xFF for y in range(height)) for x in range(min(width, 256))]
    table = bytearray(struct.pack('<HHhh', width, height, 0, 0))
    body = bytearray()
    first = 8 + 4 * width
    for x in range(width):
        table += struct.pack('<I', first + len(body))
        pixels = runs[x % 256]
        for k in range(posts):
            top, length = pieces[k % len(pieces)]
            body += bytes([top, length, 0]) + pixels[top:top + length] + bytes([0])
        body += bytes([0xFF])
    return bytes(table + body)


def write_wad(out, palette, lumps, entries):
    """lumps: list of bytes; entries: iterable of (lump index, name)."""
    with open(out, 'wb') as f:
        f.write(b'PWAD' + bytes(8))
        positions = [f.tell()]
        f.write(palette)
        for lump in lumps:
            positions.append(f.tell())
            f.write(lump)
        directory = bytearray(struct.pack('<II8s', positions[0], len(palette), b'PLAYPAL'))
        count = 1
        for index, name in entries:
            directory += struct.pack('<II8s', positions[index + 1], len(lumps[index]), name)
            count += 1
        table = f.tell()
        f.write(directory)
        f.seek(4)
        f.write(struct.pack('<II', count, table))


def names(count):
    return (('%08X' % i).encode() for i in range(count))


def main():
    kind = sys.argv[1]
    if kind == 'scale':
        palette, lumps = iwad_pictures(sys.argv[2])
        count, out = int(sys.argv[3]), sys.argv[4]
        write_wad(out, palette, [lump for lump, _ in lumps],
                  ((i % len(lumps), name) for i, name in enumerate(names(count))))
        disk = sum(on_disk(lumps[i % len(lumps)][1]) for i in range(count))
        print(count, disk)
    elif kind == 'small':
        count, out = int(sys.argv[2]), sys.argv[3]
        palette = bytes((i * 3 + k) % 64 for i in range(256) for k in range(3))
        lumps = [patch(16, 16, p * 50) for p in range(4)]
        write_wad(out, palette, lumps, ((i % 4, name) for i, name in enumerate(names(count))))
        print(count, count * on_disk(bmp_bytes(16, 16)))
    elif kind == 'wide':
        mib, out = int(sys.argv[2]), sys.argv[3]
        # 509 rows, each column two posts (523 bytes with its offset), or four
        # (1,041 bytes) where two would take more than 16,381 columns: the
        # decoder starts at the low 16 bits of the first column's offset, so
        # the table of offsets must end below 64 KiB.
        posts = 2 if mib < 16 else 4
        width = min(16381, ((mib << 20) - 9) // (4 + 259 * posts + 1))
        palette = bytes((i * 3 + k) % 64 for i in range(256) for k in range(3))
        write_wad(out, palette, [patch(width, 509, 0, posts)], [(0, b'WIDE')])
        print(1, on_disk(bmp_bytes(width, 509)))
    elif kind == 'sparse':
        out = sys.argv[2]
        with open(out, 'wb') as f:
            f.write(b'IWAD' + struct.pack('<II', 0xFFFFFFFF, 12))
            f.truncate(3 << 30)
        print(0, 0)
    else:
        sys.exit('make-wad.py: scale, small, wide or sparse')


if __name__ == '__main__':
    main()
