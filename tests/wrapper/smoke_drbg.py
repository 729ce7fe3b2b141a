#!/usr/bin/env python3
"""Smoke test of vqwrap's drbg op: CAVP CTR_DRBG "AES-256 use df" cases (prediction
resistance on and off, with and without an explicit reseed, the older 128-bit file) and
the refusals.

usage: smoke_drbg.py <vqwrap> <vectors dir>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_test import Cases, expect_error_prefix, expect_fields, run  # noqa: E402


def aes256_blocks(path):
    """The trials of the "AES-256 use df" sections, keys mapped to lists (keys repeat)."""
    blocks, in_section, cur, fresh = [], False, None, True
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.strip()
            if line.startswith("#"):
                continue
            if not line:
                if cur:
                    blocks.append(cur)
                cur = None
                continue
            if line.startswith("["):
                if cur:
                    blocks.append(cur)
                cur = None
                if "=" not in line:
                    in_section = line == "[AES-256 use df]"
                continue
            if not in_section:
                continue
            key, _, value = line.partition("=")
            cur = cur or {}
            cur.setdefault(key.strip(), []).append(value.strip())
    if cur:
        blocks.append(cur)
    return blocks


def request(b, flow):
    one = lambda k: b[k][0]  # noqa: E731
    n = len(one("ReturnedBits")) // 2
    adds = b["AdditionalInput"]
    r = {"op": "drbg", "entropy": one("EntropyInput"), "nonce": one("Nonce"), "pers": one("PersonalizationString"),
         "pr": flow == "pr"}
    if flow == "pr":
        r["steps"] = [{"entropyPR": e, "add": a, "len": n} for e, a in zip(b["EntropyInputPR"], adds)]
    elif flow == "reseed":
        r["steps"] = [{"entropyReseed": one("EntropyInputReseed"), "addReseed": one("AdditionalInputReseed"),
                       "add": adds[0], "len": n}, {"add": adds[1], "len": n}]
    else:
        r["steps"] = [{"add": a, "len": n} for a in adds]
    return r


def main():
    wrapper, vectors = sys.argv[1], sys.argv[2]
    base = os.path.join(vectors, "cavp", "drbg")
    c = Cases()
    c.add("ops lists drbg", {"op": "ops"}, lambda r: "drbg" in r.get("ops", []))
    files = [("drbgtestvectors/drbgvectors_pr_true/CTR_DRBG.rsp", "pr", 11),
             ("drbgtestvectors/drbgvectors_pr_false/CTR_DRBG.rsp", "reseed", 11),
             ("drbgtestvectors/drbgvectors_no_reseed/CTR_DRBG.rsp", "none", 11),
             ("legacy128/CTR_DRBG_AES256_df_PR_128bit.rsp", "pr", 3)]
    for path, flow, step in files:
        blocks = aes256_blocks(os.path.join(base, path))
        assert blocks, path
        for b in blocks[::step]:
            want = b["ReturnedBits"][0]

            def check(r, want=want):
                return "outs" in r and len(r["outs"]) == 2 and r["outs"][1] == want
            c.add(f"{path} count {b['COUNT'][0]}", request(b, flow), check)

    e32, n16 = "00" * 32, "11" * 16
    ok = {"op": "drbg", "entropy": e32, "nonce": n16, "pers": "", "pr": False, "steps": [{"add": "", "len": 16}]}
    c.add("one step", ok, lambda r: len(r.get("outs", [""])[0]) == 32)
    c.add("zero-length step", dict(ok, steps=[{"add": "", "len": 0}]), expect_fields({"outs": [""]}))
    c.add("largest request", dict(ok, steps=[{"add": "", "len": 65536}]),
          lambda r: len(r.get("outs", [""])[0]) == 2 * 65536)
    c.add("request too large", dict(ok, steps=[{"add": "", "len": 65537}]),
          expect_fields({"error": "eRandom: GenerateFunction: drbgErrorFlag"}))
    c.add("entropy too short", dict(ok, entropy="00" * 31),
          expect_fields({"error": "eRandom: InstantiateFunction: drbgCatastrophicErrorFlag"}))
    c.add("reseed entropy too short", dict(ok, steps=[{"entropyReseed": "00" * 31, "add": "", "len": 16}]),
          expect_fields({"error": "eRandom: ReseedFunction: drbgCatastrophicErrorFlag"}))
    c.add("pr without its entropy", dict(ok, pr=True), expect_error_prefix("bad request: missing field \"entropyPR\""))
    c.add("missing steps", {k: v for k, v in ok.items() if k != "steps"}, expect_error_prefix("bad request: "))
    c.add("bad hex", dict(ok, nonce="xyz1"), expect_error_prefix("bad request: "))
    c.add("negative length", dict(ok, steps=[{"add": "", "len": -1}]), expect_error_prefix("bad request: "))
    return run(wrapper, c)


if __name__ == "__main__":
    sys.exit(main())
