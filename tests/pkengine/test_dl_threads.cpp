// Curves and keys shared between threads: one named-curve object and one key pair used by
// several threads at once (scalar multiplication, coding, validation), and key pairs made
// on one thread and checked on another; the finite-field provider's kept tables under several
// threads (label threads: the ThreadSanitizer job).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"
#include "CavpReader.h"
#include "Veldrin.DSI.FFC.h"

using namespace vq;

TEST(DLThreads, SharedCurveAndKeys) {
  IPtr<iDSIEC> ec = MustGetDSIEC();
  for (const char* oid : {"1.2.840.10045.3.1.7", "1.2.840.10045.3.1.4"}) {
    SCOPED_TRACE(oid);
    IPtr<iECurve> curve = NamedCurveByOID(oid);
    const IPtr<iDiscreteLogField> params = Supports<iDiscreteLogField>(curve);
    iDSIDLArith::Priv priv;
    GE w;
    ec->NewKeys(params, priv, w);
    IPtr<iDLPublicKey> publ;
    priv->PublicKey(publ);
    std::atomic<int> failures{0};
    std::vector<iDSIDLArith::Priv> made(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 3; ++i) {
          if (!priv->PublicKey()->Compare(w)) ++failures;
          if (!publ->Validate()) ++failures;
          const TBytes b = ec->FieldElementToBytes(w, params);
          GE back = ec->BytesToFieldElement(b, params);
          if (!back || !back->Compare(w)) ++failures;
        }
        GE wt;
        ec->NewKeys(params, made[static_cast<size_t>(t)], wt);
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Keys made on the other threads hold global integers: usable here.
    for (const auto& k : made) {
      IPtr<iDLPublicKey> p;
      k->PublicKey(p);
      EXPECT_TRUE(k->Validate(p));
    }
  }
}

// The finite-field provider's kept tables (moduli, generator combs, membership answers) used
// by several threads at once over more domains and peers than are kept: key pairs,
// signatures verified, and DH1 agreeing on both sides.
TEST(DLThreads, FiniteFieldTablesSharedByThreads) {
  IPtr<iDSIFF> ff = MustGetDSIFF();
  IPtr<iDSIDLArith> eng(ff.get());
  std::vector<IPtr<iDiscreteLogField>> domains;
  vqtest::tCavpFile c("cavp/dss/186-3dsatestvectors/SigGen.txt");
  std::string last;
  for (auto& b : c.Blocks()) {
    if (!b.Has("P")) continue;
    const std::string mod = b.SectionValue("mod"), ln = mod.substr(0, mod.find(", SHA"));
    if (ln == last) continue;
    last = ln;
    for (int square = 0; square < 2; ++square) {  // g and g^2: two tables per modulus
      DSI p, q, g;
      GetDSIPool()->FromBase16(b.Get("P"), p, false);
      GetDSIPool()->FromBase16(b.Get("Q"), q, false);
      GetDSIPool()->FromBase16(b.Get("G"), g, false);
      if (square) g = g->MulModTo(g, p, false);
      IPtr<tFFSystemParams> d = tFFSystemParams::Create(eng);
      d->SetP(p);
      d->SetQ(q);
      d->SetG(g);
      d->SetJ(p->AddInt32To(-1, true)->DivTo(q, false));
      domains.push_back(IPtr<iDiscreteLogField>(static_cast<iDiscreteLogField*>(d.get())));
    }
  }
  ASSERT_EQ(domains.size(), 8u);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < domains.size(); ++i) {
        const IPtr<iDiscreteLogField>& prm = domains[(i + static_cast<size_t>(t)) % domains.size()];
        iDSIDLArith::Priv a, b;
        GE wa, wb;
        eng->NewKeys(prm, a, wa);
        eng->NewKeys(prm, b, wb);
        IPtr<iDLPublicKey> pa = eng->NewPublicKey(prm);
        pa->SetW(wa);
        const TBytes msg(reinterpret_cast<const uint8_t*>("threads"), 7);
        TBytes sig;
        eng->SSASignatureGeneration(a, msg, haSHA256, true, sig);
        if (!eng->SSASignatureVerification(pa, msg, sig, true, haSHA256)) ++failures;
        IPtr<iSecretKey> z1, z2;
        if (!eng->KeyAgreementScheme_DH1(a, wb, nullptr, false, haSHA1, kdNone, 0, z1, nullptr, nullptr) ||
            !eng->KeyAgreementScheme_DH1(b, wa, nullptr, false, haSHA1, kdNone, 0, z2, nullptr, nullptr) ||
            z1->GetKeyLen() != z2->GetKeyLen() || std::memcmp(z1->GetKey(), z2->GetKey(), z1->GetKeyLen()) != 0)
          ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
