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

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  const char* ClassName() const noexcept override { return "TMemoryStream"; }
  int64_t Read(void* aBuffer, int64_t aCount) override;
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  int64_t Seek(int64_t aOffset, tSeekOrigin aOrigin) override;
  int64_t GetSize() override { return static_cast<int64_t>(fSize); }
  void SetSize(int64_t aSize) override;
  uint8_t* Memory() noexcept { return fData.data(); }
  void Clear() { SetSize(0); }

 protected:
  // Heirs that hold secrets wipe what they give up.
  virtual void Reallocate(size_t aCapacity);
  std::vector<uint8_t> fData;  // capacity = fData.size()
  size_t fSize = 0;
  size_t fPos = 0;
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
