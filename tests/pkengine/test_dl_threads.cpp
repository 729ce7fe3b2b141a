// Curves and keys shared between threads: one named-curve object and one key pair used by
// several threads at once (scalar multiplication, coding, validation), and key pairs made
// on one thread and checked on another (label threads: the ThreadSanitizer job).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.ECC.h"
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
