#!/usr/bin/env python3
"""Smoke test of vqwrap's modexp and prime ops: modexp against Python's pow (odd and even
moduli, zero exponent, modulus 1), prime on the CAVP DSA domain primes, on Carmichael
numbers, strong pseudoprimes and Lucas pseudoprimes, and against `openssl prime`.

usage: smoke_integer.py <vqwrap> <vectors dir>
"""
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, expect_fields, read_rsp, run  # noqa: E402


def h(v):
    s = format(v, "x")
    return s if len(s) % 2 == 0 else "0" + s


COMPOSITES = [1, 4, 9, 561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 2047, 3277, 4033, 4681, 8321, 323, 377, 1159,
              5777, 3825123056546413051, 318665857834031151167461, 2 ** 128 - 1, 65521 ** 2]
PRIMES = [2, 3, 5, 7, 11, 13, 65521, 65537, 2 ** 61 - 1, 2 ** 89 - 1, 2 ** 127 - 1, 2 ** 521 - 1]


def main():
    wrapper, vectors = sys.argv[1], sys.argv[2]
    seed = int(os.environ.get("VQ_TEST_SEED", random.randrange(1 << 32)))
    print(f"VQ_TEST_SEED={seed}")
    rng = random.Random(seed)
    c = Cases()
    c.add("ops lists prime and modexp", {"op": "ops"}, lambda r: {"prime", "modexp"} <= set(r.get("ops", [])))
    for i in range(120):
        mbits = rng.choice([8, 63, 64, 65, 128, 521, 1024, 2048, 3072, 4096])
        m = rng.getrandbits(mbits) | (1 << (mbits - 1))
        if i % 3 == 0:
            m &= ~1  # even moduli take the plain path
        m = max(m, 2)
        b = rng.getrandbits(mbits + 16)
        e = rng.getrandbits(rng.choice([1, 17, 64, 65, mbits]))
        c.add(f"modexp {mbits} bits #{i}", {"op": "modexp", "b": h(b), "e": h(e), "m": h(m)},
              expect_fields({"out": format(pow(b, e, m), "x")}))
    c.add("modexp e = 0", {"op": "modexp", "b": "05", "e": "", "m": "07"}, expect_fields({"out": "1"}))
    c.add("modexp m = 1", {"op": "modexp", "b": "05", "e": "", "m": "01"}, expect_fields({"out": "0"}))
    c.add("modexp m = 0", {"op": "modexp", "b": "05", "e": "03", "m": ""},
          expect_error_prefix("eDSInteger: Division by zero"))
    c.add("modexp bad hex", {"op": "modexp", "b": "0x", "e": "03", "m": "07"}, expect_error_prefix("bad request"))

    for n in COMPOSITES:
        c.add(f"composite {n}", {"op": "prime", "n": h(n)}, expect_fields({"prime": False}))
    for n in PRIMES:
        c.add(f"prime {n}", {"op": "prime", "n": h(n)}, expect_fields({"prime": True}))
    blocks = [b for b in read_rsp(os.path.join(vectors, "cavp", "dss", "186-3dsatestvectors", "PQGGen.rsp"))
              if "P" in b and "Q" in b]
    assert len(blocks) >= 20, len(blocks)
    for b in blocks[::3]:
        c.add("CAVP P", {"op": "prime", "n": b["P"]}, expect_fields({"prime": True}))
        c.add("CAVP Q", {"op": "prime", "n": b["Q"]}, expect_fields({"prime": True}))
        c.add("CAVP P times Q", {"op": "prime", "n": h(int(b["P"], 16) * int(b["Q"], 16))}, expect_fields({"prime": False}))
    openssl = shutil.which("openssl")
    if openssl:
        for i in range(40):
            n = rng.getrandbits(rng.choice([20, 64, 200, 512])) | 1
            out = subprocess.run([openssl, "prime", str(n)], capture_output=True, text=True, check=True).stdout
            want = "is prime" in out and "not prime" not in out
            c.add(f"openssl prime #{i}", {"op": "prime", "n": h(n)}, expect_fields({"prime": want}))
        # Primes that openssl made.
        for bits in (64, 256, 512):
            n = int(subprocess.run([openssl, "prime", "-generate", "-bits", str(bits)], capture_output=True, text=True,
                                   check=True).stdout.strip())
            c.add(f"openssl generated {bits}", {"op": "prime", "n": h(n)}, expect_fields({"prime": True}))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
