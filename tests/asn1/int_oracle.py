#!/usr/bin/env python3
"""INTEGER oracle: seeded Python ints with their DER content octets.

usage: int_oracle.py SEED COUNT
Prints one line per integer: "<decimal> <hex of the shortest two's complement>".
The edge values come first, then COUNT random ints of 0 to 80 octets, both signs.
"""
import random
import sys


def content(n):
    # Shortest two's complement, at least one octet.
    size = ((n if n >= 0 else -n - 1).bit_length()) // 8 + 1
    return n.to_bytes(size, 'big', signed=True)


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2])
    rnd = random.Random(seed)
    edges = [0, 1, -1, 127, 128, -128, -129, 255, 256, -256, -257,
             2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32, -2**32,
             2**63 - 1, 2**63, -2**63, -2**63 - 1, -(2**63 - 1), 2**64, -2**64, 2**80]
    values = list(edges)
    for _ in range(count):
        octets = rnd.randint(0, 80)
        n = rnd.getrandbits(8 * octets) if octets else 0
        # Half the draws keep the top bit of the first octet set, to exercise padding.
        if octets and rnd.random() < 0.5:
            n |= 1 << (8 * octets - 1)
        if rnd.random() < 0.5:
            n = -n
        values.append(n)
    out = sys.stdout
    for n in values:
        out.write('%d %s\n' % (n, content(n).hex()))


if __name__ == '__main__':
    main()
