#!/usr/bin/env python3
"""Smoke test of vqwrap's ecdsa_verify, ecdsa_sign, ecdh, dsa_verify and dsa_sign ops over
the CAVP files: SigVer (P-curves and DSA, DER and P1363), SigGen keys signing afresh
(checked by the wrapper and, for ECDSA, by Python cryptography), the ECC CDH primitive
vectors, refused peers and error answers.

usage: smoke_dl.py <vqwrap> <vectors dir>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, expect_fields, run  # noqa: E402

from cryptography.exceptions import InvalidSignature  # noqa: E402
from cryptography.hazmat.primitives import hashes  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature  # noqa: E402

CURVES = {"P-192": ec.SECP192R1, "P-224": ec.SECP224R1, "P-256": ec.SECP256R1, "P-384": ec.SECP384R1,
          "P-521": ec.SECP521R1}
HASHES = {"SHA-1": hashes.SHA1, "SHA-224": hashes.SHA224, "SHA-256": hashes.SHA256, "SHA-384": hashes.SHA384,
          "SHA-512": hashes.SHA512}
SIZES = {"P-192": 24, "P-224": 28, "P-256": 32, "P-384": 48, "P-521": 66}


def fixed(h, n):
    v = int(h, 16)
    return v.to_bytes(max(n, (v.bit_length() + 7) // 8), "big").hex()


def der_int(v):
    b = v.to_bytes((v.bit_length() + 8) // 8, "big")
    return bytes([2, len(b)]) + b


def der(r, s):
    body = der_int(r) + der_int(s)
    head = bytes([0x30, len(body)]) if len(body) < 128 else bytes([0x30, 0x81, len(body)])
    return (head + body).hex()


def read_blocks(path):
    """(section, block) pairs; the section is the text of the last bracketed line."""
    out, section, cur = [], "", {}
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#") or line.startswith("["):
                if cur:
                    out.append((section, cur))
                    cur = {}
                if line.startswith("["):
                    section = line[1:-1]
                continue
            key, _, value = line.partition("=")
            cur[key.strip()] = value.strip()
    if cur:
        out.append((section, cur))
    return out


def curve_hash(section):
    if not section.startswith("P-") or "," not in section:
        return None, None
    c, _, h = section.partition(",")
    return c, h


def main():
    wrapper, vectors = sys.argv[1], sys.argv[2]
    c = Cases()
    base = os.path.join(vectors, "cavp", "dss", "186-3ecdsatestvectors")
    for sec, b in read_blocks(os.path.join(base, "SigVer.rsp")):
        curve, h = curve_hash(sec)
        if curve is None or "Msg" not in b:
            continue
        n = SIZES[curve]
        point = "04" + fixed(b["Qx"], n) + fixed(b["Qy"], n)
        ok = b["Result"].startswith("P")
        for fmt, sig in (("P1363", fixed(b["R"], n) + fixed(b["S"], n)), ("DER", der(int(b["R"], 16), int(b["S"], 16)))):
            c.add(f"SigVer {curve} {h} {fmt}", {"op": "ecdsa_verify", "curve": curve, "point": point, "hash": h,
                                                 "msg": b["Msg"], "sig": sig, "format": fmt},
                  expect_fields({"ok": ok}))
    signed = []
    for sec, b in read_blocks(os.path.join(base, "SigGen.txt"))[::6]:
        curve, h = curve_hash(sec)
        if curve is None or "d" not in b:
            continue
        n = SIZES[curve]
        point = "04" + fixed(b["Qx"], n) + fixed(b["Qy"], n)
        signed.append((curve, h, point, b["Msg"], len(c.requests)))
        c.add(f"SigGen {curve} {h}", {"op": "ecdsa_sign", "curve": curve, "d": fixed(b["d"], n), "hash": h, "msg": b["Msg"],
                                       "format": "P1363"},
              lambda r, n=n: isinstance(r.get("sig"), str) and len(r["sig"]) == 4 * n)
    for curve, b in read_blocks(os.path.join(vectors, "cavp", "components", "ecccdhtestvectors",
                                             "KAS_ECC_CDH_PrimitiveTest.txt")):
        if not curve.startswith("P-") or "dIUT" not in b:
            continue
        n = SIZES[curve]
        peer = "04" + fixed(b["QCAVSx"], n) + fixed(b["QCAVSy"], n)
        for cof in (False, True):
            c.add(f"CDH {curve} {b['COUNT']}", {"op": "ecdh", "curve": curve, "d": fixed(b["dIUT"], n), "peer": peer,
                                                "cofactor": cof},
                  expect_fields({"z": b["ZIUT"].lower()}))
    dsa = os.path.join(vectors, "cavp", "dss", "186-3dsatestvectors")
    dom = {}
    for sec, b in read_blocks(os.path.join(dsa, "SigVer.rsp")):
        if "P" in b:
            dom = b
            continue
        h = sec.split(", ")[-1]
        n = (len(dom["Q"]) + 1) // 2
        ok = b["Result"].startswith("P")
        base_req = {"p": fixed(dom["P"], 1), "q": fixed(dom["Q"], 1), "g": fixed(dom["G"], 1), "y": fixed(b["Y"], 1),
                    "hash": h, "msg": b["Msg"]}
        for fmt, sig in (("P1363", fixed(b["R"], n) + fixed(b["S"], n)), ("DER", der(int(b["R"], 16), int(b["S"], 16)))):
            c.add(f"DSA SigVer {sec} {fmt}", dict(base_req, op="dsa_verify", sig=sig, format=fmt),
                  expect_fields({"ok": ok}))
    dsa_signed = []
    for i, (sec, b) in enumerate(read_blocks(os.path.join(dsa, "SigGen.txt"))):
        if "P" in b:
            dom = b
            continue
        if "X" not in b or i % 5:
            continue
        h = sec.split(", ")[-1]
        req = {"p": fixed(dom["P"], 1), "q": fixed(dom["Q"], 1), "g": fixed(dom["G"], 1), "hash": h, "msg": b["Msg"]}
        dsa_signed.append((dict(req, y=fixed(b["Y"], 1)), len(c.requests)))
        c.add(f"DSA SigGen {sec}", dict(req, op="dsa_sign", x=fixed(b["X"], 1), format="DER"),
              lambda r: isinstance(r.get("sig"), str) and r["sig"].startswith("30"))
    # Refused peers and inputs.
    g256 = ("04" + "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
            "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5")
    off = g256[:-2] + "f6"
    for what, peer in (("off the curve", off), ("infinity", "00"), ("empty", ""), ("P-384 length", "04" + "11" * 96),
                       ("x >= p", "04" + "ff" * 64)):
        c.add(f"ecdh refuses {what}", {"op": "ecdh", "curve": "P-256", "d": "01", "peer": peer, "cofactor": True},
              expect_fields({"ok": False}))
    c.add("verify refuses an off-curve point", {"op": "ecdsa_verify", "curve": "P-256", "point": off, "hash": "SHA-256",
                                                "msg": "", "sig": "00" * 64, "format": "P1363"},
          expect_fields({"ok": False}))
    c.add("unknown curve", {"op": "ecdh", "curve": "P-999", "d": "01", "peer": g256}, expect_fields({"error": "unsupported"}))
    c.add("unknown format", {"op": "ecdsa_sign", "curve": "P-256", "d": "01", "hash": "SHA-256", "msg": "",
                             "format": "XML"}, expect_fields({"error": "unsupported"}))
    c.add("missing d", {"op": "ecdsa_sign", "curve": "P-256", "hash": "SHA-256", "msg": "", "format": "DER"},
          expect_error_prefix("bad request"))
    rc = run(wrapper, c)
    if rc:
        return rc
    # The fresh signatures verify under Python cryptography and under the wrapper.
    import json
    import subprocess
    lines = subprocess.run([wrapper], input="\n".join(c.requests[i] for *_, i in signed).encode(),
                           capture_output=True, timeout=120).stdout.decode().split("\n")
    check, bad = Cases(), 0
    for (curve, h, point, msg, _), line in zip(signed, lines):
        sig = json.loads(line)["sig"]
        n = SIZES[curve]
        r, s = int(sig[:2 * n], 16), int(sig[2 * n:], 16)
        key = ec.EllipticCurvePublicKey.from_encoded_point(CURVES[curve](), bytes.fromhex(point))
        try:
            key.verify(encode_dss_signature(r, s), bytes.fromhex(msg), ec.ECDSA(HASHES[h]()))
        except InvalidSignature:
            bad += 1
            print("FAIL: Python cryptography refuses our", curve, h)
        check.add(f"own {curve} {h}", {"op": "ecdsa_verify", "curve": curve, "point": point, "hash": h, "msg": msg,
                                       "sig": sig, "format": "P1363"}, expect_fields({"ok": True}))
    lines = subprocess.run([wrapper], input="\n".join(c.requests[i] for _, i in dsa_signed).encode(),
                           capture_output=True, timeout=120).stdout.decode().split("\n")
    for (req, _), line in zip(dsa_signed, lines):
        check.add("own DSA", dict(req, op="dsa_verify", sig=json.loads(line)["sig"], format="DER"),
                  expect_fields({"ok": True}))
    return run(wrapper, check) or (1 if bad else 0)


if __name__ == "__main__":
    sys.exit(main())
