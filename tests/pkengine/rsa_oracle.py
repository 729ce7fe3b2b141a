#!/usr/bin/env python3
"""Prints RSA keys made by Python cryptography and x^d mod n for random x.

Usage: rsa_oracle.py SEED BITS... ; one line per key:
bits n e d p q dp dq qinv x y (hexadecimal)."""
import random
import sys

from cryptography.hazmat.primitives.asymmetric import rsa

rng = random.Random(int(sys.argv[1]))


def probable_prime(n):
    if n % 2 == 0:
        return False
    d, r = n - 1, 0
    while d % 2 == 0:
        d, r = d // 2, r + 1
    for _ in range(40):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def prime_mod8(bits, res):
    while True:
        c = rng.getrandbits(bits) | (1 << (bits - 1))
        c = c - c % 8 + res
        if probable_prime(c):
            return c


if sys.argv[2] == "rw":  # Rabin-Williams primes: p = 3, q = 7 (mod 8)
    print("%x %x" % (prime_mod8(256, 3), prime_mod8(256, 7)))
    sys.exit(0)
for bits in map(int, sys.argv[2:]):
    k = rsa.generate_private_key(public_exponent=65537, key_size=bits)
    pr = k.private_numbers()
    pu = pr.public_numbers
    x = rng.randrange(1, pu.n)
    y = pow(x, pr.d, pu.n)
    vals = [pu.n, pu.e, pr.d, pr.p, pr.q, pr.dmp1, pr.dmq1, pr.iqmp, x, y]
    print(bits, " ".join("%x" % v for v in vals))
