// The DER coder without a definition: the root read as a generic structure (or the
// primitive its tag selects), read in full, saved, rebuilt and reloaded.
#include <cstring>

#include "ASN1FuzzSupport.h"
#include "vqDERUtils.DERHeader.h"

namespace {

using namespace vq;

IPtr<iASN1Base> Fresh(const TBytes& aData) {
  IPtr<iDERHeader> h = tInterfacedDERHeader::CreateInitialize();
  int32_t pos = 0, count = aData.Length();
  try {
    if (!h->ReadHeaderFromBuf(aData, pos, count)) return nullptr;
    const int64_t len = h->GetLength();
    if (!h->GetConstructed()) return tASN1Base::DoCreatePrimitive(h->GetCls(), h->GetTag(), len < 0 ? -1 : static_cast<int32_t>(len));
    IPtr<iASN1Base> v = tASN1GenericStruct::ClassRec.CreateValue();
    v->SetCls(h->GetCls());
    v->SetTag(h->GetTag());
    return v;
  } catch (const Exception&) {
    return nullptr;
  }
}

IPtr<iASN1Base> LoadGeneric(const TBytes& aData) {
  IPtr<iASN1Base> v = Fresh(aData);
  if (!v || asn1fuzz::Load(v, aData) < 0) return nullptr;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize > 1 << 16) return 0;
  const TBytes buf(aData, aSize);
  {
    IPtr<iASN1Base> v = Fresh(buf);
    if (v) {
      const int64_t consumed = asn1fuzz::Load(v, buf);
      FUZZ_CHECK(consumed <= static_cast<int64_t>(aSize));
      if (consumed >= 0) asn1fuzz::CheckAccepted(v, consumed, buf, &LoadGeneric);
    }
  }
  asn1fuzz::Sweep();
  return 0;
}
