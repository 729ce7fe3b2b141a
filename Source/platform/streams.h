// Streams as far as the library reads and writes them.
#pragma once

#include "rtl.h"

namespace VQ_API vq {

enum class tSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  const char* ClassName() const noexcept override { return "TStream"; }
  // Up to aCount bytes; the number moved (0 at the end).
  virtual int64_t Read(void* aBuffer, int64_t aCount) = 0;
  virtual int64_t Write(const void* aBuffer, int64_t aCount) = 0;
  virtual int64_t Seek(int64_t aOffset, tSeekOrigin aOrigin) = 0;

  int64_t GetPosition() { return Seek(0, tSeekOrigin::soCurrent); }
  void SetPosition(int64_t aPos) { Seek(aPos, tSeekOrigin::soBeginning); }
  virtual int64_t GetSize();
  virtual void SetSize(int64_t aSize);
  // All aCount bytes or EReadError / EWriteError.
  void ReadBuffer(void* aBuffer, int64_t aCount);
  void WriteBuffer(const void* aBuffer, int64_t aCount);
  int64_t CopyFrom(TStream& aSource, int64_t aCount);  // aCount 0: the whole source
};

// A stream over memory someone else manages: reading and seeking.
class TCustomMemoryStream : public TStream {
 public:
  const char* ClassName() const noexcept override { return "TCustomMemoryStream"; }
  int64_t Read(void* aBuffer, int64_t aCount) override;
  // Positions past the end are kept (a write there extends the content); below 0 is 0.
  int64_t Seek(int64_t aOffset, tSeekOrigin aOrigin) override;
  int64_t GetSize() override { return static_cast<int64_t>(fSize); }
  uint8_t* Memory() noexcept { return fMemory; }

 protected:
  TCustomMemoryStream() = default;
  void SetPointer(uint8_t* aMemory, size_t aSize) noexcept {
    fMemory = aMemory;
    fSize = aSize;
  }
  uint8_t* fMemory = nullptr;
  size_t fSize = 0;
  size_t fPos = 0;
};

class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  const char* ClassName() const noexcept override { return "TMemoryStream"; }
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  // Growth is zero-filled; a position past the new end moves to it.
  void SetSize(int64_t aSize) override;
  void Clear();
  int64_t GetCapacity() const noexcept { return static_cast<int64_t>(fCapacity); }

 protected:
  // Moves the content to storage of aCapacity bytes (0 releases it). Heirs that hold
  // secrets manage their own storage and wipe what they give up.
  virtual void SetCapacity(size_t aCapacity);
  size_t fCapacity = 0;

 private:
  std::vector<uint8_t> fData;
};

enum tFileMode : uint32_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,
};

class TFileStream : public TStream {
 public:
  // Raises EFOpenError ("Cannot open file \"%s\". %s") when the file cannot be opened.
  TFileStream(const UnicodeString& aFileName, uint32_t aMode);
  ~TFileStream() override;
  const char* ClassName() const noexcept override { return "TFileStream"; }
  int64_t Read(void* aBuffer, int64_t aCount) override;
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  int64_t Seek(int64_t aOffset, tSeekOrigin aOrigin) override;
  void SetSize(int64_t aSize) override;

 private:
  int fFd = -1;
};

}  // namespace vq
