#!/usr/bin/env python3
"""count_records.py REFERENCE.cas IMAGE.cas: how many of the reference's data chunks the image
holds byte for byte (each copy counted once)."""
import sys
from collections import Counter


def data_chunks(path):
    b = open(path, "rb").read() if path else b""
    at, out = 0, []
    while at + 8 <= len(b):
        n = b[at + 4] | b[at + 5] << 8
        if b[at:at + 4] == b"data":
            out.append(b[at + 8:at + 8 + n])
        at += 8 + n
    return out


want = Counter(data_chunks(sys.argv[1]))
try:
    have = Counter(data_chunks(sys.argv[2]))
except OSError:
    have = Counter()
print(sum(min(c, have[k]) for k, c in want.items()))
