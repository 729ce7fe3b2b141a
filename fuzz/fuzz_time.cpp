// Time texts: a parse that succeeds writes a text that parses to the same fields.
#include "FuzzSupport.h"
#include "vqDERUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  TBytes raw(aData, aSize);
  const int32_t n = raw.Length();
  SYSTEMTIME t{};
  if (UTCTimeToSystemTime(raw, 0, n, t)) {
    OctetString w = SystemTimeToUTCTime(t);
    TBytes wb(w.data(), w.size());
    SYSTEMTIME u{};
    FUZZ_CHECK(UTCTimeToSystemTime(wb, 0, wb.Length(), u) && u == t);
  }
  if (GeneralizedTimeToSystemTime(raw, 0, n, t)) {
    OctetString w = SystemTimeToGeneralizedTime(t);
    TBytes wb(w.data(), w.size());
    SYSTEMTIME u{};
    FUZZ_CHECK(GeneralizedTimeToSystemTime(wb, 0, wb.Length(), u) && u == t);
  }
  TDateTime d = 0;
  try {
    if (GeneralizedTimeToDateTime(raw, 0, n, d)) FUZZ_CHECK(DateTimeToSystemTime(d).wYear == t.wYear);
    X509GeneralizedTimeToDateTime(raw, 0, n, d);
    UTCTimeToDateTime(raw, 0, n, d);
  } catch (const EConvertError&) {  // a date that does not exist
  }
  return 0;
}
