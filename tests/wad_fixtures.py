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
