// UTF-8 and BMP text: decoding any bytes is safe, and what decodes re-encodes to the same text.
#include "FuzzSupport.h"
#include "vqDERUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  TBytes raw(aData, aSize);
  UnicodeString u = Utf8ToUnicode(raw, 0, raw.Length());
  FUZZ_CHECK(Utf8ToUnicode(UnicodeToUtf8(u)) == u);
  FUZZ_CHECK(u.find(u'\0') == UnicodeString::npos);
  UnicodeString bmp = BMPToUnicode(raw, 0, raw.Length());
  FUZZ_CHECK(bmp.size() == aSize / 2);
  OctetString back = UnicodeToBMP(bmp);
  FUZZ_CHECK(back.size() <= aSize);
  TrimPrintable(bmp);
  return 0;
}
