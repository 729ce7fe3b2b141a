#!/usr/bin/env python3
"""Feeds vqwrap malformed lines mixed with valid requests.

Every line must get exactly one JSON object back, the valid requests the digests and MACs
that hashlib/hmac compute, and the process must exit 0.

usage: fuzz_lines.py <vqwrap> [count]     (seed: VQ_TEST_SEED, else random; printed)
"""
import hashlib
import hmac
import json
import os
import random
import subprocess
import sys

ALGS = {"SHA-1": "sha1", "SHA-224": "sha224", "SHA-256": "sha256", "SHA-384": "sha384", "SHA-512": "sha512"}
MAX_HEX = 16 << 20          # the wrapper's cap on one hex field
MAX_LINE = 64 << 20         # and on one line

ANY = "any"        # one JSON object, whatever it says
ERROR = "error"    # an object with an "error" string


def rand_bytes(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def rand_id(rng):
    return rng.choice([rng.randrange(-10**12, 10**12), "id-%d" % rng.randrange(10**6), None, [rng.random()], {"n": 1}])


def valid_request(rng):
    """(request dict, expected answer without id)."""
    alg = rng.choice(list(ALGS))
    size = rng.choice([0, 1, rng.randrange(200), rng.randrange(200), rng.randrange(5000)])
    msg = rand_bytes(rng, size)
    if rng.random() < 0.5:
        req = {"op": "hash", "alg": alg, "msg": msg.hex()}
        if rng.random() < 0.3:
            req["bits"] = 8 * len(msg)
            if rng.random() < 0.5:
                req["msg"] += rand_bytes(rng, rng.randrange(1, 4)).hex()  # octets past the length are ignored
        return req, {"out": hashlib.new(ALGS[alg], msg).hexdigest()}
    key = rand_bytes(rng, rng.choice([0, rng.randrange(200)]))
    req = {"op": "hmac", "alg": alg, "key": key.hex(), "msg": msg.hex()}
    mac = hmac.new(key, msg, ALGS[alg]).digest()
    if rng.random() < 0.6:
        tag_len = rng.randrange(len(mac) + 8)
        req["tagLen"] = tag_len
        mac = (mac + bytes(8))[:tag_len]     # past the digest: zeros
    if rng.random() < 0.5:
        req = {k: (v.upper() if k in ("key", "msg") else v) for k, v in req.items()}
    return req, {"out": mac.hex()}


def cipher_request(rng):
    """A cipher, mac or keywrap request with sizes and names that are often wrong."""
    def hexes(sizes):
        return rand_bytes(rng, rng.choice(sizes)).hex()
    op = rng.choice(["cipher", "mac", "keywrap", "aead"])
    if op == "cipher":
        req = {"op": op, "alg": rng.choice(["AES", "AES", "DES", ""]),
               "mode": rng.choice(["ECB", "CBC", "CFB8", "CFB128", "OFB", "CTR", "ABC", "GCM", "cbc"]),
               "padding": rng.choice(["None", "PKCS5", "Zeroes", "10s", "SSL3", "VeldII", "CTS", "Bogus"]),
               "key": hexes([16, 24, 32, 0, 15, 33]), "iv": hexes([16, 16, 0, 15, 17]),
               "in": hexes([0, 1, 15, 16, 17, 31, 32, 33, 100]), "dir": rng.choice(["enc", "dec", "x"])}
    elif op == "mac":
        req = {"op": op, "mode": rng.choice(["CMAC", "XCBC", "CBCMAC", "HMAC"]), "key": hexes([16, 24, 32, 0, 7]),
               "msg": hexes([0, 1, 16, 17, 64]), "tagLen": rng.choice([0, 1, 8, 16, 17, -1])}
    elif op == "aead":
        req = {"op": op, "mode": rng.choice(["GCM", "CCM", "EAX", "OCB", "gcm"]), "key": hexes([16, 24, 32, 0, 15]),
               "nonce": hexes([12, 16, 7, 13, 0, 6, 14, 17]), "aad": hexes([0, 1, 16, 17, 40]),
               "in": hexes([0, 1, 15, 16, 17, 100]), "tagLen": rng.choice([16, 12, 8, 4, 1, 0, 7, 17, -1]),
               "dir": rng.choice(["enc", "dec", "x"])}
        if req["dir"] == "dec" or rng.random() < 0.1:
            req["tag"] = hexes([16, 12, 8, 4, 0, 7])
    else:
        req = {"op": op, "dir": rng.choice(["wrap", "unwrap", "x"]), "kek": hexes([16, 24, 32, 0, 8]),
               "in": hexes([0, 8, 16, 24, 32, 40, 7, 9])}
    if rng.random() < 0.2:
        del req[rng.choice(list(req))]
    return json.dumps(req).encode()


def deep(rng, depth):
    open_, close = rng.choice([("[", "]"), ('{"a":', "}")])
    return open_ * depth + "1" + close * depth


def cases(rng, count):
    """Yields (line bytes, expectation): the exact answer as a dict, ANY or ERROR; a dict whose
    "error" is ERROR asks for any error with that id."""
    for _ in range(count):
        if rng.random() < 0.25:            # the cipher family: robustness only
            yield cipher_request(rng), ANY
            continue
        kind = rng.randrange(10)
        req, want = valid_request(rng)
        if kind <= 2:                      # valid
            if rng.random() < 0.5:
                req["id"] = rand_id(rng)
                want = dict(want, id=req["id"])
            yield json.dumps(req).encode(), want
        elif kind == 3:                    # random bytes
            b = bytes(x for x in rand_bytes(rng, rng.randrange(300)) if x != 0x0A)
            yield b, ANY
        elif kind == 4:                    # truncated JSON
            text = json.dumps(req).encode()
            yield text[: rng.randrange(len(text))], ERROR
        elif kind == 5:                    # a field of the wrong type or value; the id still comes back
            ints = [f for f in ("bits", "tagLen") if f in req]
            field = rng.choice(["alg", "msg"] + (["key"] if "key" in req else []) + ints)
            not_string = [5, -1, 2**70, 1.5, True, None, [], ["00"], {}, {"x": "00"}]
            if field in ints:
                bad = rng.choice(["8", 1.5, True, None, [], {}, 2**70, 10**30, -1, -2**63])
            elif field == "alg":
                bad = rng.choice(not_string + ["SHA256", "sha-1", "", "MD5"])
            else:
                bad = rng.choice(not_string + ["zz", "0", "\u00e9\u00e9", " 00", "0x00"])
            req[field] = bad
            req["id"] = rng.randrange(10**6)
            yield json.dumps(req).encode(), {"id": req["id"], "error": ERROR}
        elif kind == 6:                    # nested junk
            choice = rng.randrange(4)
            if choice == 0:
                yield deep(rng, rng.choice([65, 1000, 100000])).encode(), ERROR
            elif choice == 1:
                req["msg"] = json.loads(deep(rng, 20))
                yield json.dumps(req).encode(), ERROR
            elif choice == 2:
                ident = json.loads(deep(rng, 30))
                req["id"] = ident
                yield json.dumps(req).encode(), dict(want, id=ident)
            else:
                yield (b'{"op": {"op": {"op": "hash"}}, "alg": [{"alg": "SHA-1"}], "msg": {"": ""}}', ERROR)
        elif kind == 7:                    # not UTF-8, or bad escapes, inside strings
            bad = rng.choice([b"\xff", b"\xc0\x80", b"\xed\xa0\x80", b"\xf8\x88\x80\x80\x80", b"\\ud800", b"\\x41",
                              b"\x00", b"\x7f\xfe"])
            text = json.dumps(req).encode()
            at = text.index(b'"', text.index(b'"op"') + 5) + 1
            yield text[:at] + bad + text[at:], ERROR
        elif kind == 8:                    # byte flips (may stay valid)
            text = bytearray(json.dumps(req).encode())
            for _ in range(rng.randrange(1, 4)):
                i = rng.randrange(len(text))
                v = rng.getrandbits(8)
                text[i] = v if v != 0x0A else 0x20
            yield bytes(text), ANY
        else:                              # odd lengths, bad digits, lengths out of range
            req = dict(req)
            mutation = rng.randrange(4)
            if mutation == 0:
                req["msg"] += "0"
            elif mutation == 1:
                req["msg"] = "g" + req["msg"][1:] if req["msg"] else "0g"
            elif mutation == 2:
                req["op"] = "hash"
                req.pop("key", None)
                req.pop("tagLen", None)
                req["bits"] = 4 * len(req["msg"]) + rng.randrange(1, 100)
            else:
                req["op"] = "hmac"
                req.setdefault("key", "")
                req["tagLen"] = rng.choice([-1, (1 << 20) + 1, 2**31, -2**63])
            yield json.dumps(req).encode(), ERROR


def main():
    wrapper = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    seed = int(os.environ.get("VQ_TEST_SEED", random.SystemRandom().randrange(2**32)))
    print(f"seed {seed} (set VQ_TEST_SEED to repeat)")
    rng = random.Random(seed)
    lines = list(cases(rng, count))

    # A few large lines at fixed places: over the hex cap, over the line cap, and a large
    # valid message just under the hex cap's order of magnitude.
    big = rand_bytes(rng, 1 << 20)
    lines.insert(rng.randrange(len(lines)),
                 (json.dumps({"op": "hash", "alg": "SHA-256", "msg": big.hex(), "id": "big"}).encode(),
                  {"out": hashlib.sha256(big).hexdigest(), "id": "big"}))
    lines.insert(rng.randrange(len(lines)),
                 (b'{"op": "hash", "alg": "SHA-1", "id": "huge", "msg": "' + b"0" * (MAX_HEX + 2) + b'"}',
                  {"id": "huge", "error": ERROR}))
    lines.insert(rng.randrange(len(lines)),
                 (b'{"op": "hmac", "alg": "SHA-1", "msg": "", "key": "' + b"ab" * (MAX_LINE // 2) + b'"}', ERROR))

    p = subprocess.run([wrapper], input=b"\n".join(l for l, _ in lines) + b"\n", capture_output=True, timeout=240)
    failures = []
    if p.returncode != 0:
        failures.append(f"exit code {p.returncode}; stderr: {p.stderr.decode(errors='replace')[:2000]}")
    out = p.stdout.split(b"\n")
    if out and out[-1] == b"":
        out.pop()
    if len(out) != len(lines):
        failures.append(f"{len(lines)} lines in, {len(out)} answers")
    for n, ((line, want), answer) in enumerate(zip(lines, out), 1):
        try:
            r = json.loads(answer.decode("utf-8"))
        except (ValueError, RecursionError):
            failures.append(f"line {n}: answer is not UTF-8 JSON: {answer[:200]!r}")
            continue
        ok = isinstance(r, dict) and r
        if ok and want is ERROR:
            ok = isinstance(r.get("error"), str)
        elif ok and isinstance(want, dict):
            if want.get("error") is ERROR:
                ok = isinstance(r.get("error"), str) and r.get("id") == want["id"]
            else:
                ok = r == want
        if not ok:
            failures.append(f"line {n}: {line[:200]!r} answered {answer[:300]!r}, wanted {str(want)[:200]}")
    for f in failures[:50]:
        print("FAIL:", f)
    print(f"{len(lines)} lines, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
