"""PNG files for the tests that run the real program: written (RGB, through
zlib) and read back (8-bit grey, RGB, indexed with tRNS, RGBA; every
filter; not interlaced) as rows of (red, green, blue, alpha)."""
import os
import struct
import zlib


def chunks_of(data):
    """The (type, body) chunks of a PNG file; ValueError when it is not one."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    found, at = [], 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] != zlib.crc32(kind + body):
            raise ValueError(f"bad CRC in {kind!r}")
        found.append((kind, body))
        at += 12 + length
        if kind == b"IEND":
            return found
    raise ValueError("no IEND chunk")


def unfiltered(raw, height, row_bytes, bpp):
    rows, previous, at = [], bytearray(row_bytes), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + row_bytes])
        at += 1 + row_bytes
        for i in range(row_bytes):
            left = line[i - bpp] if i >= bpp else 0
            up, corner = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return rows


def read_png(data):
    """(width, height, colour type, rows of (r, g, b, a) tuples)."""
    chunks = chunks_of(data)
    header = dict(chunks)[b"IHDR"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or interlace != 0 or colour not in (0, 2, 3, 6):
        raise ValueError(f"not read here: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = {0: 1, 2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    rows = unfiltered(raw, height, width * channels, channels)
    palette = dict(chunks).get(b"PLTE", b"")
    alphas = dict(chunks).get(b"tRNS", b"")
    pixels = []
    for line in rows:
        if colour == 0:
            pixels.append([(v, v, v, 255) for v in line])
        elif colour == 2:
            pixels.append([tuple(line[i:i + 3]) + (255,) for i in range(0, len(line), 3)])
        elif colour == 6:
            pixels.append([tuple(line[i:i + 4]) for i in range(0, len(line), 4)])
        else:
            pixels.append([tuple(palette[3 * v:3 * v + 3]) + (alphas[v] if v < len(alphas) else 255,)
                           for v in line])
    return width, height, colour, pixels


def rgb_png(width, height, rgb_rows):
    """An 8-bit RGB PNG of rows of (r, g, b) tuples, or of a row's bytes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + (row if isinstance(row, bytes) else bytes(c for pixel in row for c in pixel))
                   for row in rgb_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def snapshot_frames(folder, index_of):
    """The frames of the PNG snapshots of --snapshots in folder, in order, as rows of index_of(pixel)."""
    frames = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".png"):
            with open(os.path.join(folder, name), "rb") as f:
                _, _, _, rows = read_png(f.read())
            frames.append([[index_of(p) for p in row] for row in rows])
    return frames
