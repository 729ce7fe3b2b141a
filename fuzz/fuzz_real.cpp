// REAL contents: any octets read safely; a finite value read writes and reads back exactly.
#include <cmath>

#include "FuzzSupport.h"
#include "vqDERUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  TBytes raw(aData, aSize);
  try {
    Extended v = InterpretBERtoReal(raw, 0, raw.Length());
    TBytes enc = InterpretRealToBER(v);
    if (!std::isnan(v)) FUZZ_CHECK(InterpretBERtoReal(enc, 0, enc.Length()) == v);
  } catch (const eInvalidDERData&) {
  }
  return 0;
}
