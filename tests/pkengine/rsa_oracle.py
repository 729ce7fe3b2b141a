#!/usr/bin/env python3
"""Prints RSA keys made by Python cryptography and x^d mod n for random x.

Usage: rsa_oracle.py SEED BITS... ; one line per key:
bits n e d p q dp dq qinv x y (hexadecimal)."""
import random
import sys

from cryptography.hazmat.primitives.asymmetric import rsa

rng = random.Random(int(sys.argv[1]))
for bits in map(int, sys.argv[2:]):
    k = rsa.generate_private_key(public_exponent=65537, key_size=bits)
    pr = k.private_numbers()
    pu = pr.public_numbers
    x = rng.randrange(1, pu.n)
    y = pow(x, pr.d, pu.n)
    vals = [pu.n, pu.e, pr.d, pr.p, pr.q, pr.dmp1, pr.dmq1, pr.iqmp, x, y]
    print(bits, " ".join("%x" % v for v in vals))
