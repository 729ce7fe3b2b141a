// Streams for data that already lies in memory or must not linger there: read-only and
// fixed-capacity windows over caller buffers, a memory stream that wipes every block it
// gives up, a stream over an OctetString, and a stream that records what it reads.
#pragma once

#include "rtl.h"
#include "streams.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eReadOnly, Exception);

// A read-only window. Windows outside their array raise ERangeError.
class tReadStream : public TCustomMemoryStream {
 public:
  // Over caller memory, which the caller keeps alive.
  tReadStream(const void* aBuf, int32_t aCount);
  // Over the array from aOffset; the array stays referenced by the stream.
  tReadStream(const TBytes& aBuf, int32_t aOffset, int32_t aCount);
  explicit tReadStream(const TBytes& aBuf);
  const char* ClassName() const noexcept override { return "tReadStream"; }
  // Drops the array and leaves an empty window.
  void Clear() noexcept;
  // eReadOnly "Stream is read only".
  int64_t Write(const void* aBuffer, int64_t aCount) override;

 protected:
  TBytes fBuffer;
};

// A window whose content grows from empty up to a fixed capacity.
class tWriteStream : public tReadStream {
 public:
  tWriteStream(void* aBuf, int32_t aCount);
  tWriteStream(const TBytes& aBuf, int32_t aOffset, int32_t aCount);
  explicit tWriteStream(const TBytes& aBuf);
  const char* ClassName() const noexcept override { return "tWriteStream"; }
  // 0 up to the room of the window, else ERangeError.
  void SetCapacity(int32_t aValue);
  int32_t GetCapacity() const noexcept { return fCapacity; }
  // Past the capacity: eReadOnly "Cannot write past end of buffer", nothing changed.
  int64_t Write(const void* aBuffer, int64_t aCount) override;

 private:
  int32_t fCapacity;
  int32_t fRoom;  // the caller's buffer
};

// A memory stream whose storage is wiped (four passes) whenever it is given up. Capacity
// goes in steps of 8192 bytes; SetSize never shrinks it, Clear and destruction free it.
class tSecureMemoryStream : public TMemoryStream {
 public:
  tSecureMemoryStream() = default;
  const char* ClassName() const noexcept override { return "tSecureMemoryStream"; }
  void SetSize(int64_t aSize) override;
  // Opens the file for reading (others may read) and reads the whole of it.
  void LoadFromFile(const UnicodeString& aFileName);
  // Creates (or replaces) the file and writes the whole content.
  void SaveToFile(const UnicodeString& aFileName);
  // Manual counts, 0 at creation: Release frees the stream when the count falls to 0 or
  // below; Invalidate marks it and frees it at once when nobody counts it.
  void AddRef() noexcept { ++fRefCount; }
  void Release();
  void Invalidate();
  bool Invalid() const noexcept { return fInvalid; }

 protected:
  void SetCapacity(size_t aCapacity) override;

 private:
  int32_t fRefCount = 0;
  bool fInvalid = false;
  TBytes fBytes;
};

// Reads another stream (not owned) and keeps a copy of every byte read in its cache.
class tCacheStream : public TStream {
 public:
  explicit tCacheStream(TStream& aSource);
  ~tCacheStream() override;
  const char* ClassName() const noexcept override { return "tCacheStream"; }
  // The caller owns the cache from now on; further reads are not recorded.
  tSecureMemoryStream* ExtractCache() noexcept;
  int64_t GetCapacity() const noexcept;
  // > 0: a cache (created when there is none) of that capacity; <= 0 frees the cache.
  void SetCapacity(int64_t aValue);
  int64_t GetSize() override { return fSource->GetSize(); }
  int64_t Read(void* aBuffer, int64_t aCount) override;
  // Only (0, soCurrent), answering the source's position; -1 otherwise.
  int64_t Seek(int64_t aOffset, tSeekOrigin aOrigin) override;
  int64_t Write(const void*, int64_t) override { return -1; }

 private:
  TStream* fSource;
  tSecureMemoryStream* fCache;
};

// A stream over its own copy of an OctetString.
class tOctetStringStream : public TStream {
 public:
  explicit tOctetStringStream(const OctetString& aString);
  explicit tOctetStringStream(const TBytes& aBytes);
  const char* ClassName() const noexcept override { return "tOctetStringStream"; }
  const OctetString& DataString() const noexcept { return fDataString; }
  void Clear() noexcept;
  int64_t Read(void* aBuffer, int64_t aCount) override;
  OctetString ReadString(int32_t aCount);
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  void WriteString(const OctetString& aString);
  // From the end the offset counts back (length - offset); the result is clamped to
  // 0 .. length.
  int64_t Seek(int64_t aOffset, tSeekOrigin aOrigin) override;
  int64_t GetSize() override { return fDataString.Length(); }
  // Growth is zero-filled; a position past the new end moves to it.
  void SetSize(int64_t aNewSize) override;

 private:
  OctetString fDataString;
  int32_t fPosition = 0;
};

}  // namespace vq
