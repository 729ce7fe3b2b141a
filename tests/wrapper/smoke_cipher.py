#!/usr/bin/env python3
"""Smoke test of vqwrap's cipher, mac and keywrap ops: CAVP AES cases, SP 800-38A CTR,
padding round trips, RFC 4493 CMAC, RFC 3566 XCBC, RFC 3394 key wrap, and error answers.

usage: smoke_cipher.py <vqwrap> <vectors dir>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, expect_fields, read_rsp, run  # noqa: E402

K128 = "000102030405060708090a0b0c0d0e0f"


def cipher(mode, padding, key, iv, data, direction):
    return {"op": "cipher", "alg": "AES", "mode": mode, "padding": padding, "key": key, "iv": iv, "in": data,
            "dir": direction}


def main():
    wrapper, vectors = sys.argv[1], sys.argv[2]
    kat = os.path.join(vectors, "cavp", "aes", "KAT_AES")
    c = Cases()
    c.add("ops lists the cipher ops", {"op": "ops"},
          lambda r: {"cipher", "mac", "keywrap"} <= set(r.get("ops", [])))

    # CAVP known-answer cases, both directions, in every mode with a file.
    for mode in ("ECB", "CBC", "OFB", "CFB8", "CFB128"):
        for kind in ("GFSbox128", "VarKey256", "KeySbox192"):
            for b in read_rsp(os.path.join(kat, mode + kind + ".rsp"))[::40]:
                enc = "[ENCRYPT]" in b
                src, dst = ("PLAINTEXT", "CIPHERTEXT") if enc else ("CIPHERTEXT", "PLAINTEXT")
                c.add(f"{mode}{kind} COUNT={b['COUNT']} {'enc' if enc else 'dec'}",
                      cipher(mode, "None", b["KEY"], b.get("IV", ""), b[src], "enc" if enc else "dec"),
                      expect_fields({"out": b[dst]}))

    # SP 800-38A F.5.1: the counter is incremented before its first use, so the vector is T1 - 1.
    ctr_pt = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    ctr_ct = "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
    c.add("CTR SP 800-38A F.5.1", cipher("CTR", "None", "2b7e151628aed2a6abf7158809cf4f3c",
                                          "f0f1f2f3f4f5f6f7f8f9fafbfcfdfefe", ctr_pt, "enc"),
          expect_fields({"out": ctr_ct}))
    c.add("CTR odd length", cipher("CTR", "None", "2b7e151628aed2a6abf7158809cf4f3c",
                                    "f0f1f2f3f4f5f6f7f8f9fafbfcfdfefe", ctr_pt[:42], "dec"),
          expect_fields({"out": ctr_ct[:42]}))

    # PKCS #5 against OpenSSL's output, then every padding decrypts what it encrypted.
    c.add("CBC PKCS5 abc", cipher("CBC", "PKCS5", K128, K128, "616263", "enc"),
          expect_fields({"out": "e717d9be0bd90f750b58e38385f082ab"}))
    msg37 = "0123456789abcdef0123456789abcdef01234".encode().hex()
    c.add("CBC PKCS5 37 octets, AES-256", cipher("CBC", "PKCS5", K128 * 2, "0f0e0d0c0b0a09080706050403020100", msg37, "enc"),
          expect_fields({"out": "7cd176bf0826c5572c9932470402e2c21cb98cabd709eb9190b0cab839ac7978"
                                "b04c7202b415cdf7248b9af69e8be039"}))
    c.add("CBC PKCS5 wrong padding", cipher("CBC", "PKCS5", K128, K128, "00112233445566778899aabbccddeeff", "dec"),
          expect_fields({"ok": False}))
    return_trips = []
    for padding in ("PKCS5", "Zeroes", "10s", "SSL3", "VeldII", "CTS"):
        for length in (17, 32, 45):
            plain = bytes((i * 7 + length) & 0xFF for i in range(length)).hex()
            return_trips.append((padding, length, plain))
    # First the encryptions; their answers feed the decryptions of a second run.
    enc = Cases()
    for padding, length, plain in return_trips:
        enc.add(f"{padding} enc {length}", cipher("CBC", padding, K128, K128, plain, "enc"), lambda r: "out" in r)
    answers = capture(wrapper, enc)
    for (padding, length, plain), answer in zip(return_trips, answers):
        out = answer.get("out", "")
        expected = plain if padding != "Zeroes" else None  # zero padding cannot tell trailing zeros apart
        c.add(f"{padding} round trip {length}", cipher("CBC", padding, K128, K128, out, "dec"),
              (lambda r, e=expected, p=plain: "out" in r and (r["out"] == e if e else r["out"].startswith(p))))

    # CMAC (RFC 4493), XCBC (RFC 3566), plain CBC-MAC.
    k = "2b7e151628aed2a6abf7158809cf4f3c"
    for msg, tag in (("", "bb1d6929e95937287fa37d129b756746"),
                     ("6bc1bee22e409f96e93d7e117393172a", "070a16b46b4d4144f79bdd9dd04a287c"),
                     ("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411",
                      "dfa66747de9ae63030ca32611497c827")):
        c.add(f"CMAC {len(msg) // 2}", {"op": "mac", "mode": "CMAC", "key": k, "msg": msg, "tagLen": 16},
              expect_fields({"out": tag}))
    c.add("CMAC truncated", {"op": "mac", "mode": "CMAC", "key": k, "msg": "", "tagLen": 8},
          expect_fields({"out": "bb1d6929e9593728"}))
    for msg, tag in (("", "75f0251d528ac01c4573dfd584d79f29"), ("000102", "5b376580ae2f19afe7219ceef172756f"),
                     ("000102030405060708090a0b0c0d0e0f10111213", "47f51b4564966215b8985c63055ed308")):
        c.add(f"XCBC {len(msg) // 2}", {"op": "mac", "mode": "XCBC", "key": K128, "msg": msg, "tagLen": 16},
              expect_fields({"out": tag}))
    # One block of CBC-MAC is the block encrypted under the key.
    c.add("CBC-MAC one block", {"op": "mac", "mode": "CBCMAC", "key": K128, "msg": "00112233445566778899aabbccddeeff",
                                "tagLen": 16}, expect_fields({"out": "69c4e0d86a7b0430d8cdb78070b4c55a"}))

    # RFC 3394 4.1 and 4.6, and a tampered wrapping.
    kek128, kek256 = "000102030405060708090A0B0C0D0E0F", "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
    key128, key256 = "00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F"
    w41 = "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"
    w46 = "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"
    c.add("key wrap 4.1", {"op": "keywrap", "dir": "wrap", "kek": kek128, "in": key128}, expect_fields({"out": w41}))
    c.add("key unwrap 4.1", {"op": "keywrap", "dir": "unwrap", "kek": kek128, "in": w41}, expect_fields({"out": key128.lower()}))
    c.add("key wrap 4.6", {"op": "keywrap", "dir": "wrap", "kek": kek256, "in": key256}, expect_fields({"out": w46}))
    c.add("key unwrap tampered", {"op": "keywrap", "dir": "unwrap", "kek": kek128, "in": w41[:-1] + "4"},
          expect_fields({"ok": False}))

    # Errors from the library, unsupported choices, bad requests.
    c.add("bad key size", cipher("ECB", "None", "0001", "", "00", "enc"),
          expect_fields({"error": "eCipherError: Unsupported key size for tRijndael_ECB: 2"}))
    c.add("pending input without padding", cipher("ECB", "None", K128, "", "00", "enc"),
          expect_error_prefix("ePaddingError: "))
    c.add("no ABC class for AES", cipher("ABC", "None", K128, K128, "", "enc"), expect_fields({"error": "unsupported"}))
    c.add("unknown padding", cipher("CBC", "ISO10126", K128, K128, "", "enc"), expect_fields({"error": "unsupported"}))
    c.add("unknown algorithm", dict(cipher("CBC", "None", K128, K128, "", "enc"), alg="DES"),
          expect_fields({"error": "unsupported"}))
    c.add("wrong iv length", cipher("CBC", "None", K128, "00", "", "enc"), expect_error_prefix("bad request: iv"))
    c.add("bad direction", cipher("CBC", "None", K128, K128, "", "both"), expect_error_prefix("bad request: dir"))
    c.add("mac tag too long", {"op": "mac", "mode": "CMAC", "key": k, "msg": "", "tagLen": 17},
          expect_error_prefix("bad request: field"))
    c.add("unknown mac", {"op": "mac", "mode": "GMAC", "key": k, "msg": "", "tagLen": 16},
          expect_fields({"error": "unsupported"}))
    c.add("key wrap of 7 octets", {"op": "keywrap", "dir": "wrap", "kek": kek128, "in": "00112233445566"},
          expect_fields({"ok": False}))
    return run(wrapper, c)


def capture(wrapper, cases):
    """The parsed answers to cases, in order."""
    import json
    import subprocess
    p = subprocess.run([wrapper], input="\n".join(cases.requests).encode(), capture_output=True, timeout=120)
    return [json.loads(line) for line in p.stdout.decode().splitlines()]


if __name__ == "__main__":
    sys.exit(main())
