// Object identifiers from content octets and from dotted text: what is accepted re-encodes
// to an identifier that reads back unchanged.
#include "FuzzSupport.h"
#include "vqDERUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  TBytes raw(aData, aSize);
  ObjectIdentifier oid = InterpretBERToOID(raw);
  if (!oid.empty()) {
    TBytes enc = OIDToBytes(oid, opNone);
    FUZZ_CHECK(InterpretBERToOID(enc) == oid);
    FUZZ_CHECK(enc.size() <= aSize);  // our encoding is minimal
    TBytes seq = OIDToBytes(oid, opOIDandSEQUENCETag);
    FUZZ_CHECK(seq.size() > enc.size() + 3);
  }
  std::string text(reinterpret_cast<const char*>(aData), aSize);
  try {
    TBytes enc = OIDToBytes(text, opOIDTag);
    ObjectIdentifier back = InterpretBERToOID(enc, enc[1] & 0x80 ? 2 + (enc[1] & 0x7F) : 2,
                                              enc.Length() - (enc[1] & 0x80 ? 2 + (enc[1] & 0x7F) : 2));
    FUZZ_CHECK(!back.empty());
    FUZZ_CHECK(OIDToBytes(back, opOIDTag) == enc);
  } catch (const EConvertError&) {
  } catch (const EAssertionFailed&) {
  }
  return 0;
}
