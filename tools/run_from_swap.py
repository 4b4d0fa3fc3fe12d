#!/usr/bin/env python3
"""Marks a built Windows program to be run from the swap file when it is started from a
removable or a network drive:

    python3 tools/run_from_swap.py PROGRAM.exe ...

Sets IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP (0x0400) and IMAGE_FILE_NET_RUN_FROM_SWAP (0x0800) in the
PE file header's Characteristics. With them Windows copies the whole program into the swap file
as it starts, instead of paging its code in from the stick or the share as it is needed: a stick
pulled, or a share gone, while the program runs can then no longer end it with an in-page error.
GNU ld has no option for these two flags, so the build sets them after the link. The header's
checksum, where the linker wrote one, is computed again; the result depends on the file alone.
"""
import struct
import sys

RUN_FROM_SWAP = 0x0400 | 0x0800


def pe_checksum(data):
    """The PE checksum of `data`, whose checksum field is zero: its 16-bit words added with the
    carries folded back in, plus its length."""
    total = 0
    for (word,) in struct.iter_unpack("<H", data + b"\0" * (len(data) % 2)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def mark(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:2] != b"MZ":
        raise SystemExit(f"{path}: no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit(f"{path}: no PE signature")
    characteristics_at = pe + 4 + 18
    characteristics = struct.unpack_from("<H", data, characteristics_at)[0]
    struct.pack_into("<H", data, characteristics_at, characteristics | RUN_FROM_SWAP)
    checksum_at = pe + 24 + 64
    if struct.unpack_from("<I", data, checksum_at)[0] != 0:
        struct.pack_into("<I", data, checksum_at, 0)
        struct.pack_into("<I", data, checksum_at, pe_checksum(bytes(data)))
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    for program in sys.argv[1:]:
        mark(program)
