"""Tiny WADs for the tests that run the real program: a header, the lumps'
data in order, then the directory."""
import struct


def wad(lumps, kind=b"PWAD"):
    """lumps: (name, data) pairs, each name of up to 8 bytes."""
    data, entries, pos = b"", b"", 12
    for name, lump in lumps:
        entries += struct.pack("<II8s", pos, len(lump), name)
        data += lump
        pos += len(lump)
    return kind + struct.pack("<II", len(lumps), pos) + data + entries
