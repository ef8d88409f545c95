#!/usr/bin/env python3
"""Writes a mixed tree: FILES files of 1-64 KB, 100 to a directory in nested levels,
and LARGE files of 1-100 MB spread among them. The same arguments give the same tree."""
import os
import random
import sys


def main():
    root, files, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(20261225)
    chunk = os.urandom(1 << 20) * 2
    for i in range(files):
        d = os.path.join(root, "a%02d" % (i // 10000), "b%03d" % (i // 100 % 100))
        if i % 100 == 0:
            os.makedirs(d, exist_ok=True)
        size = rng.randint(1024, 65536)
        start = rng.randint(0, (1 << 20) - 1)
        with open(os.path.join(d, "f%06d.dat" % i), "wb") as f:
            f.write(chunk[start:start + size])
    for i in range(large):
        d = os.path.join(root, "a%02d" % (i * max(files, 1) // max(large, 1) // 10000), "big")
        os.makedirs(d, exist_ok=True)
        mb = rng.randint(1, 100)
        with open(os.path.join(d, "large%03d.bin" % i), "wb") as f:
            for k in range(mb):
                f.write(chunk[k % 7:(k % 7) + (1 << 20)])


if __name__ == "__main__":
    main()
