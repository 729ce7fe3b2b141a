// The signature schemes over integers: ECDSA and DSA against the CAVP SigVer and SigGen
// files (SigGen.txt carries d and k), the DER and raw encodings with their lenient parse
// and its refusals, the representatives of the three schemes, Nyberg-Rueppel, the allow
// lists and a one-time key that gives s = 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CavpReader.h"
#include "DLTestGroups.h"
#include "TestSupport.h"

using namespace vq;
using namespace vqtest;
using namespace dltest;

namespace {

using V = std::vector<uint8_t>;

// Sign and Verify pass this as the allow list; an algorithm outside it signs nothing and verifies
// as false.
const tHashAlgorithms kAll = {haSHA1, haRipeMD160, haSHA256, haSHA384, haSHA512, haMD2, haSHA224};

tHashAlgorithm HashOf(const std::string& aName) {
  if (aName.find("SHA-1") != std::string::npos) return haSHA1;
  if (aName.find("SHA-224") != std::string::npos) return haSHA224;
  if (aName.find("SHA-256") != std::string::npos) return haSHA256;
  if (aName.find("SHA-384") != std::string::npos) return haSHA384;
  if (aName.find("SHA-512") != std::string::npos) return haSHA512;
  return haNull;
}
V Digest(tHashAlgorithm a, const V& m) {
  tHashAlgorithm got;
  TBytes d = dl::HashMessage(a, m.data(), static_cast<Integer>(m.size()), "no hash", got);
  return V(d.begin(), d.end());
}
V Cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Gives a hex number as n octets, since the raw signature form has no lengths of its own. An odd
// digit count gets a leading 0, surplus zeros go and missing ones are added: "1ff" at n = 3
// becomes 00 01 ff. A number that needs more than n octets keeps its full length.
V Fixed(const std::string& aHex, size_t n) {
  V v = HexToVector(aHex.size() % 2 ? "0" + aHex : aHex);
  while (v.size() > n && v[0] == 0) v.erase(v.begin());
  if (v.size() < n) v.insert(v.begin(), n - v.size(), 0);
  return v;
}
// An independent DER writer: minimal INTEGERs, short or 81 lengths.
V DerLen(size_t n) { return n < 128 ? V{static_cast<uint8_t>(n)} : V{0x81, static_cast<uint8_t>(n)}; }
// The loop drops a leading 00 unless the next octet has its top bit set, since then the 00 keeps
// the INTEGER positive. So 00 7f becomes 02 01 7f, 80 becomes 02 02 00 80, and an empty value is
// written as zero.
V DerInt(V v) {
  while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(v.begin());
  if (v.empty()) v = {0};
  if (v[0] & 0x80) v.insert(v.begin(), 0);
  return Cat(Cat({0x02}, DerLen(v.size())), v);
}
// DerLen writes at most one octet after 81, so the body must stay below 256 octets. For P-521 it
// reaches 2 * (2 + 66) = 136.
V Der(const V& r, const V& s) {
  V body = Cat(DerInt(r), DerInt(s));
  return Cat(Cat({0x30}, DerLen(body.size())), body);
}
bool Verify(dl::tSignGroup& g, tDLSignatureScheme sc, const V& dig, tHashAlgorithm a, const V& sig, bool der) {
  return dl::VerifyDigest(g, sc, dig.data(), static_cast<Integer>(dig.size()), sig.data(),
                          static_cast<Integer>(sig.size()), der, a, kAll);
}
V Sign(dl::tSignGroup& g, tDLSignatureScheme sc, const DSI& x, const V& dig, tHashAlgorithm a, bool der) {
  // The buffer is sized for the longest DER form, which also covers the raw one, and is cut to the
  // count returned. A refused algorithm returns 0 and so gives an empty vector.
  V out(static_cast<size_t>(dl::SignatureLengthForBits(g.fN->MSB())));
  Integer n = dl::SignDigest(g, sc, x, dig.data(), static_cast<Integer>(dig.size()), a, kAll, der, out.data(),
                             static_cast<Integer>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}
std::string CurveOf(const tCavpBlock& b) {
  const std::string s = b.Section().begin()->first;  // "P-256,SHA-384"
  return s.substr(0, s.find(','));
}

}  // namespace

TEST(ECDSA, CavpSigVer) {
  tCavpFile f("cavp/dss/186-3ecdsatestvectors/SigVer.rsp");
  size_t checked = 0, accepted = 0;
  f.ForEach([&](tCavpBlock& b) {
    const std::string curve = CurveOf(b);
    // Curves whose name does not start with P are left out; their fields are passed to Ignore and
    // the case does not count towards the totals below.
    if (curve[0] != 'P') {
      for (const char* k : {"Msg", "Qx", "Qy", "R", "S", "Result"}) b.Ignore(k);
      return;
    }
    tECGroup e(curve.c_str());
    e.SetW(Hex(b.Get("Qx")), Hex(b.Get("Qy")));
    const tHashAlgorithm a = HashOf(b.Section().begin()->first);
    V dig = Digest(a, b.Hex("Msg"));
    // r and s are residues modulo n, so their width follows the order in whole octets: 521 bits
    // give (521 + 7) / 8 = 66.
    const size_t w = (e.fN->MSB() + 7) / 8;
    const std::string r = b.Get("R"), s = b.Get("S");
    const bool expected = b.Get("Result")[0] == 'P';
    dl::tSignGroup g = e.Sign();
    EXPECT_EQ(Verify(g, dlssaDSA, dig, a, Der(Fixed(r, w), Fixed(s, w)), true), expected) << b.Where();
    EXPECT_EQ(Verify(g, dlssaDSA, dig, a, Cat(Fixed(r, w), Fixed(s, w)), false), expected) << b.Where();
    // The bit-exact IEEE 1363 form agrees for these orders, whose truncation is whole octets.
    EXPECT_EQ(Verify(g, dlSSADSA_P1363, dig, a, Cat(Fixed(r, w), Fixed(s, w)), false), expected) << b.Where();
    ++checked;
    accepted += expected;
  });
  // A loop over no cases would pass, so the totals are checked: enough cases were read, and enough
  // of them were valid that a verifier refusing everything would fail.
  EXPECT_GE(checked, 300u);
  EXPECT_GT(accepted, 50u);
}

TEST(ECDSA, CavpSigGenReplaysK) {
  tCavpFile f("cavp/dss/186-3ecdsatestvectors/SigGen.txt");
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    const std::string curve = CurveOf(b);
    if (curve[0] != 'P') {
      for (const char* k : {"Msg", "d", "Qx", "Qy", "k", "R", "S"}) b.Ignore(k);
      return;
    }
    tECGroup e(curve.c_str());
    DSI d = Hex(b.Get("d"));
    e.SetWFromPrivate(d);
    EXPECT_EQ(ToHex(e.FromUnits(e.fWx)), ToHex(Hex(b.Get("Qx")))) << b.Where();
    EXPECT_EQ(ToHex(e.FromUnits(e.fWy)), ToHex(Hex(b.Get("Qy")))) << b.Where();
    // One-time keys come from this queue and each signature uses one up, which makes r and s
    // repeatable. g draws from the queue of e, so k is queued again before the DER run and e must
    // outlive g.
    e.fK.fQueue.push_back(Hex(b.Get("k")));
    const tHashAlgorithm a = HashOf(b.Section().begin()->first);
    V dig = Digest(a, b.Hex("Msg"));
    const size_t w = (e.fN->MSB() + 7) / 8;
    dl::tSignGroup g = e.Sign();
    V sig = Sign(g, dlssaDSA, d, dig, a, false);
    EXPECT_EQ(VectorToHex(sig), VectorToHex(Cat(Fixed(b.Get("R"), w), Fixed(b.Get("S"), w)))) << b.Where();
    EXPECT_TRUE(Verify(g, dlssaDSA, dig, a, sig, false)) << b.Where();
    // The DER form carries the same r and s.
    e.fK.fQueue.push_back(Hex(b.Get("k")));
    EXPECT_EQ(VectorToHex(Sign(g, dlssaDSA, d, dig, a, true)),
              VectorToHex(Der(Fixed(b.Get("R"), w), Fixed(b.Get("S"), w))))
        << b.Where();
    ++checked;
  });
  EXPECT_GE(checked, 70u);
}

namespace {

// The P, Q, G block before each group of DSA cases.
struct tDomain {
  // The file states p, q and g once and lets the following cases rely on them, so they are kept
  // here between blocks as hex text.
  std::string p, q, g;
};

}  // namespace

TEST(DSA, CavpSigVer) {
  tCavpFile f("cavp/dss/186-3dsatestvectors/SigVer.rsp");
  tDomain dom;
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    // A block with P replaces the current domain and is not a case itself. Cases use the last
    // domain seen, so the blocks must be handled in file order.
    if (b.Has("P")) {
      dom = {b.Get("P"), b.Get("Q"), b.Get("G")};
      return;
    }
    tFFGroup ff(dom.p, dom.q, dom.g);
    ff.fY = Hex(b.Get("Y"));
    b.Ignore("X");
    const tHashAlgorithm a = HashOf(b.SectionValue("mod"));
    V dig = Digest(a, b.Hex("Msg"));
    // The width comes from q, not p, because r and s are reduced modulo q: a 160-bit q gives 20
    // octets each, however large p is.
    const size_t w = (ff.fQ->MSB() + 7) / 8;
    const bool expected = b.Get("Result")[0] == 'P';
    dl::tSignGroup g = ff.Sign();
    EXPECT_EQ(Verify(g, dlssaDSA, dig, a, Cat(Fixed(b.Get("R"), w), Fixed(b.Get("S"), w)), false), expected)
        << b.Where();
    EXPECT_EQ(Verify(g, dlssaDSA, dig, a, Der(Fixed(b.Get("R"), w), Fixed(b.Get("S"), w)), true), expected)
        << b.Where();
    ++checked;
  });
  EXPECT_GE(checked, 100u);
}

TEST(DSA, CavpSigGenReplaysK) {
  tCavpFile f("cavp/dss/186-3dsatestvectors/SigGen.txt");
  tDomain dom;
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    if (b.Has("P")) {
      dom = {b.Get("P"), b.Get("Q"), b.Get("G")};
      return;
    }
    tFFGroup ff(dom.p, dom.q, dom.g);
    DSI x = Hex(b.Get("X"));
    ff.fY = Hex(b.Get("Y"));
    EXPECT_EQ(ToHex(ff.fG->ExpModTo(x, ff.fP, true)), ToHex(ff.fY)) << b.Where();
    ff.fK.fQueue.push_back(Hex(b.Get("K")));
    const tHashAlgorithm a = HashOf(b.SectionValue("mod"));
    V dig = Digest(a, b.Hex("Msg"));
    const size_t w = (ff.fQ->MSB() + 7) / 8;
    dl::tSignGroup g = ff.Sign();
    V sig = Sign(g, dlssaDSA, x, dig, a, false);
    EXPECT_EQ(VectorToHex(sig), VectorToHex(Cat(Fixed(b.Get("R"), w), Fixed(b.Get("S"), w)))) << b.Where();
    EXPECT_TRUE(Verify(g, dlssaDSA, dig, a, sig, false)) << b.Where();
    ++checked;
  });
  EXPECT_GE(checked, 100u);
}

TEST(DLSignature, LengthsOfTheEncodings) {
  // The longest DER form for 160 bits: an INTEGER takes 2 + 21 octets with its leading 00, two of
  // them 46, and the SEQUENCE header makes 48. For 521 bits, 66 octets need no 00, the body is
  // 136, and its length takes two octets: 3 + 136 = 139.
  EXPECT_EQ(dl::SignatureLengthForBits(160), 48);
  EXPECT_EQ(dl::SignatureLengthForBits(521), 139);
  for (Cardinal bits : {8u, 100u, 160u, 224u, 256u, 384u, 521u, 1000u, 2040u, 2048u, 4096u}) {
    EXPECT_GE(dl::SignatureLengthForBits(bits), static_cast<Integer>(2 * ((bits + 7) / 8))) << bits;
  }
  // Small r and s: DER shrinks, raw stays 2 ceil(bits(n) / 8).
  V out(200);
  EXPECT_EQ(dl::EncodeSignature(Hex("1"), Hex("80"), 256, false, out.data(), 200), 64);
  EXPECT_EQ(VectorToHex(V(out.begin(), out.begin() + dl::EncodeSignature(Hex("1"), Hex("80"), 256, true, out.data(), 200))),
            "3007020101020200" "80");
  EXPECT_EQ(VectorToHex(V(out.begin(), out.begin() + dl::EncodeSignature(Hex("0"), Hex("7f"), 256, true, out.data(), 200))),
            "30060201000201" "7f");
  EXPECT_EQ(RaisedMessage([&] { dl::EncodeSignature(Hex("1"), Hex("1"), 256, false, out.data(), 63); }),
            "Insufficient buffer: 64 - 63");
  EXPECT_EQ(RaisedMessage([&] { dl::EncodeSignature(Hex("ff"), Hex("1"), 256, true, out.data(), 8); }),
            "Insufficient buffer: 9 - 8");
  // A long INTEGER and SEQUENCE take 81 lengths.
  const std::string big(2 * 130, 'f');
  out.resize(300);
  Integer n = dl::EncodeSignature(Hex(big), Hex(big), 1040, true, out.data(), 300);
  // 130 octets of ff take a leading 00, so an INTEGER is 3 + 131 = 134 octets. Two make 268, which
  // is past 255, so the SEQUENCE length takes 82 and two octets, 4 with the tag: 272 in all.
  EXPECT_EQ(n, 4 + 2 * (3 + 131));
  EXPECT_EQ(out[0], 0x30);
  EXPECT_EQ(out[1], 0x82);
  EXPECT_EQ(out[4], 0x02);
  EXPECT_EQ(out[5], 0x81);
  EXPECT_EQ(out[6], 131);
}

// One valid P-256 signature, then every way of breaking its encoding.
TEST(DLSignature, LenientParseAndItsRefusals) {
  tECGroup e("P-256");
  DSI d = Hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
  e.SetWFromPrivate(d);
  dl::tSignGroup g = e.Sign();
  V dig = Digest(haSHA256, {'s', 'a', 'm', 'p', 'l', 'e'});
  V raw = Sign(g, dlssaDSA, d, dig, haSHA256, false);
  ASSERT_EQ(raw.size(), 64u);
  V r(raw.begin(), raw.begin() + 32), s(raw.begin() + 32, raw.end());
  V der = Der(r, s);
  ASSERT_TRUE(Verify(g, dlssaDSA, dig, haSHA256, der, true));
  ASSERT_TRUE(Verify(g, dlssaDSA, dig, haSHA256, raw, false));
  // Accepted by design: a leading 00 before a raw signature, non-minimal INTEGERs, an
  // INTEGER whose top bit is set read as positive, long-form lengths that fit.
  EXPECT_TRUE(Verify(g, dlssaDSA, dig, haSHA256, Cat({0}, raw), false));
  V nonMinimal = Cat(Cat({0x30, static_cast<uint8_t>(2 + 33 + 2 + 33), 0x02, 33, 0}, r), Cat(Cat({0x02, 33, 0}, s), {}));
  EXPECT_TRUE(Verify(g, dlssaDSA, dig, haSHA256, nonMinimal, true));
  V noPad = Cat(Cat({0x30, static_cast<uint8_t>(2 + 32 + 2 + 32), 0x02, 32}, r), Cat({0x02, 32}, s));
  EXPECT_TRUE(Verify(g, dlssaDSA, dig, haSHA256, noPad, true));
  V longLen = Cat(Cat({0x30, 0x81, static_cast<uint8_t>(2 + 32 + 2 + 32), 0x02, 32}, r), Cat({0x02, 0x81, 32}, s));
  // The long-form length of s adds an octet to the body, which is now 2 + 32 + 3 + 32 = 69, so the
  // length is set from the real size less the three header octets.
  longLen[2] = static_cast<uint8_t>(longLen.size() - 3);
  EXPECT_TRUE(Verify(g, dlssaDSA, dig, haSHA256, longLen, true));

  const std::string n = ToHex(e.fN);
  const DSI nd = e.fN;
  struct tCase {
    const char* fWhat;
    V fSig;
    bool fDer;
  };
  auto der2 = [&](const V& a, const V& b) { return Der(a, b); };
  // The range is [1, n - 1]. A verifier that reduced first would read n as 0 and n + 1 as 1, so
  // both are tried beside zero itself.
  const V zero32(32, 0), n32 = Fixed(n, 32), n1 = Fixed(ToHex(nd->AddInt32To(1, true)), 32);
  V trailing = Cat(der, {0});
  V seqLong = der;
  seqLong[1]++;
  V seqShort = der;
  seqShort[1]--;
  // The SEQUENCE length counts the 00 that DerInt puts before s when its top bit is set, so that
  // the empty INTEGER for r is what is wrong here.
  V int0 = Cat({0x30, static_cast<uint8_t>(2 + 2 + s.size() + (s[0] & 0x80 ? 1 : 0)), 0x02, 0x00}, DerInt(s));
  V len80 = der;
  len80[1] = 0x80;
  V len83 = Cat({0x30, 0x83, 0, 0}, V(der.begin() + 2, der.end()));
  // The lengths add up: 34 and 35 octets of content and two headers make 73 = 0x49. What is
  // refused is the padding, two and three zeros where one is the limit.
  V overLong = Cat(Cat({0x30, 0x49, 0x02, 0x22, 0, 0}, r), Cat({0x02, 0x23, 0, 0, 0}, s));
  V rawOne = Cat({1}, raw);
  V badTag = der;
  badTag[0] = 0x31;
  V badIntTag = der;
  badIntTag[2] = 0x03;
  // The shortest DER signature has 8 octets, a 2-octet header and two INTEGERs of 3, so the row
  // cut to 7 is too short whatever it holds.
  const tCase kCases[] = {
      {"trailing octet after s", trailing, true},
      {"SEQUENCE length one too long", seqLong, true},
      {"SEQUENCE length one too short", seqShort, true},
      {"INTEGER of length 0", int0, true},
      {"length octet 80", len80, true},
      {"length octet 83", len83, true},
      {"INTEGERs longer than a + 1", overLong, true},
      {"outer tag 31", badTag, true},
      {"INTEGER tag 03", badIntTag, true},
      {"r = 0", der2(zero32, s), true},
      {"s = 0", der2(r, zero32), true},
      {"r = n", der2(n32, s), true},
      {"s = n", der2(r, n32), true},
      {"r = n + 1", der2(n1, s), true},
      {"s = n + 1", der2(r, n1), true},
      {"raw r = 0", Cat(zero32, s), false},
      {"raw s = n", Cat(r, n32), false},
      {"raw 2b + 1 without a leading 00", rawOne, false},
      {"raw one octet short", V(raw.begin(), raw.end() - 1), false},
      {"raw two octets long", Cat(raw, {0, 0}), false},
      {"empty", V{}, true},
      {"empty raw", V{}, false},
      {"too short for DER", V(der.begin(), der.begin() + 7), true},
      {"DER parsed as raw", der, false},
      {"raw parsed as DER", raw, true},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(Verify(g, dlssaDSA, dig, haSHA256, c.fSig, c.fDer)) << c.fWhat;
  }
  // A changed digest fails as well.
  V other = dig;
  other[0] ^= 1;
  EXPECT_FALSE(Verify(g, dlssaDSA, other, haSHA256, der, true));
}

TEST(DLSignature, RepresentativesOfTheSchemes) {
  V dig(32);
  for (size_t i = 0; i < 32; ++i) dig[i] = static_cast<uint8_t>(0xF0 + i);
  auto rep = [&](tDLSignatureScheme sc, Cardinal bits) {
    return ToHex(dl::Representative(sc, dig.data(), 32, haSHA256, bits, "X"));
  };
  // A 239-bit order: whole octets (29 of them, 232 bits) against the exact 239 bits.
  EXPECT_EQ(rep(dlssaDSA, 239), ToHex(FromBytes(dig.data(), 29)));
  // A shift of 256 - 239 = 17 keeps 239 bits. Nyberg-Rueppel shifts by one more and keeps 238,
  // which puts the value below n, as a 239-bit n is at least 2^238.
  EXPECT_EQ(rep(dlSSADSA_P1363, 239), ToHex(FromBytes(dig.data(), 32)->ShrTo(17, true)));
  EXPECT_EQ(rep(dlssaNR, 239), ToHex(FromBytes(dig.data(), 32)->ShrTo(18, true)));
  EXPECT_NE(rep(dlssaDSA, 239), rep(dlSSADSA_P1363, 239));
  // P-521 with SHA-512: the whole digest; P-192 with SHA-256: the leading 24 octets.
  V d64 = Digest(haSHA512, {1});
  EXPECT_EQ(ToHex(dl::Representative(dlssaDSA, d64.data(), 64, haSHA512, 521, "X")), ToHex(FromBytes(d64.data(), 64)));
  EXPECT_EQ(rep(dlssaDSA, 192), ToHex(FromBytes(dig.data(), 24)));
  // EMSA1 shifts by the algorithm's digest size, not by the count given.
  EXPECT_EQ(ToHex(dl::EMSA1(dig.data(), 20, haSHA256, 160)), ToHex(FromBytes(dig.data(), 20)->ShrTo(96, true)));
  EXPECT_EQ(RaisedMessage([&] { dl::EMSA1(dig.data(), 20, haWhirlpool, 160); }), "EMSA1: Unsupported hash algorithm");
  EXPECT_EQ(RaisedMessage([&] { dl::Representative(static_cast<tDLSignatureScheme>(3), dig.data(), 32, haSHA256, 256,
                                                   "SSASignatureGeneration"); }),
            "SSASignatureGeneration: Unsupported scheme");
}

TEST(DLSignature, AllowListsAndNyberRueppel) {
  tECGroup e("P-384");
  DSI d = Hex("6b9d3dad2e1b8c1c05b19875b6659f4de23c3b667bf297ba9aa47740787137d896d5724e4c70a825f872c9ea60d2edf5");
  e.SetWFromPrivate(d);
  dl::tSignGroup g = e.Sign();
  V dig = Digest(haSHA384, {'x'});
  V out(200);
  // Not allowed: nothing written, 0; verification False.
  tHashAlgorithms only256 = {haSHA256};
  EXPECT_EQ(dl::SignDigest(g, dlssaDSA, d, dig.data(), 48, haSHA384, only256, false, out.data(), 200), 0);
  EXPECT_EQ(dl::SignDigest(g, dlssaDSA, d, dig.data(), 48, static_cast<tHashAlgorithm>(16), kAll, false, out.data(), 200), 0);
  V sig = Sign(g, dlssaDSA, d, dig, haSHA384, false);
  // The same signature passes with kAll in the next check, so the list alone is the reason for
  // this refusal.
  EXPECT_FALSE(dl::VerifyDigest(g, dlssaDSA, dig.data(), 48, sig.data(), static_cast<Integer>(sig.size()), false,
                                haSHA384, only256));
  EXPECT_TRUE(Verify(g, dlssaDSA, dig, haSHA384, sig, false));
  // Nyberg-Rueppel round trip, DER and raw; the DSA verifier does not take it.
  for (bool der : {false, true}) {
    V nr = Sign(g, dlssaNR, d, dig, haSHA384, der);
    EXPECT_TRUE(Verify(g, dlssaNR, dig, haSHA384, nr, der));
    EXPECT_FALSE(Verify(g, dlssaDSA, dig, haSHA384, nr, der));
    V bad = dig;
    // The bit must lie in the part that is used. For a 384-bit order the scheme takes the leading
    // 383 bits, so a change to the last bit of the digest would go unnoticed.
    bad[5] ^= 0x40;
    EXPECT_FALSE(Verify(g, dlssaNR, bad, haSHA384, nr, der));
  }
  // NR verification takes s = 0 (P = r W).
  DSI f;
  EXPECT_TRUE(dl::VerificationPrimitiveNR(g, Hex("1234"), Hex("0"), f));
  EXPECT_FALSE(dl::VerificationPrimitiveNR(g, Hex("0"), Hex("5"), f));
  EXPECT_FALSE(dl::VerificationPrimitiveNR(g, Hex("5"), e.fN, f));
  EXPECT_EQ(RaisedMessage([&] {
              dl::VerifyDigest(g, static_cast<tDLSignatureScheme>(7), dig.data(), 48, sig.data(),
                               static_cast<Integer>(sig.size()), false, haSHA384, kAll);
            }),
            "SSASignatureVerification: Unsupported scheme");
}

// A private key chosen so that the first one-time key gives s = 0: the signature comes
// from the second one.
TEST(DLSignature, NewOneTimeKeyWhenSIsZero) {
  tECGroup e("P-256");
  V dig = Digest(haSHA256, {'z'});
  DSI k1 = Hex("1111"), k2 = Hex("2222");
  tUnit rx[ec::kMaxUnits], ry[ec::kMaxUnits];
  // The order of work is turned round: r1 is found from k1 first, then x is solved from s = (f + x
  // r1) / k1 = 0, so that the private key fits the one-time key.
  ASSERT_TRUE(e.Mul(k1, e.fC.fGx, e.fC.fGy, rx, ry));
  DSI r1 = e.FromUnits(rx)->ModTo(e.fN, true);
  DSI f = FromBytes(dig.data(), 32)->ModTo(e.fN, true);
  // x = -f / r1 mod n makes r1 x + f = 0.
  DSI x = f->NegModTo(e.fN, true)->MulModTo(r1->InvModTo(e.fN, true), e.fN, false);
  e.SetWFromPrivate(x);
  // The order matters: k1 is tried first and gives s = 0, so k2 must be taken next. The r of the
  // signature is then compared with the x coordinate of k2 G.
  e.fK.fQueue = {k1, k2};
  dl::tSignGroup g = e.Sign();
  V sig = Sign(g, dlssaDSA, x, dig, haSHA256, false);
  ASSERT_TRUE(e.Mul(k2, e.fC.fGx, e.fC.fGy, rx, ry));
  EXPECT_EQ(VectorToHex(V(sig.begin(), sig.begin() + 32)), VectorToHex(Fixed(ToHex(e.FromUnits(rx)->ModTo(e.fN, true)), 32)));
  EXPECT_TRUE(Verify(g, dlssaDSA, dig, haSHA256, sig, false));
  EXPECT_TRUE(e.fK.fQueue.empty());
  // A group whose one-time keys always fail ends in an assertion failure, not a loop.
  dl::tSignGroup broken = g;
  // The copy replaces the pair maker alone and leaves g as it was. The maker fails without setting
  // either output, and both schemes must stop with the exception.
  broken.fNewKeyPair = [](DSI&, DSI&) { return false; };
  EXPECT_THROW(Sign(broken, dlssaDSA, x, dig, haSHA256, false), EAssertionFailed);
  EXPECT_THROW(Sign(broken, dlssaNR, x, dig, haSHA256, false), EAssertionFailed);
}
