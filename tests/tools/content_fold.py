#!/usr/bin/env python3
"""A second, independent implementation of the client's content hash of a file.

The file is read in blocks of 131072 bytes on a grid: with B whole blocks, every N-th block
counting from 0 is read, N = B // 10 but at least 5; the last, partial block counts when it lies
on the grid. Each block read is folded into a 16-byte state (16 zero bytes at the start):

  mixing byte K = 0xC9 at the start of every block;
  chunk j (16 bytes from offset 16 j) is folded only while 16 (j + 1) < block length;
  folding: S[k] += c[k] (mod 256) for all k; S[0] ^= K; S[k] ^= S[k-1] for k = 1..15;
  a = (j + S[15]) mod 256; K = a rotated left by one bit.

Prints the four little-endian words of the result as "w0,w1,w2,w3", or "none" for an empty file.
"""

import os
import struct
import sys

BLOCK = 131072


def fold(state, block):
    s = list(state)
    k = 0xC9
    j = 0
    while 16 * (j + 1) < len(block):
        c = block[16 * j:16 * j + 16]
        for x in range(16):
            s[x] = (s[x] + c[x]) & 0xFF
        s[0] ^= k
        for x in range(1, 16):
            s[x] ^= s[x - 1]
        a = (j + s[15]) & 0xFF
        k = ((a << 1) | (a >> 7)) & 0xFF
        j += 1
    return bytes(s)


def grid_blocks(size):
    step = max(size // BLOCK // 10, 5)
    return range(0, (size + BLOCK - 1) // BLOCK, step)


def content_hash(path):
    state = None
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        for i in grid_blocks(size):
            f.seek(i * BLOCK)
            data = f.read(BLOCK)
            if not data:
                break
            state = fold(state or bytes(16), data)
    return state


def words_text(digest):
    if digest is None:
        return "none"
    return ",".join("%08x" % w for w in struct.unpack("<4I", digest))


if __name__ == "__main__":
    for name in sys.argv[1:]:
        print(words_text(content_hash(name)))
