// Key agreement over integers: the ECC CDH primitive vectors, the SP 800-56A toolkit
// examples for MQV and DH on Z (their key derivation and confirmation differ from ours),
// the shared-value octets, the kdNone and derivation tail, the X9.42 key-confirmation
// tag against an independent computation with libcrypto, and the cofactor scalars.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CavpReader.h"
#include "DLTestGroups.h"
#include "TestSupport.h"
#include "Veldrin.DSI.DiscreteLog.KeyAgreement.h"

using namespace vq;
using namespace vqtest;
using namespace dltest;

namespace {

using V = std::vector<uint8_t>;

V KeyBytes(const IPtr<iSecretKey>& k) { return V(k->GetKey(), k->GetKey() + k->GetKeyLen()); }
IPtr<iSecretKey> Key(const V& v) { return tSecretKey::CreateBytes(TBytes(v.data(), v.size())); }
V Cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The toolkit example files: "name is" followed by hex lines, scheme headers such as
// "FullMQV(P-192)" or "MQV2(160)", domain values P, Q, G in the finite-field file.
struct tToolkitCase {
  std::string fScheme;
  std::map<std::string, std::string> fValues;  // first value of each name in the scheme
  std::string fP, fQ, fG;
};

bool IsHexLine(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ' ') return false;
  return true;
}

std::vector<tToolkitCase> ReadToolkit(const std::string& aFile) {
  std::ifstream in(VectorPath(aFile));
  EXPECT_TRUE(in.good()) << aFile;
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    lines.push_back(s);
  }
  std::vector<tToolkitCase> out;
  std::string p, q, g;
  tToolkitCase* cur = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& s = lines[i];
    const size_t paren = s.find('(');
    if (paren != std::string::npos && paren > 0 && s.back() == ')' && s.find(' ') == std::string::npos) {
      out.push_back({s.substr(0, paren) + s.substr(paren), {}, p, q, g});
      cur = &out.back();
      continue;
    }
    if (s.size() > 3 && s.compare(s.size() - 3, 3, " is") == 0 && s.find(' ') == s.size() - 3) {
      const std::string name = s.substr(0, s.size() - 3);
      std::string hex;
      size_t j = i + 1;
      for (; j < lines.size(); ++j) {
        if (IsHexLine(lines[j])) {
          for (char c : lines[j])
            if (c != ' ') hex += c;
        } else if (!lines[j].empty() && lines[j][0] == '-') {
          continue;  // page rules, also inside a value
        } else {
          break;
        }
      }
      if (name == "P" && !cur) p = hex;
      if (name == "Q" && !cur) q = hex;
      if (name == "G" && !cur) g = hex;
      if (name == "P" || name == "Q" || name == "G") {
        if (cur) {
          // A new domain starts: later schemes use it.
          if (name == "P") p = hex, cur = nullptr;
        }
        if (name == "Q") q = hex;
        if (name == "G") g = hex;
      } else if (cur && !cur->fValues.count(name)) {
        cur->fValues[name] = hex;
      }
    }
  }
  return out;
}

V ZOf(const DSI& z, const DSI& p) {
  IPtr<iSecretKey> k = tSecretKey::Create();
  dl::AppendSharedValue(k, z, p);
  return KeyBytes(k);
}

}  // namespace

TEST(DLAgree, EccCdhPrimitiveVectors) {
  tCavpFile f("cavp/components/ecccdhtestvectors/KAS_ECC_CDH_PrimitiveTest.txt");
  size_t checked = 0;
  f.ForEach([&](tCavpBlock& b) {
    const std::string curve = b.Section().begin()->first;
    b.Ignore("COUNT");
    if (curve[0] != 'P') {
      for (const char* k : {"QCAVSx", "QCAVSy", "dIUT", "QIUTx", "QIUTy", "ZIUT"}) b.Ignore(k);
      return;
    }
    tECGroup e(curve.c_str());
    DSI d = Hex(b.Get("dIUT"));
    e.SetWFromPrivate(d);
    EXPECT_EQ(ToHex(e.FromUnits(e.fWx)), ToHex(Hex(b.Get("QIUTx")))) << b.Where();
    EXPECT_EQ(ToHex(e.FromUnits(e.fWy)), ToHex(Hex(b.Get("QIUTy")))) << b.Where();
    tUnit x[ec::kMaxUnits], y[ec::kMaxUnits], rx[ec::kMaxUnits], ry[ec::kMaxUnits];
    e.ToUnits(Hex(b.Get("QCAVSx")), x);
    e.ToUnits(Hex(b.Get("QCAVSy")), y);
    ASSERT_TRUE(e.Mul(d, x, y, rx, ry));
    const DSI p = Hex(ec::FindNISTCurve(curve.c_str())->fP);
    // kdNone with akLen 0 hands out Z itself.
    IPtr<iSecretKey> z = tSecretKey::Create(), k;
    dl::AppendSharedValue(z, e.FromUnits(rx), p);
    EXPECT_TRUE(dl::AgreementTail(z, nullptr, haSHA1, kdNone, 0, false, k, nullptr, nullptr, nullptr));
    EXPECT_EQ(VectorToHex(KeyBytes(k)), VectorToHex(b.Hex("ZIUT"))) << b.Where();
    ++checked;
  });
  EXPECT_EQ(checked, 125u);
}

TEST(DLAgree, ToolkitMQVAndDHOverCurves) {
  size_t mqv = 0, dh = 0;
  for (const auto& c : ReadToolkit("cavp/toolkit-examples/KS_ECC_Prime.txt")) {
    const size_t open = c.fScheme.find('('), close = c.fScheme.find(')');
    const std::string kind = c.fScheme.substr(0, open), curve = c.fScheme.substr(open + 1, close - open - 1);
    if (curve[0] != 'P' || !c.fValues.count("Z")) continue;
    SCOPED_TRACE(c.fScheme);
    tECGroup e(curve.c_str());
    const DSI p = Hex(ec::FindNISTCurve(curve.c_str())->fP), one = Hex("1");
    auto val = [&](const char* k) { return Hex(c.fValues.at(k)); };
    auto pointUnits = [&](const char* x, const char* y, tUnit* ux, tUnit* uy) {
      e.ToUnits(val(x), ux);
      e.ToUnits(val(y), uy);
    };
    if (kind == "FullMQV") {
      for (bool cof : {false, true}) {
        // U's side: e = dsU avf(QeU) + deU; z = x(e (avf(QeV) QsV + QeV)).
        DSI ee = dl::MQVScalar(e.fN, one, cof, val("dsU"), val("deU"), val("QeU_x"));
        DSI t2 = dl::MQVAssociate(e.fN, val("QeV_x"));
        tUnit sx[ec::kMaxUnits], sy[ec::kMaxUnits], ax[ec::kMaxUnits], ay[ec::kMaxUnits], vx[ec::kMaxUnits],
            vy[ec::kMaxUnits], rx[ec::kMaxUnits], ry[ec::kMaxUnits];
        pointUnits("QsV_x", "QsV_y", sx, sy);
        pointUnits("QeV_x", "QeV_y", vx, vy);
        ASSERT_TRUE(e.Mul(t2, sx, sy, ax, ay));
        ASSERT_EQ(e.fC.fCurve.Add(ax, ay, ax, ay, 0, vx, vy, 0), 0u);
        ASSERT_TRUE(e.Mul(ee, ax, ay, rx, ry));
        EXPECT_EQ(VectorToHex(ZOf(e.FromUnits(rx), p)), VectorToHex(HexToVector(c.fValues.at("Z"))));
      }
      ++mqv;
    } else if (kind == "FullUnifiedCDH" || kind == "EphemeralUnifiedCDH") {
      // Ze = x(deU QeV); the full unified form appends Zs = x(dsU QsV).
      tUnit qx[ec::kMaxUnits], qy[ec::kMaxUnits], rx[ec::kMaxUnits], ry[ec::kMaxUnits];
      pointUnits("QeV_x", "QeV_y", qx, qy);
      ASSERT_TRUE(e.Mul(val("deU"), qx, qy, rx, ry));
      V z = ZOf(e.FromUnits(rx), p);
      if (kind == "FullUnifiedCDH") {
        pointUnits("QsV_x", "QsV_y", qx, qy);
        ASSERT_TRUE(e.Mul(val("dsU"), qx, qy, rx, ry));
        z = Cat(z, ZOf(e.FromUnits(rx), p));
      }
      EXPECT_EQ(VectorToHex(z), VectorToHex(HexToVector(c.fValues.at("Z"))));
      ++dh;
    }
  }
  EXPECT_EQ(mqv, 5u);
  EXPECT_GE(dh, 5u);
}

TEST(DLAgree, ToolkitMQVAndDHOverFiniteFields) {
  size_t mqv = 0, dh = 0;
  for (const auto& c : ReadToolkit("cavp/toolkit-examples/KS_FFC_All.txt")) {
    if (!c.fValues.count("Z")) continue;
    SCOPED_TRACE(c.fScheme);
    const DSI p = Hex(c.fP), q = Hex(c.fQ), one = Hex("1");
    auto val = [&](const char* k) { return Hex(c.fValues.at(k)); };
    const std::string kind = c.fScheme.substr(0, c.fScheme.find('('));
    if (kind == "MQV2") {
      // e = xU avf(tU) + rU; z = (tV yV^avf(tV))^e mod p.
      DSI e = dl::MQVScalar(q, one, false, val("xU"), val("rU"), val("tU"));
      DSI base = val("yV")->ExpModTo(dl::MQVAssociate(q, val("tV")), p, true)->MulModTo(val("tV"), p, true);
      EXPECT_EQ(VectorToHex(ZOf(base->ExpModTo(e, p, true), p)), VectorToHex(HexToVector(c.fValues.at("Z"))));
      ++mqv;
    } else if (kind == "dhHybrid1") {
      // Ze || Zs: the ephemeral value first, the static one after.
      V z = Cat(ZOf(val("tV")->ExpModTo(val("rU"), p, true), p), ZOf(val("yV")->ExpModTo(val("xU"), p, true), p));
      EXPECT_EQ(VectorToHex(z), VectorToHex(HexToVector(c.fValues.at("Z"))));
      ++dh;
    }
  }
  EXPECT_EQ(mqv, 3u);
  EXPECT_EQ(dh, 3u);
}

TEST(DLAgree, TailOfTheSchemes) {
  const V zv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  IPtr<iSecretKey> z = Key(zv), k;
  // kdNone, aK nil: Z itself; False (still Z) when a length is asked that differs.
  EXPECT_TRUE(dl::AgreementTail(z, nullptr, haSHA1, kdNone, 0, false, k, nullptr, nullptr, nullptr));
  EXPECT_EQ(KeyBytes(k), zv);
  k = nullptr;
  EXPECT_TRUE(dl::AgreementTail(z, nullptr, haSHA1, kdNone, 10, true, k, nullptr, nullptr, nullptr));
  k = nullptr;
  EXPECT_FALSE(dl::AgreementTail(z, nullptr, haSHA1, kdNone, 9, true, k, nullptr, nullptr, nullptr));
  EXPECT_EQ(KeyBytes(k), zv);
  // aK given: replaced from 0 when the lengths agree, else False and untouched.
  IPtr<iSecretKey> given = Key(V(10, 0xEE));
  EXPECT_TRUE(dl::AgreementTail(z, nullptr, haSHA1, kdNone, 10, true, given, nullptr, nullptr, nullptr));
  EXPECT_EQ(KeyBytes(given), zv);
  given = Key(V(12, 0xEE));
  EXPECT_FALSE(dl::AgreementTail(z, nullptr, haSHA1, kdNone, 12, true, given, nullptr, nullptr, nullptr));
  EXPECT_EQ(KeyBytes(given), V(12, 0xEE));
  // Derivations: the secret-key forms over Z and P.
  IPtr<iSecretKey> p = Key({0xAB});
  EXPECT_TRUE(dl::AgreementTail(z, p, haSHA256, kdKDF2, 40, true, k, nullptr, nullptr, nullptr));
  EXPECT_EQ(KeyBytes(k), KeyBytes(dl::KDFKey(dl::KDF2, z, p, haSHA256, 40)));
  EXPECT_TRUE(dl::AgreementTail(z, nullptr, haSHA1, kdKDF1, 16, true, k, nullptr, nullptr, nullptr));
  EXPECT_EQ(KeyBytes(k), KeyBytes(dl::KDFKey(dl::KDF1, z, nullptr, haSHA1, 16)));
  // The KDF1 default asked for more than one digest refuses.
  EXPECT_EQ(RaisedMessage([&] { dl::AgreementTail(z, nullptr, haSHA1, kdKDF1, 32, true, k, nullptr, nullptr, nullptr); }),
            "KDF1: Key length exceeds the digest size");
  // The X9.42 forms need their parameter.
  EXPECT_THROW(dl::AgreementTail(z, nullptr, haSHA1, kdX9_42ASN1BER, 16, true, k, nullptr, nullptr, nullptr),
               EAssertionFailed);
}

// The X9.42 tag recomputed with libcrypto from its definition.
TEST(DLAgree, KeyConfirmationTag) {
  const V zv = HexToVector("00112233445566778899aabbccddeeff0011");
  const V algId = HexToVector("300b0609608648016503040105");  // 30 L 06 (L - 2) aes128-wrap
  const V idA = {'A', 'L', 'I', 'C', 'E'}, idB = {'B', 'O', 'B'};
  const V ya = {0x04, 1, 2}, tb = {0x02, 9};
  const char kText[] = "This is an implementation validation message from DUT to KMVS to validate DUT\x92s implementation.";
  ASSERT_EQ(sizeof kText - 1, 95u);
  EXPECT_EQ(std::memcmp(dl::kX9_42MacText, kText, 95), 0);
  // Elements stand in as integers; their octets come from the encoder given.
  DSI eya = FromBytes(ya.data(), ya.size()), etb = FromBytes(tb.data(), tb.size());
  dl::tEncodeElement enc = [&](const GE& g) {
    return g.get() == eya.get() ? TBytes(ya.data(), ya.size()) : TBytes(tb.data(), tb.size());
  };
  for (int withElements = 0; withElements < 2; ++withElements) {
    IPtr<tX9_42MacTagParams> t = tX9_42MacTagParams::Create();
    t->SetAlgorithmID(Key(algId));
    t->SetCounter(0x01020304);
    t->SetIdA(Key(idA));
    t->SetIdB(Key(idB));
    t->SetMacTagLen(20);
    if (withElements) {
      t->SetYA(GE(eya.get()));
      t->SetTB(GE(etb.get()));
    }
    IPtr<iSecretKey> k;
    ASSERT_TRUE(dl::AgreementTail(Key(zv), nullptr, haSHA1, kdNone, 0, false, k, IPtr<iX9_42MacTagParams>(t.get()),
                                  nullptr, enc));
    // Model: key = 44 zeros || SHA1(Z || AlgorithmID || 00000001)[0..20); data =
    // IdA || IdB || YA || YB || TA || TB || text, an absent element one 00 octet.
    V kdfIn = Cat(Cat(zv, algId), {0, 0, 0, 1});
    V key(64, 0);
    unsigned int len = 0;
    EVP_Digest(kdfIn.data(), kdfIn.size(), key.data() + 44, &len, EVP_sha1(), nullptr);
    V data = Cat(idA, idB);
    data = withElements ? Cat(Cat(Cat(Cat(data, ya), {0}), {0}), tb) : Cat(data, {0, 0, 0, 0});
    data = Cat(data, V(kText, kText + 95));
    V mac(20);
    HMAC(EVP_sha1(), key.data(), 64, data.data(), data.size(), mac.data(), &len);
    EXPECT_EQ(VectorToHex(KeyBytes(t->GetMacTag())), VectorToHex(mac)) << withElements;
    // Cut to the asked length; longer than the digest, padded with zeros.
    t->SetMacTagLen(8);
    dl::X9_42MacTag(zv.data(), static_cast<Integer>(zv.size()), IPtr<iX9_42MacTagParams>(t.get()), enc);
    EXPECT_EQ(KeyBytes(t->GetMacTag()), V(mac.begin(), mac.begin() + 8));
    t->SetMacTagLen(24);
    dl::X9_42MacTag(zv.data(), static_cast<Integer>(zv.size()), IPtr<iX9_42MacTagParams>(t.get()), enc);
    EXPECT_EQ(KeyBytes(t->GetMacTag()), Cat(mac, {0, 0, 0, 0}));
  }
  // A tag is computed even when the kdNone length check fails.
  IPtr<tX9_42MacTagParams> t = tX9_42MacTagParams::Create();
  t->SetAlgorithmID(Key(algId));
  t->SetMacTagLen(10);
  IPtr<iSecretKey> k;
  EXPECT_FALSE(dl::AgreementTail(Key(zv), nullptr, haSHA1, kdNone, 3, true, k, nullptr,
                                 IPtr<iX9_42MacTagParams>(t.get()), enc));
  ASSERT_TRUE(t->GetMacTag());
  EXPECT_EQ(t->GetMacTag()->GetKeyLen(), 10);
}

TEST(DLAgree, SharedValueOctetsAndCofactorScalars) {
  // Z is left-padded to ceil(bits(p)/8) octets; DH2's halves sit side by side.
  const DSI p256 = Hex(ec::FindNISTCurve("P-256")->fP), p384 = Hex(ec::FindNISTCurve("P-384")->fP);
  IPtr<iSecretKey> z = tSecretKey::Create();
  dl::AppendSharedValue(z, Hex("1234"), p256);
  dl::AppendSharedValue(z, Hex("ff"), p384);
  ASSERT_EQ(z->GetKeyLen(), 32 + 48);
  V zb = KeyBytes(z);
  EXPECT_EQ(zb[30], 0x12);
  EXPECT_EQ(zb[31], 0x34);
  EXPECT_EQ(zb[79], 0xff);
  EXPECT_EQ(zb[32], 0);
  EXPECT_THROW(dl::AppendSharedValue(z, Hex("1" + std::string(64, '0')), p256), Exception);
  // Cofactor 1: x itself; otherwise (x k^-1 mod n) k, which is x modulo n.
  const DSI n = Hex(ec::FindNISTCurve("P-256")->fN), x = Hex("123456789abcdef");
  EXPECT_EQ(dl::CofactorScalar(n, Hex("1"), x).get(), x.get());
  for (const char* k : {"4", "8", "10001"}) {
    DSI t = dl::CofactorScalar(n, Hex(k), x);
    EXPECT_EQ(t->ModTo(n, true)->CmpOffset(x, 0), 0) << k;
    DSI manual = x->MulModTo(Hex(k)->InvModTo(n, true), n, true)->MulTo(Hex(k), true);
    EXPECT_EQ(t->CmpOffset(manual, 0), 0) << k;
    // The cofactor MQV form is the plain one times k^-1 k.
    DSI e0 = dl::MQVScalar(n, Hex(k), false, x, Hex("77"), Hex("abcdef"));
    DSI e1 = dl::MQVScalar(n, Hex(k), true, x, Hex("77"), Hex("abcdef"));
    EXPECT_EQ(e1->ModTo(n, true)->CmpOffset(e0, 0), 0) << k;
  }
  // The associate value: h = 128 bits for P-256, so (a mod 2^128) + 2^128.
  EXPECT_EQ(ToHex(dl::MQVAssociate(n, Hex("ffff" + std::string(32, '1')))), "1" + std::string(32, '1'));
}
