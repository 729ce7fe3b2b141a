// DSA and finite-field DH over the library's finite-field provider against Python
// cryptography (both ways), with a domain of the CAVP DSA files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CavpReader.h"
#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.FFC.h"

using namespace vq;
using namespace vqtest;

namespace {

using V = std::vector<uint8_t>;

DSI Hex(const std::string& h) {
  DSI r;
  GetDSIPool()->FromBase16(h.empty() ? "0" : h, r, false);
  return r;
}
std::string HexOf(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return c->ToBase16();
}
TBytes T(const V& v) { return TBytes(v.data(), v.size()); }

std::string Oracle(const std::string& aJson) {
  const std::string in = ::testing::TempDir() + "dl_ff_oracle.json";
  {
    std::ofstream f(in);
    f << aJson;
  }
  FILE* p = popen(("python3 " VQ_DL_ORACLE " < " + in).c_str(), "r");
  std::string out;
  char buf[8192];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(p ? pclose(p) : -1, 0);
  return out;
}
std::vector<std::string> Tokens(const std::string& s) {
  std::vector<std::string> t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') {
      size_t j = s.find('"', i + 1);
      t.push_back(s.substr(i + 1, j - i - 1));
      i = j;
    } else if (s.compare(i, 4, "true") == 0) {
      t.push_back("true"), i += 3;
    } else if (s.compare(i, 5, "false") == 0) {
      t.push_back("false"), i += 4;
    }
  }
  return t;
}

struct tDomain {
  std::string p, q, g;
  IPtr<iDSIFF> ff = MustGetDSIFF();
  IPtr<iDiscreteLogField> prm;
  tDomain() {
    tCavpFile c("cavp/dss/186-3dsatestvectors/SigGen.txt");
    for (auto& b : c.Blocks())
      if (b.Has("P") && b.SectionValue("mod").find("L=2048, N=256") != std::string::npos) {
        p = b.Get("P"), q = b.Get("Q"), g = b.Get("G");
        break;
      }
    IPtr<tFFSystemParams> d = tFFSystemParams::Create(IPtr<iDSIDLArith>(ff.get()));
    d->SetP(Hex(p));
    d->SetQ(Hex(q));
    d->SetG(Hex(g));
    d->SetJ(d->GetP()->AddInt32To(-1, true)->DivTo(d->GetQ(), false));
    prm = IPtr<iDiscreteLogField>(static_cast<iDiscreteLogField*>(d.get()));
  }
  std::string Json() const { return "\"p\": \"" + p + "\", \"q\": \"" + q + "\", \"g\": \"" + g + "\""; }
};

}  // namespace

TEST(DSAProvider, InteropWithPythonCryptography) {
  const uint64_t seed = TestSeed();
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  tDomain d;
  IPtr<iDLPrivateKey> priv;
  GE y;
  d.ff->NewKeys(d.prm, priv, y);
  std::vector<V> msgs;
  std::string items;
  for (int i = 0; i < 6; ++i) {
    V m(rng() % 50);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    TBytes sig;
    d.ff->SSASignatureGeneration(priv, T(m), haSHA256, true, sig);
    V sv(sig.begin(), sig.end());
    if (i == 5) sv[sv.size() - 1] ^= 1;  // one tampered signature
    items += std::string(i ? ", " : "") + "{\"msg\": \"" + VectorToHex(m) + "\", \"sig\": \"" + VectorToHex(sv) + "\"}";
    msgs.push_back(m);
  }
  auto t = Tokens(Oracle("{\"op\": \"dsa\", " + d.Json() + ", \"y\": \"" + HexOf(Supports<iDSInteger>(y)) +
                         "\", \"hash\": \"SHA-256\", \"items\": [" + items + "]}"));
  // ok, 6 answers, x, value, y, value, theirs, 6 signatures
  ASSERT_EQ(t.size(), 1u + 6 + 4 + 1 + 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[1 + i], i == 5 ? "false" : "true") << i;
  IPtr<iDLPublicKey> theirPub = d.ff->NewPublicKey(d.prm);
  theirPub->SetW(GE(Hex(t[10]).get()));
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(d.ff->SSASignatureVerification(theirPub, T(msgs[i]), T(HexToVector(t[12 + i])), true, haSHA256)) << i;
    EXPECT_FALSE(d.ff->SSASignatureVerification(theirPub, T(msgs[(i + 1) % 6]), T(HexToVector(t[12 + i])), true,
                                                haSHA256))
        << i;
  }
}

TEST(FFDHProvider, SharedValueAgainstPython) {
  tDomain d;
  IPtr<iDLPrivateKey> a, b;
  GE ya, yb;
  d.ff->NewKeys(d.prm, a, ya);
  d.ff->NewKeys(d.prm, b, yb);
  IPtr<iSecretKey> z;
  ASSERT_TRUE(d.ff->KeyAgreementScheme_DH1(a, yb, nullptr, false, haSHA1, kdNone, 0, z, nullptr, nullptr));
  auto t = Tokens(Oracle("{\"op\": \"dh\", " + d.Json() + ", \"x\": \"" + HexOf(a->GetS()) + "\", \"peer\": \"" +
                         HexOf(Supports<iDSInteger>(yb)) + "\"}"));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(VectorToHex(V(z->GetKey(), z->GetKey() + z->GetKeyLen())), t[1]);
  // The peer's 1, p - 1 and a value outside the subgroup are refused.
  for (DSI bad : {Hex("1"), d.prm->GetP()->AddInt32To(-1, true), Hex("2")}) {
    IPtr<iSecretKey> k;
    if (bad->ExpModTo(d.prm->GetQ(), d.prm->GetP(), true)->IsOne() && bad->MSB() > 2) continue;
    EXPECT_FALSE(d.ff->KeyAgreementScheme_DH1(a, GE(bad.get()), nullptr, false, haSHA1, kdNone, 0, k, nullptr, nullptr));
  }
}
