// Key derivation of the discrete-log schemes: KDF2 against the X9.63 vectors (its SHA-224
// sections refused), KDF1 within one digest and refused beyond it, the X9.42 ASN.1
// derivation against libcrypto and the openssl command line, the concatenation form, the
// OtherInfo builder and the refused parameter layouts.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CavpReader.h"
#include "TestSupport.h"
#include "Veldrin.DSI.DiscreteLog.KDF.h"
#include "vqDLSchemes.h"

using namespace vq;
using namespace vqtest;

namespace {

using V = std::vector<uint8_t>;

// The algorithm must be registered, since the class found is used unchecked. Done writes a whole
// digest, so the buffer is sized from the hash object first.
V Digest(tHashAlgorithm a, const V& m) {
  tOwned<tHash> h(CreateHash(FindHashClass(a), false));
  h->HashData(m.data(), static_cast<int64_t>(m.size()));
  V d(static_cast<size_t>(h->DigestSize()));
  h->Done(d.data());
  return d;
}
// Takes its first argument by value, so calls can be nested without changing the caller's vectors.
V Cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
V Bytes(const IPtr<iSecretKey>& k) { return V(k->GetKey(), k->GetKey() + k->GetKeyLen()); }
V Bytes(const TBytes& b) { return V(b.begin(), b.end()); }
// Calls the raw KDF procedure with pointers and lengths, and returns exactly n octets. Nothing is
// caught here, so the tests see the exception of the procedure itself.
V Derive(dl::tKDFProc f, const V& z, const V& p, tHashAlgorithm a, size_t n) {
  V k(n);
  f(z.data(), static_cast<Integer>(z.size()), p.data(), static_cast<Integer>(p.size()), a, k.data(),
    static_cast<Integer>(n));
  return k;
}
V Counted(V p, size_t at, uint32_t c) {
  p[at] = static_cast<uint8_t>(c >> 24);
  p[at + 1] = static_cast<uint8_t>(c >> 16);
  p[at + 2] = static_cast<uint8_t>(c >> 8);
  p[at + 3] = static_cast<uint8_t>(c);
  return p;
}
OctetString Oct(const V& v) { return OctetString(v.data(), v.size()); }
V Rand(std::mt19937_64& g, size_t n) {
  V v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

// Nine content octets once encoded, so tag, length and content take eleven; the counter offsets
// below rest on that. It is the same algorithm that openssl is given as AES-128-WRAP.
const char* kAes128Wrap = "2.16.840.1.101.3.4.1.5";

}  // namespace

TEST(DLKDF2, X963VectorsAndSHA224Refused) {
  const std::pair<const char*, tHashAlgorithm> kHashes[] = {
      {"SHA-1", haSHA1}, {"SHA-224", haSHA224}, {"SHA-256", haSHA256}, {"SHA-384", haSHA384}, {"SHA-512", haSHA512}};
  tCavpFile f("cavp/components/800-135testvectors/ansx963_2001.rsp");
  size_t derived = 0, refused = 0;
  f.ForEach([&](tCavpBlock& b) {
    // Stays haNull if no section name matches, so an unknown section fails instead of being run
    // with a wrong hash. The assertion leaves only the lambda, not the whole test.
    tHashAlgorithm a = haNull;
    for (auto& h : kHashes)
      if (b.InSection(h.first)) a = h.second;
    ASSERT_NE(a, haNull) << b.Where();
    b.Ignore("COUNT");
    V z = b.Hex("Z"), info = b.Hex("SharedInfo"), expected = b.Hex("key_data");
    IPtr<iSecretKey> zk = tSecretKey::CreateBytes(TBytes(z.data(), z.size()));
    // An empty SharedInfo is passed as a null key, which KDFKey has to treat as no info at all.
    IPtr<iSecretKey> pk = info.empty() ? nullptr : tSecretKey::CreateBytes(TBytes(info.data(), info.size()));
    if (a == haSHA224) {
      // The KDF2 table stops at MD2, so SHA-224 is refused although it is registered.
      EXPECT_EQ(RaisedMessage([&] { dl::KDFKey(dl::KDF2, zk, pk, a, static_cast<Integer>(expected.size())); }),
                "KDF2: Unsupported hash algorithm")
          << b.Where();
      ++refused;
      return;
    }
    EXPECT_EQ(Bytes(dl::KDFKey(dl::KDF2, zk, pk, a, static_cast<Integer>(expected.size()))), expected) << b.Where();
    ++derived;
  });
  // Lower bounds on both counts keep the test from passing when the file yields few or no blocks.
  EXPECT_GE(derived, 80u);
  EXPECT_GE(refused, 10u);
}

TEST(DLKDF2, BlocksAndEdges) {
  V z = {1, 2, 3, 4, 5}, p = {9, 8, 7};
  // kLen 0 hashes nothing (an unregistered algorithm is not even looked up).
  EXPECT_EQ(Derive(dl::KDF2, z, p, haMD5, 0), V{});
  // One octet more than a digest forces a second block. For SHA-1 that is 21 octets: the 20 of the
  // block with counter 1 and the first of the block with counter 2. The counter sits between the
  // secret and the info.
  for (auto [a, h] : {std::pair{haSHA1, 20}, {haSHA256, 32}, {haSHA384, 48}, {haSHA512, 64}}) {
    V k = Derive(dl::KDF2, z, p, a, static_cast<size_t>(h) + 1);
    V b1 = Digest(a, Cat(Cat(z, {0, 0, 0, 1}), p)), b2 = Digest(a, Cat(Cat(z, {0, 0, 0, 2}), p));
    EXPECT_EQ(k, Cat(b1, {b2[0]}));
  }
  EXPECT_EQ(RaisedMessage([&] { Derive(dl::KDF2, z, p, haSHA224, 4); }), "KDF2: Unsupported hash algorithm");
  EXPECT_EQ(RaisedMessage([&] { Derive(dl::KDF2, z, p, haSHA3_256, 4); }), "KDF2: Unsupported hash algorithm");
  // Inside the table but without a registered class: KDF1's message.
  if (!FindHashClass(haMD5)) {
    EXPECT_EQ(RaisedMessage([&] { Derive(dl::KDF2, z, p, haMD5, 4); }), "KDF1: Unsupported hash algorithm");
  }
  // Windows outside the arrays are refused before anything is read.
  TBytes zb(z.data(), z.size()), kb(8);
  // The secret has five octets and the output buffer eight. Start 1 with length 5 would end at 6,
  // the next call would end its output at 9, and the third starts below zero.
  EXPECT_THROW(dl::KDFBuf(dl::KDF2, zb, 1, 5, TBytes(), 0, 0, haSHA1, kb, 0, 8), ERangeError);
  EXPECT_THROW(dl::KDFBuf(dl::KDF2, zb, 0, 5, TBytes(), 0, 0, haSHA1, kb, 1, 8), ERangeError);
  EXPECT_THROW(dl::KDFBuf(dl::KDF2, zb, -1, 2, TBytes(), 0, 0, haSHA1, kb, 0, 8), ERangeError);
  // Octets 1 to 3 of the secret are 2, 3, 4, and the key goes to offsets 2 to 7. The first two
  // octets of the buffer must come out as zero, which shows that nothing is written ahead of the
  // window.
  dl::KDFBuf(dl::KDF2, zb, 1, 3, TBytes(), 0, 0, haSHA1, kb, 2, 6);
  V want = Digest(haSHA1, {2, 3, 4, 0, 0, 0, 1});
  EXPECT_EQ(Bytes(kb), Cat({0, 0}, V(want.begin(), want.begin() + 6)));
}

TEST(DLKDF1, OneDigestAndNoMore) {
  V z = {0xAA, 0xBB}, p = {0xCC};
  for (tHashAlgorithm a : {haSHA1, haSHA224, haSHA256, haSHA384, haSHA512}) {
    const size_t d = static_cast<size_t>(FindHashClass(a)->DigestSize);
    V full = Digest(a, Cat(z, p));
    EXPECT_EQ(Derive(dl::KDF1, z, p, a, d), full);
    // A shorter key is a plain prefix of the digest; the requested length does not enter the hash.
    EXPECT_EQ(Derive(dl::KDF1, z, p, a, 7), V(full.begin(), full.begin() + 7));
    // Beyond one digest the function refuses instead of copying what follows it.
    EXPECT_EQ(RaisedMessage([&] { Derive(dl::KDF1, z, p, a, d + 1); }), "KDF1: Key length exceeds the digest size");
  }
  // With null parameters only the secret is hashed.
  EXPECT_EQ(Bytes(dl::KDFKey(dl::KDF1, tSecretKey::CreateBytes(TBytes(z.data(), z.size())), nullptr, haSHA256, 32)),
            Digest(haSHA256, z));
  EXPECT_EQ(RaisedMessage([&] { Derive(dl::KDF1, z, p, haWhirlpool, 4); }), "KDF1: Unsupported hash algorithm");
}

TEST(DLKDFX942, EncoderLayouts) {
  IPtr<tX9_42KDFParameterEncoder> e = tX9_42KDFParameterEncoder::Create();
  e->SetAlgorithmID("1.2.840.10045.2.1");  // 06 07 ...: nine octets
  TBytes der = e->Encode(true), cat = e->Encode(false);
  // Two sequence headers of 2, the OID of 9, the counter of 6 and four info fields of 4 make 35.
  // An empty info field still costs its two nested headers, as in a0 02 04 00.
  EXPECT_EQ(der.size(), 35u);
  // The sequence holds only the OID, 2 + 9 octets, followed by the four bare counter octets; empty
  // infos add nothing.
  EXPECT_EQ(cat.size(), 15u);
  EXPECT_EQ(VectorToHex(der), "3021" "300f" "06072a8648ce3d0201" "040400000000" "a0020400" "a1020400" "a2020400"
                              "a3020400");
  EXPECT_EQ(VectorToHex(cat), "3009" "06072a8648ce3d0201" "00000000");
  // 125 octets is the longest field the setter takes, but fitting the setter does not mean that
  // the whole DER structure fits.
  e->SetPartyAInfo(Oct(V(125, 1)));
  EXPECT_EQ(e->GetPartyAInfo().size(), 125u);
  e->SetPartyAInfo(Oct(V(126, 2)));  // kept silently unchanged
  EXPECT_EQ(e->GetPartyAInfo(), Oct(V(125, 1)));
  EXPECT_EQ(RaisedMessage([&] { e->Encode(true); }), "A field in the KDF Parameter is too long");
  // The infos follow the counter without headers and outside the sequence, so the length limit of
  // the DER form does not touch them.
  EXPECT_EQ(e->Encode(false).size(), 15u + 125u);
  e->SetPartyAInfo(Oct(V(94, 3)));  // c = 9 + 94 + 24 = 127: the longest that fits
  // The 24 in the sum above is the inner header of 2, the counter of 6 and four empty info fields
  // of 4. The outer header adds 2 to the 127, and one more octet of content, set next, is refused.
  EXPECT_EQ(e->Encode(true).size(), 129u);
  e->SetPartyBInfo(Oct(V(1, 4)));
  EXPECT_THROW(e->Encode(true), eX9_42KDFParameterEncoder);
}

// Each block is Hash(Z || OtherInfo with the counter set to the block number).
TEST(DLKDFX942, BlocksCountInsideOtherInfo) {
  IPtr<tX9_42KDFParameterEncoder> e = tX9_42KDFParameterEncoder::Create();
  e->SetAlgorithmID(kAes128Wrap);
  e->SetPartyAInfo(Oct({1, 2, 3}));
  e->SetSuppPubInfo(Oct({0, 0, 0, 0x80}));
  V p = Bytes(e->Encode(true)), z = {5, 6, 7, 8, 9};
  // 17 is the first of the four counter octets. The encoder leaves them zero and the derivation
  // counts from 1, so the expected blocks use 1 and 2.
  const size_t at = 4 + 11 + 2;  // 30 L 30 L, the OID, 04 04
  // 40 octets are one full SHA-256 block of 32 and the first 8 of the next.
  V k = Derive(dl::KDFX9_42ASN1BER, z, p, haSHA256, 40);
  V b2 = Digest(haSHA256, Cat(z, Counted(p, at, 2)));
  EXPECT_EQ(k, Cat(Digest(haSHA256, Cat(z, Counted(p, at, 1))), V(b2.begin(), b2.begin() + 8)));
  // A counter given as INTEGER (tag 02) is accepted the same way.
  V pi = p;
  pi[at - 2] = 0x02;
  // The changed tag is part of what gets hashed, so the expected digest is built from pi and not
  // from p.
  EXPECT_EQ(Derive(dl::KDFX9_42ASN1BER, z, pi, haSHA1, 20), Digest(haSHA1, Cat(z, Counted(pi, at, 1))));
  // Concatenation form: Hash(Z || 30 L OID || C || infos).
  e->SetPartyBInfo(Oct({0xEE}));
  V c = Bytes(e->Encode(false));
  // Here the counter starts at 13, after the sequence header of 2 and the OID of 11.
  EXPECT_EQ(Derive(dl::KDFX9_42Concatenation, z, c, haSHA1, 20), Digest(haSHA1, Cat(z, Counted(c, 13, 1))));
  V k2 = Derive(dl::KDFX9_42Concatenation, z, c, haSHA512, 65);
  // Octet 64 is the first one past a SHA-512 digest, so it must come from the block with counter
  // 2.
  EXPECT_EQ(k2[64], Digest(haSHA512, Cat(z, Counted(c, 13, 2)))[0]);
}

TEST(DLKDFX942, MalformedParametersAreAssertionFailures) {
  IPtr<tX9_42KDFParameterEncoder> e = tX9_42KDFParameterEncoder::Create();
  e->SetAlgorithmID(kAes128Wrap);
  V good = Bytes(e->Encode(true)), z = {1};
  struct tCase {
    const char* fWhat;
    size_t fAt;
    uint8_t fValue;
  };
  // Each case changes one octet of a valid encoding. Offsets 0 to 5 are the three headers, 6 to 14
  // the OID content, 15 and 16 the counter's header, and 17 to 20 the counter.
  const tCase kAsn[] = {{"outer tag", 0, 0x31}, {"outer length", 1, 0x7F}, {"inner tag", 2, 0x04},
                        {"inner length", 3, 0x7F}, {"oid tag", 4, 0x05}, {"oid length", 5, 0x70},
                        {"counter tag", 15, 0x03}, {"counter length", 16, 0x05}};
  for (const auto& c : kAsn) {
    V p = good;
    p[c.fAt] = c.fValue;
    EXPECT_THROW(Derive(dl::KDFX9_42ASN1BER, z, p, haSHA1, 4), EAssertionFailed) << c.fWhat;
  }
  // An inner sequence without an OID, then one cut off right after its tag.
  EXPECT_THROW(Derive(dl::KDFX9_42ASN1BER, z, V{0x30, 0x02, 0x30, 0x00}, haSHA1, 4), EAssertionFailed);
  EXPECT_THROW(Derive(dl::KDFX9_42ASN1BER, z, V{0x30, 0x02, 0x30}, haSHA1, 4), EAssertionFailed);
  // The counter must be present in full.
  EXPECT_THROW(Derive(dl::KDFX9_42ASN1BER, z, V(good.begin(), good.begin() + 20), haSHA1, 4), EAssertionFailed);
  V cat = Bytes(e->Encode(false));
  // The valid lengths are 0x0B for the sequence and 0x09 for the OID; one too many and one too few
  // break the match between the two.
  const tCase kCat[] = {{"tag", 0, 0x31}, {"oid tag", 2, 0x04}, {"length", 1, 0x0C}, {"oid length", 3, 0x08}};
  for (const auto& c : kCat) {
    V p = cat;
    p[c.fAt] = c.fValue;
    EXPECT_THROW(Derive(dl::KDFX9_42Concatenation, z, p, haSHA1, 4), EAssertionFailed) << c.fWhat;
  }
  // The counter ends at offset 16, so 16 octets leave it one short. The next case has the same gap
  // behind an empty OID.
  EXPECT_THROW(Derive(dl::KDFX9_42Concatenation, z, V(cat.begin(), cat.begin() + 16), haSHA1, 4), EAssertionFailed);
  EXPECT_THROW(Derive(dl::KDFX9_42Concatenation, z, V{0x30, 0x02, 0x06, 0x00, 0, 0, 0}, haSHA1, 4), EAssertionFailed);
  // KDF1 and KDF2 take null parameters, but this form needs them for its counter.
  EXPECT_THROW(dl::KDFKey(dl::KDFX9_42Concatenation, tSecretKey::CreateBytes(TBytes(z.data(), 1)), nullptr, haSHA1, 4),
               EAssertionFailed);
}

// Random secrets and info fields, all four non-empty, against libcrypto's X942KDF-ASN1.
TEST(DLKDFX942, AgainstLibcrypto) {
  const uint64_t seed = TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 g(seed);
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "X942KDF-ASN1", nullptr);
  ASSERT_NE(kdf, nullptr);
  const std::pair<tHashAlgorithm, const char*> kHashes[] = {
      {haSHA1, "SHA1"}, {haSHA256, "SHA256"}, {haSHA384, "SHA384"}, {haSHA512, "SHA512"}};
  for (int round = 0; round < 40; ++round) {
    auto [a, name] = kHashes[round % 4];
    // Each info field has at most 20 octets, so the DER content reaches at most 11 + 80 + 24 = 115
    // and stays below the encoder's limit of 127.
    V z = Rand(g, 1 + g() % 80), ua = Rand(g, 1 + g() % 20), vb = Rand(g, 1 + g() % 20), pub = Rand(g, 1 + g() % 20),
      priv = Rand(g, 1 + g() % 20);
    // Up to 100 octets, so SHA-1 runs through as many as five blocks and the counter is tested
    // beyond 1.
    const size_t klen = 1 + g() % 100;
    IPtr<tX9_42KDFParameterEncoder> e = tX9_42KDFParameterEncoder::Create();
    e->SetAlgorithmID(kAes128Wrap);
    e->SetPartyAInfo(Oct(ua));
    e->SetPartyBInfo(Oct(vb));
    e->SetSuppPubInfo(Oct(pub));
    e->SetSuppPrivInfo(Oct(priv));
    V mine = Derive(dl::KDFX9_42ASN1BER, z, Bytes(e->Encode(true)), a, klen);

    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // Turned off so that SuppPubInfo carries the random octets and not the key length in bits. The
    // parameter array keeps a pointer to this variable, so it has to live until the derivation is
    // done.
    int nokeybits = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(name), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, z.data(), z.size()),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CEK_ALG, const_cast<char*>("AES-128-WRAP"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_X942_PARTYUINFO, ua.data(), ua.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_X942_PARTYVINFO, vb.data(), vb.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_X942_SUPP_PUBINFO, pub.data(), pub.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_X942_SUPP_PRIVINFO, priv.data(), priv.size()),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_X942_USE_KEYBITS, &nokeybits),
        OSSL_PARAM_construct_end()};
    V theirs(klen);
    ASSERT_EQ(EVP_KDF_derive(ctx, theirs.data(), klen, params), 1) << "round " << round;
    EVP_KDF_CTX_free(ctx);
    EXPECT_EQ(mine, theirs) << "round " << round << " seed " << seed;
  }
  EVP_KDF_free(kdf);
}

TEST(DLKDFX942, AgainstOpensslCommandLine) {
  V z = HexToVector("00112233445566778899aabbccddeeff");
  IPtr<tX9_42KDFParameterEncoder> e = tX9_42KDFParameterEncoder::Create();
  e->SetAlgorithmID(kAes128Wrap);
  e->SetPartyAInfo(Oct({0x01, 0x02}));
  e->SetPartyBInfo(Oct({0x03, 0x04}));
  e->SetSuppPubInfo(Oct({0x05, 0x06}));
  e->SetSuppPrivInfo(Oct({0x07, 0x08}));
  V mine = Derive(dl::KDFX9_42ASN1BER, z, Bytes(e->Encode(true)), haSHA256, 40);
  // The raw key goes through od because the comparison needs plain hex. -An drops the offsets, and
  // -v keeps od from folding repeated lines into an asterisk.
  FILE* p = popen("openssl kdf -binary -keylen 40 -kdfopt digest:SHA256 -kdfopt hexsecret:00112233445566778899aabbccddeeff"
                  " -kdfopt cekalg:AES-128-WRAP -kdfopt hexpartyu-info:0102 -kdfopt hexpartyv-info:0304"
                  " -kdfopt hexsupp-pubinfo:0506 -kdfopt hexsupp-privinfo:0708 -kdfopt use-keybits:0 X942KDF-ASN1 | od -An -tx1 -v",
                  "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // The status of a pipeline is that of od, its last command. If openssl itself fails, this shows
  // as a mismatch in the final comparison.
  ASSERT_EQ(pclose(p), 0);
  std::string hex;
  // Only the hex digits are kept, which removes the spaces and line breaks of od.
  for (char c : out)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  EXPECT_EQ(VectorToHex(mine), hex);
}
