// Armored text: the readers take any bytes; what the writer makes reads back.
#include <string>

#include "FuzzSupport.h"
#include "vqBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  AnsiString text(reinterpret_cast<const char*>(aData), aSize);
  AnsiString b, e, h;
  MIME64ToStrEx(b, e, text);
  MIME64ToStr(AnsiString("-----BEGIN"), AnsiString("-----END"), text);
  {
    TMemoryStream in, out;
    in.Write(aData, static_cast<int64_t>(aSize));
    in.SetPosition(0);
    MIME64ToStreamEx(in, out, b, e, h);
  }
  if (aSize == 0) return 0;
  // Writer and reader agree for the line lengths the reader knows.
  static const int32_t kLengths[] = {64, 72, 76, 77, 79};
  int32_t L = kLengths[aData[0] % 5];
  TMemoryStream in, armored, back;
  in.Write(aData + 1, static_cast<int64_t>(aSize - 1));
  in.SetPosition(0);
  StreamToMIME64(AnsiString("BEGIN FUZZ"), AnsiString("END FUZZ"), AnsiString("Comment: x"), in, armored, L);
  armored.SetPosition(0);
  bool ok = MIME64ToStreamEx(armored, back, b, e, h);
  FUZZ_CHECK(ok == (aSize > 1));
  if (ok) {
    FUZZ_CHECK(back.GetSize() == static_cast<int64_t>(aSize - 1));
    FUZZ_CHECK(std::memcmp(back.Memory(), aData + 1, aSize - 1) == 0);
    FUZZ_CHECK(h == "Comment: x\r\n");
  }
  return 0;
}
