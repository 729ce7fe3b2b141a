#!/usr/bin/env python3
"""Smoke test of vqwrap's hkdf and kdf ops: the RFC 5869 cases, the X9.63 KDF file (KDF2),
KDF1 against hashlib, the length limits and error answers.

usage: smoke_kdf.py <vqwrap> <vectors dir>
"""
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, expect_fields, run  # noqa: E402


def hx(a, b):
    return bytes(range(a, b)).hex()


# RFC 5869 appendix A: (alg, ikm, salt or None, info, L, OKM).
RFC5869 = [
    ("SHA-256", "0b" * 22, hx(0, 13), hx(0xF0, 0xFA), 42,
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"),
    ("SHA-256", hx(0, 0x50), hx(0x60, 0xB0), hx(0xB0, 0x100), 82,
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8"
     "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"),
    ("SHA-256", "0b" * 22, "", "", 42,
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"),
    ("SHA-1", "0b" * 11, hx(0, 13), hx(0xF0, 0xFA), 42,
     "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896"),
    ("SHA-1", hx(0, 0x50), hx(0x60, 0xB0), hx(0xB0, 0x100), 82,
     "0bd770a74d1160f7c9f12cd5912a06ebff6adcae899d92191fe4305673ba2ffe8fa3f1a4e5ad79f3f334b3b202b2173c486ea37ce3d397ed"
     "034c7f9dfeb15c5e927336d0441f4c4300e2cff0d0900b52d3b4"),
    ("SHA-1", "0b" * 22, "", "", 42,
     "0ac1af7002b3d761d1e55298da9d0506b9ae52057220a306e07b6b87e8df21d0ea00033de03984d34918"),
    ("SHA-1", "0c" * 22, None, "", 42,
     "2c91117204d745f3500d636a62f64f0ab3bae548aa53d423b0d1f27ebba6f5e5673a081d70cce7acfc48"),
]
HASHLIB = {"SHA-1": "sha1", "SHA-224": "sha224", "SHA-256": "sha256", "SHA-384": "sha384", "SHA-512": "sha512"}


def x963_blocks(path):
    """(hash name, block) pairs; the hash is the last bare section line naming one."""
    out, alg, cur = [], None, {}
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.strip()
            if line.startswith("[") and line[1:-1] in HASHLIB:
                alg = line[1:-1]
            elif "=" in line and not line.startswith("[") and not line.startswith("#"):
                key, _, value = line.partition("=")
                cur[key.strip()] = value.strip()
                if key.strip() == "key_data":
                    out.append((alg, cur))
                    cur = {}
    return out


def hkdf(alg, ikm, salt, info, length):
    r = {"op": "hkdf", "alg": alg, "ikm": ikm, "info": info, "len": length}
    if salt is not None:
        r["salt"] = salt
    return r


def kdf(kind, alg, z, other, length):
    return {"op": "kdf", "kind": kind, "alg": alg, "z": z, "other": other, "len": length}


def main():
    wrapper, vectors = sys.argv[1], sys.argv[2]
    c = Cases()
    c.add("ops lists hkdf and kdf", {"op": "ops"}, lambda r: {"hkdf", "kdf"} <= set(r.get("ops", [])))
    for i, (alg, ikm, salt, info, length, okm) in enumerate(RFC5869, 1):
        c.add(f"RFC 5869 case {i}", hkdf(alg, ikm, salt, info, length), expect_fields({"out": okm}))

    # KDF2 is the X9.63 KDF with the counter from 1: every fourth case of each section.
    n = 0
    for alg, b in x963_blocks(os.path.join(vectors, "cavp", "components", "800-135testvectors", "ansx963_2001.rsp"))[::4]:
        c.add(f"X9.63 {alg} COUNT={b['COUNT']}",
              kdf("KDF2", alg, b["Z"], b["SharedInfo"], len(b["key_data"]) // 2),
              expect_fields({"out": b["key_data"]}))
        n += 1
    assert n >= 25, n

    # KDF1 is Hash(Z || P), at most one digest.
    z, p = "11" * 24, "2233"
    for alg, name in HASHLIB.items():
        full = hashlib.new(name, bytes.fromhex(z + p)).digest()
        for length in (0, 16, len(full)):
            c.add(f"KDF1 {alg} {length}", kdf("KDF1", alg, z, p, length), expect_fields({"out": full[:length].hex()}))
        c.add(f"KDF1 {alg} beyond one digest", kdf("KDF1", alg, z, p, len(full) + 1),
              expect_error_prefix("EAssertionFailed: tKDF1.DeriveKey: at most one digest"))

    # Limits and errors.
    c.add("HKDF 255 digests", hkdf("SHA-1", "0b" * 20, "", "", 255 * 20), lambda r: len(r.get("out", "")) == 2 * 255 * 20)
    c.add("HKDF beyond 255 digests", hkdf("SHA-1", "0b" * 20, "", "", 255 * 20 + 1),
          expect_error_prefix("EAssertionFailed: tHKDFExpand.DeriveKey: at most 255 digests"))
    c.add("HKDF empty output", hkdf("SHA-256", "0b" * 20, "", "", 0), expect_fields({"out": ""}))
    c.add("HKDF negative length", hkdf("SHA-256", "0b", "", "", -1), expect_error_prefix("bad request: field"))
    c.add("HKDF unknown hash", hkdf("MD5", "0b", "", "", 16), expect_fields({"error": "unsupported"}))
    c.add("kdf unknown kind", kdf("KDF3", "SHA-1", "00", "", 16), expect_fields({"error": "unsupported"}))
    c.add("kdf missing z", {"op": "kdf", "kind": "KDF2", "alg": "SHA-1", "other": "", "len": 4},
          expect_error_prefix("bad request: missing field"))
    c.add("kdf bad hex", kdf("KDF2", "SHA-1", "0g", "", 4), expect_error_prefix("bad request: field"))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
