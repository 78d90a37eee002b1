"""Tiny WADs for the tests that run the real program: a header, the lumps'
data in order, then the directory; and pk3s of named entries."""
import struct
import zipfile


def wad(lumps, kind=b"PWAD"):
    """lumps: (name, data) pairs, each name of up to 8 bytes; data given as an
    int is the data of the earlier entry of that index, so two entries can
    share one lump."""
    data, entries, places = bytearray(), bytearray(), []
    for name, lump in lumps:
        if isinstance(lump, int):
            places.append(places[lump])
        else:
            places.append((12 + len(data), len(lump)))
            data += lump
        entries += struct.pack("<II8s", *places[-1], name)
    return kind + struct.pack("<II", len(lumps), 12 + len(data)) + bytes(data) + bytes(entries)


def solid_patch(width, height, colour):
    """A patch whose every column is one post of colour, offsets (1, 2)."""
    offsets = [8 + 4 * width + x * (height + 5) for x in range(width)]
    column = bytes([0, height, 0]) + bytes([colour]) * height + b"\x00\xff"
    return struct.pack("<HHhh", width, height, 1, 2) + struct.pack(f"<{width}I", *offsets) + column * width


def offset_patch(width, height, left, top, at):
    """A patch with offsets (left, top) whose column x is one post of at(x, y) for y down the column."""
    offsets = [8 + 4 * width + x * (height + 5) for x in range(width)]
    columns = b"".join(bytes([0, height, 0]) + bytes(at(x, y) for y in range(height)) + b"\x00\xff"
                       for x in range(width))
    return struct.pack("<HHhh", width, height, left, top) + struct.pack(f"<{width}I", *offsets) + columns


def apart_colour(i):
    """Index i's colour in a PLAYPAL whose 256 colours the DAC's 6 bits keep apart."""
    return ((i & 63) << 2, (i >> 6) << 6, 128)


APART_PLAYPAL = bytes(c for i in range(256) for c in apart_colour(i))


def apart_index(rgb):
    """The index a snapshot's colour (6-bit values widened) stands for under APART_PLAYPAL."""
    return (rgb[0] >> 2) | ((rgb[1] >> 6) << 6)


def posts_patch(columns, height):
    """A patch of columns, each a list of (topdelta, pixels) posts, offsets (3, 4)."""
    data, offsets = b"", []
    start = 8 + 4 * len(columns)
    for posts in columns:
        offsets.append(start + len(data))
        for top, pixels in posts:
            data += bytes([top, len(pixels), 0]) + bytes(pixels) + b"\0"
        data += b"\xff"
    return struct.pack("<HHhh", len(columns), height, 3, 4) + struct.pack(f"<{len(columns)}I", *offsets) + data


def texture_lump(recipes, strife=False):
    """A TEXTURE1 of recipes: (name, width, height, [(x, y, patch index)])."""
    records = []
    for name, width, height, placed in recipes:
        if strife:
            record = struct.pack("<8sIHHH", name, 0, width, height, len(placed))
            record += b"".join(struct.pack("<hhH", *p) for p in placed)
        else:
            record = struct.pack("<8sIHHIH", name, 0, width, height, 0, len(placed))
            record += b"".join(struct.pack("<hhHhh", *p, 1, 0) for p in placed)
        records.append(record)
    offsets, at = [], 4 + 4 * len(records)
    for record in records:
        offsets.append(at)
        at += len(record)
    return struct.pack(f"<I{len(records)}I", len(records), *offsets) + b"".join(records)


def make_pk3(path, entries, method=zipfile.ZIP_DEFLATED):
    """A zip at path of (name, bytes) entries, each stored with method."""
    with zipfile.ZipFile(path, "w", method) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name), data, compress_type=method)
