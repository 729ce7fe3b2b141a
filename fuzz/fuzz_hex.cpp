// Hexadecimal text: both text forms read the same bytes; written text reads back.
#include "FuzzSupport.h"
#include "vqDERUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  AnsiString a(reinterpret_cast<const char*>(aData), aSize);
  OctetString os = HexToOS(a);
  TBytes b = HexToBytes(W(a));
  FUZZ_CHECK(os.size() == b.size() && (os.empty() || std::memcmp(os.data(), b.data(), b.size()) == 0));
  TBytes raw(aData, aSize);
  FUZZ_CHECK(HexToBytes(BytesToHex(raw, false)) == raw);
  FUZZ_CHECK(HexToOS(OSToHexA(BytesToOS(raw), true, "")) == BytesToOS(raw));
  return 0;
}
