#!/usr/bin/env python3
"""Python cryptography as the peer of the RSA interoperability tests.

rsa_interop.py pem KEYFILE DIR
    KEYFILE holds "n e d p q dp dq qinv" in hexadecimal; writes DIR/priv.pem, DIR/pub.pem.
rsa_interop.py batch DIR JOBS OUT
    One job a line, fields separated by blanks, hexadecimal octets ("-" for empty):
      verify15 HASH MSG SIG          -> 1 or 0
      sign15 HASH MSG                -> SIG
      verifypss HASH MGF SALT MSG SIG -> 1 or 0
      signpss HASH MGF SALT MSG      -> SIG
      encoaep HASH MGF LABEL MSG     -> CT
      decoaep HASH MGF LABEL CT      -> MSG or FAIL
      enc15 MSG                      -> CT
      dec15 CT                       -> MSG (cryptography answers random octets for a
                                        bad ciphertext: positive cases only)
    One answer a line in OUT."""
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

HASHES = {"sha1": hashes.SHA1, "sha224": hashes.SHA224, "sha256": hashes.SHA256,
          "sha384": hashes.SHA384, "sha512": hashes.SHA512}


def unhex(s):
    return b"" if s == "-" else bytes.fromhex(s)


def pem(keyfile, out):
    n, e, d, p, q, dp, dq, qinv = (int(x, 16) for x in open(keyfile).read().split())
    pub = rsa.RSAPublicNumbers(e, n)
    key = rsa.RSAPrivateNumbers(p, q, d, dp, dq, qinv, pub).private_key()
    with open(out + "/priv.pem", "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))
    with open(out + "/pub.pem", "wb") as f:
        f.write(key.public_key().public_bytes(serialization.Encoding.PEM,
                                              serialization.PublicFormat.SubjectPublicKeyInfo))


def batch(d, jobs, out):
    key = serialization.load_pem_private_key(open(d + "/priv.pem", "rb").read(), None)
    pub = key.public_key()
    res = []
    for line in open(jobs):
        f = line.split()
        op = f[0]
        if op == "verify15":
            try:
                pub.verify(unhex(f[3]), unhex(f[2]), padding.PKCS1v15(), HASHES[f[1]]())
                res.append("1")
            except InvalidSignature:
                res.append("0")
        elif op == "sign15":
            res.append(key.sign(unhex(f[2]), padding.PKCS1v15(), HASHES[f[1]]()).hex())
        elif op == "verifypss":
            pad = padding.PSS(mgf=padding.MGF1(HASHES[f[2]]()), salt_length=int(f[3]))
            try:
                pub.verify(unhex(f[5]), unhex(f[4]), pad, HASHES[f[1]]())
                res.append("1")
            except InvalidSignature:
                res.append("0")
        elif op == "signpss":
            pad = padding.PSS(mgf=padding.MGF1(HASHES[f[2]]()), salt_length=int(f[3]))
            res.append(key.sign(unhex(f[4]), pad, HASHES[f[1]]()).hex())
        elif op in ("encoaep", "decoaep"):
            label = unhex(f[3]) or None
            pad = padding.OAEP(mgf=padding.MGF1(HASHES[f[2]]()), algorithm=HASHES[f[1]](), label=label)
            if op == "encoaep":
                res.append(pub.encrypt(unhex(f[4]), pad).hex())
            else:
                try:
                    res.append(key.decrypt(unhex(f[4]), pad).hex() or "-")
                except ValueError:
                    res.append("FAIL")
        elif op == "enc15":
            res.append(pub.encrypt(unhex(f[1]), padding.PKCS1v15()).hex())
        elif op == "dec15":
            res.append(key.decrypt(unhex(f[1]), padding.PKCS1v15()).hex() or "-")
        else:
            raise SystemExit("unknown job " + op)
    with open(out, "w") as f:
        f.write("\n".join(res) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "pem":
        pem(sys.argv[2], sys.argv[3])
    else:
        batch(sys.argv[2], sys.argv[3], sys.argv[4])
