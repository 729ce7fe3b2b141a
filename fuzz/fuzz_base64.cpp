// Base64: encoding round-trips; decoding any text writes exactly the length it announces.
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "vqBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  const int32_t n = static_cast<int32_t>(aSize);
  TBytes enc = BufToMIME64(aData, n);
  FUZZ_CHECK(enc.size() == (aSize + 2) / 3 * 4);
  OctetString dec = MIME64ToStr(enc);
  FUZZ_CHECK(dec.size() == aSize && (aSize == 0 || std::memcmp(dec.data(), aData, aSize) == 0));
  // Any bytes as text.
  TBytes text(aData, aSize);
  OctetString any = MIME64ToStr(text);
  FUZZ_CHECK(any.Length() == StrLengthFromMIME64(text));
  std::vector<uint8_t> out(static_cast<size_t>(any.Length()) + 1);
  FUZZ_CHECK(MIME64ToBuf(aData, n, out.data()) == any.Length());
  // A room that cuts the output is honoured.
  std::vector<uint8_t> room(aSize % 64);
  FUZZ_CHECK(BufToMIME64(aData, n, room.data(), static_cast<int32_t>(room.size())) <= static_cast<int32_t>(room.size()));
  return 0;
}
