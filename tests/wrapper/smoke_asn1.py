#!/usr/bin/env python3
"""Smoke test of vqwrap's ASN.1 ops: der_decode, der_roundtrip, asn1_from_text and
asn1_to_text on fixed cases, including refused input.

usage: smoke_asn1.py <vqwrap> <vectors dir>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_fields, run  # noqa: E402


def main():
    wrapper = sys.argv[1]
    c = Cases()
    c.add("ops lists the ASN.1 ops", {"op": "ops"},
          lambda r: all(o in r.get("ops", []) for o in ("der_decode", "der_roundtrip", "asn1_from_text", "asn1_to_text")))
    c.add("decode", {"op": "der_decode", "der": "3006020105010100"},
          expect_fields({"consumed": 8, "tree": [[0, 0, 2, 6, True, 0, 16], [2, 1, 2, 1, False, 0, 2], [5, 1, 2, 1, False, 0, 1]],
                         "value": "{\r\n   INTEGER (SIZE(0..8)): 5,\r\n   BOOLEAN: false\r\n}"}))
    c.add("decode content", {"op": "der_decode", "der": "020105", "format": "DERContent", "cls": 2, "tag": 0, "constructed": True},
          lambda r: r.get("consumed") == 3 and r.get("tree") == [[0, 0, 0, 3, True, 2, 0], [0, 1, 2, 1, False, 0, 2]])
    c.add("indefinite root", {"op": "der_decode", "der": "30800000"},
          expect_fields({"error": "eASN1DataError: Unsupported encoding: Indefinite lengths not allowed in DER"}))
    c.add("element past its window", {"op": "der_decode", "der": "3003020505"},
          expect_fields({"error": "eASN1DataError: Reading beyond end of data"}))
    c.add("copy keeps a long length form", {"op": "der_roundtrip", "der": "30810302017f", "mode": "copy"},
          expect_fields({"der": "30810302017f"}))
    c.add("rebuild writes the short form", {"op": "der_roundtrip", "der": "30810302017f", "mode": "rebuild"},
          expect_fields({"der": "300302017f"}))
    c.add("from text", {"op": "asn1_from_text", "type": "INTEGER", "text": "-129"}, expect_fields({"der": "0202ff7f"}))
    c.add("to text", {"op": "asn1_to_text", "type": "BOOLEAN", "der": "0101ff"}, expect_fields({"text": "true", "string": "true"}))
    c.add("unknown type", {"op": "asn1_from_text", "type": "REAL", "text": "1"}, expect_fields({"error": "unsupported"}))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
