/*
 * Provides streams over memory: a read-only window, a write window that fills at most a fixed
 * room, a growable buffer, a pass-through that records what is read from another stream, and a
 * stream over an octet string. The write window builds on the read window and starts with size
 * zero, so its size tells how much has been written. The recording stream appends each successful
 * read to a growable buffer, which the caller can take over or drop. Sizes and positions are
 * checked in 64 bits before they are narrowed.
 */
#include "vqReadStrm.h"

#include <algorithm>

namespace vq {

namespace {

uint8_t* WindowOf(const TBytes& aBuf, int32_t aOffset, int32_t aCount) {
  // The sum is widened first: offset 2147483647 plus count 1 would overflow 32 bits and could slip
  // past the length test.
  if (aOffset < 0 || aCount < 0 || static_cast<int64_t>(aOffset) + aCount > aBuf.Length()) throw ERangeError();
  return aBuf.data() ? aBuf.data() + aOffset : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// tReadStream

tReadStream::tReadStream(const void* aBuf, int32_t aCount) {
  if (aCount < 0) throw ERangeError();
  // The const is cast away only because the write stream sets up its memory through this same
  // constructor; Write of the read stream itself throws.
  SetPointer(static_cast<uint8_t*>(const_cast<void*>(aBuf)), static_cast<size_t>(aCount));
}

// fMemory is a bare pointer into the array, so the stream keeps its own share of it in fBuffer.
tReadStream::tReadStream(const TBytes& aBuf, int32_t aOffset, int32_t aCount) : fBuffer(aBuf.Share()) {
  SetPointer(WindowOf(aBuf, aOffset, aCount), static_cast<size_t>(aCount));
}

tReadStream::tReadStream(const TBytes& aBuf) : tReadStream(aBuf, 0, aBuf.Length()) {}

void tReadStream::Clear() noexcept {
  fBuffer.Clear();
  SetPointer(nullptr, 0);
  fPos = 0;
}

int64_t tReadStream::Write(const void*, int64_t) { throw eReadOnly("Stream is read only"); }

// ---------------------------------------------------------------------------------------
// tWriteStream

tWriteStream::tWriteStream(void* aBuf, int32_t aCount) : tReadStream(aBuf, aCount), fCapacity(aCount), fRoom(aCount) {
  // The base constructor has set the size to the whole window; nothing is written yet, so it goes
  // back to zero and fCapacity holds the limit.
  fSize = 0;
}

tWriteStream::tWriteStream(const TBytes& aBuf, int32_t aOffset, int32_t aCount)
    : tReadStream(aBuf, aOffset, aCount), fCapacity(aCount), fRoom(aCount) {
  fSize = 0;
}

tWriteStream::tWriteStream(const TBytes& aBuf) : tWriteStream(aBuf, 0, aBuf.Length()) {}

void tWriteStream::SetCapacity(int32_t aValue) {
  // fRoom keeps the length given at construction, so a lowered capacity can be raised again, but
  // not past the real memory.
  if (aValue < 0 || aValue > fRoom) throw ERangeError();
  fCapacity = aValue;
}

int64_t tWriteStream::Write(const void* aBuffer, int64_t aCount) {
  if (aCount < 0) return 0;
  int64_t end = static_cast<int64_t>(fPos) + aCount;
  if (end <= 0) return 0;
  // Capacity is tested only when the write extends the size; overwriting bytes already written
  // passes even after the capacity was lowered below them. The throw comes before the copy, so a
  // refused write changes nothing.
  if (end > static_cast<int64_t>(fSize)) {
    if (end > fCapacity) throw eReadOnly("Cannot write past end of buffer");
    fSize = static_cast<size_t>(end);
  }
  std::memcpy(fMemory + fPos, aBuffer, static_cast<size_t>(aCount));
  fPos = static_cast<size_t>(end);
  return aCount;
}

// ---------------------------------------------------------------------------------------
// tSecureMemoryStream

void tSecureMemoryStream::SetCapacity(size_t aCapacity) {
  constexpr size_t kStep = 8192;
  // Rounds up to whole steps, so 1 gives 8192 and 8193 gives 16384, and small appends do not
  // reallocate each time. Zero stays zero and drops the storage.
  if (aCapacity > 0) aCapacity = (aCapacity + kStep - 1) / kStep * kStep;
  if (aCapacity == fCapacity) return;
  TBytes n(aCapacity);
  size_t keep = std::min(aCapacity, fSize);
  if (keep) std::memcpy(n.data(), fMemory, keep);
  // Releasing the only reference wipes the old block in four passes.
  fBytes = std::move(n);
  fCapacity = aCapacity;
  // The storage has moved, so the raw pointer must be taken anew before anything uses it.
  fMemory = fBytes.data();
  if (fSize > fCapacity) fSize = fCapacity;
}

void tSecureMemoryStream::SetSize(int64_t aSize) {
  size_t s = aSize < 0 ? 0 : static_cast<size_t>(aSize);
  if (s > fCapacity) SetCapacity(s);
  // Shrinking leaves old bytes in place, so growing must clear them: going from 100 to 10 and then
  // 50 zeroes bytes 10 to 49. Capacity is not reduced here.
  if (s > fSize) std::memset(fMemory + fSize, 0, s - fSize);
  fSize = s;
  if (fPos > fSize) fPos = fSize;
}

void tSecureMemoryStream::LoadFromFile(const UnicodeString& aFileName) {
  TFileStream f(aFileName, fmOpenRead);
  int64_t n = f.GetSize();
  SetSize(n);
  fPos = 0;
  if (n) f.ReadBuffer(fMemory, n);
}

void tSecureMemoryStream::SaveToFile(const UnicodeString& aFileName) {
  TFileStream f(aFileName, fmCreate);
  if (fSize) f.WriteBuffer(fMemory, static_cast<int64_t>(fSize));
}

void tSecureMemoryStream::Release() {
  if (--fRefCount <= 0) delete this;
}

// Marks the stream invalid and deletes it at once when nobody holds a reference; otherwise the
// last Release does so. The object must come from new, and the caller must not touch it
// afterwards.
void tSecureMemoryStream::Invalidate() {
  fInvalid = true;
  if (fRefCount == 0) delete this;
}

// ---------------------------------------------------------------------------------------
// tCacheStream

tCacheStream::tCacheStream(TStream& aSource) : fSource(&aSource), fCache(new tSecureMemoryStream) {}

tCacheStream::~tCacheStream() { delete fCache; }

// Ownership passes to the caller, who must dispose of the stream. Later reads still work but are
// no longer recorded, unless SetCapacity with a positive value makes a new cache.
tSecureMemoryStream* tCacheStream::ExtractCache() noexcept {
  tSecureMemoryStream* c = fCache;
  fCache = nullptr;
  return c;
}

int64_t tCacheStream::GetCapacity() const noexcept { return fCache ? fCache->GetCapacity() : 0; }

void tCacheStream::SetCapacity(int64_t aValue) {
  if (aValue <= 0) {
    delete fCache;
    fCache = nullptr;
    return;
  }
  if (!fCache) fCache = new tSecureMemoryStream;
  // Growing the size first and restoring it sets the capacity through the storage rules.
  int64_t size = fCache->GetSize();
  // Asking for 10000 on an empty cache allocates 16384 bytes, and restoring size 0 keeps them. A
  // value not above the current size changes nothing.
  if (aValue > size) {
    fCache->SetSize(aValue);
    fCache->SetSize(size);
  }
}

int64_t tCacheStream::Read(void* aBuffer, int64_t aCount) {
  int64_t n = fSource->Read(aBuffer, aCount);
  if (n > 0 && fCache) {
    // Moves to the end first, so the bytes are appended even if someone has repositioned the
    // cache; only the n bytes actually read are recorded.
    fCache->Seek(0, tSeekOrigin::soEnd);
    fCache->WriteBuffer(aBuffer, n);
  }
  return n;
}

int64_t tCacheStream::Seek(int64_t aOffset, tSeekOrigin aOrigin) {
  // Only asking for the position is allowed; a real move would make the cache differ from a
  // continuous run of the source.
  if (aOffset == 0 && aOrigin == tSeekOrigin::soCurrent) return fSource->Seek(0, tSeekOrigin::soCurrent);
  return -1;
}

// ---------------------------------------------------------------------------------------
// tOctetStringStream

tOctetStringStream::tOctetStringStream(const OctetString& aString) : fDataString(aString) {}

tOctetStringStream::tOctetStringStream(const TBytes& aBytes) : fDataString(aBytes.data(), aBytes.size()) {}

void tOctetStringStream::Clear() noexcept {
  fDataString.clear();
  fPosition = 0;
}

int64_t tOctetStringStream::Read(void* aBuffer, int64_t aCount) {
  // fPosition stays between 0 and the string length, so the difference is never negative; at the
  // end, or for a negative count, n is not positive and nothing is copied.
  int64_t n = std::min<int64_t>(aCount, fDataString.Length() - fPosition);
  if (n <= 0) return 0;
  std::memcpy(aBuffer, fDataString.data() + fPosition, static_cast<size_t>(n));
  fPosition += static_cast<int32_t>(n);
  return n;
}

OctetString tOctetStringStream::ReadString(int32_t aCount) {
  int32_t n = std::min(aCount, fDataString.Length() - fPosition);
  if (n <= 0) return OctetString();
  OctetString r(fDataString.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return r;
}

int64_t tOctetStringStream::Write(const void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  int64_t end = fPosition + aCount;
  if (end > INT32_MAX) throw EWriteError("Stream write error");
  // Writing inside the string overwrites, and only the overhang grows it: length 10, position 8
  // and 5 bytes give length 13.
  if (end > fDataString.Length()) fDataString.resize(static_cast<size_t>(end));
  std::memcpy(fDataString.data() + fPosition, aBuffer, static_cast<size_t>(aCount));
  fPosition = static_cast<int32_t>(end);
  return aCount;
}

void tOctetStringStream::WriteString(const OctetString& aString) { Write(aString.data(), aString.Length()); }

int64_t tOctetStringStream::Seek(int64_t aOffset, tSeekOrigin aOrigin) {
  const int64_t len = fDataString.Length();
  // From the end, a positive offset counts backwards: length 10 and offset 3 give 7. Results
  // outside the string are clamped to its bounds rather than refused.
  int64_t p = aOrigin == tSeekOrigin::soBeginning ? aOffset
              : aOrigin == tSeekOrigin::soCurrent ? fPosition + aOffset
                                                  : len - aOffset;
  p = std::clamp<int64_t>(p, 0, len);
  fPosition = static_cast<int32_t>(p);
  return p;
}

void tOctetStringStream::SetSize(int64_t aNewSize) {
  if (aNewSize < 0 || aNewSize > INT32_MAX) throw ERangeError();
  fDataString.resize(static_cast<size_t>(aNewSize));  // new bytes are zero
  // Pulls the position back after shrinking, which keeps it within the string for the next read or
  // write.
  if (fPosition > aNewSize) fPosition = static_cast<int32_t>(aNewSize);
}

}  // namespace vq
