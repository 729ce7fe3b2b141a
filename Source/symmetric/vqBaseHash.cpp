#include "vqBaseHash.h"

namespace vq {

tBaseHash::~tBaseHash() {
  CleanUp();
  WipeMemory(fDigest, sizeof fDigest);
  WipeMemory(fDataBuffer, sizeof fDataBuffer);
}

// Every SetUp comes here: one zeroing pass the compiler cannot drop is all a buffer in
// memory needs, and it is most of what a short message costs.
void tBaseHash::CleanUp() {
  fCount = 0;
  fBitIndex = 0;
  fHeld = false;
  SecureZero(fDigest, sizeof fDigest);
  SecureZero(fDataBuffer, sizeof fDataBuffer);
}

OctetString tBaseHash::GetDigest() { return OctetString(fDigest, static_cast<size_t>(DigestSize())); }

IPtr<iHash> tBaseHash::Clone() {
  tHash* h = CreateHash(ClassType(), true);
  IPtr<iHash> r(h);
  auto* c = static_cast<tBaseHash*>(h);
  c->fCount = fCount;
  c->fBitIndex = fBitIndex;
  c->fHeld = fHeld;
  std::memcpy(c->fDataBuffer, fDataBuffer, sizeof fDataBuffer);
  std::memcpy(c->fDigest, fDigest, sizeof fDigest);
  return r;
}

void tBaseHash::Flush() {
  if (!fHeld) return;
  fHeld = false;
  Compress(fDataBuffer, 1);
}

void tBaseHash::GetContext(void* aContext) {
  Flush();
  std::memcpy(aContext, fDigest, static_cast<size_t>(DigestSize()));
}

void tBaseHash::SetUpContext(const void* aContext) {
  Flush();
  std::memcpy(fDigest, aContext, static_cast<size_t>(DigestSize()));
}

void tBaseHash::HashData(const void* aData, int64_t aCount) {
  if (fBitIndex != 0) throw eHashError("Cannot call HashData after HashBits");
  if (aCount <= 0) return;
  Flush();
  const auto* p = static_cast<const uint8_t*>(aData);
  const int64_t b = BlockLen();
  int64_t i = fCount % b;
  if (i > 0) {
    if (aCount < b - i) {
      std::memcpy(fDataBuffer + i, p, static_cast<size_t>(aCount));
      fCount += aCount;
      return;
    }
    std::memcpy(fDataBuffer + i, p, static_cast<size_t>(b - i));
    fCount += b - i;
    p += b - i;
    aCount -= b - i;
    if (aCount == 0) {
      fHeld = true;
      return;
    }
    Compress(fDataBuffer, 1);
  }
  // Whole blocks go to the compression straight from the caller's buffer, many at a
  // time; the result is the same as staging each block in the buffer. A last whole block
  // is held back.
  if (aCount >= b) {
    const int64_t blocks = aCount / b, held = aCount % b == 0 ? 1 : 0;
    if (blocks > held) Compress(p, static_cast<size_t>(blocks - held));
    fCount += blocks * b;
    p += (blocks - held) * b;
    aCount -= blocks * b;
    if (held) {
      std::memcpy(fDataBuffer, p, static_cast<size_t>(b));
      fHeld = true;
      return;
    }
  }
  if (aCount > 0) {
    std::memcpy(fDataBuffer, p, static_cast<size_t>(aCount));
    fCount += aCount;
  }
}

void tBaseHash::InternalHashBits(const void* aData, int64_t aBitCount) {
  if (aBitCount <= 0) return;
  const auto* p = static_cast<const uint8_t*>(aData);
  const int64_t b = BlockLen();
  if (fBitIndex == 0) {
    HashData(p, aBitCount / 8);
    int r = static_cast<int>(aBitCount % 8);
    if (r > 0) Flush();  // the partial byte starts a new block
    fBitIndex = r;
    if (r > 0) fDataBuffer[fCount % b] = static_cast<uint8_t>(p[aBitCount / 8] & (0xFF00u >> r));
    return;
  }
  // New bits go behind the k pending ones: each input byte completes the pending byte
  // with its top 8 - k bits and leaves its low k bits as the next pending high bits.
  const int k = fBitIndex;
  int64_t index = fCount % b;
  uint8_t pending = fDataBuffer[index];
  int64_t wholeIn = aBitCount / 8;
  for (int64_t n = 0; n < wholeIn; ++n) {
    uint8_t e = p[n];
    fDataBuffer[index] = static_cast<uint8_t>(pending | (e >> k));
    pending = static_cast<uint8_t>(e << (8 - k));
    if (++index == b) {
      Compress(fDataBuffer, 1);
      index = 0;
    }
  }
  int rest = static_cast<int>(aBitCount % 8);  // bits of one more, partial input byte
  if (rest > 0) {
    uint8_t e = static_cast<uint8_t>(p[wholeIn] & (0xFF00u >> rest));
    if (k + rest >= 8) {
      fDataBuffer[index] = static_cast<uint8_t>(pending | (e >> k));
      pending = static_cast<uint8_t>(e << (8 - k));
      if (++index == b) {
        Compress(fDataBuffer, 1);
        index = 0;
      }
    } else {
      pending = static_cast<uint8_t>(pending | (e >> k));
    }
  }
  int64_t totalBits = 8 * fCount + k + aBitCount;
  fCount = totalBits / 8;
  fBitIndex = static_cast<int32_t>(totalBits % 8);
  // Only the valid high bits of the last partial byte are kept.
  fDataBuffer[index] = fBitIndex ? static_cast<uint8_t>(pending & (0xFF00u >> fBitIndex)) : 0;
}

// ---------------------------------------------------------------------------------------

void tBaseHash::Finish(void* aDigest, bool aBigEndianLength) {
  const int32_t b = BlockLen();
  // The SHA-512 family has a 16-byte length field whose upper half is always zero here.
  const int32_t field = aBigEndianLength && b == 128 ? 16 : 8;
  // The padding starts right after the data: behind a held block, at the next block.
  const int32_t p = fHeld ? b : static_cast<int32_t>(fCount % b);
  fHeld = false;
  if (fBitIndex) fDataBuffer[p] = static_cast<uint8_t>(fDataBuffer[p] | (0x80u >> fBitIndex));
  else fDataBuffer[p] = 0x80;
  // One block, or two where the length field does not fit behind the data: one call.
  const int32_t end = p > b - field - 1 ? 2 * b : b;
  std::memset(fDataBuffer + p + 1, 0, static_cast<size_t>(end - 8 - p - 1));
  uint64_t bits = static_cast<uint64_t>(fCount) * 8 + static_cast<uint64_t>(fBitIndex);
  for (int i = 0; i < 8; ++i)
    fDataBuffer[aBigEndianLength ? end - 1 - i : end - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  Compress(fDataBuffer, static_cast<size_t>(end / b));
  if (aDigest) std::memcpy(aDigest, fDigest, static_cast<size_t>(DigestSize()));
  // The chaining state stays: without a new SetUp, further input continues from it.
  // The pending-bit count goes with the message it belonged to.
  fCount = 0;
  fBitIndex = 0;
}

void tBaseSHA::InternalDone(void* aDigest) { Finish(aDigest, true); }

void tBaseSHA::InternalIterateDone(void* aDigest, uint32_t aCount) {
  InternalDone(nullptr);
  const int32_t b = BlockLen(), d = DigestSize();
  // The one padded block of a d-byte message, built once: one compression per round.
  std::memset(fDataBuffer, 0, static_cast<size_t>(b));
  fDataBuffer[d] = 0x80;
  uint64_t bits = static_cast<uint64_t>(d) * 8;
  for (int i = 0; i < 8; ++i) fDataBuffer[b - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (; aCount > 1; --aCount) {
    std::memcpy(fDataBuffer, fDigest, static_cast<size_t>(d));
    Init();
    Compress(fDataBuffer, 1);
  }
  if (aDigest) std::memcpy(aDigest, fDigest, static_cast<size_t>(d));
}

void tBaseMD::InternalDone(void* aDigest) { Finish(aDigest, false); }

void vqBaseHash_Initialize() {}
void vqBaseHash_Finalize() {}

}  // namespace vq
