/*
 * Derives output of a chosen length from an input in two stages. BCC under the class's cached
 * fixed-key cipher condenses the padded input into a fresh key and a starting block; a cipher
 * under that fresh key then encrypts repeatedly to make the output. One mutex guards creation and
 * release of the cached ciphers, while later lookups read the slot without it.
 */
#include "vqBaseBlockCipherPrf.h"

#include <mutex>

namespace vq {

const tBlockCipherPrfClassRec tBaseBlockCipherPrf::Class = {
    .ClassName = "tBaseBlockCipherPrf",
    .Parent = nullptr,
    .Singleton = nullptr,
    .BlockCipherClass = nullptr,
    .SingletonKey = nullptr,
    .BlockCipherKeyLength = 0,
};

namespace {

// One election for every derivation class's singleton. Never destroyed.
std::mutex& Election() {
  // Left allocated so that a release during static destruction still finds a live mutex.
  static std::mutex* m = new std::mutex;
  return *m;
}

piBlockEncryptor Storage(tBlockCipherPrfClass aClass) {
  VQ_ASSERT(aClass && aClass->Singleton, "vqBaseBlockCipherPrf: the class has no singleton storage");
  return aClass->Singleton();
}

IPtr<iBlockEncryptor> NewCipher(tBlockCipherPrfClass aClass, const void* aKey, int32_t aKeyLen) {
  VQ_ASSERT(aClass->BlockCipherClass, "vqBaseBlockCipherPrf: the class has no cipher class");
  tCipher* c = tCipher::Create(aClass->BlockCipherClass(), aKey, aKeyLen, false, true);
  IPtr<iCipher> hold(c);  // the first reference: frees the object if the query fails
  IPtr<iBlockEncryptor> e = Supports<iBlockEncryptor>(c);
  if (!e) throw eCipherError(Format("%s is not a block cipher", c->ClassName()));
  return e;
}

}  // namespace

IPtr<iBlockEncryptor> tBaseBlockCipherPrf::GetSingleton(tBlockCipherPrfClass aClass) {
  piBlockEncryptor slot = Storage(aClass);
  // Lock-free once the slot is set: this acquire load pairs with the release store below, so the
  // caller sees a fully keyed cipher. The second load, under the mutex, catches a thread that
  // created it in the meantime.
  if (iBlockEncryptor* p = slot->load(std::memory_order_acquire)) return IPtr<iBlockEncryptor>(p);
  std::lock_guard lock(Election());
  if (iBlockEncryptor* p = slot->load(std::memory_order_acquire)) return IPtr<iBlockEncryptor>(p);
  VQ_ASSERT(aClass->SingletonKey, "vqBaseBlockCipherPrf: the class has no key");
  IPtr<iBlockEncryptor> e = NewCipher(aClass, aClass->SingletonKey(), aClass->BlockCipherKeyLength);
  // The slot gets a reference of its own, detached from a copy; e keeps the one handed to the
  // caller.
  slot->store(IPtr<iBlockEncryptor>(e).Detach(), std::memory_order_release);
  return e;
}

void tBaseBlockCipherPrf::ReleaseSingleton(tBlockCipherPrfClass aClass) noexcept {
  if (!aClass || !aClass->Singleton) return;
  std::lock_guard lock(Election());
  IPtr<iBlockEncryptor> old = IPtr<iBlockEncryptor>::Adopt(aClass->Singleton()->exchange(nullptr));
}

// Works in place, so aChain must hold one full block. Octets past the last whole block of aData
// are ignored, which is why Derive pads first.
void tBaseBlockCipherPrf::BCC(tBlockCipherPrfClass aClass, const TBytes& aData, void* aChain) {
  IPtr<iBlockEncryptor> k = GetSingleton(aClass);
  const int32_t bs = k->GetBlockSize();
  auto* chain = static_cast<uint8_t*>(aChain);
  k->EncryptBlock(chain);  // the IV block, first block of the input
  for (size_t j = 0; j + static_cast<size_t>(bs) <= aData.size(); j += static_cast<size_t>(bs)) {
    XORBytes(chain, aData.data() + j, bs);
    k->EncryptBlock(chain);
  }
}

void tBaseBlockCipherPrf::Derive(tBlockCipherPrfClass aClass, const void* aInput, uint32_t aInputLength, void* aOutput,
                                 uint32_t aOutputLength) {
  VQ_ASSERT(aClass->BlockCipherClass, "vqBaseBlockCipherPrf: the class has no cipher class");
  const size_t outlen = static_cast<size_t>(aClass->BlockCipherClass()->BlockSize);
  const size_t keylen = static_cast<size_t>(aClass->BlockCipherKeyLength);
  VQ_ASSERT(outlen > 0 && outlen <= 32 && keylen > 0, "vqBaseBlockCipherPrf: bad block or key size");
  // S = L || N || input || 0x80, zero-padded to whole blocks.
  const size_t sLen = (8 + size_t{aInputLength} + 1 + outlen - 1) / outlen * outlen;
  // With 32 input octets and 16-octet blocks, (8 + 32 + 1 + 15) / 16 * 16 gives 48.
  TBytes s(sLen);
  StoreBE32(s.data(), aInputLength);
  StoreBE32(s.data() + 4, aOutputLength);
  if (aInputLength) std::memcpy(s.data() + 8, aInput, aInputLength);
  s[8 + aInputLength] = 0x80;
  // temp = BCC(K, IV_0 || S) || BCC(K, IV_1 || S) || ...
  const size_t blocks = (keylen + outlen + outlen - 1) / outlen;
  // Room for the new key plus one starting block: keylen 32 and outlen 16 give 63 / 16 = 3 blocks,
  // 48 octets.
  TBytes temp(blocks * outlen);
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t* b = temp.data() + i * outlen;
    StoreBE32(b, static_cast<uint32_t>(i));
    BCC(aClass, s, b);
  }
  ProtectClear(s);
  IPtr<iBlockEncryptor> k = NewCipher(aClass, temp.data(), static_cast<int32_t>(keylen));
  const size_t outBlocks = (size_t{aOutputLength} + outlen - 1) / outlen;
  TBytes out(outBlocks * outlen);
  // The starting block lies right after the key. Each output block is the encryption of the one
  // before it; for 20 octets and outlen 16 two blocks are made and the first 20 octets copied.
  uint8_t* x = temp.data() + keylen;
  for (size_t i = 0; i < outBlocks; ++i) {
    k->EncryptBlockToDst(out.data() + i * outlen, x);
    x = out.data() + i * outlen;
  }
  if (aOutputLength) std::memcpy(aOutput, out.data(), aOutputLength);
  ProtectClear(temp);
  ProtectClear(out);
}

}  // namespace vq
