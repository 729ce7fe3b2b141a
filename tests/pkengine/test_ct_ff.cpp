// The finite-field provider's secret exponentiations under valgrind (label ct): DSA
// signing with a poisoned private key and one-time key (the generator's comb), DH1 with a
// poisoned static key (a peer's table, the fixed window over a new value), on a 1024- and
// a 2048-bit CAVP domain. A branch or an address that depends on a secret fails the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CavpReader.h"
#include "FFReplayProvider.h"
#include "ct.h"

using namespace vq;
using namespace vqtest;
using namespace fftest;

namespace {

DSI Hex(const std::string& h) {
  DSI r;
  GetDSIPool()->FromBase16(h.empty() ? "0" : h, r, false);
  return r;
}
void Poison(const DSI& a) { CTPoison(GetDSIntData(a), 8 * (CmnGetDSInteger(a)->Size() + 1)); }
void Unpoison(const DSI& a) { CTUnpoison(GetDSIntData(a), 8 * (CmnGetDSInteger(a)->Size() + 1)); }

// The first record of each wanted (L, N) of the SigGen file.
template <class tFn>
void ForDomains(const tFn& aFn) {
  tCavpFile f("cavp/dss/186-3dsatestvectors/SigGen.txt");
  std::string want[] = {"L=1024, N=160, SHA-256", "L=2048, N=256, SHA-256"};
  for (const std::string& w : want) {
    tCavpBlock* dom = nullptr;
    for (auto& b : f.Blocks()) {
      if (b.SectionValue("mod") != w) continue;
      if (b.Has("P")) dom = &b;
      else if (dom) {
        SCOPED_TRACE(w);
        aFn(*dom, b);
        break;
      }
    }
  }
}

}  // namespace

TEST(ConstantTimeFF, DSASigningThroughTheProvider) {
  ForDomains([](tCavpBlock& d, tCavpBlock& b) {
    IPtr<tReplayFF> eng = NewIntf<tReplayFF>();
    IPtr<iDiscreteLogField> prm =
        ProviderParams(IPtr<iDSIDLArith>(eng.get()), Hex(d.Get("P")), Hex(d.Get("Q")), Hex(d.Get("G")));
    IPtr<iDLPrivateKey> priv = eng->NewPrivateKey(prm);
    priv->SetS(Hex(b.Get("X")));
    const std::vector<uint8_t> m = b.Hex("Msg");
    TBytes msg(m.data(), m.size()), plain, poisoned;
    eng->fReplay.push_back(Hex(b.Get("K")));
    ASSERT_GT(eng->SSASignatureGeneration(priv, msg, haSHA256, false, plain), 0);
    DSI k = Hex(b.Get("K"));
    Poison(k);
    Poison(priv->GetS());
    eng->fReplay.push_back(k);
    ASSERT_GT(eng->SSASignatureGeneration(priv, msg, haSHA256, false, poisoned), 0);
    Unpoison(priv->GetS());
    CTUnpoison(poisoned.data(), poisoned.size());
    EXPECT_EQ(0, std::memcmp(plain.data(), poisoned.data(), plain.size()));
  });
}

TEST(ConstantTimeFF, DH1WithThePoisonedStaticKey) {
  ForDomains([](tCavpBlock& d, tCavpBlock& b) {
    IPtr<iDSIFF> ff = MustGetDSIFF();
    IPtr<iDSIDLArith> eng(ff.get());
    IPtr<iDiscreteLogField> prm = ProviderParams(eng, Hex(d.Get("P")), Hex(d.Get("Q")), Hex(d.Get("G")));
    IPtr<iDLPrivateKey> priv = eng->NewPrivateKey(prm);
    priv->SetS(Hex(b.Get("X")));
    // The record's public value as a peer's, and its square: a value met before goes
    // through its own table, a new one through the fixed window; both with the key poisoned.
    const DSI y = Hex(b.Get("Y"));
    const GE peer(y.get()), other(y->MulModTo(y, prm->GetP(), false).get());
    IPtr<iSecretKey> want, got, gotOther, wantOther;
    ASSERT_TRUE(eng->KeyAgreementScheme_DH1(priv, peer, nullptr, false, haSHA256, kdKDF2, 32, want, nullptr, nullptr));
    Poison(priv->GetS());
    ASSERT_TRUE(eng->KeyAgreementScheme_DH1(priv, peer, nullptr, false, haSHA256, kdKDF2, 32, got, nullptr, nullptr));
    ASSERT_TRUE(
        eng->KeyAgreementScheme_DH1(priv, other, nullptr, false, haSHA256, kdKDF2, 32, gotOther, nullptr, nullptr));
    Unpoison(priv->GetS());
    CTUnpoison(got->GetKey(), static_cast<size_t>(got->GetKeyLen()));
    CTUnpoison(gotOther->GetKey(), static_cast<size_t>(gotOther->GetKeyLen()));
    ASSERT_TRUE(
        eng->KeyAgreementScheme_DH1(priv, other, nullptr, false, haSHA256, kdKDF2, 32, wantOther, nullptr, nullptr));
    EXPECT_EQ(0, std::memcmp(want->GetKey(), got->GetKey(), 32));
    EXPECT_EQ(0, std::memcmp(wantOther->GetKey(), gotOther->GetKey(), 32));
  });
}
