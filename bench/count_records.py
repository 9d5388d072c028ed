#!/usr/bin/env python3
"""count_records.py REFERENCE.cas IMAGE.cas [--gaps]: how many of the reference's data chunks the
image holds byte for byte (each copy counted once); with --gaps also the largest difference, in
ms, between the gap before a record found and the reference's gap before it, the leader before
the first record left out (0 when none)."""
import sys
from collections import Counter


def data_chunks(path):
    b = open(path, "rb").read() if path else b""
    at, out = 0, []
    while at + 8 <= len(b):
        n = b[at + 4] | b[at + 5] << 8
        if b[at:at + 4] == b"data":
            out.append((b[at + 8:at + 8 + n], b[at + 6] | b[at + 7] << 8))
        at += 8 + n
    return out


def gap_error(want, have):
    """Each reference record matched in order with the next copy of it in the image."""
    worst, at = 0, 0
    for k, (payload, gap) in enumerate(want):
        for j in range(at, len(have)):
            if have[j][0] == payload:
                if k > 0 and gap != 65535 and have[j][1] != 65535:
                    worst = max(worst, abs(have[j][1] - gap))
                at = j + 1
                break
    return worst


def main():
    want = data_chunks(sys.argv[1])
    try:
        have = data_chunks(sys.argv[2])
    except OSError:
        have = []
    wanted, held = Counter(p for p, _ in want), Counter(p for p, _ in have)
    count = sum(min(c, held[k]) for k, c in wanted.items())
    if "--gaps" in sys.argv[3:]:
        print(count, gap_error(want, have))
    else:
        print(count)


if __name__ == "__main__":
    main()
