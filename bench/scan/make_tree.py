#!/usr/bin/env python3
"""Writes a tree of small files (100 to a directory) and a few large ones."""
import os
import random
import sys


def main():
    root, small, large, large_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(20261222)
    chunk = os.urandom(1 << 20)
    for i in range(small):
        d = os.path.join(root, "d%04d" % (i // 100))
        if i % 100 == 0:
            os.makedirs(d, exist_ok=True)
        size = rng.randint(200, 8000)
        start = rng.randint(0, len(chunk) - size)
        with open(os.path.join(d, "f%06d.dat" % i), "wb") as f:
            f.write(chunk[start:start + size])
    big = os.path.join(root, "big")
    os.makedirs(big, exist_ok=True)
    for i in range(large):
        with open(os.path.join(big, "large%02d.bin" % i), "wb") as f:
            for _ in range(large_mb):
                f.write(chunk)


if __name__ == "__main__":
    main()
