#!/usr/bin/env python3
"""Smoke test of vqwrap's aead op: CAVP GCM (encrypt and decrypt, FAIL cases) and CCM
(VTT, DVPT) cases, the EAX paper's first vectors, a wrong tag, and error answers.

usage: smoke_aead.py <vqwrap> <vectors dir>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, expect_fields, read_rsp, run  # noqa: E402

K128 = "000102030405060708090a0b0c0d0e0f"


def aead(mode, key, nonce, aad, data, tag_len, direction, tag=None):
    r = {"op": "aead", "mode": mode, "key": key, "nonce": nonce, "aad": aad, "in": data, "tagLen": tag_len,
         "dir": direction}
    if tag is not None:
        r["tag"] = tag
    return r


def ccm_blocks(path):
    """CCM blocks with the key, nonce and lengths in force merged in."""
    carried = {}
    for b in read_rsp(path):
        for k in ("Alen", "Plen", "Nlen", "Tlen", "Key", "Nonce"):
            if k in b:
                carried[k] = b[k]
        for sec, value in b.items():  # "[Alen = 0, Plen = 0, Nlen = 7, Tlen = 4]"
            if sec.startswith("["):
                for part in (sec[1:-1] + " = " + value).split(","):
                    k, _, v = part.partition("=")
                    carried[k.strip()] = v.strip()
        if "Count" in b:
            yield dict(carried, **{k: v for k, v in b.items() if not k.startswith("[")})


def sized(value, length):
    return "" if int(length) == 0 else value


def main():
    wrapper, vectors = sys.argv[1], sys.argv[2]
    gcm = os.path.join(vectors, "cavp", "mac", "gcmtestvectors")
    ccm = os.path.join(vectors, "cavp", "mac", "ccmtestvectors")
    c = Cases()
    c.add("ops lists aead", {"op": "ops"}, lambda r: "aead" in r.get("ops", []))

    for bits in ("128", "256"):
        blocks = [b for b in read_rsp(os.path.join(gcm, f"gcmEncryptExtIV{bits}.rsp"))
                  if "Count" in b and b.get("[IVlen]") == "96"]
        for b in blocks[::97]:
            tl = len(b["Tag"]) // 2
            c.add(f"GCM enc {bits} line {b['Count']} tag {tl}", aead("GCM", b["Key"], b["IV"], b["AAD"], b["PT"], tl, "enc"),
                  expect_fields({"out": b["CT"], "tag": b["Tag"]}))
        blocks = [b for b in read_rsp(os.path.join(gcm, f"gcmDecrypt{bits}.rsp"))
                  if "Count" in b and b.get("[IVlen]") == "96"]
        for b in blocks[::89]:
            tl = len(b["Tag"]) // 2
            want = {"ok": False} if "PT" not in b else {"ok": True, "out": b["PT"]}
            c.add(f"GCM dec {bits} count {b['Count']} tag {tl}",
                  aead("GCM", b["Key"], b["IV"], b["AAD"], b["CT"], tl, "dec", b["Tag"]), expect_fields(want))

    for bits in ("128", "192"):
        for b in list(ccm_blocks(os.path.join(ccm, f"VTT{bits}.rsp")))[::7]:
            tl = int(b["Tlen"])
            ct = b["CT"]
            c.add(f"CCM VTT{bits} count {b['Count']}",
                  aead("CCM", b["Key"], b["Nonce"], sized(b["Adata"], b["Alen"]), sized(b["Payload"], b["Plen"]), tl, "enc"),
                  expect_fields({"out": ct[:len(ct) - 2 * tl], "tag": ct[len(ct) - 2 * tl:]}))
        for b in list(ccm_blocks(os.path.join(ccm, f"DVPT{bits}.rsp")))[::11]:
            tl = int(b["Tlen"])
            ct = b["CT"]
            passed = b["Result"].startswith("Pass")
            want = {"ok": True, "out": sized(b["Payload"], b["Plen"])} if passed else {"ok": False}
            c.add(f"CCM DVPT{bits} count {b['Count']}",
                  aead("CCM", b["Key"], b["Nonce"], sized(b["Adata"], b["Alen"]), ct[:len(ct) - 2 * tl], tl, "dec",
                       ct[len(ct) - 2 * tl:]), expect_fields(want))

    # EAX paper, first two vectors.
    c.add("EAX empty message", aead("EAX", "233952dee4d5ed5f9b9c6d6ff80ff478", "62ec67f9c3a4a407fcb2a8c49031a8b3",
                                     "6bfb914fd07eae6b", "", 16, "enc"),
          expect_fields({"out": "", "tag": "e037830e8389f27b025a2d6527e79d01"}))
    c.add("EAX two octets", aead("EAX", "91945d3f4dcbee0bf45ef52255f095a4", "becaf043b0a23d843194ba972c66debd",
                                  "fa3bfd4806eb53fa", "19dd", 16, "dec", "5c4c9331049d0bdab0277408f67967e5"),
          expect_fields({"ok": True, "out": "f7fb"}))
    c.add("EAX wrong tag", aead("EAX", "91945d3f4dcbee0bf45ef52255f095a4", "becaf043b0a23d843194ba972c66debd",
                                 "fa3bfd4806eb53fa", "19dd", 16, "dec", "5c4c9331049d0bdab0277408f67967e4"),
          expect_fields({"ok": False}))
    # SP 800-38D test case 2 and a wrong tag on it.
    zero16, zero12 = "00" * 16, "00" * 12
    c.add("GCM test case 2", aead("GCM", zero16, zero12, "", zero16, 16, "enc"),
          expect_fields({"out": "0388dace60b6a392f328c2b971b2fe78", "tag": "ab6e47d42cec13bdf53a67b21257bddf"}))
    c.add("GCM wrong tag", aead("GCM", zero16, zero12, "", "0388dace60b6a392f328c2b971b2fe78", 16, "dec",
                                "ab6e47d42cec13bdf53a67b21257bdde"), expect_fields({"ok": False}))
    c.add("GCM truncated tag", aead("GCM", zero16, zero12, "", "0388dace60b6a392f328c2b971b2fe78", 12, "dec",
                                    "ab6e47d42cec13bdf53a67b2"),
          expect_fields({"ok": True, "out": zero16}))

    # Errors and unsupported choices.
    c.add("GCM 64-bit nonce", aead("GCM", K128, "00" * 8, "", "", 16, "enc"), expect_fields({"error": "unsupported"}))
    c.add("CCM 6-octet nonce", aead("CCM", K128, "00" * 6, "", "", 8, "enc"), expect_fields({"error": "unsupported"}))
    c.add("CCM odd tag", aead("CCM", K128, "00" * 12, "", "", 7, "enc"), expect_fields({"error": "unsupported"}))
    c.add("EAX short nonce", aead("EAX", K128, "00" * 12, "", "", 16, "enc"), expect_fields({"error": "unsupported"}))
    c.add("unknown mode", aead("OCB", K128, "00" * 12, "", "", 16, "enc"), expect_fields({"error": "unsupported"}))
    c.add("bad key size", aead("GCM", "0001", zero12, "", "", 16, "enc"),
          expect_fields({"error": "eCipherError: Unsupported key size for tRijndael_GCM: 2"}))
    c.add("tag too long", aead("GCM", K128, zero12, "", "", 17, "enc"), expect_error_prefix("bad request: field"))
    c.add("tag of the wrong length", aead("GCM", K128, zero12, "", "", 16, "dec", "00"),
          expect_error_prefix("bad request: tag"))
    c.add("missing tag", aead("CCM", K128, "00" * 12, "", "", 8, "dec"), expect_error_prefix("bad request: "))
    c.add("bad direction", aead("EAX", K128, "00" * 16, "", "", 16, "both"), expect_error_prefix("bad request: dir"))
    c.add("missing nonce", {"op": "aead", "mode": "GCM", "key": K128, "aad": "", "in": "", "tagLen": 16, "dir": "enc"},
          expect_error_prefix("bad request: "))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
