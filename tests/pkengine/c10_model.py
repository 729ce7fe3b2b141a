#!/usr/bin/env python3
"""An independent model of the FIPS 186-4 provable RSA prime (C.10 with no auxiliary
primes, p1 = p2 = y = 1) over the Shawe-Taylor prime of C.6, for the tests.

usage: c10_model.py <seed hex> <L> <e> <hash name>; prints "<p hex> <prime_gen_counter>"
"""
import hashlib
import math
import sys


def main():
    seed_hex, L, e, hname = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    seed_len = len(seed_hex) // 2
    outlen = hashlib.new(hname).digest_size * 8
    state = {"seed": int(seed_hex, 16), "counter": 0}

    def hsum(iterations):
        x = 0
        for i in range(iterations + 1):
            d = hashlib.new(hname, ((state["seed"] + i) % (1 << (8 * seed_len))).to_bytes(seed_len, "big")).digest()
            x += int.from_bytes(d, "big") << (i * outlen)
        state["seed"] += iterations + 1
        return x

    def small_prime(c):
        if c < 2:
            return False
        return all(c % d for d in range(2, math.isqrt(c) + 1))

    def st(length):
        if length < 33:
            state["counter"] = 0
            while True:
                c = hsum(0) ^ hsum(0)
                c = (1 << (length - 1)) + (c % (1 << (length - 1)))
                c |= 1
                state["counter"] += 1
                if small_prime(c):
                    return c
                if state["counter"] > 4 * length:
                    return None
        c0 = st((length + 1) // 2 + 1)
        if c0 is None:
            return None
        iterations = -(-length // outlen) - 1
        old = state["counter"]
        x = hsum(iterations)
        x = (1 << (length - 1)) + (x % (1 << (length - 1)))
        t = -(-x // (2 * c0))
        while True:
            if 2 * t * c0 + 1 > (1 << length):
                t = -(-(1 << (length - 1)) // (2 * c0))
            c = 2 * t * c0 + 1
            state["counter"] += 1
            a = 2 + hsum(iterations) % (c - 3)
            z = pow(a, 2 * t, c)
            if math.gcd(z - 1, c) == 1 and pow(z, c0, c) == 1:
                return c
            if state["counter"] >= 4 * length + old:
                return None
            t += 1

    p0 = st(L // 2 + 1)
    iterations = -(-L // outlen) - 1
    old = state["counter"]
    lower = math.isqrt(1 << (2 * L - 1))
    x = lower + hsum(iterations) % ((1 << L) - lower)
    t = -(-(x + 2 * p0) // (2 * p0))
    while True:
        p = 2 * (t - 1) * p0 + 1
        if p > (1 << L):
            t = -(-(lower + 2 * p0) // (2 * p0))
            p = 2 * (t - 1) * p0 + 1
        state["counter"] += 1
        if math.gcd(p - 1, e) == 1:
            a = 2 + hsum(iterations) % (p - 3)
            z = pow(a, 2 * (t - 1), p)
            if math.gcd(z - 1, p) == 1 and pow(z, p0, p) == 1:
                print(format(p, "x"), state["counter"])
                return 0
        if state["counter"] >= 5 * L + old:
            print("fail")
            return 1
        t += 1


if __name__ == "__main__":
    sys.exit(main())
