#!/usr/bin/env python3
"""Smoke test of vqwrap's der_header op: the edge cases of the header reader, malformed
headers, and headers that `openssl asn1parse` reads (its hl and l) for seeded random class,
form, tag and length.

usage: smoke_derheader.py <vqwrap> <vectors dir>
"""
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, expect_fields, run  # noqa: E402


def header(cls, cons, tag, length):
    """The DER header octets (X.690 8.1.2, 8.1.3) written independently of the library."""
    first = (cls << 6) | (0x20 if cons else 0)
    if tag <= 30:
        out = [first | tag]
    else:
        groups = []
        t = tag
        while True:
            groups.insert(0, t & 0x7F)
            t >>= 7
            if not t:
                break
        out = [first | 0x1F] + [g | 0x80 for g in groups[:-1]] + [groups[-1]]
    if length < 128:
        out.append(length)
    else:
        n = (length.bit_length() + 7) // 8
        out += [0x80 | n] + list(length.to_bytes(n, "big"))
    return bytes(out)


def asn1parse(der):
    p = subprocess.run(["openssl", "asn1parse", "-inform", "DER"], input=der, capture_output=True, timeout=30)
    m = re.match(r"\s*0:d=0\s+hl=(\d+)\s+l=\s*(\d+|inf)\s+(cons|prim)", p.stdout.decode(errors="replace"))
    if not m:
        raise RuntimeError(f"asn1parse: {p.stdout!r} {p.stderr!r}")
    return int(m.group(1)), -1 if m.group(2) == "inf" else int(m.group(2)), m.group(3) == "cons"


def main():
    wrapper = sys.argv[1]
    c = Cases()
    c.add("ops lists der_header", {"op": "ops"}, lambda r: "der_header" in r.get("ops", []))

    def dh(der, offset=0):
        return {"op": "der_header", "der": der, "offset": offset}

    c.add("long form 128", dh("308180"), expect_fields({"cls": 0, "constructed": True, "tag": 16, "length": 128, "headerLen": 3}))
    c.add("indefinite", dh("3080"), expect_fields({"cls": 0, "constructed": True, "tag": 16, "length": -1, "headerLen": 2}))
    c.add("high tag", dh("1f810005"), expect_fields({"cls": 0, "constructed": False, "tag": 128, "length": 5, "headerLen": 4}))
    c.add("at an offset", dh("ff" "a203", 1), expect_fields({"cls": 2, "constructed": True, "tag": 2, "length": 3, "headerLen": 2}))
    c.add("private", dh("df7f00"), expect_fields({"cls": 3, "constructed": False, "tag": 127, "length": 0, "headerLen": 3}))
    c.add("four length octets", dh("0484ffffffff"),
          expect_fields({"cls": 0, "constructed": False, "tag": 4, "length": 4294967295, "headerLen": 6}))
    c.add("length octet missing", dh("048201"), expect_fields({"ok": False}))
    c.add("inside the tag", dh("1f81"), expect_fields({"ok": False}))
    c.add("empty", dh(""), expect_fields({"ok": False}))
    c.add("at the end", dh("0400", 2), expect_fields({"ok": False}))
    c.add("five length octets", dh("02850102030405"),
          expect_fields({"error": "eInvalidTag: Too large field: \r\n~2^40 octets - 02 85"}))
    c.add("tag past 32 bits", dh("1f908080800000"),
          expect_fields({"error": "eInvalidTag: Too large tag number - 1F 90 80 80 80 00"}))
    c.add("tag reading as any", dh("1f8fffffff7f00"),
          expect_fields({"error": "eInvalidTag: Too large tag number - 1F 8F FF FF FF 7F"}))
    c.add("offset past the end", dh("0400", 3), expect_error_prefix("bad request: "))
    c.add("missing der", {"op": "der_header"}, expect_error_prefix("bad request: "))

    seed = int(os.environ.get("VQ_TEST_SEED", time.time_ns() & 0xFFFFFFFF))
    print("seed", seed)
    rng = random.Random(seed)
    for i in range(40):
        cls = rng.choice([1, 2, 3])
        tag = rng.choice([rng.randrange(31), rng.randrange(31, 128), rng.randrange(128, 1 << 14), rng.randrange(1 << 14, 1 << 21)])
        length = rng.choice([rng.randrange(128), rng.randrange(128, 256), rng.randrange(256, 70000)])
        cons = rng.random() < 0.5
        if cons:
            length &= ~1
            content = bytes.fromhex("0500") * (length // 2)  # NULL items
        else:
            content = bytes(length)
        h = header(cls, cons, tag, length)
        hl, ln, oc = asn1parse(h + content)
        want = {"cls": cls, "constructed": oc, "tag": tag, "length": ln, "headerLen": hl}
        c.add(f"asn1parse seed {seed} case {i} ({h.hex()})", dh((h + content[:4]).hex()), expect_fields(want))
    # Indefinite length through asn1parse too.
    h = header(2, True, 5, 0)[:-1] + b"\x80"
    hl, ln, oc = asn1parse(h + bytes.fromhex("05000000"))
    c.add("asn1parse indefinite", dh(h.hex()), expect_fields({"cls": 2, "constructed": oc, "tag": 5, "length": ln, "headerLen": hl}))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
