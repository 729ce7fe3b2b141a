/*
 * Holds back input that does not yet fill a block, or that may be the end of the message, and
 * turns it into the final output: padded block, stolen ciphertext, masked tail or MAC. The Before
 * hooks move bytes between the caller's buffers and fCache and leave whole blocks in the arguments
 * for the caller to process. When the cache itself must go through the cipher, the Rec helpers
 * raise fRecursion so that the hooks let it pass. GetFinalBuf or VerifyFinalBuf then ends the
 * message, and where they set fMustInitialize, further input is refused until
 * SetMustInitialize(false) clears it.
 */
#include <algorithm>

#include "ct.h"
#include "vqBlockCipher.Internal.h"

namespace vq {

using namespace blockcipher;

namespace {

bool ModeIn(tCipherMode aMode, std::initializer_list<tCipherMode> aModes) {
  return std::find(aModes.begin(), aModes.end(), aMode) != aModes.end();
}

bool SupportsNone(tCipherMode m) { return m != cmCCM && m != cmEAX; }
// These paddings produce a complete final block, so they are limited to modes that work on whole
// blocks.
bool SupportsLastBlock(tCipherMode m) { return ModeIn(m, {cmECB, cmCBC, cmABC}); }
bool SupportsMAC(tCipherMode m) { return ModeIn(m, {cmCBC, cmABC}); }
// Must stay in step with the switch in XorTail, which throws for a mode that is not in this list.
bool SupportsVeldII(tCipherMode m) { return ModeIn(m, {cmCBC, cmPipedPCFB, cmABC}); }
bool SupportsCTS(tCipherMode m) { return !ModeIn(m, {cmCCM, cmEAX, cmSSH, cmSSHCTR}); }

}  // namespace

// Each record ties a padding mode and its display name to the test of usable cipher modes and to a
// factory. The start-up code at the end registers them through kPaddingClasses.
const tBlockPaddingClassRec tBlockPaddingNone::Class{.ClassName = "tBlockPaddingNone", .Parent = nullptr, .Mode = bpmNone,
                                                     .ModeName = u"None", .SupportsCipherMode = SupportsNone,
                                                     .Create = Make<tBlockPaddingNone>};
const tBlockPaddingClassRec tBlockPaddingVeldII::Class{
    .ClassName = "tBlockPaddingVeldII", .Parent = &tBlockPaddingNone::Class, .Mode = bpmVeldII, .ModeName = u"VeldII",
    .SupportsCipherMode = SupportsVeldII, .Create = Make<tBlockPaddingVeldII>};
const tBlockPaddingClassRec tBlockPaddingPKCS5::Class{
    .ClassName = "tBlockPaddingPKCS5", .Parent = &tBlockPaddingNone::Class, .Mode = bpmPKCS5, .ModeName = u"PKCS#5",
    .SupportsCipherMode = SupportsLastBlock, .Create = Make<tBlockPaddingPKCS5>};
const tBlockPaddingClassRec tBlockPaddingZeroes::Class{
    .ClassName = "tBlockPaddingZeroes", .Parent = &tBlockPaddingNone::Class, .Mode = bpmZeroes, .ModeName = u"Zeroes",
    .SupportsCipherMode = SupportsLastBlock, .Create = Make<tBlockPaddingZeroes>};
const tBlockPaddingClassRec tBlockPadding10s::Class{
    .ClassName = "tBlockPadding10s", .Parent = &tBlockPaddingNone::Class, .Mode = bpm10s, .ModeName = u"10s",
    .SupportsCipherMode = SupportsLastBlock, .Create = Make<tBlockPadding10s>};
const tBlockPaddingClassRec tBlockPaddingSSL3::Class{
    .ClassName = "tBlockPaddingSSL3", .Parent = &tBlockPaddingNone::Class, .Mode = bpmSSL3, .ModeName = u"SSL 3.0",
    .SupportsCipherMode = SupportsLastBlock, .Create = Make<tBlockPaddingSSL3>};
const tBlockPaddingClassRec tBlockPaddingCTS::Class{.ClassName = "tBlockPaddingCTS", .Parent = nullptr, .Mode = bpmCTS,
                                                    .ModeName = u"CTS", .SupportsCipherMode = SupportsCTS,
                                                    .Create = Make<tBlockPaddingCTS>};
const tBlockPaddingClassRec tBlockPaddingOMAC::Class{.ClassName = "tBlockPaddingOMAC", .Parent = nullptr, .Mode = bpmOMAC,
                                                     .ModeName = u"OMAC 1", .SupportsCipherMode = SupportsMAC,
                                                     .Create = Make<tBlockPaddingOMAC>};
const tBlockPaddingClassRec tBlockPaddingXCBCMAC::Class{
    .ClassName = "tBlockPaddingXCBCMAC", .Parent = nullptr, .Mode = bpmXCBCMAC, .ModeName = u"XCBC MAC",
    .SupportsCipherMode = SupportsMAC, .Create = Make<tBlockPaddingXCBCMAC>};

// ---------------------------------------------------------------------------------------
// tCustomBlockPadding

tCustomBlockPadding::~tCustomBlockPadding() { DeallocCache(); }

// Clearing the flag starts a new message, so bytes still cached from the previous one are dropped.
// Setting it leaves the cache alone.
void tCustomBlockPadding::SetMustInitialize(bool aValue) {
  fMustInitialize = aValue;
  if (!aValue) fCacheIndex = 0;
}

// The new cache is zero-filled. fCacheLength is set only after the allocation succeeded, so a
// failure leaves an empty cache with length 0, and the caller sees ePaddingError instead of the
// allocator's exception.
void tCustomBlockPadding::AllocCache(int32_t aCount) {
  DeallocCache();
  try {
    fCache = new uint8_t[static_cast<size_t>(aCount)]();
  } catch (...) {
    throw ePaddingError("AllocCache failure");
  }
  fCacheLength = aCount;
}

void tCustomBlockPadding::DeallocCache() noexcept {
  if (fCache) {
    // The cache can hold plaintext, so it is wiped before the memory is released. The fields are
    // reset afterwards, which makes a second call harmless.
    WipeMemory(fCache, static_cast<size_t>(fCacheLength));
    delete[] fCache;
  }
  fCache = nullptr;
  fCacheLength = 0;
  fCacheIndex = 0;
}

iCipherMAC& tCustomBlockPadding::Cipher() {
  if (!fCipher) throw ePaddingError("BlockEncryptor not assigned");
  return *fCipher;
}

// Sends cached bytes through the cipher while fRecursion is set. Without the flag the hooks of
// this padding would put the same bytes back in the cache. The destination must have room for
// aCount bytes, and the count the cipher reports is dropped.
bool tCustomBlockPadding::RecEncryptToBuf(const void* aSrc, int32_t aCount, void* aDst) {
  tFlagScope g(fRecursion);
  int32_t n = aCount;
  return Cipher().EncryptToBuf(aSrc, aCount, aDst, n);
}

bool tCustomBlockPadding::RecDecryptToBuf(const void* aSrc, int32_t aCount, void* aDst) {
  tFlagScope g(fRecursion);
  int32_t n = aCount;
  return Cipher().DecryptToBuf(aSrc, aCount, aDst, n);
}

bool tCustomBlockPadding::RecEncryptToNil(const void* aBuf, int32_t aCount) {
  tFlagScope g(fRecursion);
  return Cipher().EncryptToNil(aBuf, aCount);
}

bool tCustomBlockPadding::RecDecrypt(void* aBuf, int32_t aCount) {
  tFlagScope g(fRecursion);
  int32_t n = aCount;
  return Cipher().Decrypt(aBuf, n);
}

// ---------------------------------------------------------------------------------------
// tBlockPaddingNone

void tBlockPaddingNone::AfterConstruction() {
  // Checked before the inherited step so that a missing cipher gets its own message. Failures in
  // that step are converted to ePaddingError with the original text kept.
  if (!fBinding) throw ePaddingError("BlockEncryptor not assigned");
  try {
    tBlockPadding::AfterConstruction();
  } catch (const Exception& e) {
    throw ePaddingError(Format("tBlockPaddingNone inherited constructor failure: \"%s\"", e.Message()));
  } catch (...) {
    throw ePaddingError("tBlockPaddingNone inherited constructor failure");
  }
  const tCipherMode m = fBlockEncryptor->GetMode();
  int32_t bs = 0;
  try {
    bs = fBlockEncryptor->GetBlockSize();
  } catch (...) {
    throw ePaddingError("BlockEncryptor GetBlockSize failure");
  }
  // In these modes, or with one-byte blocks, any length can be processed directly. A block length
  // of 0 marks this, no cache is allocated, and the hooks must test for 0 before they divide by L.
  if (m == cmCFB || m == cmOFB || m == cmCTR || bs == 1) {
    fBlockLength = 0;  // pass-through
  } else {
    fBlockLength = bs;
    AllocCache(bs);
  }
}

// Completes a cached partial block first, leaves the whole blocks in aSrc for the caller and
// caches the remainder. On return aDstCount is the total for the call, including the blocks the
// caller has yet to write. With L = 16, 5 bytes cached and 30 new ones, 11 fill the cache and 16
// bytes are written here, 16 stay in aSrc, 3 are cached and aDstCount is 32.
bool tBlockPaddingNone::Buffer(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount,
                               bool aEncrypt) {
  if (fMustInitialize) return false;
  const int32_t L = fBlockLength;
  if (L == 0) {
    if (aDstCount < aSrcCount) return false;
    aDstCount = aSrcCount;
    return true;
  }
  if (fRecursion) return true;
  const int32_t k = fCacheIndex;
  const int32_t need = k > 0 ? L - k : 0;
  // Not enough to complete the cached block: everything is absorbed and no output is due. A
  // negative count is treated as 0.
  if (aSrcCount < need) {
    if (aSrcCount > 0) std::memcpy(fCache + k, aSrc, static_cast<size_t>(aSrcCount));
    fCacheIndex += std::max(aSrcCount, 0);
    aSrc += std::max(aSrcCount, 0);
    aSrcCount = 0;
    aDstCount = 0;
    return true;
  }
  const int32_t q = k == 0 ? aSrcCount / L : (aSrcCount - need) / L + 1;
  // Tested before anything is copied, so a destination that is too small leaves the cache and the
  // arguments unchanged.
  if (aDstCount < L * q) return false;
  int32_t written = 0;
  if (need > 0) {
    std::memcpy(fCache + k, aSrc, static_cast<size_t>(need));
    aSrc += need;
    aSrcCount -= need;
    const bool ok = aEncrypt ? RecEncryptToBuf(fCache, L, aDst) : RecDecryptToBuf(fCache, L, aDst);
    fCacheIndex = 0;
    if (!ok) return false;
    aDst += L;
    written = L;
  }
  const int32_t r = aSrcCount % L;
  if (r > 0) {
    std::memcpy(fCache, aSrc + aSrcCount - r, static_cast<size_t>(r));
    fCacheIndex = r;
    aSrcCount -= r;
  }
  aDstCount = aSrcCount + written;
  return true;
}

bool tBlockPaddingNone::BeforeEncrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) {
  return Buffer(aSrc, aSrcCount, aDst, aDstCount, true);
}

bool tBlockPaddingNone::BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) {
  return Buffer(aSrc, aSrcCount, aDst, aDstCount, false);
}

// The same buffering without output. Whole blocks remain in aBuf and aCount for the caller, and a
// failed flush of the cache is reported only after the new remainder has been stored.
bool tBlockPaddingNone::BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) {
  if (fMustInitialize) return false;
  if (fRecursion) return true;
  const int32_t L = fBlockLength;
  if (L == 0) return true;
  bool ok = true;
  if (fCacheIndex > 0) {
    const int32_t t = std::min(aCount, L - fCacheIndex);
    std::memcpy(fCache + fCacheIndex, aBuf, static_cast<size_t>(std::max(t, 0)));
    fCacheIndex += std::max(t, 0);
    aBuf += std::max(t, 0);
    aCount -= std::max(t, 0);
    if (fCacheIndex < L) return true;
    ok = RecEncryptToNil(fCache, L);
    fCacheIndex = 0;
  }
  const int32_t r = aCount > 0 ? aCount % L : 0;
  if (r > 0) {
    std::memcpy(fCache, aBuf + aCount - r, static_cast<size_t>(r));
    fCacheIndex = r;
    aCount -= r;
  }
  return ok;
}

// Nothing is padded here, so the message must have ended on a block boundary. In pass-through mode
// the cache index stays 0 and this succeeds.
void tBlockPaddingNone::GetFinalBuf(void*, int32_t) {
  if (fCacheIndex != 0) throw ePaddingError("Unable to process pending input");
}

bool tBlockPaddingNone::VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  const bool ok = Cipher().DecryptToBuf(aSrc, aSrcCount, aDst, aDstCount);
  return ok && fCacheIndex == 0;
}

// ---------------------------------------------------------------------------------------
// tBlockPaddingVeldII

void tBlockPaddingVeldII::XorTail(uint8_t* aOut) {
  // Masks the cached tail with the encryption of the current chaining value, so the ciphertext is
  // as long as the message. The vector must be the one left after the last whole block, so those
  // blocks have to be processed first. Encryption and decryption both use EncryptBlock, because
  // applying the same XOR twice restores the data.
  const int32_t bs = fBlockEncryptor->GetBlockSize();
  uint8_t v[2 * kMaxBlock] = {};
  switch (fBlockEncryptor->GetMode()) {
    case cmCBC: Cipher().GetVectorBuf(v, bs); break;
    case cmPipedPCFB:
    case cmABC:
      // The chaining state of these modes is two blocks long, and its halves are folded into one
      // block before encryption.
      Cipher().GetVectorBuf(v, 2 * bs);
      XORBytes(v, v + bs, bs);
      break;
    default: throw ePaddingError("Mode not supported for VeldII padding");
  }
  fBlockEncryptor->EncryptBlock(v);
  XORBytes(aOut, fCache, v, fCacheIndex);
  WipeMemory(v, sizeof v);
}

void tBlockPaddingVeldII::GetFinalBuf(void* aMac, int32_t aCount) {
  const int32_t r = fCacheIndex;
  // A message of whole blocks has no tail, so nothing is written and the flag is not set. With L =
  // 16, a message of 37 bytes arrives here with r = 5.
  if (r == 0) return;
  if (aCount < r) throw ePaddingError(Format("Final buffer too small - %d / %d", aCount, r));
  XorTail(static_cast<uint8_t*>(aMac));
  WipeMemory(fCache, static_cast<size_t>(fCacheLength));
  fCacheIndex = 0;
  SetMustInitialize(true);
}

bool tBlockPaddingVeldII::VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  // A tail cached by earlier DecryptToBuf calls is the end of this message too.
  const int32_t cap = aDstCount;
  int32_t written = cap;
  if (!Cipher().DecryptToBuf(aSrc, aSrcCount, aDst, written)) return false;
  written = std::max(written, 0);
  const int32_t r = fCacheIndex;
  if (r > 0) {
    // cap is the caller's full capacity and written the part already used by whole blocks. With 37
    // bytes of ciphertext and cap = 37, 32 are written and exactly 5 remain for the tail.
    if (cap - written < r) throw ePaddingError(Format("Final buffer too small - %d / %d", cap - written, r));
    XorTail(static_cast<uint8_t*>(aDst) + written);
    written += r;
  }
  WipeMemory(fCache, static_cast<size_t>(fCacheLength));
  fCacheIndex = 0;
  aDstCount = written;
  SetMustInitialize(true);
  return true;
}

// ---------------------------------------------------------------------------------------
// Last-block paddings

bool tAbstractLastBlockPadding::BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst,
                                              int32_t& aDstCount) {
  // Decrypts all but the last block, which may contain padding and can only be judged once the
  // message ends. A full cache is therefore flushed only when more input arrives. With L = 16, a
  // full cache and 20 new bytes, the cached block is decrypted here, 16 bytes are left for the
  // caller, 4 are cached and aDstCount becomes 32.
  if (fMustInitialize) return false;
  if (fRecursion) return true;
  const int32_t L = fBlockLength;
  const int32_t k = fCacheIndex;
  const int32_t sc = std::max(aSrcCount, 0);
  // Only a partly filled cache is topped up. An empty one is bypassed so that whole blocks can be
  // taken straight from the input.
  const int32_t t = k > 0 && k < L ? std::min(sc, L - k) : 0;
  const int32_t rest = sc - t;
  const int32_t k2 = k + t;
  bool flush = false;
  int32_t keep = 0, whole = 0;
  if (rest > 0) {
    flush = k2 == L;
    keep = rest % L ? rest % L : L;  // the final whole block is always held back
    whole = rest - keep;
  }
  // A refusal here happens before any state changes, so the same call can be repeated with a
  // larger buffer.
  if (aDstCount < (flush ? L : 0) + whole) return false;
  if (t > 0) std::memcpy(fCache + k, aSrc, static_cast<size_t>(t));
  aSrc += t;
  fCacheIndex = k2;
  int32_t written = 0;
  if (flush) {
    const bool ok = RecDecryptToBuf(fCache, L, aDst);
    fCacheIndex = 0;
    if (!ok) return false;
    aDst += L;
    written = L;
  }
  if (rest > 0) {
    std::memcpy(fCache, aSrc + whole, static_cast<size_t>(keep));
    fCacheIndex = keep;
  }
  aSrcCount = whole;
  aDstCount = whole + written;
  return true;
}

void tAbstractLastBlockPadding::GetFinalBuf(void* aMac, int32_t aCount) {
  const int32_t L = fBlockLength;
  if (aCount < L) throw ePaddingError(Format("Final buffer too small - %d / %d", aCount, L));
  // PadCache fills the cache up to exactly L bytes. A message that ends on a block boundary has an
  // empty cache and so gains a whole block of padding.
  PadCache();
  const bool ok = RecEncryptToBuf(fCache, L, aMac);
  WipeMemory(fCache, static_cast<size_t>(fCacheLength));
  fCacheIndex = 0;
  SetMustInitialize(true);
  if (!ok) throw ePaddingError("Internal error");
}

bool tAbstractLastBlockPadding::VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  const int32_t L = fBlockLength;
  const int32_t cap = aDstCount;
  int32_t written = 0;
  if (aSrcCount >= 1) {
    int32_t w = cap;
    if (!Cipher().DecryptToBuf(aSrc, aSrcCount, aDst, w)) return false;
    written = std::max(w, 0);
  }
  aDstCount = written;
  // The ciphertext must end with one complete block in the cache. An empty or ragged message fails
  // here, with aDstCount telling what was already written.
  if (fCacheIndex != L) return false;
  fCacheIndex = 0;
  // The last block is decrypted inside the cache, so padding bytes never reach aDst and the caller
  // needs room for the data alone. VerifyCache then replaces fCacheIndex with the number of data
  // bytes.
  bool ok = RecDecrypt(fCache, L);
  fCacheIndex = L;
  // The check's answer and, when it holds, the message length are public; nothing
  // before them tells where a bad padding went wrong.
  ok = ok && CTDeclassify(VerifyCache());
  if (ok) {
    const int32_t data = CTDeclassify(fCacheIndex);
    // The capacity can be tested only now that the padding length is known. With cap = 20, 16
    // bytes written and 5 data bytes left, the cache is wiped before the exception is thrown.
    if (written + data > cap) {
      WipeMemory(fCache, static_cast<size_t>(fCacheLength));
      fCacheIndex = 0;
      SetMustInitialize(true);
      throw ePaddingError("Buffer too small");
    }
    if (data > 0) std::memcpy(static_cast<uint8_t*>(aDst) + written, fCache, static_cast<size_t>(data));
    aDstCount = written + data;
  }
  WipeMemory(fCache, static_cast<size_t>(fCacheLength));
  fCacheIndex = 0;
  SetMustInitialize(true);
  return ok;
}

// Each padding byte holds the padding length. With L = 8 and 5 cached bytes, three bytes of 3 are
// added; an empty cache becomes eight bytes of 8.
void tBlockPaddingPKCS5::PadCache() {
  const int32_t L = fBlockLength, k = fCacheIndex;
  std::memset(fCache + k, L - k, static_cast<size_t>(L - k));
}

// The checks below look at every byte of the block, whatever the padding value says.
bool tBlockPaddingPKCS5::VerifyCache() {
  const uint32_t L = static_cast<uint32_t>(fBlockLength);
  const uint32_t v = fCache[L - 1];
  // The length byte must lie in 1..L. For a larger value L - v wraps around, but bad is already
  // set by then and the selected data length is 0.
  uint32_t bad = CTEqualMask(v, 0) | CTLessMask(L, v);
  // The barrier keeps the compiler from folding the secret bound into the loop's addresses.
  for (uint32_t i = 0; i < L; ++i) bad |= ~CTLessMask(CTValueBarrier(i), L - v) & ~CTEqualMask(fCache[i], v);
  fCacheIndex = static_cast<int32_t>(CTSelect(bad, 0, L - v));
  return CTValueBarrier(bad) == 0;
}

// The value is the number of padding bytes before the last one. With L = 8 and 5 cached bytes,
// three bytes of 2 are added.
void tBlockPaddingSSL3::PadCache() {
  const int32_t L = fBlockLength, k = fCacheIndex;
  std::memset(fCache + k, L - k - 1, static_cast<size_t>(L - k));
}

bool tBlockPaddingSSL3::VerifyCache() {
  const uint32_t L = static_cast<uint32_t>(fBlockLength);
  const uint32_t v = fCache[L - 1];
  // The last byte must be below L. With L = 8 and a last byte of 2, bytes 5 to 7 must all be 2 and
  // the data length is 8 - 2 - 1 = 5.
  uint32_t bad = ~CTLessMask(v, L);
  for (uint32_t i = 0; i < L; ++i) bad |= ~CTLessMask(CTValueBarrier(i), L - v - 1) & ~CTEqualMask(fCache[i], v);
  fCacheIndex = static_cast<int32_t>(CTSelect(bad, 0, L - v - 1));
  return CTValueBarrier(bad) == 0;
}

// Needs at least one free byte for the 0x80 marker, which holds because encryption never leaves a
// full block in the cache.
void tBlockPadding10s::PadCache() {
  const int32_t L = fBlockLength, k = fCacheIndex;
  fCache[k] = 0x80;
  std::memset(fCache + k + 1, 0, static_cast<size_t>(L - k - 1));
}

bool tBlockPadding10s::VerifyCache() {
  // From the end: zero bytes, then 0x80; the first non-zero byte decides.
  const uint32_t L = static_cast<uint32_t>(fBlockLength);
  uint32_t seen = 0, good = 0, len = 0;
  for (uint32_t j = L; j-- > 0;) {
    const uint32_t b = fCache[j];
    // first is all ones for a single position, the last non-zero byte. For five data bytes
    // followed by 80 00 00 that is index 5, which becomes the data length. A block of zeros leaves
    // good at 0 and fails.
    const uint32_t first = ~seen & ~CTEqualMask(b, 0);
    good |= first & CTEqualMask(b, 0x80);
    len = CTSelect(first, j, len);
    seen |= first;
  }
  fCacheIndex = static_cast<int32_t>(CTSelect(good, len, 0));
  return CTValueBarrier(good) != 0;
}

void tBlockPaddingZeroes::PadCache() {
  const int32_t L = fBlockLength, k = fCacheIndex;
  std::memset(fCache + k, 0, static_cast<size_t>(L - k));
}

bool tBlockPaddingZeroes::VerifyCache() {
  // Every trailing zero byte goes, so data that ends in zero bytes loses them.
  const uint32_t L = static_cast<uint32_t>(fBlockLength);
  uint32_t len = 0;
  // len ends up one past the last non-zero byte, so 41 00 42 followed by five zeros gives 3: the
  // inner zero survives.
  for (uint32_t j = 0; j < L; ++j) len = CTSelect(CTEqualMask(fCache[j], 0), len, j + 1);
  fCacheIndex = static_cast<int32_t>(len);
  return fCache[L - 1] == 0;
}

// ---------------------------------------------------------------------------------------
// tBlockPaddingCTS

void tBlockPaddingCTS::AfterConstruction() {
  tBlockPadding::AfterConstruction();
  fBlockLength = fBlockEncryptor->GetBlockSize();
  // Two blocks, because stealing needs the last complete block together with the partial one after
  // it.
  AllocCache(2 * fBlockLength);
}

// Keeps up to two blocks back, since the end of the message decides how they are processed. Once
// the input exceeds the cache, at least one block always stays behind for the final step. With L =
// 16, a full cache and 5 new bytes, one block goes out and 21 bytes remain; with 40 new bytes,
// both cached blocks go out, 16 bytes are left for the caller and 24 are cached.
bool tBlockPaddingCTS::Hold(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount,
                            bool aEncrypt) {
  if (fMustInitialize) return false;
  if (fRecursion) return true;
  const int32_t L = fBlockLength;
  const int32_t k = fCacheIndex;
  const int32_t sc = std::max(aSrcCount, 0);
  const int32_t t = std::min(sc, 2 * L - k);
  const int32_t rest = sc - t;
  if (rest == 0) {
    if (t > 0) std::memcpy(fCache + k, aSrc, static_cast<size_t>(t));
    fCacheIndex = k + t;
    aSrc += t;
    aSrcCount = 0;
    aDstCount = 0;
    return true;
  }
  // The cache is full and more input follows: push out what can no longer be the tail.
  const bool both = rest >= L;
  const int32_t flushed = both ? 2 * L : L;
  const int32_t keep = both ? (rest % L ? L + rest % L : L) : rest;
  const int32_t whole = both ? rest - keep : 0;
  if (aDstCount < flushed + whole) return false;
  std::memcpy(fCache + k, aSrc, static_cast<size_t>(t));
  aSrc += t;
  const bool ok = aEncrypt ? RecEncryptToBuf(fCache, flushed, aDst) : RecDecryptToBuf(fCache, flushed, aDst);
  if (!ok) return false;
  aDst += flushed;
  if (both) {
    std::memcpy(fCache, aSrc + whole, static_cast<size_t>(keep));
    fCacheIndex = keep;
  } else {
    // The second cached block moves to the front before the new bytes are appended, so the cache
    // stays in message order.
    std::memmove(fCache, fCache + L, static_cast<size_t>(L));
    std::memcpy(fCache + L, aSrc, static_cast<size_t>(rest));
    fCacheIndex = L + rest;
  }
  aSrcCount = whole;
  aDstCount = flushed + whole;
  return true;
}

bool tBlockPaddingCTS::BeforeEncrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) {
  return Hold(aSrc, aSrcCount, aDst, aDstCount, true);
}

bool tBlockPaddingCTS::BeforeDecrypt(const uint8_t*& aSrc, int32_t& aSrcCount, uint8_t*& aDst, int32_t& aDstCount) {
  return Hold(aSrc, aSrcCount, aDst, aDstCount, false);
}

void tBlockPaddingCTS::GetFinalBuf(void* aMac, int32_t aCount) {
  const int32_t L = fBlockLength, c = fCacheIndex;
  // Stealing borrows from a complete block, so a message shorter than one block cannot be
  // finished.
  if (c < L) throw ePaddingError("Too little input for CTS padding");
  if (aCount < c) throw ePaddingError("Buffer too small");
  bool ok;
  if (c == 2 * L) {
    ok = RecEncryptToBuf(fCache, 2 * L, fCache);
  } else {
    ok = RecEncryptToBuf(fCache, L, fCache);
    if (c > L) {
      // With L = 16 and c = 21, the first block has just been encrypted through the mode. Bytes 16
      // to 20 are XORed with its bytes 0 to 4, then bytes 5 to 20 are encrypted as one block. The
      // output has the same 21 bytes as the input.
      XORBytes(fCache + L, fCache, c - L);
      fBlockEncryptor->EncryptBlock(fCache + c - L);
    }
  }
  std::memcpy(aMac, fCache, static_cast<size_t>(c));
  WipeMemory(fCache, static_cast<size_t>(fCacheLength));
  fCacheIndex = 0;
  SetMustInitialize(true);
  if (!ok) throw ePaddingError("Internal error");
}

bool tBlockPaddingCTS::VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void* aDst, int32_t& aDstCount) {
  const int32_t L = fBlockLength;
  const int32_t cap = aDstCount;
  int32_t written = cap;
  if (!Cipher().DecryptToBuf(aSrc, aSrcCount, aDst, written)) return false;
  written = std::max(written, 0);
  aDstCount = written;
  const int32_t c = fCacheIndex;
  if (c < L) return false;
  if (cap - written < c) throw ePaddingError("Buffer too small");
  bool ok;
  if (c == 2 * L) {
    ok = RecDecryptToBuf(fCache, 2 * L, fCache);
  } else {
    if (c > L) {
      // Undoes GetFinalBuf in reverse order. The XOR needs the first block while it is still
      // ciphertext, so that block is decrypted through the mode last.
      fBlockEncryptor->DecryptBlock(fCache + c - L);
      XORBytes(fCache + L, fCache, c - L);
    }
    ok = RecDecryptToBuf(fCache, L, fCache);
  }
  std::memcpy(static_cast<uint8_t*>(aDst) + written, fCache, static_cast<size_t>(c));
  aDstCount = written + c;
  WipeMemory(fCache, static_cast<size_t>(fCacheLength));
  fCacheIndex = 0;
  SetMustInitialize(true);
  return ok;
}

// ---------------------------------------------------------------------------------------
// MAC paddings

void tAbstractBlockPaddingMAC::AfterConstruction() {
  tBlockPadding::AfterConstruction();
  fBlockLength = fBlockEncryptor->GetBlockSize();
  // Two blocks hold the last part of the message plus, when verifying, the received MAC behind it.
  AllocCache(2 * fBlockLength);
}

// Feeds the MAC everything except the bytes that may be its final part or the received MAC. With L
// = 16, 50 bytes into an empty cache leave 32 to absorb and 18 cached. Another 20 bytes make 38,
// so one cached block is absorbed and 22 bytes remain.
bool tAbstractBlockPaddingMAC::BeforeEncryptToNil(const uint8_t*& aBuf, int32_t& aCount) {
  if (fMustInitialize) return false;
  if (fRecursion) return true;
  // The cache starts on a block boundary of the message and keeps its last
  // min(total, L + r) bytes, r = total mod L, or L for a non-zero multiple of L.
  const int32_t L = fBlockLength;
  int32_t k = fCacheIndex;
  int32_t left = std::max(aCount, 0);
  const uint8_t* p = aBuf;
  const int32_t x = k + left;
  const int32_t keep = x <= L ? x : L + (x % L ? x % L : L);
  int32_t absorb = x - keep;
  bool ok = true;
  // Cached bytes come earlier in the message, so they are absorbed first. The loop stops as soon
  // as the cache is empty, and the remaining whole blocks are taken from the input without a copy.
  while (absorb > 0 && k > 0) {
    if (k < L) {
      const int32_t t = L - k;
      std::memcpy(fCache + k, p, static_cast<size_t>(t));
      p += t;
      left -= t;
      k = L;
    }
    ok = Absorb(fCache, L) && ok;
    std::memmove(fCache, fCache + L, static_cast<size_t>(k - L));
    k -= L;
    absorb -= L;
  }
  const int32_t whole = absorb;  // straight from the input
  if (left - whole > 0) std::memcpy(fCache + k, p + whole, static_cast<size_t>(left - whole));
  fCacheIndex = k + left - whole;
  aBuf = p;
  // Either the caller processes the whole blocks left in aBuf, or they are absorbed here and
  // aCount becomes 0 so that they are not counted twice.
  if (EngineAbsorbs()) {
    aCount = whole;
  } else {
    if (whole > 0) ok = Absorb(p, whole) && ok;
    aCount = 0;
  }
  return ok;
}

void tAbstractBlockPaddingMAC::PadCache() {
  const int32_t L = fBlockLength, c = fCacheIndex;
  const uint8_t* part = fCache;
  int32_t len = c;
  // No received MAC follows when one is being produced, so all cached bytes are message. With L =
  // 16 and 22 cached, the first 16 are absorbed and the last 6 go to FinishMac.
  if (c > L) {
    if (!Absorb(fCache, L)) throw ePaddingError("Internal error");
    part = fCache + L;
    len = c - L;
  }
  uint8_t mac[kMaxBlock];
  FinishMac(part, len, mac);
  std::memcpy(fCache, mac, static_cast<size_t>(L));
  WipeMemory(mac, sizeof mac);
}

bool tAbstractBlockPaddingMAC::VerifyCache() {
  const int32_t L = fBlockLength, c = fCacheIndex;
  uint8_t mac[kMaxBlock];
  // The last L cached bytes are the received MAC and the c - L bytes before it are the final part
  // of the message. That part is 0 to L bytes long, and 0 means an empty message.
  FinishMac(fCache, c - L, mac);
  const bool ok = CTDeclassify(CTEqual(mac, fCache + c - L, static_cast<size_t>(L)));
  WipeMemory(mac, sizeof mac);
  return ok;
}

void tAbstractBlockPaddingMAC::GetFinalBuf(void* aMac, int32_t aCount) {
  const int32_t L = fBlockLength;
  PadCache();
  // A smaller aCount yields a truncated MAC made of its leading bytes.
  const int32_t n = std::min(aCount, L);
  if (n > 0) std::memcpy(aMac, fCache, static_cast<size_t>(n));
  // The flag stays clear: the caller installs a vector before the next MAC.
  WipeMemory(fCache, static_cast<size_t>(fCacheLength));
  fCacheIndex = 0;
}

bool tAbstractBlockPaddingMAC::VerifyFinalBuf(const void* aSrc, int32_t aSrcCount, void*, int32_t& aDstCount) {
  aDstCount = 0;
  if (aSrcCount > 0) {
    // The input enters through the cipher this padding is bound to, not through Cipher(), which
    // for XCBC is the K1 cipher.
    auto* own = dynamic_cast<iCipherMAC*>(fBlockEncryptor);
    if (!own || !own->EncryptToNil(aSrc, aSrcCount)) return false;
  }
  // Fewer bytes than one MAC in total, so there is nothing to compare.
  if (fCacheIndex < fBlockLength) return false;
  const bool ok = VerifyCache();
  WipeMemory(fCache, static_cast<size_t>(fCacheLength));
  fCacheIndex = 0;
  SetMustInitialize(true);
  return ok;
}

// Doubles the block as a big-endian number in the field CMAC uses for its subkeys. A bit shifted
// out at the top is folded back into the last byte: for 16 bytes, 80 followed by zeros becomes
// zeros ending in 87. The mask replaces a branch on the secret top bit.
void CmacDouble(uint8_t* aBlock, int32_t aLen) noexcept {
  const uint8_t carry = static_cast<uint8_t>(CTBitMask(aBlock[0] >> 7));
  for (int32_t i = 0; i < aLen - 1; ++i) aBlock[i] = static_cast<uint8_t>((aBlock[i] << 1) | (aBlock[i + 1] >> 7));
  aBlock[aLen - 1] = static_cast<uint8_t>(aBlock[aLen - 1] << 1);
  const uint8_t poly = aLen == 8 ? 0x1B : aLen == 16 ? 0x87 : aLen == 32 ? 0x01 : 0x00;
  aBlock[aLen - 1] ^= carry & poly;
}

void tBlockPaddingOMAC::FinishMac(const uint8_t* aPart, int32_t aLen, uint8_t* aOut) {
  const int32_t L = fBlockLength;
  uint8_t sub[kMaxBlock] = {};
  fBlockEncryptor->EncryptBlock(sub);
  CmacDouble(sub, L);
  // A full last block uses the once-doubled value, a shorter one the twice-doubled value with a
  // 0x80 marker after the data. The different subkeys keep a padded message from matching a full
  // block with the same bytes. A 5-byte part gets its marker at index 5.
  if (aLen < L) {
    CmacDouble(sub, L);
    sub[aLen] ^= 0x80;
  }
  XORBytes(sub, aPart, aLen);
  // Goes through the chaining mode, which mixes in the state left by the blocks absorbed so far.
  // They must all have been absorbed by now.
  const bool ok = RecEncryptToBuf(sub, L, aOut);
  WipeMemory(sub, sizeof sub);
  if (!ok) throw ePaddingError("Internal error");
}

// Derives K1 by encrypting a block of 0x01 bytes and creates a second cipher keyed with it for the
// chaining. The bound cipher keeps the original key, which FinishMac needs for the other two
// subkeys. K1 is wiped whether or not the creation succeeds.
void tBlockPaddingXCBCMAC::AfterConstruction() {
  if (fBinding && fBinding->GetBlockSize() != 16) throw ePaddingError("Block Transform not supported by XCBC MAC");
  tAbstractBlockPaddingMAC::AfterConstruction();
  uint8_t k1[16];
  std::memset(k1, 0x01, sizeof k1);
  fBlockEncryptor->EncryptBlock(k1);
  try {
    fK1Cipher = fBlockEncryptor->CreateAnother(k1, 16, false);
  } catch (...) {
    WipeMemory(k1, sizeof k1);
    throw;
  }
  WipeMemory(k1, sizeof k1);
  SetCipher(fK1Cipher, false);
}

tBlockPaddingXCBCMAC::~tBlockPaddingXCBCMAC() {
  if (fK1Cipher) {
    // The K1 cipher must forget this padding before it is released, and fCipher is cleared because
    // it would otherwise point at the released cipher.
    if (auto* sp = dynamic_cast<iSetPadding*>(fK1Cipher.get())) sp->RemovePadding(this);
    fCipher = nullptr;
    fK1Cipher.reset();
  }
}

void tBlockPaddingXCBCMAC::SetMustInitialize(bool aValue) {
  tAbstractBlockPaddingMAC::SetMustInitialize(aValue);
  // The vector is copied only when a new message starts. fCopyingVector stops the copy from
  // starting again if setting the K1 cipher's vector leads back here.
  if (aValue || fCopyingVector || !fK1Cipher || !fBlockEncryptor) return;
  // The IV set on the cipher is the CBC-MAC's starting value.
  tFlagScope g(fCopyingVector);
  auto* own = dynamic_cast<iCipher*>(fBlockEncryptor);
  auto* k1 = dynamic_cast<iCipher*>(fK1Cipher.get());
  if (own && k1 && own != k1) {
    OctetString v = own->GetVector();
    k1->SetVector(v);
    ProtectClear(v);
  }
}

void tBlockPaddingXCBCMAC::FinishMac(const uint8_t* aPart, int32_t aLen, uint8_t* aOut) {
  const int32_t L = fBlockLength;
  uint8_t sub[16];
  // XCBC is bound to 16-byte blocks only; the last part never exceeds one block.
  if (L != 16 || aLen < 0 || aLen > L) throw ePaddingError("Internal error");
  // A full last block is masked with the encryption of 0x02 bytes, a shorter one with that of 0x03
  // bytes plus a 0x80 marker. An empty message takes the second path with the marker at index 0.
  std::memset(sub, aLen == L ? 0x02 : 0x03, sizeof sub);
  fBlockEncryptor->EncryptBlock(sub);
  if (aLen < L) sub[aLen] ^= 0x80;
  XORBytes(sub, aPart, aLen);
  const bool ok = RecEncryptToBuf(sub, L, aOut);  // through the K1 cipher
  WipeMemory(sub, sizeof sub);
  if (!ok) throw ePaddingError("Internal error");
}

// ---------------------------------------------------------------------------------------

namespace {

// The registration order; shut-down unregisters GCM's padding last, after the SSH cipher.
const tBlockPaddingClass kPaddingClasses[] = {
    &tBlockPaddingNone::Class,    &tBlockPaddingVeldII::Class, &tBlockPaddingPKCS5::Class, &tBlockPaddingSSL3::Class,
    &tBlockPaddingZeroes::Class,  &tBlockPadding10s::Class,    &tBlockPaddingCTS::Class,   &tBlockPaddingXCBCMAC::Class,
    &tBlockPaddingOMAC::Class,    &tBlockPaddingCCM::Class,    &tBlockPaddingEAX::Class,   &tBlockPaddingGCM::Class};

}  // namespace

void vqBlockCipher_Initialize() {
  // The worker exists even when the built-in registrations are skipped.
  if (!gKeyStreamGenerator) SetGlobalKeyStreamGenerator(New<tKeyStreamGenerator>());
  if (InstanceHasProvider()) return;
  for (tBlockPaddingClass c : kPaddingClasses) RegisterPaddingClass(c);
  RegisterCipherClass(&tBlockCipherNoneSSH::Class);
}

void vqBlockCipher_Finalize() {
  if (tKeyStreamGenerator* g = gKeyStreamGenerator) {
    // Kill has no effect. Free stops the thread, and ciphers that still hold the worker's link are
    // refused from then on.
    g->Kill();
    Free(g);  // clears gKeyStreamGenerator
  }
  for (tBlockPaddingClass c : kPaddingClasses)
    if (c != &tBlockPaddingGCM::Class) UnregisterPaddingClass(c);
  UnregisterCipherClass(&tBlockCipherNoneSSH::Class);
  UnregisterPaddingClass(&tBlockPaddingGCM::Class);
}

}  // namespace vq
