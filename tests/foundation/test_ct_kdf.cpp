// HKDF, KDF2 and the password family touch passwords, shared secrets and the values they
// derive without branching on them or using them as addresses. Under valgrind (label ct)
// the poisoned runs fail otherwise; elsewhere they check the results against unpoisoned runs.
#include <gtest/gtest.h>

#include "cpu.h"
#include "ct.h"
#include "vqKDF.h"

using namespace vq;

namespace {

using V = std::vector<uint8_t>;

V Pattern(size_t n, uint8_t seed) {
  V v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 29 + seed);
  return v;
}

IPtr<iSecretKey> Key(const V& v) {
  IPtr<tSecretKey> k = tSecretKey::Create();
  k->SetKey(v.data(), static_cast<int32_t>(v.size()), 0);
  return IPtr<iSecretKey>(k.get());
}

void Poison(const IPtr<iSecretKey>& k) { CTPoison(k->GetKey(), static_cast<size_t>(k->GetKeyLen())); }
V Reveal(const IPtr<iSecretKey>& k) {
  CTUnpoison(k->GetKey(), static_cast<size_t>(k->GetKeyLen()));
  return V(k->GetKey(), k->GetKey() + k->GetKeyLen());
}

// Runs aDerive on clean and on poisoned inputs; the answers must agree.
template <class F>
void Compare(const char* aWhat, const V& aA, const V& aB, F aDerive) {
  V clean = aDerive(Key(aA), Key(aB), false);
  V poisoned = aDerive(Key(aA), Key(aB), true);
  EXPECT_EQ(clean, poisoned) << aWhat;
}

}  // namespace

TEST(ConstantTimeKDF, HKDFAndKDF2OnPoisonedSecrets) {
  for (tHashAlgorithm a : {haSHA1, haSHA256, haSHA512}) {
    SCOPED_TRACE(GetEnumName(a));
    Compare("HKDF", Pattern(40, 1), Pattern(13, 2), [&](IPtr<iSecretKey> ikm, IPtr<iSecretKey> salt, bool poison) {
      if (poison) {
        Poison(ikm);
        Poison(salt);
      }
      IPtr<tHKDFExtract> e = tHKDFExtract::Create();
      e->SetHashClass(FindHashClass(a));
      e->DeriveKey(ikm, salt, -1);
      IPtr<tHKDFExpand> x = tHKDFExpand::Create();
      x->SetHashClass(FindHashClass(a));
      x->DeriveKey(IPtr<iSecretKey>(e.get()), Key(Pattern(9, 3)), 100);
      return Reveal(IPtr<iSecretKey>(x.get()));
    });
    Compare("KDF2", Pattern(66, 4), Pattern(16, 5), [&](IPtr<iSecretKey> z, IPtr<iSecretKey> info, bool poison) {
      if (poison) Poison(z);
      IPtr<tKDF2> k = tKDF2::Create();
      k->SetHashClass(FindHashClass(a));
      k->DeriveKey(z, info, 90);
      return Reveal(IPtr<iSecretKey>(k.get()));
    });
  }
}

TEST(ConstantTimeKDF, PasswordFamilyOnPoisonedPasswords) {
  // Password and derived bytes are secret; salts, lengths and counts are public.
  for (int32_t pwdLen : {8, 65}) {
    SCOPED_TRACE(pwdLen);
    V pwd = Pattern(static_cast<size_t>(pwdLen), 6), salt = Pattern(16, 7);
    Compare("WeakPasswordToPrivKey", pwd, salt, [](IPtr<iSecretKey> p, IPtr<iSecretKey> s, bool poison) {
      if (poison) Poison(p);
      IPtr<iSecretKey> k;
      WeakPasswordToPrivKey(p, s, 3, 64, k);
      return Reveal(k);
    });
    Compare("WeakPasswordToPrivKey256", pwd, salt, [](IPtr<iSecretKey> p, IPtr<iSecretKey> s, bool poison) {
      if (poison) Poison(p);
      IPtr<iSecretKey> k;
      WeakPasswordToPrivKey256(p, s, 3, 48, k);
      return Reveal(k);
    });
    for (tHashAlgorithm a : {haSHA1, haSHA256, haSHA384, haSHA512})
      Compare("WeakPasswordKDFv2", pwd, salt, [a](IPtr<iSecretKey> p, IPtr<iSecretKey> s, bool poison) {
        if (poison) Poison(p);
        IPtr<iSecretKey> k;
        WeakPasswordKDFv2(p, s, 3, a, 70, k);
        return Reveal(k);
      });
    Compare("tWPKDF2", pwd, salt, [](IPtr<iSecretKey> p, IPtr<iSecretKey> s, bool poison) {
      if (poison) Poison(p);
      IPtr<tWPKDF2> k = tWPKDF2::Create();
      k->SetHashClass(FindHashClass(haSHA256));
      k->DeriveKey(p, s, 40, 2);
      return Reveal(IPtr<iSecretKey>(k.get()));
    });
    Compare("WeakPasswordKeySplit", pwd, salt, [](IPtr<iSecretKey> p, IPtr<iSecretKey> s, bool poison) {
      if (poison) Poison(p);
      IPtr<iSecretKey> k1, k2;
      WeakPasswordKeySplit(p, s, 2, Key(Pattern(4, 8)), Key(Pattern(5, 9)), 16, 32, k1, k2);
      V r = Reveal(k1), r2 = Reveal(k2);
      r.insert(r.end(), r2.begin(), r2.end());
      return r;
    });
  }
}

TEST(ConstantTimeKDF, VeldIISecureSetupOnPoisonedPassword) {
  if (!CpuFeatures().AESNI) GTEST_SKIP() << "no AES-NI: the table path is not constant-time";
  Compare("VeldIISecureSetup", Pattern(12, 10), Pattern(16, 11), [](IPtr<iSecretKey> p, IPtr<iSecretKey> s, bool poison) {
    if (poison) Poison(p);
    IPtr<iSecretKey> k;
    VeldIISecureSetup(p->GetKey(), p->GetKeyLen(), s->GetKey(), s->GetKeyLen(), FindCipherClass(caRijndael, cmECB), 40, k);
    return Reveal(k);
  });
}
