#!/usr/bin/env python3
"""Independent model of the library's password-based derivations, written from their
description alone (hashlib for the hashes, `cryptography` for AES, our own SHA-1 and
SHA-256 compression functions for the refinalization step). It shares no code with the
library. Run it to print the golden values that test_vqKDF.cpp keeps as constants:

    python3 tests/foundation/kdf_model.py > /tmp/golden.inc

The inputs are built by the same formulas in the C++ test (Pwd, Salt below).
"""
import hashlib
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

DIGEST = {"SHA1": 20, "SHA224": 28, "SHA256": 32, "SHA384": 48, "SHA512": 64}


def H(name, data):
    return hashlib.new(name.replace("SHA", "sha"), data).digest()


def be32(c):
    return struct.pack(">I", c & 0xFFFFFFFF)


def pwd(n):
    return bytes((i * 37 + 11) & 0xFF for i in range(n))


def salt(n):
    return bytes((i * 91 + 5) & 0xFF for i in range(n))


# --- compression functions, for R(D): one block 80 00 .. 00 over chaining value D ---------

def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def ror(x, n):
    return ((x >> n) | (x << (32 - n))) & 0xFFFFFFFF


def sha1_compress(state, block):
    w = list(struct.unpack(">16I", block))
    for t in range(16, 80):
        w.append(rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1))
    a, b, c, d, e = state
    for t in range(80):
        if t < 20:
            f, k = (b & c) | (~b & d), 0x5A827999
        elif t < 40:
            f, k = b ^ c ^ d, 0x6ED9EBA1
        elif t < 60:
            f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
        else:
            f, k = b ^ c ^ d, 0xCA62C1D6
        tmp = (rol(a, 5) + (f & 0xFFFFFFFF) + e + k + w[t]) & 0xFFFFFFFF
        a, b, c, d, e = tmp, a, rol(b, 30), c, d
    return [(x + y) & 0xFFFFFFFF for x, y in zip(state, (a, b, c, d, e))]


K256 = [
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]


def sha256_compress(state, block):
    w = list(struct.unpack(">16I", block))
    for t in range(16, 64):
        s0 = ror(w[t - 15], 7) ^ ror(w[t - 15], 18) ^ (w[t - 15] >> 3)
        s1 = ror(w[t - 2], 17) ^ ror(w[t - 2], 19) ^ (w[t - 2] >> 10)
        w.append((w[t - 16] + s0 + w[t - 7] + s1) & 0xFFFFFFFF)
    a, b, c, d, e, f, g, h = state
    for t in range(64):
        s1 = ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)
        ch = (e & f) ^ (~e & g)
        t1 = (h + s1 + ch + K256[t] + w[t]) & 0xFFFFFFFF
        s0 = ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)
        mj = (a & b) ^ (a & c) ^ (b & c)
        t2 = (s0 + mj) & 0xFFFFFFFF
        a, b, c, d, e, f, g, h = (t1 + t2) & 0xFFFFFFFF, a, b, c, (d + t1) & 0xFFFFFFFF, e, f, g
    return [(x + y) & 0xFFFFFFFF for x, y in zip(state, (a, b, c, d, e, f, g, h))]


def refinalize(name, digest):
    block = b"\x80" + bytes(63)
    if name == "SHA1":
        state = sha1_compress(list(struct.unpack(">5I", digest)), block)
        return struct.pack(">5I", *state)
    state = sha256_compress(list(struct.unpack(">8I", digest)), block)
    return struct.pack(">8I", *state)


def self_check():
    # Our compression functions against hashlib on a one-block message.
    msg = b"abc"
    padded = msg + b"\x80" + bytes(64 - 1 - len(msg) - 8) + struct.pack(">Q", 8 * len(msg))
    iv1 = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    assert struct.pack(">5I", *sha1_compress(iv1, padded)) == hashlib.sha1(msg).digest()
    iv256 = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]
    assert struct.pack(">8I", *sha256_compress(iv256, padded)) == hashlib.sha256(msg).digest()
    # M with 64-byte pads is HMAC for the 64-byte-block hashes.
    import hmac
    for name in ("SHA1", "SHA224", "SHA256"):
        k = pwd(40)
        assert m_fn(name, pads(name, k), b"xyz") == hmac.new(k, b"xyz", name.replace("SHA", "sha")).digest()


# --- the derivations ----------------------------------------------------------------------

def weak(name, p, s, n_iter, length):
    """WeakPasswordToPrivKey (SHA1) / WeakPasswordToPrivKey256 (SHA256)."""
    d = DIGEST[name]
    n = -(-length // d)
    blocks = []
    c = 0
    for _ in range(n):
        blocks.append(H(name, s + p + be32(c)))
        c += 1
    for _ in range(n_iter - 1):
        for i in range(n):
            blocks[i] = H(name, blocks[i] + s + p + be32(c))
            c += 1
    if n > 0:
        blocks[0] = refinalize(name, blocks[n - 1])
    if length > d:
        k = b"".join(blocks)[:min(length, 64)]
        pd = pads(name, k)
        blocks = [m_fn(name, pd, b + s + p) for b in blocks]
    return b"".join(blocks)[:length]


def pads(name, key):
    if len(key) > 64:
        key = H(name, key)
    key = key + bytes(64 - len(key))
    return bytes(x ^ 0x36 for x in key), bytes(x ^ 0x5C for x in key)


def m_fn(name, pd, x):
    ipad, opad = pd
    return H(name, opad + H(name, ipad + x))


def kdfv2(name, p, s, n_iter, length):
    d = DIGEST[name]
    n = -(-length // d)
    pd = pads(name, p)
    a = 0
    x = []
    for _ in range(n):
        x.append(m_fn(name, pd, s + be32(a)))
        a += 1
    for _ in range(n_iter - 1):
        for i in range(n):
            t = m_fn(name, pd, x[i] + s + be32(a))
            x[i] = bytes(u ^ v for u, v in zip(x[i], t))
            a += 1
    k2 = H(name, b"".join(x)[:length])
    pd2 = pads(name, k2)
    x = [m_fn(name, pd2, xi + s + p) for xi in x]
    return b"".join(x)[:length]


def key_split(name, p, s, n_iter, s1, s2, l1, l2):
    m = weak(name, p, s, n_iter, max(l1, l2))
    return weak(name, m, s1, 1, l1), weak(name, m, s2, 1, l2)


def aes_block(key):
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return lambda blk: enc.update(blk)


def toy_cipher(key):
    # The test's own cipher without the single-block contract: byte i of a call becomes
    # rotl8(b ^ key[i mod len], 3) + i (mod 256).
    def enc(blk):
        out = bytearray()
        for i, b in enumerate(blk):
            v = b ^ key[i % len(key)]
            out.append((((v << 3) | (v >> 5)) + i) & 0xFF)
        return bytes(out)
    return enc


def veld2(p, s, max_key, block_size, make_cipher, min_len):
    m = -(-max_key // 20) * 20
    z = bytearray(m + 20)
    for pos in range(m - 20, -1, -20):
        z[pos:pos + 20] = hashlib.sha1(bytes(z[pos + 20:pos + 40]) + s + p).digest()
    enc = make_cipher(bytes(z[:max_key]))
    y = bytearray(max(min_len, block_size))
    b = 1
    q = len(y)
    while True:
        q = max(q - block_size, 0)
        y[q] = b & 0xFF
        b += 1
        y[q:q + block_size] = enc(bytes(y[q:q + block_size]))
        if q == 0:
            break
    return bytes(y)


# --- the tables the C++ test reads ----------------------------------------------------------

# (password length, salt length, iterations, key length)
WEAK_CASES = (
    [(n, 16, 2, 48) for n in (0, 1, 63, 64, 65)]
    + [(8, 16, it, 64) for it in (0, 1, 2, 1000)]
    + [(8, 16, 2, length) for length in (0, 1, 16, 20, 21, 32, 33, 40, 63, 64, 65, 100)]
    + [(8, s, 1, 40) for s in (0, 3, 16)]
    + [(10, 16, 4096, 64), (10, 16, 32768, 48)]
)
KDFV2_CASES = (
    [(n, 16, 2, 48) for n in (0, 1, 63, 64, 65, 129)]
    + [(8, 16, it, 64) for it in (0, 1, 2, 1000)]
    + [(8, 16, 2, length) for length in (0, 1, 20, 28, 32, 33, 48, 64, 65, 100)]
    + [(8, s, 1, 40) for s in (0, 3, 16)]
)
# (password length, salt length, iterations, salt1 length, salt2 length, len1, len2)
SPLIT_CASES = [(8, 16, 3, 4, 16, 16, 32), (8, 16, 1, 0, 3, 0, 21), (65, 0, 2, 16, 16, 64, 48)]
# (password length, salt length, minimum length)
VELD_CASES = [(8, 16, 0), (8, 16, 16), (8, 16, 40), (0, 0, 32), (65, 3, 100), (1, 16, 17)]
TOY_MAX_KEY, TOY_BLOCK = 10, 8
# Long outputs, whose counters (and VeldIISecureSetup's block byte) pass 255; the table
# keeps the SHA-256 digest of each: (routine, hash, password length, salt length, N, length).
LONG_CASES = [("weak", "SHA1", 8, 16, 2, 6000), ("weak", "SHA256", 8, 16, 2, 9000),
              ("kdfv2", "SHA1", 8, 16, 2, 6000), ("kdfv2", "SHA512", 70, 16, 2, 20000),
              ("veld-aes", None, 8, 16, 0, 4200), ("veld-toy", None, 8, 16, 0, 2100)]

HASH_ENUM = {"SHA1": "haSHA1", "SHA224": "haSHA224", "SHA256": "haSHA256", "SHA384": "haSHA384",
             "SHA512": "haSHA512"}


def main():
    self_check()
    out = sys.stdout
    out.write("// Generated by tests/foundation/kdf_model.py; do not edit by hand.\n// clang-format off\n")
    out.write("const tWeakCase kWeakGolden[] = {\n")
    for name in ("SHA1", "SHA256"):
        for (pl, sl, it, length) in WEAK_CASES:
            out.write(f'    {{{HASH_ENUM[name]}, {pl}, {sl}, {it}, {length}, "{weak(name, pwd(pl), salt(sl), it, length).hex()}"}},\n')
    out.write("};\n")
    out.write("const tWeakCase kKDFv2Golden[] = {\n")
    for name in ("SHA1", "SHA224", "SHA256", "SHA384", "SHA512"):
        for (pl, sl, it, length) in KDFV2_CASES:
            out.write(f'    {{{HASH_ENUM[name]}, {pl}, {sl}, {it}, {length}, "{kdfv2(name, pwd(pl), salt(sl), it, length).hex()}"}},\n')
    out.write("};\n")
    out.write("const tSplitCase kSplitGolden[] = {\n")
    for name in ("SHA1", "SHA256"):
        for (pl, sl, it, s1, s2, l1, l2) in SPLIT_CASES:
            k1, k2 = key_split(name, pwd(pl), salt(sl), it, salt(s1)[::-1], salt(s2), l1, l2)
            out.write(f'    {{{HASH_ENUM[name]}, {pl}, {sl}, {it}, {s1}, {s2}, {l1}, {l2}, "{k1.hex()}", "{k2.hex()}"}},\n')
    out.write("};\n")
    out.write("const tVeldCase kVeldAESGolden[] = {\n")
    for (pl, sl, ml) in VELD_CASES:
        out.write(f'    {{{pl}, {sl}, {ml}, "{veld2(pwd(pl), salt(sl), 32, 16, aes_block, ml).hex()}"}},\n')
    out.write("};\n")
    out.write("const tVeldCase kVeldToyGolden[] = {\n")
    for (pl, sl, ml) in VELD_CASES:
        out.write(f'    {{{pl}, {sl}, {ml}, "{veld2(pwd(pl), salt(sl), TOY_MAX_KEY, TOY_BLOCK, toy_cipher, ml).hex()}"}},\n')
    out.write("};\n")
    out.write("const tLongCase kLongGolden[] = {\n")
    for (routine, name, pl, sl, it, length) in LONG_CASES:
        if routine == "weak":
            v = weak(name, pwd(pl), salt(sl), it, length)
        elif routine == "kdfv2":
            v = kdfv2(name, pwd(pl), salt(sl), it, length)
        elif routine == "veld-aes":
            v = veld2(pwd(pl), salt(sl), 32, 16, aes_block, length)
        else:
            v = veld2(pwd(pl), salt(sl), TOY_MAX_KEY, TOY_BLOCK, toy_cipher, length)
        alg = HASH_ENUM.get(name, "haSHA1")  # the block chain of VeldIISecureSetup is SHA-1
        out.write(f'    {{"{routine}", {alg}, {pl}, {sl}, {it}, {length}, "{hashlib.sha256(v).hexdigest()}"}},\n')
    out.write("};\n// clang-format on\n")


if __name__ == "__main__":
    main()
