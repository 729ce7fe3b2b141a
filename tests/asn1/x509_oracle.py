#!/usr/bin/env python3
"""Python cryptography's reading of a DER certificate, one field per line, for test_x509:
serial, issuer and subject attributes (dotted type and text), validity as
YYYY-MM-DD hh:mm:ss (UTC), extensions (dotted identifier and criticality), the signature
algorithm, and for RSA keys the modulus and exponent in decimal.

usage: x509_oracle.py <certificate.der>
"""
import sys

from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import rsa


def main():
    with open(sys.argv[1], "rb") as f:
        cert = x509.load_der_x509_certificate(f.read())
    print(f"serial {cert.serial_number}")
    for label, name in (("issuer", cert.issuer), ("subject", cert.subject)):
        for rdn in name.rdns:
            for a in rdn:
                print(f"{label} {a.oid.dotted_string} {a.value}")
    print(f"notBefore {cert.not_valid_before_utc:%Y-%m-%d %H:%M:%S}")
    print(f"notAfter {cert.not_valid_after_utc:%Y-%m-%d %H:%M:%S}")
    for e in cert.extensions:
        print(f"extension {e.oid.dotted_string} {int(e.critical)}")
    print(f"signature {cert.signature_algorithm_oid.dotted_string}")
    key = cert.public_key()
    if isinstance(key, rsa.RSAPublicKey):
        n = key.public_numbers()
        print(f"modulus {n.n}")
        print(f"exponent {n.e}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
