#!/usr/bin/env python3
"""minimodem_records.py REFERENCE.cas BYTES: how many of the reference's records a general modem's
byte output holds byte for byte: the output is cut at every 0x55 0x55 (a record's sync) and the
bytes from there, as long as each reference record, compared with it (each copy counted once)."""
import sys
from collections import Counter

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from count_records import data_chunks  # noqa: E402

want = Counter(p for p, _ in data_chunks(sys.argv[1]))
try:
    out = open(sys.argv[2], "rb").read()
except OSError:
    out = b""
lengths = {len(p) for p in want}
found = Counter()
at = out.find(b"\x55\x55")
while at >= 0:
    for n in lengths:
        found[out[at:at + n]] += 1
    at = out.find(b"\x55\x55", at + 1)
print(sum(min(c, found[k]) for k, c in want.items()))
