#!/usr/bin/env python3
"""Oracle of the point coding: reads lines "<curve> <uncompressed point hex> <pem path>",
loads each point with cryptography's EllipticCurvePublicKey.from_encoded_point, writes
its SubjectPublicKeyInfo PEM to the path and prints "<compressed hex> <uncompressed hex>"
(or "ERR" when the point does not load)."""
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec

CURVES = {"P-192": ec.SECP192R1, "P-224": ec.SECP224R1, "P-256": ec.SECP256R1,
          "P-384": ec.SECP384R1, "P-521": ec.SECP521R1}

for line in sys.stdin:
    name, point, pem = line.split()
    try:
        key = ec.EllipticCurvePublicKey.from_encoded_point(CURVES[name](), bytes.fromhex(point))
    except Exception:  # noqa: BLE001 - any refusal is the answer
        print("ERR", flush=True)
        continue
    with open(pem, "wb") as f:
        f.write(key.public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo))
    c = key.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint)
    u = key.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    print(c.hex(), u.hex(), flush=True)
