// The kernels without processor AES or carry-less instructions touch keys and data
// without branching on them or using them as addresses: the GHASH of the portable path,
// the vector-permute AES and the vector message schedule of SHA-512. Under valgrind
// (label ct) a poisoned run fails otherwise; outside it they check the results.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cpu.h"
#include "ct.h"
#include "vqAES.h"
#include "vqAESKernels.h"
#include "vqBlockCipher.h"
#include "vqGHash.h"
#include "vqSHAKernels.h"

using namespace vq;

namespace {

using V = std::vector<uint8_t>;

V Pattern(size_t n, uint8_t seed) {
  V v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 29 + seed);
  return v;
}

struct tPortable {
  tPortable() { ForcePortable(true); }
  ~tPortable() { ForcePortable(false); }
};

}  // namespace

TEST(ConstantTimeKernels, PortableGHASHOnPoisonedKeyAndData) {
  V h = Pattern(16, 7), data = Pattern(16 * 11 + 5, 8);
  auto digest = [&](bool poison) {
    tPortable portable;
    tOwned<tGhash> g(New<tGhashDefault>());
    tBlock k;
    std::memcpy(k, h.data(), 16);
    V d = data;
    if (poison) {
      CTPoison(k, sizeof k);
      CTPoison(d.data(), d.size());
    }
    g->SetBlockKey(k);
    g->CalcA(d.data(), 21);
    g->FinalA();
    g->CalcD(d.data() + 21, int32_t(d.size() - 21));
    tBlock r;
    g->FinalD(r);
    CTUnpoison(r, sizeof r);
    return V(r, r + 16);
  };
  EXPECT_EQ(digest(true), digest(false));
}

TEST(ConstantTimeKernels, SHA512ScheduleOnAVX2OnPoisonedMessage) {
  if (!SHAKernelHasAVX2()) GTEST_SKIP() << "no AVX2";
  std::vector<std::pair<const char*, void (*)(uint8_t*, const uint8_t*, size_t) noexcept>> paths{
      {"AVX2", SHA512CompressAVX2}};
  // Valgrind's processor has no AVX-512; that path is checked where it runs natively.
  if (SHAKernelHasAVX512()) paths.push_back({"AVX-512VL", SHA512CompressAVX512});
  // One, two and three blocks: both lanes of the schedule and the odd block alone.
  for (auto [name, compress] : paths) {
    for (size_t blocks : {1, 2, 3}) {
      V msg = Pattern(128 * blocks, 9), ref(64, 0x6a), st(64, 0x6a);
      SHA512CompressPortable(ref.data(), msg.data(), blocks);
      CTPoison(msg.data(), msg.size());
      CTPoison(st.data(), st.size());
      compress(st.data(), msg.data(), blocks);
      CTUnpoison(st.data(), st.size());
      EXPECT_EQ(st, ref) << name << " " << blocks;
    }
  }
}

TEST(ConstantTimeKernels, VectorPermuteAESOnPoisonedKeysAndData) {
  if (!CpuFeatures().SSSE3) GTEST_SKIP() << "no SSSE3";
  for (int keyLen : {16, 24, 32}) {
    V key = Pattern(size_t(keyLen), 10), data = Pattern(16 * 6, 11), iv = Pattern(16, 12);
    uint32_t rk[kAESScheduleWords], drk[kAESScheduleWords], rk2[kAESScheduleWords], drk2[kAESScheduleWords];
    const int nr = AESExpandKeyTableVartime(key.data(), keyLen, rk, drk);
    // The reference through the table code, unpoisoned.
    V ecb(data.size()), cbc(data.size()), ctr(data.size()), v = iv, c = iv;
    AESEncryptECBTableVartime(rk, nr, data.data(), ecb.data(), 6);
    AESEncryptCBCTableVartime(rk, nr, v.data(), data.data(), cbc.data(), 6);
    AESCryptCTRTableVartime(rk, nr, c.data(), data.data(), ctr.data(), 6);

    CTPoison(key.data(), key.size());
    CTPoison(data.data(), data.size());
    ASSERT_EQ(nr, AESExpandKeyVperm(key.data(), keyLen, rk2, drk2));
    V out(data.size()), back(data.size());
    AESEncryptECBVperm(rk2, nr, data.data(), out.data(), 6);
    AESDecryptECBVperm(drk2, nr, out.data(), back.data(), 6);
    CTUnpoison(out.data(), out.size());
    EXPECT_EQ(out, ecb) << keyLen;
    v = iv;
    AESEncryptCBCVperm(rk2, nr, v.data(), data.data(), out.data(), 6);
    CTUnpoison(out.data(), out.size());
    EXPECT_EQ(out, cbc) << keyLen;
    CTPoison(out.data(), out.size());
    v = iv;
    AESDecryptCBCVperm(drk2, nr, v.data(), out.data(), back.data(), 6);
    c = iv;
    AESCryptCTRVperm(rk2, nr, c.data(), data.data(), out.data(), 6);
    CTUnpoison(out.data(), out.size());
    CTUnpoison(back.data(), back.size());
    CTUnpoison(data.data(), data.size());
    CTUnpoison(key.data(), key.size());
    EXPECT_EQ(out, ctr) << keyLen;
    EXPECT_EQ(back, data) << keyLen;
  }
}

TEST(ConstantTimeKernels, GCMOnEveryPathOnPoisonedKeyAndData) {
  // The cipher class as callers use it: the stitched kernels over 256- and 128-bit
  // registers (eight-block batches and the tail), and without AES-NI the vector-permute
  // AES with the integer GHASH.
  struct tPath {
    const char* Name;
    bool Off256, OffAESNI;
  } paths[] = {{"native", false, false}, {"128-bit", true, false}, {"no AES-NI", false, true}};
  for (const tPath& p : paths) {
    auto seal = [&](bool poison) {
      tCpuFeatures off;
      off.AVX2 = off.VAES = off.VPCLMUL = p.Off256;
      off.AESNI = off.PCLMUL = p.OffAESNI;
      MaskCpuFeatures(off);
      V key = Pattern(16, 13), nonce = Pattern(12, 14), aad = Pattern(20, 15), data = Pattern(16 * 19 + 5, 16);
      if (poison) {
        CTPoison(key.data(), key.size());
        CTPoison(aad.data(), aad.size());
        CTPoison(data.data(), data.size());
      }
      tOwned<tCipher> c(tCipher::Create(FindCipherClass(caRijndael, cmGCM), key.data(), 16, false, false));
      auto* mac = dynamic_cast<tCipherMAC*>(c.get());
      auto cm = Supports<iCompoundMode>(c.get());
      cm->SetN(OctetString(nonce.data(), nonce.size()));
      cm->Initialize();
      EXPECT_TRUE(mac->EncryptToNil(aad.data(), int32_t(aad.size())));
      V out(data.size() + 16);
      int32_t n = int32_t(data.size());
      EXPECT_TRUE(mac->EncryptToBuf(data.data(), int32_t(data.size()), out.data(), n));
      mac->GetFinalBuf(out.data() + data.size(), 16);
      cm->Finalize();
      // Opening: the same kernels in the other direction, the tag check's answer public.
      V back(data.size() + 16);
      if (poison) CTPoison(out.data(), out.size());
      cm->SetN(OctetString(nonce.data(), nonce.size()));
      cm->Initialize();
      EXPECT_TRUE(mac->EncryptToNil(aad.data(), int32_t(aad.size())));
      n = int32_t(back.size());
      EXPECT_TRUE(CTDeclassify(mac->VerifyFinalBuf(out.data(), int32_t(out.size()), back.data(), n)));
      cm->Finalize();
      CTUnpoison(out.data(), out.size());
      CTUnpoison(back.data(), back.size());
      EXPECT_EQ(V(back.begin(), back.begin() + ptrdiff_t(data.size())), Pattern(data.size(), 16));
      ForcePortable(false);
      return out;
    };
    EXPECT_EQ(seal(true), seal(false)) << p.Name;
  }
}
