/*
 * Implements byte streams over memory and over file descriptors. The base class builds exact
 * transfers, size queries and stream-to-stream copies out of the virtual Read, Write and Seek.
 * Those may move fewer bytes than asked, so ReadBuffer and WriteBuffer loop until the count is
 * met, or throw. The memory classes share fMemory, fSize and fPos: the base reads and seeks, and
 * the heir writes and keeps fMemory pointed at its own vector.
 */
#include "streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vq {

int64_t TStream::GetSize() {
  int64_t pos = Seek(0, tSeekOrigin::soCurrent);
  int64_t size = Seek(0, tSeekOrigin::soEnd);
  Seek(pos, tSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* aBuffer, int64_t aCount) {
  auto* p = static_cast<uint8_t*>(aBuffer);
  while (aCount > 0) {
    int64_t n = Read(p, aCount);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    aCount -= n;
  }
}

void TStream::WriteBuffer(const void* aBuffer, int64_t aCount) {
  auto* p = static_cast<const uint8_t*>(aBuffer);
  while (aCount > 0) {
    int64_t n = Write(p, aCount);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    aCount -= n;
  }
}

int64_t TStream::CopyFrom(TStream& aSource, int64_t aCount) {
  // A count of 0 rewinds the source and takes its full size; a positive count copies from the
  // source's current position. If the source runs out early, ReadBuffer throws after earlier
  // blocks have already been written here.
  if (aCount == 0) {
    aSource.SetPosition(0);
    aCount = aSource.GetSize();
  }
  uint8_t buf[65536];
  int64_t done = 0;
  while (done < aCount) {
    int64_t n = std::min<int64_t>(aCount - done, sizeof buf);
    aSource.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    done += n;
  }
  WipeMemory(buf, sizeof buf);
  return done;
}

// ---------------------------------------------------------------------------------------

int64_t TCustomMemoryStream::Read(void* aBuffer, int64_t aCount) {
  // Seek may leave fPos beyond fSize, and the unsigned fSize - fPos below would then wrap to a
  // huge count.
  if (aCount <= 0 || fPos >= fSize) return 0;
  size_t n = std::min<size_t>(static_cast<size_t>(aCount), fSize - fPos);
  std::memcpy(aBuffer, fMemory + fPos, n);
  fPos += n;
  return static_cast<int64_t>(n);
}

int64_t TCustomMemoryStream::Seek(int64_t aOffset, tSeekOrigin aOrigin) {
  int64_t base = aOrigin == tSeekOrigin::soBeginning ? 0
                 : aOrigin == tSeekOrigin::soCurrent ? static_cast<int64_t>(fPos)
                                                     : static_cast<int64_t>(fSize);
  int64_t p = base + aOffset;
  if (p < 0) p = 0;
  fPos = static_cast<size_t>(p);
  return p;
}

// ---------------------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() = default;

void TMemoryStream::SetCapacity(size_t aCapacity) {
  std::vector<uint8_t> n(aCapacity);
  size_t keep = std::min(aCapacity, fSize);
  // Copies before the swap, while fMemory still points at the old storage; the swap then leaves
  // that storage in n, which frees it on return.
  if (keep) std::memcpy(n.data(), fMemory, keep);
  fData.swap(n);
  fCapacity = aCapacity;
  fMemory = fData.empty() ? nullptr : fData.data();
  if (fSize > fCapacity) fSize = fCapacity;
}

void TMemoryStream::SetSize(int64_t aSize) {
  if (aSize < 0) throw ERangeError();
  size_t s = static_cast<size_t>(aSize);
  // Grows by at least a quarter to keep repeated small extensions cheap: with capacity 100, a size
  // of 101 gives 125 and a size of 200 gives 200.
  if (s > fCapacity) SetCapacity(std::max(s, fCapacity + fCapacity / 4));
  else if (s == 0 && fCapacity) SetCapacity(0);
  // Shrinking to a non-zero size keeps the capacity and the old bytes, so they must be zeroed when
  // the size grows over them again.
  if (s > fSize) std::memset(fMemory + fSize, 0, s - fSize);
  fSize = s;
  if (fPos > fSize) fPos = fSize;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  fSize = 0;
  fPos = 0;
}

int64_t TMemoryStream::Write(const void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  size_t end = fPos + static_cast<size_t>(aCount);
  if (end > fSize) {
    if (end > fCapacity) SetCapacity(std::max(end, fCapacity + fCapacity / 4));
    if (fPos > fSize) std::memset(fMemory + fSize, 0, fPos - fSize);  // the gap of a seek past the end
    fSize = end;
  }
  std::memcpy(fMemory + fPos, aBuffer, static_cast<size_t>(aCount));
  fPos = end;
  return aCount;
}

// ---------------------------------------------------------------------------------------

TFileStream::TFileStream(const UnicodeString& aFileName, uint32_t aMode) {
  std::string name = ToUtf8(aFileName);
  // fmCreate is compared whole and first, because its low two bits are 0 and the masked tests
  // would let it fall through to O_RDONLY.
  int flags = aMode == fmCreate ? O_RDWR | O_CREAT | O_TRUNC
              : (aMode & 3) == fmOpenWrite ? O_WRONLY
              : (aMode & 3) == fmOpenReadWrite ? O_RDWR
                                               : O_RDONLY;
  fFd = ::open(name.c_str(), flags | O_CLOEXEC, 0600);
  if (fFd < 0) {
    // Saved at once, since building the message may change errno.
    int err = errno;
    throw EFOpenError(Format("Cannot open file \"%s\". %s", name, std::string(std::strerror(err))));
  }
}

TFileStream::~TFileStream() {
  if (fFd >= 0) ::close(fFd);
}

int64_t TFileStream::Read(void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(fFd, aBuffer, static_cast<size_t>(aCount));
    if (n >= 0) return n;
    // A signal that interrupts the call before any data moved is not an error; the read is tried
    // again.
    if (errno != EINTR) throw EReadError("Stream read error");
  }
}

int64_t TFileStream::Write(const void* aBuffer, int64_t aCount) {
  if (aCount <= 0) return 0;
  for (;;) {
    ssize_t n = ::write(fFd, aBuffer, static_cast<size_t>(aCount));
    if (n >= 0) return n;
    if (errno != EINTR) throw EWriteError("Stream write error");
  }
}

int64_t TFileStream::Seek(int64_t aOffset, tSeekOrigin aOrigin) {
  int whence = aOrigin == tSeekOrigin::soBeginning ? SEEK_SET : aOrigin == tSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fFd, aOffset, whence);
  if (r < 0) throw EStreamError("Stream seek error");
  return r;
}

void TFileStream::SetSize(int64_t aSize) {
  if (::ftruncate(fFd, aSize) != 0) throw EStreamError("Stream size error");
}

}  // namespace vq
