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
    bad = {"error": "eASN1DataError: Could not interpret contents"}
    # Every universal type from value notation: (type, text, DER or the error answer).
    for typ, text, want in [
            ("BIT STRING", "'1011'B", "030204b0"),
            ("BIT STRING", "'A'H", "030204a0"),
            ("BIT STRING", "''B", "030100"),
            ("BIT STRING", "'0102030405'H", "0306000102030405"),
            ("OCTET STRING", "0102ff", "04030102ff"),
            ("OCTET STRING", "", "0400"),
            ("OBJECT IDENTIFIER", "1.2.840.113549.1.1.11", "06092a864886f70d01010b"),
            ("OBJECT IDENTIFIER", "{ iso(1) member-body(2) us(840) rsadsi(113549) }", "06062a864886f70d"),
            ("OBJECT IDENTIFIER", "2.999.18446744073709551615", "060c883781ffffffffffffffff7f"),
            ("OBJECT IDENTIFIER", "1.2.-3", {"error": "EConvertError: '-3' is not a valid integer value"}),
            ("UTF8String", "h\u00e9llo \U0001f600", "0c0b68c3a96c6c6f20f09f9880"),
            ("NumericString", "12 34", "12053132203334"),
            ("NumericString", "12a", bad),
            ("PrintableString", "Ab 1'()+,-./:=?", "130f416220312728292b2c2d2e2f3a3d3f"),
            ("PrintableString", "abc*", bad),
            ("TeletexString", "\u00ff", "1401ff"),
            ("T61String", "\u0100", bad),
            ("VideotexString", "x", "150178"),
            ("IA5String", "a@b", "1603614062"),
            ("IA5String", "\u00e9", bad),
            ("GraphicString", "x", "190178"),
            ("VisibleString", "abc", "1a03616263"),
            ("ISO646String", "abc", "1a03616263"),
            ("GeneralString", "x", "1b0178"),
            ("UniversalString", "\U0001f600", "1c040001f600"),
            ("BMPString", "\u20ac", "1e0220ac"),
            # The time classes take instants, not text.
            ("UTCTime", "491231235959Z", bad),
            ("GeneralizedTime", "20500101000000Z", bad)]:
        c.add(f"{typ} from {text!r}", {"op": "asn1_from_text", "type": typ, "text": text},
              expect_fields(want if isinstance(want, dict) else {"der": want}))
    # And to value notation and string: (type, DER, text, string) or the error answer.
    for typ, der, want in [
            ("BIT STRING", "030204b0", ("'1011'b", "1011")),
            ("BIT STRING", "0306000102030405", ("'0102030405'h", "0102030405")),
            ("BIT STRING", "030100", ("''b", "")),
            ("BIT STRING", "030107", bad),
            ("OCTET STRING", "04020102", ("'0102'h", "0102")),
            ("OBJECT IDENTIFIER", "06092a864886f70d01010b", ("{ iso(1) member-body(2) 840 113549 1 1 11 }",) * 2),
            ("OBJECT IDENTIFIER", "0603550403", ("{ joint-iso-itu-t(2) 5 4 3 }",) * 2),
            ("OBJECT IDENTIFIER", "0600", bad),
            ("OBJECT IDENTIFIER", "06022a80", bad),
            ("UTF8String", "0c04f09f9880", ('"\U0001f600"', "\U0001f600")),
            ("UTF8String", "0c02c328", bad),
            ("UTF8String", "040141", {"error": "eASN1DataError: Unable to read UTF8STRING using coder tDERCoder"}),
            ("NumericString", "120131", ('"1"', "1")),
            ("PrintableString", "13012a", bad),
            ("TeletexString", "1401e9", ('"\u00e9"', "\u00e9")),
            ("VideotexString", "150141", ('"A"', "A")),
            ("IA5String", "160180", bad),
            ("GraphicString", "190141", ('"A"', "A")),
            ("VisibleString", "1a0141", ('"A"', "A")),
            ("GeneralString", "1b0141", ('"A"', "A")),
            ("UniversalString", "1c040001f600", ('"\U0001f600"', "\U0001f600")),
            ("BMPString", "1e0220ac", ('"\u20ac"', "\u20ac")),
            ("BMPString", "1e03000041", bad),
            ("UTCTime", "170d3439313233313233353935395a", ('"491231235959Z"', "491231235959Z")),
            ("UTCTime", "170d3530303130313030303030305a", ('"500101000000Z"', "500101000000Z")),
            # An offset is applied: 1999-01-01 00:00 +0100 is 1998-12-31 23:00 UTC.
            ("UTCTime", "1711393930313031303030303030" + "2b30313030", ('"981231230000Z"', "981231230000Z")),
            ("GeneralizedTime", "181332303530303130313030303030302e3132355a",
             ('"20500101000000.125Z"', "20500101000000.125Z")),
            ("GeneralizedTime", "180f32303235303233303030303030305a", bad)]:
        if isinstance(want, tuple):
            want = {"text": want[0], "string": want[1]}
        c.add(f"{typ} of {der}", {"op": "asn1_to_text", "type": typ, "der": der}, expect_fields(want))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
