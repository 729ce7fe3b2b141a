#!/usr/bin/env python3
"""Smoke test of vqwrap: CAVP hash and HMAC cases plus the protocol's error answers.

usage: smoke_test.py <vqwrap> <vectors dir>
"""
import json
import os
import subprocess
import sys

ALGS = {"SHA1": "SHA-1", "SHA224": "SHA-224", "SHA256": "SHA-256", "SHA384": "SHA-384", "SHA512": "SHA-512"}
HMAC_ALG_BY_L = {20: "SHA-1", 28: "SHA-224", 32: "SHA-256", 48: "SHA-384", 64: "SHA-512"}


def read_rsp(path):
    """Blocks of a CAVP response file as dicts; the bracketed section values are merged in under '[L]' etc."""
    blocks, section, cur = [], {}, {}
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                if cur:
                    blocks.append(cur)
                    cur = {}
                continue
            if line.startswith("["):
                if cur:
                    blocks.append(cur)
                    cur = {}
                key, _, value = line[1:-1].partition("=")
                section["[" + key.strip() + "]"] = value.strip()
                continue
            key, _, value = line.partition("=")
            if not cur:
                cur = dict(section)
            cur[key.strip()] = value.strip()
    if cur:
        blocks.append(cur)
    return blocks


class Cases:
    def __init__(self):
        self.requests = []   # JSON text of each line
        self.checks = []     # (description, predicate on the parsed answer)

    def add(self, what, request, check):
        self.requests.append(request if isinstance(request, str) else json.dumps(request))
        self.checks.append((what, check))


def expect_fields(expected):
    return lambda r: r == expected


def expect_error_prefix(prefix, id_present=None):
    def check(r):
        if not isinstance(r.get("error"), str) or not r["error"].startswith(prefix):
            return False
        return id_present is None or r.get("id") == id_present
    return check


def main():
    wrapper, vectors = sys.argv[1], sys.argv[2]
    shs = os.path.join(vectors, "cavp", "shs")
    c = Cases()

    c.add("ops lists hash, hmac, ops", {"op": "ops"},
          lambda r: isinstance(r.get("ops"), list) and {"hash", "hmac", "ops"} <= set(r["ops"]))

    # Byte-oriented messages: a short, a block-sized, and a long one per algorithm.
    n = 0
    for file_alg, alg in ALGS.items():
        for kind, picks in (("ShortMsg", (0, 1, 64)), ("LongMsg", (0,))):
            blocks = read_rsp(os.path.join(shs, "shabytetestvectors", file_alg + kind + ".rsp"))
            for i in picks:
                b = blocks[i]
                bits = int(b["Len"])
                msg = b["Msg"][: bits // 4]          # Len 0 carries a placeholder "00"
                c.add(f"{alg} {kind} Len={bits}", {"op": "hash", "alg": alg, "msg": msg, "id": n},
                      expect_fields({"out": b["MD"], "id": n}))
                n += 1

    # Bit-oriented messages, including lengths that are not whole octets.
    for file_alg, alg in (("SHA1", "SHA-1"), ("SHA256", "SHA-256"), ("SHA512", "SHA-512")):
        blocks = read_rsp(os.path.join(shs, "shabittestvectors", file_alg + "ShortMsg.rsp"))
        for b in [x for x in blocks if "Len" in x][:: max(1, len(blocks) // 6)]:
            bits = int(b["Len"])
            c.add(f"{alg} bits={bits}", {"op": "hash", "alg": alg, "msg": b["Msg"], "bits": bits},
                  expect_fields({"out": b["MD"]}))
    upper = read_rsp(os.path.join(shs, "shabittestvectors", "SHA224ShortMsg.rsp"))[5]
    c.add("upper-case hex input", {"op": "hash", "alg": "SHA-224", "msg": upper["Msg"].upper(), "bits": int(upper["Len"])},
          expect_fields({"out": upper["MD"]}))

    # HMAC: truncated tags, the full tag with tagLen omitted, a key longer than the block.
    blocks = read_rsp(os.path.join(vectors, "cavp", "mac", "hmactestvectors", "HMAC.rsp"))
    for L, alg in HMAC_ALG_BY_L.items():
        sect = [b for b in blocks if b.get("[L]") == str(L)]
        truncated = [b for b in sect if int(b["Tlen"]) < L]
        full = [b for b in sect if int(b["Tlen"]) == L]
        for b in (truncated[0], truncated[-1], max(truncated, key=lambda x: int(x["Klen"]))):
            c.add(f"HMAC {alg} Count={b['Count']} Tlen={b['Tlen']}",
                  {"op": "hmac", "alg": alg, "key": b["Key"], "msg": b["Msg"], "tagLen": int(b["Tlen"])},
                  expect_fields({"out": b["Mac"]}))
        if full:
            b = full[0]
            c.add(f"HMAC {alg} Count={b['Count']} default tagLen",
                  {"op": "hmac", "alg": alg, "key": b["Key"], "msg": b["Msg"]}, expect_fields({"out": b["Mac"]}))

    # Errors.
    c.add("unsupported op", {"op": "teleport", "id": 7}, expect_fields({"error": "unsupported", "id": 7}))
    for alg in ("MD5", "sha-256", "SHA-3", ""):
        c.add(f"unknown algorithm {alg!r}", {"op": "hash", "alg": alg, "msg": ""}, expect_fields({"error": "unsupported"}))
    c.add("unknown hmac algorithm", {"op": "hmac", "alg": "SHA-0", "key": "", "msg": ""},
          expect_fields({"error": "unsupported"}))
    for text in ('{"op": "hash", "alg": "SHA-1", "msg": "00"', "{op: hash}", "nonsense", '{"op": "ops"} trailing'):
        c.add(f"malformed JSON {text!r}", text, expect_error_prefix("bad request: "))
    for req in ({"op": "hash", "alg": "SHA-1"}, {"op": "hash", "msg": "00"}, {"op": "hmac", "alg": "SHA-1", "msg": ""},
                {"alg": "SHA-1", "msg": ""}):
        c.add(f"missing field {req}", req, expect_error_prefix("bad request: missing field"))
    for req in ({"op": "hash", "alg": "SHA-1", "msg": 5}, {"op": "hash", "alg": 256, "msg": ""},
                {"op": "hash", "alg": "SHA-1", "msg": "00", "bits": "8"}, {"op": "hash", "alg": "SHA-1", "msg": "00", "bits": 1.5},
                {"op": "hmac", "alg": "SHA-1", "key": ["00"], "msg": ""}, {"op": "hmac", "alg": "SHA-1", "key": "", "msg": "", "tagLen": True},
                {"op": 1}):
        c.add(f"wrong type {req}", req, expect_error_prefix("bad request: field"))
    for req in ({"op": "hash", "alg": "SHA-1", "msg": "abc"}, {"op": "hash", "alg": "SHA-1", "msg": "zz"},
                {"op": "hash", "alg": "SHA-1", "msg": "00", "bits": 9}, {"op": "hash", "alg": "SHA-1", "msg": "00", "bits": -1},
                {"op": "hmac", "alg": "SHA-1", "key": "", "msg": "", "tagLen": -1}):
        c.add(f"bad value {req}", req, expect_error_prefix("bad request: field"))
    c.add("not an object", "[1, 2]", expect_error_prefix("bad request: "))
    c.add("empty line", "", expect_error_prefix("bad request: empty line"))

    # id of any JSON type, echoed on success and on error.
    for ident in ("abc", 0, -3, 2.5, None, True, [1, {"x": "y"}], {"k": [None]}):
        c.add(f"id echo {ident!r}", {"op": "hash", "alg": "SHA-1", "msg": "", "id": ident},
              expect_fields({"out": "da39a3ee5e6b4b0d3255bfef95601890afd80709", "id": ident}))
    c.add("id echo on error", {"op": "hash", "alg": "SHA-1", "id": "e1"}, expect_error_prefix("bad request: ", "e1"))

    # The last line has no newline: it is still a request.
    c.add("last line unterminated", {"op": "hash", "alg": "SHA-256", "msg": ""},
          expect_fields({"out": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}))

    return run(wrapper, c)


def run(wrapper, c):
    """Pipes every request of c through the wrapper and checks every answer; 0 when all pass."""
    data = "\n".join(c.requests).encode()
    p = subprocess.run([wrapper], input=data, capture_output=True)  # ctest bounds the run
    failures = []
    if p.returncode != 0:
        failures.append(f"exit code {p.returncode}; stderr: {p.stderr.decode(errors='replace')}")
    lines = p.stdout.decode().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(c.requests):
        failures.append(f"{len(c.requests)} requests, {len(lines)} answers")
    for (what, check), req, line in zip(c.checks, c.requests, lines):
        try:
            r = json.loads(line)
        except (ValueError, RecursionError):
            failures.append(f"{what}: answer is not JSON: {line!r}")
            continue
        if not isinstance(r, dict) or not check(r):
            failures.append(f"{what}: request {req[:200]} answered {line[:300]}")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(c.requests)} requests, {len(failures)} failures")
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
