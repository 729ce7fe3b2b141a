// The RSA private operation (fixed-time CRT path, blinding, the result check and the
// unblinding) and both decryption decoders over poisoned secrets: under valgrind (label
// ct) a branch or an address that depends on the CRT exponents, the coefficient or the
// decrypted block fails the run. The primes' lengths are public.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.IFC.Internal.h"
#include "ct.h"

using namespace vq;

namespace {

void Poison(const DSI& a) { CTPoison(GetDSIntData(a), (a->GetSize() + 2) * 4); }
void Unpoison(const DSI& a) { CTUnpoison(GetDSIntData(a), (a->GetSize() + 2) * 4); }
void Unpoison(const TBytes& b) { CTUnpoison(b.data(), b.size()); }

std::string Hex(const DSI& a) {
  IPtr<iDSIntegerConv> c;
  a->AsIntegerConv(c);
  return std::string(c->ToBase16());
}

struct tKeys {
  IPtr<iIFPrivateKey> priv;
  IPtr<iIFPublicKey> pub;
};

tKeys& Keys() {
  static tKeys k = [] {
    tKeys r;
    ModuleDSIIF()->RSAKeys(1024, 1, {}, r.priv, r.pub, nullptr);
    return r;
  }();
  return k;
}

// The secret components stay poisoned for the scope.
struct tPoisoned {
  explicit tPoisoned(const IPtr<iIFPrivateKey>& k) : fKey(k) {
    Poison(k->GetD1());
    Poison(k->GetD2());
    Poison(k->GetC());
  }
  ~tPoisoned() {
    Unpoison(fKey->GetD1());
    Unpoison(fKey->GetD2());
    Unpoison(fKey->GetC());
  }
  IPtr<iIFPrivateKey> fKey;
};

}  // namespace

TEST(ConstantTimeRsa, PrivateOperationOnTheFixedTimePath) {
  gFixedTime = true;
  auto& k = Keys();
  DSI x;
  GetDSIRandom()->DSIRawRandom(x, 1000, true);
  const std::string want = Hex(k.priv->IFPrivateKeyOperation(x, true));
  for (int i = 0; i < 2; ++i) {
    tPoisoned p(k.priv);
    DSI y = k.priv->IFPrivateKeyOperation(x, true);
    Unpoison(y);
    EXPECT_EQ(Hex(y), want);
  }
}

TEST(ConstantTimeRsa, DecodersOfGoodAndBadBlocks) {
  gFixedTime = true;
  auto& k = Keys();
  IPtr<tDSIIF> p = ModuleDSIIFObject();
  const uint8_t msg[] = {1, 2, 3, 4, 5};
  TBytes m(msg, sizeof msg);
  for (tEncryptEncoding enc : {eeEME1, eeEME_PKCS1_v1_5}) {
    TBytes c;
    p->Encryption(k.pub, m, 0, 5, haSHA256, enc, c);
    {
      tPoisoned guard(k.priv);
      TBytes out;
      EXPECT_TRUE(p->Decryption(k.priv, c, 0, c.Length(), haSHA256, enc, out));
      Unpoison(out);
      EXPECT_EQ(out.size(), 5u);
      TBytes bad = c.Clone();
      bad[40] ^= 1;
      EXPECT_FALSE(p->Decryption(k.priv, bad, 0, bad.Length(), haSHA256, enc, out));
    }
    // The decoders alone over a poisoned block, good and with the separator spoiled.
    DSI em = IFDP_RSA(k.priv, [&] {
      DSI ci;
      GetDSIPool()->UFromBase256_0(c, ci, true);
      return ci;
    }(), true);
    const Cardinal bits = k.pub->GetN()->MSB() - 1;
    // Spoiled: the first octet of the block changes (0x02 becomes 0x03; OAEP's masked seed).
    const DSI top = IntToDSInt(GetDSIPool(), 1, true)->ShlTo(Integer(8 * (bits / 8 - 1)), true);
    for (bool spoil : {false, true}) {
      DSI v = spoil ? em->AddTo(top, true) : em->AddInt32To(0, true);
      Poison(v);
      TBytes out;
      const bool ok = enc == eeEME1 ? p->EME1Decoding(v, out, TBytes(), 0, 0, haSHA256, haSHA1, bits)
                                    : p->EME_PKCS1_v1_5_Decoding(v, out, bits);
      Unpoison(v);
      Unpoison(out);
      EXPECT_EQ(ok, !spoil);
    }
  }
}
