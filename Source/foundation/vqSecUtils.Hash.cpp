/*
 * Computes digests and HMACs over buffers, byte windows, streams and files on top of a hash base
 * class whose heirs supply the compression. A hash object is reset by SetUp, absorbs data through
 * HashData and is finished by Done; with a key set, SetUp and Done add the inner and outer keyed
 * passes themselves. The free HMAC routines don't use that built-in key: HMACBegin and HMACEnd
 * build both passes around an unkeyed object and need the same key at both ends. The one-shot
 * routines look up a class, create a temporary object, feed it and free it, while key blocks, read
 * chunks and intermediate digests sit in buffers that are wiped on exit.
 */
#include <x86intrin.h>

#include <algorithm>
#include <vector>

#include "vqSecUtils.h"

namespace vq {

// These arrays get external linkage from the extern declarations in the header; a namespace-scope
// const without one would be local to this unit. The sizes are stated in both places and must
// change together.
const uint8_t DERPrefixSHA1[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
const uint8_t DERPrefixRipeMD160[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14};
const uint8_t DERPrefixMD2[18] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                  0x86, 0xF7, 0x0D, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10};
const uint8_t DERPrefixMD5[18] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                  0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const uint8_t DERPrefixSHA256[19] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
const uint8_t DERPrefixSHA384[19] = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
const uint8_t DERPrefixSHA512[19] = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
const uint8_t DERPrefixSHA224[19] = {0x30, 0x2D, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1C};

namespace {

// A buffer for secrets that is wiped when it goes, on return and on throw.
class tSecretBuf {
 public:
  // The vector zero-fills its elements. HMACBegin and HMACEnd depend on this: key bytes are copied
  // to the front and the rest of the block is already the zero padding HMAC needs.
  explicit tSecretBuf(size_t aLen) : fData(aLen) {}
  ~tSecretBuf() { WipeMemory(fData.data(), fData.size()); }
  uint8_t* data() noexcept { return fData.data(); }
  size_t size() const noexcept { return fData.size(); }
  uint8_t& operator[](size_t i) noexcept { return fData[i]; }

 private:
  std::vector<uint8_t> fData;
};

std::string BitsNotSupported(const tHash& h) {
  return std::string("Method HashBits not supported. Class: \"") + h.ClassName() + "\"";
}

// The sum is taken in 64 bits, so an offset of 2147483647 with a count of 1 is rejected instead of
// wrapping to a negative number. An empty window at the very end (offset equal to the length,
// count 0) passes.
void CheckWindow(const TBytes& aBytes, int32_t aOffset, int32_t aCount) {
  if (aOffset < 0 || aCount < 0 || static_cast<int64_t>(aOffset) + aCount > aBytes.Length()) throw ERangeError();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// tHash

void tHash::AfterConstruction() {
  // SetUp reaches the virtual CleanUp and Init of the heir, which a base constructor could not do.
  // No key is set yet, so this is always the plain, unkeyed start.
  SetUp();
  tOptionallyRefCountedObject::AfterConstruction();
}

tHash::~tHash() = default;  // heirs wipe their state in their own destructors (CleanUp)

IPtr<iHash> tHash::Clone() { throw eHashError("Not implemented"); }

// Default for heirs without bit-level input; an heir that supports it overrides this and is
// reached through the two-argument HashBits.
void tHash::InternalHashBits(const void*, int64_t) { throw eHashError(BitsNotSupported(*this)); }

void tHash::HashBits(const void*, int64_t, int64_t) { throw eHashError(BitsNotSupported(*this)); }

// aDigest is both output and the input of the next round, so it must be a real buffer of
// DigestSize bytes, not nil. With aCount 3 the first InternalDone ends round one and the loop runs
// twice. A count of 0 would still finish one hash, which is why Iterate handles 0 itself.
void tHash::InternalIterateDone(void* aDigest, uint32_t aCount) {
  InternalDone(aDigest);
  for (uint32_t i = 1; i < aCount; ++i) {
    SetUp();
    HashData(aDigest, DigestSize());
    InternalDone(aDigest);
  }
}

// Works on a reversed copy, so the caller's data stays as it is. The whole input is held in memory
// a second time, and only the bytes within this one call are reversed, not the order of successive
// calls.
void tHash::HashReverseData(const void* aData, int64_t aCount) {
  if (aCount <= 0) return;
  tSecretBuf tmp(static_cast<size_t>(aCount));
  std::reverse_copy(static_cast<const uint8_t*>(aData), static_cast<const uint8_t*>(aData) + aCount, tmp.data());
  HashData(tmp.data(), aCount);
}

void tHash::HashBytes(const TBytes& aData) { HashData(aData.data(), aData.Length()); }

void tHash::HashBytes(const TBytes& aData, int32_t aOffset, int32_t aCount) {
  CheckWindow(aData, aOffset, aCount);
  HashData(aData.data() + aOffset, aCount);
}

void tHash::DoneBytes(TBytes& aDigest) {
  // An array of the right length is reused and written in place; any other length, empty included,
  // gets a new array.
  if (aDigest.Length() != DigestSize()) aDigest = TBytes(static_cast<size_t>(DigestSize()));
  Done(aDigest.data());
}

void tHash::DoneBytes(const TBytes& aBuf, int32_t aOffset) {
  // The digest is written into the existing array, so the full DigestSize must fit behind aOffset;
  // otherwise ERangeError comes before the hash is finished.
  CheckWindow(aBuf, aOffset, DigestSize());
  Done(aBuf.data() + aOffset);
}

// Unlike Done, this needs a real buffer of DigestSize bytes: the reversed copy is written to
// aDigest without a nil check.
void tHash::DoneReverse(void* aDigest) {
  TBytes tmp;
  DoneBytes(tmp);
  std::reverse_copy(tmp.begin(), tmp.end(), static_cast<uint8_t*>(aDigest));
  ProtectClear(tmp);
}

// The SSL 3.0 methods accept only SHA-1 and MD5. SetKeyedHashMethod doesn't check this, so a wrong
// pairing first raises when a keyed SetUp or Done asks for the pad length.
int32_t tHash::KeyedPadLength() const {
  if (fKeyedHashMethod == khmSSL3 || fKeyedHashMethod == khmSSL3Finished) {
    if (Algorithm() == haSHA1) return 40;
    if (Algorithm() == haMD5) return 48;
    throw Exception("Unsupported algorithm");
  }
  return Rate();
}

// Only stores the key; the inner pad is absorbed by the next SetUp, so call SetUp after this and
// before feeding the message. A nil key returns the object to plain hashing.
void tHash::SetKey(const IPtr<iSecretKey>& aKey) {
  fKey = nullptr;
  if (!aKey) return;
  if (aKey->GetKeyLen() > Rate()) {
    // Plain hashing here: no key is set at this point.
    SetUp();
    // The digest overwrites the start of the key's own buffer, then the key is cut to that length:
    // for SHA-256 with its 64-byte block, a 100-byte key becomes 32 bytes while a 64-byte key
    // stays unchanged. This also discards whatever the object had absorbed.
    HashData(aKey->GetKey(), aKey->GetKeyLen());
    Done(aKey->GetKey());
    aKey->TrimLength(DigestSize());
  }
  fKey = aKey;
}

void tHash::SetUp() {
  if (!fKey) {
    CleanUp();
    Init();
    return;
  }
  // For khmSSL3Finished the running state is kept: the messages hashed so far stay in, and key and
  // pad are appended after them. Resetting here would drop those messages from the result. The
  // other methods start afresh with the key material first.
  if (fKeyedHashMethod != khmSSL3Finished) {
    CleanUp();
    Init();
  }
  HashKeyedPad(0x36);
}

void tHash::HashKeyedPad(uint8_t aFill) {
  tSecretBuf pad(static_cast<size_t>(KeyedPadLength()));
  std::memset(pad.data(), aFill, pad.size());
  int32_t keyLen = fKey->GetKeyLen();
  if (fKeyedHashMethod == khmHMAC) {
    // Bytes past the key keep the fill value, which equals xoring with a zero-padded key. With a
    // 64-byte block and a 20-byte key, bytes 0 to 19 are key xor fill and bytes 20 to 63 are the
    // fill alone.
    XORBytes(pad.data(), fKey->GetKey(), std::min<int32_t>(keyLen, static_cast<int32_t>(pad.size())));
  } else {
    HashData(fKey->GetKey(), keyLen);
  }
  HashData(pad.data(), static_cast<int64_t>(pad.size()));
}

void tHash::Done(void* aDigest) {
  if (!fKey) {
    InternalDone(aDigest);
    return;
  }
  // The inner digest goes to a private buffer, so aDigest is written only by the final
  // InternalDone and may be nil in keyed mode too.
  tSecretBuf inner(static_cast<size_t>(DigestSize()));
  InternalDone(inner.data());
  KeyedPadLength();  // an unsupported method raises before the state is touched
  CleanUp();
  // The outer pass needs an empty state for every method, khmSSL3Finished included. SetUp can't be
  // used here, because it would absorb the inner pad again.
  Init();
  HashKeyedPad(0x5C);
  HashData(inner.data(), static_cast<int64_t>(inner.size()));
  InternalDone(aDigest);
}

TBytes tHash::Iterate(tHashClass aClass, const TBytes& aData, uint32_t aIterations) {
  if (aIterations == 0) return aData.Clone();
  tOwned<tHash> h(CreateHashBytes(aClass, aData, 0, aData.Length(), false));
  TBytes result(static_cast<size_t>(aClass->DigestSize));
  h->InternalIterateDone(result.data(), aIterations);
  return result;
}

int64_t tHash::CyclesOfCompress(tHashClass aClass) {
  tOwned<tHash> h(CreateHash(aClass, false));
  h->Calc();  // warm up
  // The second Calc is the one measured. The interval also takes in counter reads, for which a
  // fixed 72 is subtracted below, so the result is an estimate: an interruption between the reads
  // inflates it, and an interval under 72 gives a negative number.
  uint64_t t0 = __rdtsc();
  h->Calc();
  (void)__rdtsc();
  uint64_t t1 = __rdtsc();
  h->CleanUp();
  return static_cast<int64_t>(t1 - t0) - 72;
}

tHash* CreateHash(tHashClass aClass, bool aRefCounted) {
  // Both a nil class and a class record without a factory end here, so callers get eHashError
  // rather than a nil object.
  if (!aClass || !aClass->CreateUnkeyed) throw eHashError("Not implemented");
  return aClass->CreateUnkeyed(aRefCounted);
}

tHash* CreateHash(tHashClass aClass, const void* aData, int64_t aCount, bool aRefCounted) {
  tHash* h = CreateHash(aClass, aRefCounted);
  try {
    h->HashData(aData, aCount);
  } catch (...) {
    Free(h);  // nobody holds a reference yet, counted or not
    throw;
  }
  return h;
}

tHash* CreateHashBytes(tHashClass aClass, const TBytes& aData, int32_t aOffset, int32_t aCount, bool aRefCounted) {
  CheckWindow(aData, aOffset, aCount);
  return CreateHash(aClass, aData.data() + aOffset, aCount, aRefCounted);
}

// ---------------------------------------------------------------------------------------
// Digest routines

namespace {

constexpr int kBigChunk = 65536;
constexpr int kSmallChunk = 4096;

// Reads from the stream's current position, without rewinding, until Read returns nothing. The
// chunk size affects only memory and the number of reads, not the digest.
void HashStream(tHash& h, TStream& aStream, int aChunk) {
  tSecretBuf buf(static_cast<size_t>(aChunk));
  for (;;) {
    int64_t n = aStream.Read(buf.data(), aChunk);
    if (n <= 0) break;
    h.HashData(buf.data(), n);
  }
}

// Runs before any hashing, so a short buffer costs no work and leaves the caller's memory and
// length untouched.
void CheckDigestBuffer(tHashClass c, int32_t aDigestLen) {
  if (aDigestLen < c->DigestSize) throw Exception("Digest buffer too small");
}

tHashClass HashClassOrError(tHashAlgorithm aAlgorithm, const char* aMessage) {
  tHashClass c = FindHashClass(aAlgorithm);
  if (!c) throw eHashError(Format(aMessage, GetEnumName(aAlgorithm)));
  return c;
}

// aDigestLen goes in as the buffer's capacity and comes out as the digest's size; a 64-byte buffer
// with SHA-256 returns 32.
void WriteDigest(tHash& h, void* aDigest, int32_t& aDigestLen) {
  h.Done(aDigest);
  aDigestLen = h.DigestSize();
}

}  // namespace

// An algorithm without a class gives an empty string here, while the overload that fills a buffer
// raises eHashError. The stream versions differ in the same way.
OctetString DigestString(tHashAlgorithm aAlgorithm, const OctetString& aData) {
  tHashClass c = FindHashClass(aAlgorithm);
  if (!c) return {};
  tOwned<tHash> h(CreateHash(c, aData.data(), aData.Length(), false));
  // With nil the digest is kept in the object, from where GetDigest fetches it; Done must come
  // first.
  h->Done(nullptr);
  return h->GetDigest();
}

void DigestString(tHashAlgorithm aAlgorithm, const OctetString& aData, void* aDigest, int32_t& aDigestLen) {
  tHashClass c = HashClassOrError(aAlgorithm, "Hash class not found: %s");
  CheckDigestBuffer(c, aDigestLen);
  tOwned<tHash> h(CreateHash(c, aData.data(), aData.Length(), false));
  WriteDigest(*h, aDigest, aDigestLen);
}

OctetString DigestStream(tHashAlgorithm aAlgorithm, TStream& aStream) {
  tHashClass c = FindHashClass(aAlgorithm);
  if (!c) return {};
  tOwned<tHash> h(CreateHash(c, false));
  HashStream(*h, aStream, kBigChunk);
  h->Done(nullptr);
  return h->GetDigest();
}

void DigestStream(tHashAlgorithm aAlgorithm, TStream& aStream, void* aDigest, int32_t& aDigestLen) {
  tHashClass c = HashClassOrError(aAlgorithm, "Hash class not found: %s");
  CheckDigestBuffer(c, aDigestLen);
  tOwned<tHash> h(CreateHash(c, false));
  HashStream(*h, aStream, kSmallChunk);
  WriteDigest(*h, aDigest, aDigestLen);
}

OctetString DigestStream(tHashAlgorithm aAlgorithm, TStream& aStream, int64_t aCount) {
  tHashClass c = FindHashClass(aAlgorithm);
  if (!c) return {};
  tOwned<tHash> h(CreateHash(c, false));
  tSecretBuf buf(kBigChunk);
  while (aCount > 0) {
    // The read is capped at what is left, so the stream isn't consumed past aCount: 100000 bytes
    // are read as 65536 and then 34464, if Read fills each request. A stream that ends early
    // raises nothing and gives the digest of what was there; a count of 0 or less gives the digest
    // of no data.
    int64_t n = aStream.Read(buf.data(), std::min<int64_t>(aCount, kBigChunk));
    if (n <= 0) break;
    h->HashData(buf.data(), n);
    aCount -= n;
  }
  h->Done(nullptr);
  return h->GetDigest();
}

OctetString DigestFile(tHashAlgorithm aAlgorithm, const UnicodeString& aFileName) {
  // Opened before the class is looked up: a missing file raises in any case.
  TFileStream f(aFileName, fmOpenRead);
  return DigestStream(aAlgorithm, f);
}

void DigestFile(tHashAlgorithm aAlgorithm, const UnicodeString& aFileName, void* aDigest, int32_t& aDigestLen) {
  TFileStream f(aFileName, fmOpenRead);
  DigestStream(aAlgorithm, f, aDigest, aDigestLen);
}

// ---------------------------------------------------------------------------------------
// HMAC

void HMACBegin(const void* aKey, int32_t aKeyLen, tHash& aHash) {
  if (aKeyLen < 0) throw ERangeError();
  const int32_t b = aHash.Rate();
  // Sized for the larger of block and digest because Done writes a full digest here; only the
  // first b bytes are used as the key block.
  tSecretBuf k0(static_cast<size_t>(std::max(b, aHash.DigestSize())));
  // Only a key longer than the block is hashed. A key of exactly b bytes is used as it is, and a
  // shorter one is followed by zeros, so an empty or nil key of length 0 gives an all-zero block.
  if (aKeyLen > b) {
    aHash.SetUp();
    aHash.HashData(aKey, aKeyLen);
    aHash.Done(k0.data());
  } else if (aKeyLen > 0) {
    std::memcpy(k0.data(), aKey, static_cast<size_t>(aKeyLen));
  }
  for (int32_t i = 0; i < b; ++i) k0[static_cast<size_t>(i)] ^= 0x36;
  // Needed even after the key was hashed above: the inner pass must start from a clean state, with
  // the padded key as its first block. The object is then left open for the message.
  aHash.SetUp();
  aHash.HashData(k0.data(), b);
}

void HMACBegin(const TBytes& aKey, int32_t aOffset, int32_t aCount, tHash& aHash) {
  CheckWindow(aKey, aOffset, aCount);
  HMACBegin(aKey.data() + aOffset, aCount, aHash);
}

void HMACEnd(const void* aKey, int32_t aKeyLen, tHash& aHash, void* aMAC, int32_t aMACLen) {
  if (aKeyLen < 0) throw ERangeError();
  const int32_t b = aHash.Rate(), d = aHash.DigestSize();
  // Key block followed by the inner digest, so the outer hash takes both in one call.
  tSecretBuf work(static_cast<size_t>(b + d));
  // Must come first: hashing a long key below resets the same object and would lose the message
  // absorbed since HMACBegin.
  aHash.Done(work.data() + b);
  if (aKeyLen > b) {
    aHash.SetUp();
    aHash.HashData(aKey, aKeyLen);
    tSecretBuf kd(static_cast<size_t>(d));
    aHash.Done(kd.data());
    // The key digest goes through its own buffer, because written straight into work it could run
    // over the inner digest at offset b if a digest were longer than the block.
    std::memcpy(work.data(), kd.data(), static_cast<size_t>(std::min(b, d)));
  } else if (aKeyLen > 0) {
    std::memcpy(work.data(), aKey, static_cast<size_t>(aKeyLen));
  }
  for (int32_t i = 0; i < b; ++i) work[static_cast<size_t>(i)] ^= 0x5C;
  aHash.SetUp();
  aHash.HashData(work.data(), b + d);
  // The MAC is completed privately and copied last, so aMAC may overlap the key. A length of 0 or
  // less writes nothing, though the hash is still finished. For SHA-256, 16 gives the first 16
  // bytes and 40 gives the 32 digest bytes and 8 zeros.
  tSecretBuf mac(static_cast<size_t>(d));
  aHash.Done(mac.data());
  if (aMACLen <= 0) return;
  auto* out = static_cast<uint8_t*>(aMAC);
  if (aMACLen < d) {
    std::memcpy(out, mac.data(), static_cast<size_t>(aMACLen));
  } else {
    std::memset(out, 0, static_cast<size_t>(aMACLen));
    std::memcpy(out, mac.data(), static_cast<size_t>(d));
  }
}

void HMACEnd(const TBytes& aKey, int32_t aKeyOffset, int32_t aKeyLen, tHash& aHash, const TBytes& aMAC, int32_t aMACOffset,
             int32_t aMACLen) {
  CheckWindow(aKey, aKeyOffset, aKeyLen);
  // A negative MAC length counts as an empty window, matching HMACEnd, which then writes nothing;
  // the offset must still lie within the array.
  CheckWindow(aMAC, aMACOffset, std::max(aMACLen, 0));
  HMACEnd(aKey.data() + aKeyOffset, aKeyLen, aHash, aMAC.data() + aMACOffset, aMACLen);
}

namespace {

// One HMAC over a source that feeds the hash object.
template <class F>
void HMACWith(tHashClass c, const void* aKey, int32_t aKeyLen, F aFeed, void* aMAC, int32_t aMACLen) {
  tOwned<tHash> h(CreateHash(c, false));
  HMACBegin(aKey, aKeyLen, *h);
  aFeed(*h);
  HMACEnd(aKey, aKeyLen, *h, aMAC, aMACLen);
}

}  // namespace

void HMAC(const void* aKey, int32_t aKeyLen, const void* aData, int32_t aDataLen, tHashAlgorithm aAlgorithm, void* aMAC,
          int32_t aMACLen) {
  if (aKeyLen < 0 || aDataLen < 0) throw ERangeError();
  tHashClass c = HashClassOrError(aAlgorithm, "Algorithm not supported: %s");
  HMACWith(c, aKey, aKeyLen, [&](tHash& h) { h.HashData(aData, aDataLen); }, aMAC, aMACLen);
}

void HMAC(const IPtr<iSecretKey>& aKey, const void* aData, int32_t aDataLen, tHashAlgorithm aAlgorithm, int32_t aMACLen,
          IPtr<iSecretKey>& aMAC) {
  if (aDataLen < 0 || aMACLen < 0) throw ERangeError();
  tHashClass c = HashClassOrError(aAlgorithm, "Algorithm not supported: %s");
  // The MAC key may also be the key or hold the data (U := HMAC(P, U)): its length is
  // set, which wipes it, only once the MAC is computed from the inputs.
  tSecretBuf mac(static_cast<size_t>(aMACLen));
  // A nil key object is taken as a key of length 0, not as an error.
  HMACWith(c, aKey ? aKey->GetKey() : nullptr, aKey ? aKey->GetKeyLen() : 0, [&](tHash& h) { h.HashData(aData, aDataLen); },
           mac.data(), aMACLen);
  if (!aMAC) aMAC = IPtr<iSecretKey>(tSecretKey::Create().get());
  aMAC->SetLength(aMACLen);
  if (aMACLen > 0) std::memcpy(aMAC->GetKey(), mac.data(), static_cast<size_t>(aMACLen));
}

void HMAC(const IPtr<iSecretKey>& aKey, const TBytes& aData, int32_t aOffset, int32_t aCount, tHashAlgorithm aAlgorithm,
          int32_t aMACLen, IPtr<iSecretKey>& aMAC) {
  CheckWindow(aData, aOffset, aCount);
  HMAC(aKey, aData.data() + aOffset, aCount, aAlgorithm, aMACLen, aMAC);
}

OctetString HMACString(tHashAlgorithm aAlgorithm, const OctetString& aKey, int32_t aMACLen, const OctetString& aData) {
  if (aMACLen < 0) throw ERangeError();
  OctetString mac(static_cast<size_t>(aMACLen), 0);
  // An unknown algorithm raises eHashError from HMAC, whereas HMACStream returns an empty string
  // for it.
  HMAC(aKey.data(), aKey.Length(), aData.data(), aData.Length(), aAlgorithm, mac.data(), aMACLen);
  return mac;
}

void HMACString(tHashAlgorithm aAlgorithm, const void* aKey, int32_t aKeyLen, const OctetString& aData, void* aMAC,
                int32_t aMACLen) {
  HMAC(aKey, aKeyLen, aData.data(), aData.Length(), aAlgorithm, aMAC, aMACLen);
}

OctetString HMACStream(tHashAlgorithm aAlgorithm, const OctetString& aKey, int32_t aMACLen, TStream& aStream) {
  tHashClass c = FindHashClass(aAlgorithm);
  // Checked before the length, so an unknown algorithm gives an empty string even when aMACLen is
  // negative.
  if (!c) return {};
  if (aMACLen < 0) throw ERangeError();
  OctetString mac(static_cast<size_t>(aMACLen), 0);
  HMACWith(c, aKey.data(), aKey.Length(), [&](tHash& h) { HashStream(h, aStream, kBigChunk); }, mac.data(), aMACLen);
  return mac;
}

void HMACStream(tHashAlgorithm aAlgorithm, const void* aKey, int32_t aKeyLen, TStream& aStream, void* aMAC, int32_t aMACLen) {
  tHashClass c = HashClassOrError(aAlgorithm, "Hash class not found: %s");
  HMACWith(c, aKey, aKeyLen, [&](tHash& h) { HashStream(h, aStream, kSmallChunk); }, aMAC, aMACLen);
}

OctetString HMACFile(tHashAlgorithm aAlgorithm, const OctetString& aKey, int32_t aMACLen, const UnicodeString& aFileName) {
  // The file is opened before the algorithm is looked up, so a file that can't be opened raises
  // even for an unknown algorithm.
  TFileStream f(aFileName, fmOpenRead);
  return HMACStream(aAlgorithm, aKey, aMACLen, f);
}

void HMACFile(tHashAlgorithm aAlgorithm, const void* aKey, int32_t aKeyLen, const UnicodeString& aFileName, void* aMAC,
              int32_t aMACLen) {
  TFileStream f(aFileName, fmOpenRead);
  HMACStream(aAlgorithm, aKey, aKeyLen, f, aMAC, aMACLen);
}

}  // namespace vq
