// The SSH modes of the block-cipher engine: SSH-CTR over the key-stream worker, and the
// SSH "none" cipher.
#include <chrono>
#include <thread>

#include "vqBlockCipher.h"

namespace vq {

// ---------------------------------------------------------------------------------------
// Key stream

tKeyStreamGenerator* tBlockCipher::GetKeyStreamGenerator() noexcept {
  if (!fKeyStreamLink) {
    try {
      fKeyStreamLink = tKeyStreamGenerator::CurrentLink();
    } catch (...) {  // the lock could not be taken: no worker for now
    }
  }
  if (!fKeyStreamLink) return nullptr;
  std::lock_guard lock(fKeyStreamLink->Lock);
  return fKeyStreamLink->Owner;
}

void tBlockCipher::SetKeyStreamGenerator(tKeyStreamGenerator* aGenerator) noexcept {
  if (!fKeyStreamLink && aGenerator) fKeyStreamLink = aGenerator->Link();
}

bool tBlockCipher::RequestKeyStream() {
  if (!fKeyStreamLink) fKeyStreamLink = tKeyStreamGenerator::CurrentLink();
  return tKeyStreamGenerator::Enqueue(fKeyStreamLink, IPtr<iGenerateKeyStream>(this));
}

void tBlockCipher::BeforeDestruction() {
  // Each queued or running request holds one count; the owner of an uncounted cipher
  // holds none. The worker serves or skips every request, and a stopped worker lets its
  // queue go, so the count comes back to 0.
  if (!IsRefCounted() && fKeyStreamLink)
    while (fRefCount.load(std::memory_order_acquire) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  tCipherMAC::BeforeDestruction();
}

IPtr<iSecretKey> tBlockCipher::GenerateKeyStream(int32_t aLength) {
  if (aLength < 0) throw ERangeError();
  const tCipherMode m = Mode();
  if (m != cmOFB && m != cmCTR && m != cmSSHCTR) return nullptr;
  IPtr<tSecretKey> key = tSecretKey::Create();
  key->SetLength(aLength);
  uint8_t* p = key->GetKey();
  if (aLength > 0) {
    if (m == cmOFB) Encrypt_OFB(p, aLength, p, aLength);
    else if (m == cmCTR) Encrypt_CTR(p, aLength, p, aLength);
    else KeyStream_SSHCTR(p, aLength);
  }
  IPtr<iSecretKey> r(key.get());
  if (fNextKeyStreams) fNextKeyStreams->Enqueue(r);
  return r;
}

void tBlockCipher::KeyStream_SSHCTR(uint8_t* aDst, int32_t aCount) {
  const int32_t bs = BlockSize();
  const int32_t s = std::min(Segment(), bs);
  uint8_t* ks = fIV + bs;
  int32_t i = 0;
  while (fFBIndex > 0 && i < aCount) {
    aDst[i++] = ks[fFBIndex];
    if (++fFBIndex >= s) fFBIndex = 0;
  }
  // Encrypt, then increment the whole counter block.
  for (; aCount - i >= s; i += s) {
    EncryptBlockToDst(ks, fIV);
    std::memcpy(aDst + i, ks, static_cast<size_t>(s));
    IncBlockByInt(fIV, fIV, bs / 4, 1);
  }
  const int32_t r = aCount - i;
  if (r > 0) {
    EncryptBlockToDst(ks, fIV);
    IncBlockByInt(fIV, fIV, bs / 4, 1);
    std::memcpy(aDst + i, ks, static_cast<size_t>(r));
    fFBIndex = r;
  }
}

bool tBlockCipher::Encrypt_SSHCTR(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t) {
  // Chunks exist only once a vector was installed.
  if (!fNextKeyStreams) return false;
  while (aSrcCount > 0) {
    if (fKeyStream && fKeyStreamPos >= fKeyStream->GetKeyLen()) {
      fKeyStream.reset();
      fKeyStreamPos = 0;
    }
    if (!fKeyStream) {
      // One new request per chunk taken keeps the pipeline full.
      RequestKeyStream();
      while (!fNextKeyStreams->Dequeue(fKeyStream, false)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A queued or running request holds a reference; below 2 none is under way. The
        // queue is looked into once more: the last request may have ended just now.
        if (fRefCount.load() < 2 && !fNextKeyStreams->Dequeue(fKeyStream, false)) {
          std::this_thread::yield();
          throw EAbort("Operation aborted");
        }
        if (fKeyStream) break;
      }
      fKeyStreamPos = 0;
    }
    const int32_t n = std::min(aSrcCount, fKeyStream->GetKeyLen() - fKeyStreamPos);
    XORBytes(aDst, aSrc, fKeyStream->GetKey() + fKeyStreamPos, n);
    fKeyStreamPos += n;
    aSrcCount -= n;
    aSrc += n;
    aDst += n;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The SSH "none" cipher

const tCipherClassRec tBlockCipherNoneSSH::Class{
    .ClassName = "tBlockCipherNoneSSH", .Parent = nullptr, .Algorithm = caUnknown, .Mode = cmSSH,
    .AlgorithmName = u"none", .BlockSize = 8, .IVLength = 8, .MinKeySize = 0, .MaxKeySize = 0, .OID = nullptr,
    .KeyedIVOID = nullptr,
    .CreateUnkeyed = [](bool aRefCounted) -> tCipher* { return New<tBlockCipherNoneSSH>(aRefCounted); },
    .BlockVectorSize = 1, .InstanceSize = sizeof(tBlockCipherNoneSSH)};

tBlockCipherNoneSSH::tBlockCipherNoneSSH(bool aRefCounted) : tWithSSHParameters<tBlockCipher>(aRefCounted) { fIV = IV; }

tBlockCipherNoneSSH::~tBlockCipherNoneSSH() { BeginDestruction(); }

void tBlockCipherNoneSSH::EncryptBlockToDst(void* aDst, const void* aSrc) { std::memmove(aDst, aSrc, 8); }

void tBlockCipherNoneSSH::DecryptBlockToDst(void* aDst, const void* aSrc) { std::memmove(aDst, aSrc, 8); }

bool tBlockCipherNoneSSH::Encrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) {
  const int32_t n = std::min(aSrcCount, aDstCount);
  if (n > 0 && aDst) std::memmove(aDst, aSrc, static_cast<size_t>(n));
  return true;
}

bool tBlockCipherNoneSSH::Decrypt_CBC(const uint8_t* aSrc, int32_t aSrcCount, uint8_t* aDst, int32_t aDstCount) {
  return Encrypt_CBC(aSrc, aSrcCount, aDst, aDstCount);
}

}  // namespace vq
