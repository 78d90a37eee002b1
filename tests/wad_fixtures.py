"""Tiny WADs for the tests that run the real program: a header, the lumps'
data in order, then the directory."""
import struct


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
