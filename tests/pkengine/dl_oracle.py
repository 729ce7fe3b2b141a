#!/usr/bin/env python3
"""Oracle of the discrete-log scheme tests (Python cryptography).

Reads one JSON object from standard input and writes one to standard output.
  {"op": "verify", "items": [{"curve", "point", "hash", "msg", "sig" (DER)}]} -> {"ok": [bool...]}
  {"op": "sign", "items": [{"curve", "hash", "msg"}]} -> {"out": [{"point", "sig" (DER), "raw"}]}
  {"op": "ecdh", "items": [{"curve", "d", "peer"}]} -> {"z": [hex or null]}
  {"op": "dsa", "p", "q", "g", "y", "hash", "items": [{"msg", "sig" (DER)}]} -> {"ok": [...], "x", "y", "theirs": [DER]}
      (verifies ours under y, then signs the same messages with a key of its own, x and y given back)
  {"op": "dh", "p", "q", "g", "x", "peer"} -> {"z": hex, padded to the length of p}
  {"op": "ies", "curve", "d", "v", "c", "mac", "p1", "p2", "hash", "cipher" ("xor" or "aes-cbc"), "keylen"}
      -> {"ok": bool, "msg": hex}
"""
import hashlib
import hmac
import json
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import dh, dsa, ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import serialization

CURVES = {"P-192": ec.SECP192R1, "P-224": ec.SECP224R1, "P-256": ec.SECP256R1, "P-384": ec.SECP384R1,
          "P-521": ec.SECP521R1}
HASHES = {"SHA-1": hashes.SHA1, "SHA-224": hashes.SHA224, "SHA-256": hashes.SHA256, "SHA-384": hashes.SHA384,
          "SHA-512": hashes.SHA512}
HASHLIB = {"SHA-1": "sha1", "SHA-224": "sha224", "SHA-256": "sha256", "SHA-384": "sha384", "SHA-512": "sha512"}


def pub(curve, point):
    return ec.EllipticCurvePublicKey.from_encoded_point(CURVES[curve](), bytes.fromhex(point))


def main():
    req = json.load(sys.stdin)
    op = req["op"]
    if op == "verify":
        ok = []
        for it in req["items"]:
            try:
                pub(it["curve"], it["point"]).verify(bytes.fromhex(it["sig"]), bytes.fromhex(it["msg"]),
                                                     ec.ECDSA(HASHES[it["hash"]]()))
                ok.append(True)
            except InvalidSignature:
                ok.append(False)
        print(json.dumps({"ok": ok}))
    elif op == "sign":
        out = []
        for it in req["items"]:
            k = ec.generate_private_key(CURVES[it["curve"]]())
            sig = k.sign(bytes.fromhex(it["msg"]), ec.ECDSA(HASHES[it["hash"]]()))
            r, s = decode_dss_signature(sig)
            w = (k.curve.key_size + 7) // 8
            point = k.public_key().public_bytes(serialization.Encoding.X962,
                                                serialization.PublicFormat.UncompressedPoint)
            out.append({"point": point.hex(), "sig": sig.hex(), "raw": (r.to_bytes(w, "big") + s.to_bytes(w, "big")).hex()})
        print(json.dumps({"out": out}))
    elif op == "ecdh":
        zs = []
        for it in req["items"]:
            k = ec.derive_private_key(int(it["d"], 16), CURVES[it["curve"]]())
            zs.append(k.exchange(ec.ECDH(), pub(it["curve"], it["peer"])).hex())
        print(json.dumps({"z": zs}))
    elif op == "dsa":
        p, q, g = int(req["p"], 16), int(req["q"], 16), int(req["g"], 16)
        pn = dsa.DSAParameterNumbers(p, q, g)
        dsa_pub = dsa.DSAPublicNumbers(int(req["y"], 16), pn).public_key()
        ok = []
        for it in req["items"]:
            try:
                dsa_pub.verify(bytes.fromhex(it["sig"]), bytes.fromhex(it["msg"]), HASHES[req["hash"]]())
                ok.append(True)
            except InvalidSignature:
                ok.append(False)
        key = pn.parameters().generate_private_key()
        theirs = [key.sign(bytes.fromhex(it["msg"]), HASHES[req["hash"]]()).hex() for it in req["items"]]
        nums = key.private_numbers()
        print(json.dumps({"ok": ok, "x": "%x" % nums.x, "y": "%x" % nums.public_numbers.y, "theirs": theirs}))
    elif op == "dh":
        p, q, g = int(req["p"], 16), int(req["q"], 16), int(req["g"], 16)
        pn = dh.DHParameterNumbers(p, g, q)
        x = int(req["x"], 16)
        priv = dh.DHPrivateNumbers(x, dh.DHPublicNumbers(pow(g, x, p), pn)).private_key()
        peer = dh.DHPublicNumbers(int(req["peer"], 16), pn).public_key()
        z = priv.exchange(peer)
        print(json.dumps({"z": z.rjust((p.bit_length() + 7) // 8, b"\0").hex()}))
    elif op == "ies":
        k = ec.derive_private_key(int(req["d"], 16), CURVES[req["curve"]]())
        z = k.exchange(ec.ECDH(), pub(req["curve"], req["v"]))
        c, mac = bytes.fromhex(req["c"]), bytes.fromhex(req["mac"])
        p1, p2 = bytes.fromhex(req["p1"]), bytes.fromhex(req["p2"])
        h = HASHLIB[req["hash"]]
        mac_len = 128 if req["hash"] in ("SHA-384", "SHA-512") else 64
        enc_len = len(c) if req["cipher"] == "xor" else req["keylen"]
        km, ctr = b"", 1
        while len(km) < enc_len + mac_len:
            km += hashlib.new(h, z + ctr.to_bytes(4, "big") + p1).digest()
            ctr += 1
        tag = hmac.new(km[enc_len:enc_len + mac_len], c + p2, h).digest()
        if not hmac.compare_digest(tag, mac):
            print(json.dumps({"ok": False, "msg": ""}))
            return
        if req["cipher"] == "xor":
            m = bytes(a ^ b for a, b in zip(c, km))
        else:
            d = Cipher(algorithms.AES(km[:enc_len]), modes.CBC(bytes(16))).decryptor()
            m = d.update(c) + d.finalize()
            m = m[:-m[-1]]
        print(json.dumps({"ok": True, "msg": m.hex()}))


if __name__ == "__main__":
    main()
