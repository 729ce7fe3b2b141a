#!/usr/bin/env python3
"""Smoke test of vqwrap's RSA ops over published vectors and round trips: the PKCS #1
v1.5 signature vectors (signing, keys with and without p and q), the PKCS #1 v2.1 OAEP
examples (decryption), CAVP FIPS 186-3 SigVer15, SigVerPSS and the SHA-1 X9.31 sections,
then a key from rsa_keygen through every scheme, tampered inputs and refused requests.

usage: smoke_rsa.py <vqwrap> <vectors dir>
"""
import json
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import ALGS, Cases, expect_error_prefix, expect_fields, read_rsp, run  # noqa: E402


def labelled(path):
    """(label, hex) items of the '# Label:' files of the PKCS #1 examples."""
    items = []
    with open(path, encoding="ascii", errors="replace") as f:
        for raw in f:
            line = raw.rstrip()
            if line.startswith("# "):
                items.append([line[2:].strip().rstrip(":"), ""])
            elif items and line and all(ch in "0123456789abcdefABCDEF " for ch in line):
                items[-1][1] += line.replace(" ", "")
    return items


def examples(path, output):
    key, seen_pub, cur, out = {}, False, {}, []
    for label, value in labelled(path):
        if label == "Modulus":
            if "c" in key:
                key, seen_pub = {}, False
            key["n"] = value
        elif label == "Public exponent":
            key["e"], seen_pub = value, True
        elif label == "Exponent":
            key["d" if seen_pub else "e"] = value
        elif label == "Prime 1":
            key["p"] = value
        elif label == "Prime 2":
            key["q"] = value
        elif label == "Coefficient":
            key["c"] = value
        elif value or label in ("Message", "Message to be signed"):
            cur[label] = value
            if label == output:
                out.append((dict(key), cur))
                cur = {}
    return out


def even(h):
    return h if len(h) % 2 == 0 else "0" + h


def main():
    wrapper, vectors = sys.argv[1], sys.argv[2]
    seed = int(os.environ.get("VQ_TEST_SEED", random.randrange(1 << 32)))
    print(f"VQ_TEST_SEED={seed}")
    rng = random.Random(seed)
    c = Cases()
    c.add("ops lists the RSA ops", {"op": "ops"},
          lambda r: {"rsa_sign", "rsa_verify", "rsa_encrypt", "rsa_decrypt", "rsa_keygen"} <= set(r.get("ops", [])))

    for i, (k, e) in enumerate(examples(os.path.join(vectors, "rsa", "pkcs1v15sign-vectors.txt"), "Signature")[::7]):
        key = {"n": k["n"], "e": k["e"], "d": k["d"]}
        if i % 2:
            key.update(p=k["p"], q=k["q"])
        c.add(f"PKCS1v15 sign #{i}", dict(op="rsa_sign", scheme="PKCS1v15", hash="SHA-1", msg=e["Message to be signed"],
                                          **key), expect_fields({"sig": e["Signature"]}))
        c.add(f"PKCS1v15 verify #{i}", dict(op="rsa_verify", scheme="PKCS1v15", hash="SHA-1", n=k["n"], e=k["e"],
                                            msg=e["Message to be signed"], sig=e["Signature"]),
              expect_fields({"ok": True}))
    for i, (k, e) in enumerate(examples(os.path.join(vectors, "rsa", "pkcs-1v2-1d2-vec", "oaep-vect.txt"),
                                        "Encryption")[::5]):
        c.add(f"OAEP decrypt #{i}", dict(op="rsa_decrypt", scheme="OAEP", hash="SHA-1", n=k["n"], e=k["e"], d=k["d"],
                                         p=k["p"], q=k["q"], ct=e["Encryption"]),
              expect_fields({"ok": True, "out": e["Message"]}))

    d186 = os.path.join(vectors, "cavp", "dss", "186-3rsatestvectors")
    for name, scheme in (("SigVer15_186-3.rsp", "PKCS1v15"), ("SigVerPSS_186-3.rsp", "PSS"),
                         ("SigVer931_186-3.rsp", "EMSA2")):
        n = e = None
        for b in read_rsp(os.path.join(d186, name)):
            n = b.get("n", n)
            e = b.get("e", e)
            if "Msg" not in b or (scheme == "EMSA2" and b["SHAAlg"] != "SHA1"):
                continue
            salt = len(b.get("SaltVal", "")) // 2
            if scheme == "PSS" and (b.get("SaltVal") == "00" or rng.random() < 0.5):
                continue  # salt-free cases need EMSR3 (test_rsa_encodings); half the rest is plenty
            c.add(f"{name} {b['Msg'][:8]}", dict(op="rsa_verify", scheme=scheme, hash=ALGS[b["SHAAlg"]], n=even(n),
                                                 e=even(e), saltLen=salt, msg=even(b["Msg"]), sig=even(b["S"])),
                  expect_fields({"ok": b["Result"].startswith("P")}))

    # A key made by the wrapper through every scheme.
    p = subprocess.run([wrapper], input=json.dumps({"op": "rsa_keygen", "bits": 2048}).encode(), capture_output=True,
                       timeout=120)
    key = json.loads(p.stdout)
    assert int(key["p"], 16) * int(key["q"], 16) == int(key["n"], 16), key
    assert int(key["e"], 16) == 65537
    priv = {k: key[k] for k in ("n", "e", "d", "p", "q")}
    pub = {"n": key["n"], "e": key["e"]}
    sign_cases = [("PKCS1v15", "SHA-256", "SHA-256", 0), ("PSS", "SHA-256", "SHA-1", 32), ("PSS", "SHA-512", "SHA-512", 0),
                  ("EMSA2", "SHA-1", "SHA-1", 0)]
    for scheme, h, mgf, salt in sign_cases:
        msg = bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 80))).hex()
        req = dict(op="rsa_sign", scheme=scheme, hash=h, mgfHash=mgf, saltLen=salt, msg=msg, **priv)
        r = json.loads(subprocess.run([wrapper], input=json.dumps(req).encode(), capture_output=True,
                                      timeout=60).stdout)
        sig = r["sig"]
        assert len(sig) == 512, r
        ver = dict(op="rsa_verify", scheme=scheme, hash=h, mgfHash=mgf, saltLen=salt, msg=msg, sig=sig, **pub)
        c.add(f"round trip {scheme} {h}", ver, expect_fields({"ok": True}))
        bad = bytearray.fromhex(sig)
        bad[rng.randrange(len(bad))] ^= 0x10
        c.add(f"tampered {scheme} {h}", dict(ver, sig=bad.hex()), expect_fields({"ok": False}))
    tls = bytes(36).hex()
    r = json.loads(subprocess.run([wrapper], input=json.dumps(dict(op="rsa_sign", scheme="TLS", digest=tls, **priv)).encode(),
                                  capture_output=True, timeout=60).stdout)
    c.add("TLS block by digest", dict(op="rsa_verify", scheme="TLS", digest=tls, sig=r["sig"], **pub),
          expect_fields({"ok": True}))
    c.add("TLS block by message needs MD5", dict(op="rsa_sign", scheme="TLS", msg="00", **priv),
          expect_error_prefix("Exception: IFSSASignatureGeneration: Unsupported hash algorithm"))
    for scheme, h, label in (("OAEP", "SHA-256", "6c6162656c"), ("OAEP", "SHA-1", ""), ("PKCS1v15", "SHA-1", "")):
        msg = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 60))).hex()
        r = json.loads(subprocess.run([wrapper], input=json.dumps(dict(op="rsa_encrypt", scheme=scheme, hash=h, label=label,
                                                                       msg=msg, **pub)).encode(),
                                      capture_output=True, timeout=60).stdout)
        ct = r["ct"]
        assert len(ct) == 512, r
        dec = dict(op="rsa_decrypt", scheme=scheme, hash=h, label=label, ct=ct, **priv)
        c.add(f"round trip {scheme} {h}", dec, expect_fields({"ok": True, "out": msg}))
        nd = {k: priv[k] for k in ("n", "e", "d")}
        c.add(f"round trip {scheme} {h}, key of N, E, D",
              dict(op="rsa_decrypt", scheme=scheme, hash=h, label=label, ct=ct, **nd),
              expect_fields({"ok": True, "out": msg}))
        bad = bytearray.fromhex(ct)
        bad[5] ^= 1
        c.add(f"tampered {scheme}", dict(dec, ct=bad.hex()), expect_fields({"ok": False}))
    c.add("ciphertext equal to N", dict(op="rsa_decrypt", scheme="OAEP", ct=key["n"], **priv), expect_fields({"ok": False}))
    c.add("ciphertext longer than N", dict(op="rsa_decrypt", scheme="OAEP", ct="01" + key["n"], **priv),
          expect_fields({"ok": False}))
    c.add("unknown scheme", dict(op="rsa_encrypt", scheme="RAW", msg="00", **pub), expect_fields({"error": "unsupported"}))
    c.add("message too long", dict(op="rsa_encrypt", scheme="PKCS1v15", msg="00" * 246, **pub),
          expect_error_prefix("EAssertionFailed: Message too large"))
    c.add("odd key size", {"op": "rsa_keygen", "bits": 1025},
          expect_fields({"error": "eKeyGeneration: Key size must be even"}))
    c.add("even exponent", {"op": "rsa_keygen", "bits": 1024, "e": "010000"},
          expect_fields({"error": "eKeyGeneration: Public exponent must be odd and at least 3"}))
    c.add("missing n", {"op": "rsa_verify", "scheme": "PSS", "e": "03", "msg": "", "sig": ""},
          expect_error_prefix("bad request"))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
