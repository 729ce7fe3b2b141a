// One RSA key used from several threads at once: the lazily derived components, the
// Montgomery constants and the blinding pair are filled and renewed under the key's own
// lock, so every signature and decryption comes out right (label threads: ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.h"

using namespace vq;

TEST(RsaThreads, OneKeyOnFourThreads) {
  IPtr<iDSIIF> p = MustGetDSIIF();
  IPtr<iIFPrivateKey> gen;
  IPtr<iIFPublicKey> pub;
  p->RSAKeys(1024, 2, {}, gen, pub, nullptr);
  // A fresh copy of representation 2: D1, D2 and C are derived by the first callers.
  IPtr<iIFPrivateKey> key = p->NewPrivateKey();
  key->SetReprType(2);
  key->SetP(gen->GetP());
  key->SetQ(gen->GetQ());
  key->SetD(gen->GetD());
  key->SetE(gen->GetE());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const uint8_t m[2] = {uint8_t(t), uint8_t(i)};
        TBytes msg(m, 2), sig, ct, back;
        p->SSASignatureGeneration(key, msg, haSHA256, haSHA256, 0, seEMSA3, sig);
        if (!p->SSASignatureVerification(pub, msg, sig, haSHA256, haSHA256, 0, seEMSA3)) ++failures;
        p->Encryption(pub, msg, 0, 2, haSHA1, eeEME1, ct);
        if (!p->Decryption(key, ct, 0, ct.Length(), haSHA1, eeEME1, back) || !(back == msg)) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}
