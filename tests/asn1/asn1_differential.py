#!/usr/bin/env python3
"""Differentials of the DER coder through vqwrap, seed printed:
- INTEGER: seeded Python ints (0 to 80 octets, both signs, the edges) written from value
  notation must give Python's minimal two's complement, and read back to the same number;
  ENUMERATED the same within 32 bits; NULL and BOOLEAN edge cases.
- Trees: seeded random DER trees of constructed elements over BOOLEAN, INTEGER, ENUMERATED
  and NULL, with context, application and private tags (also high tag numbers and long
  lengths): `der_decode` must report the tree `openssl asn1parse` prints, and
  `der_roundtrip` must give the input back, copied and rebuilt.
- Strings, identifiers and bit strings through value notation: random texts (four-octet
  characters included) against Python's UTF-8, UTF-16-BE and UTF-32-BE codecs for
  UTF8String, BMPString and UniversalString, and read back; OIDs with random arcs up to
  2^64-1 against a base-128 encoder; '...'B texts against the bits packed here.

usage: asn1_differential.py <vqwrap> [seed]
"""
import json
import os
import random
import re
import subprocess
import sys


def run(wrapper, requests):
    data = "".join(json.dumps(r) + "\n" for r in requests)
    p = subprocess.run([wrapper], input=data.encode(), capture_output=True, timeout=600)
    if p.returncode != 0:
        raise SystemExit(f"vqwrap exited {p.returncode}: {p.stderr.decode(errors='replace')}")
    # One answer per "\n": JSON may hold U+2028 and other characters splitlines() breaks on.
    lines = p.stdout.decode().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(requests):
        raise SystemExit(f"{len(lines)} answers for {len(requests)} requests")
    return [json.loads(x) for x in lines]


def int_content(n):
    """Minimal two's complement, X.690 8.3."""
    length = max(1, (n + (n < 0)).bit_length() // 8 + 1)
    return n.to_bytes(length, "big", signed=True)


def header(cls, cons, tag, length):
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


def tlv(cls, cons, tag, content):
    return header(cls, cons, tag, len(content)) + content


def random_tag(rng):
    cls = rng.choice([1, 2, 2, 3])
    tag = rng.choice([rng.randrange(0, 31), rng.randrange(31, 200), rng.randrange(200, 1 << 21)])
    return cls, tag


def random_tree(rng, depth):
    """Random DER of one element (constructed or one of the primitives the value model
    reads without a definition)."""
    if depth < 4 and rng.random() < 0.4:
        n = rng.randrange(0, 5)
        content = b"".join(random_tree(rng, depth + 1) for _ in range(n))
        if rng.random() < 0.15:
            content += b"\x05\x00" * rng.randrange(60, 90)  # long lengths
        cls, tag = (0, rng.choice([16, 17])) if rng.random() < 0.5 else random_tag(rng)
        return tlv(cls, True, tag, content)
    kind = rng.randrange(4)
    if kind == 0:
        return tlv(0, False, 1, rng.choice([b"\x00", b"\xff"]))
    if kind == 1:
        return tlv(0, False, 2, int_content(rng.randrange(-(1 << 80), 1 << 80) >> rng.randrange(0, 80)))
    if kind == 2:
        return tlv(0, False, 10, int_content(rng.randrange(0, 100)))
    return tlv(0, False, 5, b"")


def asn1parse_tree(der):
    p = subprocess.run(["openssl", "asn1parse", "-inform", "DER"], input=der, capture_output=True, timeout=30)
    if p.returncode != 0:
        raise RuntimeError(f"asn1parse failed: {p.stderr!r}")
    universal = {"BOOLEAN": 1, "INTEGER": 2, "NULL": 5, "ENUMERATED": 10, "SEQUENCE": 16, "SET": 17}
    out = []
    for line in p.stdout.decode(errors="replace").splitlines():
        m = re.match(r"\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+)\s+(cons|prim):\s+(.*)$", line)
        if not m:
            raise RuntimeError(f"unexpected asn1parse line {line!r}")
        name = m.group(6).strip()
        t = re.match(r"(cont|appl|priv) \[ *(\d+) *\]", name)
        if t:
            cls, tag = {"cont": 2, "appl": 1, "priv": 3}[t.group(1)], int(t.group(2))
        else:
            key = name.split(":")[0].strip()
            cls, tag = 0, universal[key]
        out.append([int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4)), m.group(5) == "cons", cls, tag])
    return out


def oid_content(arcs):
    """X.690 8.19: the first two arcs as one subidentifier, each in base 128."""
    out = bytearray()
    for n in [arcs[0] * 40 + arcs[1]] + arcs[2:]:
        groups = [n & 0x7F]
        n >>= 7
        while n:
            groups.insert(0, 0x80 | (n & 0x7F))
            n >>= 7
        out += bytes(groups)
    return bytes(out)


def random_text(rng, bmp_only):
    chars = []
    for _ in range(rng.randrange(0, 40)):
        r = rng.random()
        if r < 0.4:
            c = rng.randrange(0x20, 0x7F)
        elif r < 0.6:
            c = rng.randrange(0xA0, 0x800)
        elif r < 0.85 or bmp_only:
            c = rng.choice([rng.randrange(0x800, 0xD800), rng.randrange(0xE000, 0xFFFE)])
        else:
            c = rng.randrange(0x10000, 0x110000)
        if c == 0x22:  # inner quotes stand unquoted in value notation
            c = 0x41
        chars.append(chr(c))
    return "".join(chars)


def strings_and_identifiers(wrapper, rng):
    failures = []
    cases = []  # (type, text, content, text read back)
    for _ in range(400):
        for typ, codec, bmp in (("UTF8String", "utf-8", False), ("BMPString", "utf-16-be", True),
                                ("UniversalString", "utf-32-be", False)):
            t = random_text(rng, bmp)
            cases.append((typ, t, t.encode(codec), '"' + t + '"'))
    for _ in range(400):
        first = rng.randrange(3)
        second = rng.randrange(40) if first < 2 else rng.choice([rng.randrange(1 << 20), (1 << 64) - 1 - 80])
        arcs = [first, second] + [rng.choice([rng.randrange(128), rng.randrange(1 << 32), rng.randrange(1 << 64),
                                              (1 << 64) - 1]) for _ in range(rng.randrange(0, 8))]
        text = ".".join(map(str, arcs))
        cases.append(("OBJECT IDENTIFIER", text, oid_content(arcs), None))
    for _ in range(300):
        bits = "".join(rng.choice("01") for _ in range(rng.randrange(0, 40)))
        unused = (8 - len(bits) % 8) % 8
        padded = bits + "0" * unused
        content = bytes([unused]) + bytes(int(padded[i:i + 8], 2) for i in range(0, len(padded), 8))
        cases.append(("BIT STRING", "'" + bits + "'B", content, None))
    tags = {"UTF8String": 12, "BMPString": 30, "UniversalString": 28, "OBJECT IDENTIFIER": 6, "BIT STRING": 3}
    reqs = [{"op": "asn1_from_text", "type": typ, "text": text} for typ, text, _, _ in cases]
    reqs += [{"op": "asn1_to_text", "type": typ, "der": tlv(0, False, tags[typ], content).hex()}
             for typ, _, content, _ in cases]
    answers = run(wrapper, reqs)
    n = len(cases)
    for (typ, text, content, back), made, read in zip(cases, answers[:n], answers[n:]):
        want = tlv(0, False, tags[typ], content).hex()
        if made.get("der") != want:
            failures.append(f"{typ} from {text!r}: {made} want {want}")
        if back is not None and read.get("text") != back:
            failures.append(f"{typ} read {want}: {read} want {back!r}")
        if typ == "OBJECT IDENTIFIER" and "error" in read:
            failures.append(f"{typ} read {want}: {read}")
        if typ == "BIT STRING" and len(text) > 3 and len(content) <= 4 and read.get("text") != text[:-1] + "b":
            failures.append(f"{typ} read {want}: {read} want {text}")
    return failures


def main():
    wrapper = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else random.randrange(1 << 32)
    print(f"seed {seed}")
    rng = random.Random(seed)
    failures = []

    # INTEGER through value notation and back.
    ints = [0, 1, -1, 127, 128, -128, -129, 255, 256, 1 << 63, -(1 << 63), (1 << 63) - 1, -(1 << 63) - 1]
    while len(ints) < 10000:
        octets = rng.randrange(0, 81)
        n = rng.getrandbits(8 * octets) if octets else 0
        ints.append(-n if rng.random() < 0.5 else n)
    reqs = [{"op": "asn1_from_text", "type": "INTEGER", "text": str(n)} for n in ints]
    for n, r in zip(ints, run(wrapper, reqs)):
        want = (b"\x02" + bytes([len(int_content(n))]) if len(int_content(n)) < 128 else header(0, False, 2, len(int_content(n)))) + int_content(n)
        if r.get("der") != want.hex():
            failures.append(f"INTEGER {n}: {r} want {want.hex()}")
    reqs = [{"op": "asn1_to_text", "type": "INTEGER", "der": tlv(0, False, 2, int_content(n)).hex()} for n in ints]
    for n, r in zip(ints, run(wrapper, reqs)):
        if r.get("text") != str(n):
            failures.append(f"INTEGER read {n}: {r}")

    enums = [0, 1, -1, 127, 128, -129, (1 << 31) - 1, -(1 << 31)] + [rng.randrange(-(1 << 31), 1 << 31) for _ in range(300)]
    reqs = [{"op": "asn1_from_text", "type": "ENUMERATED", "text": str(n)} for n in enums]
    for n, r in zip(enums, run(wrapper, reqs)):
        if r.get("der") != tlv(0, False, 10, int_content(n)).hex():
            failures.append(f"ENUMERATED {n}: {r}")
    fixed = [
        ({"op": "asn1_from_text", "type": "INTEGER", "text": "12x"}, lambda r: "error" in r),
        ({"op": "asn1_from_text", "type": "BOOLEAN", "text": "TRUE"}, lambda r: r.get("der") == "0101ff"),
        ({"op": "asn1_from_text", "type": "BOOLEAN", "text": "false"}, lambda r: r.get("der") == "010100"),
        ({"op": "asn1_from_text", "type": "BOOLEAN", "text": "maybe"},
         lambda r: r.get("error") == "eASN1DataError: Could not interpret contents"),
        ({"op": "asn1_to_text", "type": "BOOLEAN", "der": "010101"},
         lambda r: r.get("error") == "eInvalidDERData: Not a legal BOOLEAN value"),
        ({"op": "asn1_to_text", "type": "BOOLEAN", "der": "0100"},
         lambda r: r.get("error") == "eInvalidDERData: Not a legal BOOLEAN value"),
        ({"op": "asn1_to_text", "type": "NULL", "der": "0500"}, lambda r: r == {"text": "NULL", "string": ""}),
        ({"op": "asn1_to_text", "type": "NULL", "der": "050100"},
         lambda r: r.get("error") == "eASN1DataError: Could not interpret contents"),
        ({"op": "asn1_to_text", "type": "INTEGER", "der": "0200"}, lambda r: r.get("text") == "0"),
        ({"op": "asn1_to_text", "type": "INTEGER", "der": "3000"},
         lambda r: r.get("error") == "eASN1DataError: Unable to read INTEGER using coder tDERCoder"),
    ]
    for (req, check), r in zip(fixed, run(wrapper, [q for q, _ in fixed])):
        if not check(r):
            failures.append(f"{req}: {r}")

    failures += strings_and_identifiers(wrapper, rng)

    # Trees against openssl asn1parse, and both round trips.
    trees = []
    while len(trees) < 300:
        t = random_tree(rng, 0)
        if t[0] & 0x20:
            trees.append(t)
    reqs = []
    for t in trees:
        reqs += [{"op": "der_decode", "der": t.hex()}, {"op": "der_roundtrip", "der": t.hex(), "mode": "copy"},
                 {"op": "der_roundtrip", "der": t.hex(), "mode": "rebuild"}]
    answers = run(wrapper, reqs)
    for i, t in enumerate(trees):
        dec, copy, rebuild = answers[3 * i:3 * i + 3]
        want = asn1parse_tree(t)
        if dec.get("tree") != want or dec.get("consumed") != len(t):
            failures.append(f"tree {t.hex()}: {dec} want {want}")
        if copy.get("der") != t.hex():
            failures.append(f"copy {t.hex()}: {copy}")
        if rebuild.get("der") != t.hex():
            failures.append(f"rebuild {t.hex()}: {rebuild}")

    for f in failures[:20]:
        print(f)
    if failures:
        print(f"{len(failures)} failures (seed {seed})")
        return 1
    print(f"{len(ints)} INTEGERs, {len(enums)} ENUMERATEDs, 2300 strings, identifiers and bit strings, "
          f"{len(trees)} trees: all agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
