/*
 * Implements wiping of sensitive buffers, an object base whose reference counting can be switched
 * off, and the key container built with them. Factories and setters prepare the new bytes first
 * and pass them to ReplaceKey, which wipes the old key before taking them over. The methods ending
 * in At change bytes inside the existing key and never its length, so the key must be sized
 * beforehand. The destructor wipes whatever is left.
 */
#include "vqSecUtils.h"

namespace vq {

// Zero and negative counts do nothing, so aBuf is not touched then.
void ProtectClear(void* aBuf, int32_t aCount) noexcept {
  if (aCount > 0) WipeMemory(aBuf, static_cast<size_t>(aCount));
}

// The contents are overwritten although the reference is const; the length stays the same.
void ProtectClear(const TBytes& aBuf) noexcept { WipeMemory(aBuf.data(), aBuf.size()); }

void ProtectClear(const TBytes& aBuf, int32_t aOffset, int32_t aCount) {
  if (aCount <= 0) return;
  // The sum is formed in 64 bits, as offset 2147483647 plus count 1 would overflow 32. An empty
  // count has returned already, so its offset is not checked.
  if (aOffset < 0 || static_cast<int64_t>(aOffset) + aCount > aBuf.Length()) throw ERangeError();
  WipeMemory(aBuf.data() + aOffset, static_cast<size_t>(aCount));
}

// ---------------------------------------------------------------------------------------

HRESULT tOptionallyRefCountedObject::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  return QueryInterfaceByID(static_cast<IInterface*>(this), aIID, aObj);
}

int32_t tOptionallyRefCountedObject::_AddRef() noexcept {
  return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t tOptionallyRefCountedObject::_Release() noexcept {
  // Read before the count drops: once it is 0, the owner of an uncounted object may free
  // it (a worker thread releasing its last request races the owner's Free).
  const bool counted = !fSuppressRefCount;
  // Release ordering publishes this thread's writes and acquire lets the thread that reaches 0 see
  // them before it deletes. An uncounted object keeps its count too, but reaching 0 does not free
  // it.
  int32_t n = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0 && counted) delete this;
  return n;
}

// Lowers the count directly instead of through _Release, so reaching 0 here does not delete the
// object just constructed.
void tOptionallyRefCountedObject::AfterConstruction() { fRefCount.fetch_sub(1, std::memory_order_release); }

// Destroying a counted object that is still referenced raises an exception; uncounted objects are
// exempt because their owner frees them.
void tOptionallyRefCountedObject::BeforeDestruction() {
  if (fRefCount.load() != 0 && !fSuppressRefCount) throw EInvalidPointer();
}

// ---------------------------------------------------------------------------------------

namespace {

// Position checks in 64 bits so that a huge aPos cannot wrap around.
bool Fits(int32_t aPos, int64_t aLen, int64_t aKeyLen) noexcept { return aPos >= 0 && aPos + aLen <= aKeyLen; }

}  // namespace

IPtr<tSecretKey> tSecretKey::Create(const ObjectIdentifier& aAlgorithm) { return NewIntf<tSecretKey>(aAlgorithm); }

IPtr<tSecretKey> tSecretKey::CreateStr(const char* aValue, int32_t aLen) {
  IPtr<tSecretKey> k = NewIntf<tSecretKey>();
  // A negative length means the text ends at its terminator, which is not copied; nil then gives
  // an empty key.
  if (aLen < 0) aLen = aValue ? static_cast<int32_t>(std::strlen(aValue)) : 0;
  k->SetKey(aValue, aLen, 0);
  return k;
}

IPtr<tSecretKey> tSecretKey::CreateBMPStr(const char16_t* aValue, int32_t aLen) {
  IPtr<tSecretKey> k = NewIntf<tSecretKey>();
  if (aLen < 0) {
    aLen = 0;
    if (aValue)
      while (aValue[aLen]) ++aLen;
  }
  // Two bytes per unit, high byte first, plus two zero bytes at the end: "AB" becomes 00 41 00 42
  // 00 00.
  TBytes b(2 * (static_cast<size_t>(aLen) + 1));
  for (int32_t i = 0; i < aLen; ++i) {
    b[2 * i] = static_cast<uint8_t>(aValue[i] >> 8);
    b[2 * i + 1] = static_cast<uint8_t>(aValue[i]);
  }
  // Moved rather than copied, so no second buffer with the key is left unwiped.
  k->ReplaceKey(std::move(b), 0);
  return k;
}

IPtr<tSecretKey> tSecretKey::CreateBytes(const TBytes& aValue, int32_t aOffset, int32_t aCount) {
  IPtr<tSecretKey> k = NewIntf<tSecretKey>();
  k->SetKey(aValue, aOffset, aCount, 0);
  return k;
}

IPtr<tSecretKey> tSecretKey::CreateBytes(const TBytes& aValue) { return CreateBytes(aValue, 0, aValue.Length()); }

tSecretKey::~tSecretKey() { ClearKey(); }

void tSecretKey::ClearKey() noexcept {
  // Wiping must come before Clear, which gives up access to the bytes.
  ProtectClear(fKey);
  fKey.Clear();
  fVectorSize = 0;
}

// aNew is complete before the old key is wiped, so a failed allocation in a caller leaves the old
// key intact.
void tSecretKey::ReplaceKey(TBytes aNew, int32_t aVectorSize) noexcept {
  ClearKey();
  fKey = std::move(aNew);
  fVectorSize = aVectorSize;
}

void tSecretKey::SetLength(int32_t aKeyLen) {
  if (aKeyLen < 0) throw ERangeError();
  // The previous contents are discarded, not kept as a prefix; use TrimLength to shorten a key and
  // keep its start.
  ReplaceKey(TBytes(static_cast<size_t>(aKeyLen)), 0);
}

void tSecretKey::SetKey(const void* aKey, int32_t aKeyLen, int32_t aVectorSize) {
  if (aKeyLen < 0) throw ERangeError();
  // The new bytes are copied out before the old ones are wiped: aKey may point into them.
  ReplaceKey(TBytes(aKey, static_cast<size_t>(aKeyLen)), aVectorSize);
}

void tSecretKey::SetKey(const TBytes& aKey, int32_t aKeyOffset, int32_t aKeyLen, int32_t aVectorSize) {
  if (aKeyLen < 0) throw ERangeError();
  if (aKeyLen == 0) {
    // An empty key ignores aKeyOffset but still records aVectorSize.
    ReplaceKey(TBytes(), aVectorSize);
    return;
  }
  if (!Fits(aKeyOffset, aKeyLen, aKey.Length())) throw ERangeError();
  ReplaceKey(TBytes(aKey.data() + aKeyOffset, static_cast<size_t>(aKeyLen)), aVectorSize);
}

void tSecretKey::SetKeyStr(const OctetString& aKeyStr, bool aConvertToBMPStr) {
  if (!aConvertToBMPStr) {
    ReplaceKey(TBytes(aKeyStr.data(), aKeyStr.size()), 0);
    return;
  }
  // Only the low bytes are written, so this depends on the buffer starting out zeroed. Each octet
  // becomes one two-byte unit, followed by a zero unit.
  TBytes b(2 * aKeyStr.size() + 2);
  for (size_t i = 0; i < aKeyStr.size(); ++i) b[2 * i + 1] = aKeyStr[i];
  ReplaceKey(std::move(b), 0);
}

void tSecretKey::SetKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) {
  if (!aKey) return;
  int32_t n = aKey->GetKeyLen();
  // The whole source must fit or nothing is written: 8 bytes at position 12 of a 16-byte key end
  // at 20 and throw.
  if (!Fits(aPos, n, fKey.Length())) throw Exception("tSecretKey.SetKeyAt: Access Violation");
  // memmove allows overlap, as aKey may be this very key.
  if (n) std::memmove(fKey.data() + aPos, aKey->GetKey(), static_cast<size_t>(n));
}

void tSecretKey::SetKeyStrAt(const OctetString& aKeyStr, int32_t aPos) {
  if (!Fits(aPos, aKeyStr.Length(), fKey.Length())) throw Exception("tSecretKey.SetKeyStrAt: Access Violation");
  if (!aKeyStr.empty()) std::memmove(fKey.data() + aPos, aKeyStr.data(), aKeyStr.size());
}

void tSecretKey::SetTruncKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) {
  // A negative position copies nothing, like one at or past the end.
  if (!aKey || aPos < 0 || aPos >= fKey.Length()) return;
  // Takes only what fits: 8 bytes at position 12 of a 16-byte key copy the first 4.
  int32_t n = std::min(aKey->GetKeyLen(), fKey.Length() - aPos);
  if (n > 0) std::memmove(fKey.data() + aPos, aKey->GetKey(), static_cast<size_t>(n));
}

void tSecretKey::TrimLength(int32_t aKeyLen) {
  if (aKeyLen < 0) throw ERangeError();
  // A length at or above the current one changes nothing; this method never extends the key.
  if (aKeyLen >= fKey.Length()) return;
  // The cut tail is wiped where it lies; the kept bytes move to storage of their own.
  ProtectClear(fKey.data() + aKeyLen, fKey.Length() - aKeyLen);
  fKey.SetLength(static_cast<size_t>(aKeyLen));
}

void tSecretKey::AddTruncKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos, uint8_t aIncVal) {
  if (!aKey) return;
  int32_t n = aKey->GetKeyLen();
  if (!Fits(aPos, n, fKey.Length())) throw Exception("TSecretKey.AddTruncKeyAt: Access Violation");
  // Read the addend through a copy: aKey may be this very key.
  TBytes addend(aKey->GetKey(), static_cast<size_t>(n));
  // Adds big-endian numbers with aIncVal as the first carry: 00 FF plus 00 01 with aIncVal 1 gives
  // 01 01. A carry out of the byte at aPos is dropped, so bytes before it stay unchanged.
  uint32_t carry = aIncVal;
  uint8_t* k = fKey.data() + aPos;
  for (int32_t i = n - 1; i >= 0; --i) {
    uint32_t s = k[i] + addend[static_cast<size_t>(i)] + carry;
    k[i] = static_cast<uint8_t>(s);
    carry = s >> 8;
  }
}

void tSecretKey::XORKeyAt(const IPtr<iSecretKey>& aKey, int32_t aPos) {
  if (!aKey) return;
  int32_t n = aKey->GetKeyLen();
  if (!Fits(aPos, n, fKey.Length())) throw Exception("TSecretKey.XORKeyAt: Access Violation");
  // Combines in place, so applying the same separate key again at the same position restores the
  // former bytes.
  if (n) XORBytes(fKey.data() + aPos, aKey->GetKey(), n);
}

}  // namespace vq
