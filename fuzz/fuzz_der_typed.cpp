// The DER coder over the test schema's Record: load, read all, save, reload. An accepted
// input re-saves byte-identical; a rebuilt save reloads Compare-equal.
#include <cstring>

#include "ASN1FuzzSupport.h"
#include "TestSchema.h"

namespace {

using namespace vq;

IPtr<iASN1Base> LoadRecord(const TBytes& aData) {
  IPtr<iASN1Base> v = vqschema::tRecord::CreateValue();
  if (asn1fuzz::Load(v, aData) < 0) return nullptr;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize > 1 << 16) return 0;
  const TBytes buf(aData, aSize);
  {
    IPtr<iASN1Base> v = vqschema::tRecord::CreateValue();
    const int64_t consumed = asn1fuzz::Load(v, buf);
    FUZZ_CHECK(consumed <= static_cast<int64_t>(aSize));
    if (consumed >= 0) asn1fuzz::CheckAccepted(v, consumed, buf, &LoadRecord);
  }
  asn1fuzz::Sweep();
  return 0;
}
