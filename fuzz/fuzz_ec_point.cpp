// SEC 1 point decoding on the named curves (the first octet picks the curve): a decoded
// point lies on the curve or is infinity, and coding it again in the form of its tag gives
// back exactly the octets that form took. Finite-field elements: minimal octets back.
#include <cstring>

#include "FuzzSupport.h"
#include "Veldrin.DSI.ECC.h"
#include "Veldrin.DSI.FFC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace vq;
  if (aSize < 1) return 0;
  const auto oids = NamedCurveOIDs();
  IPtr<iECurve> curve = NamedCurveByOID(oids[aData[0] % oids.size()]);
  const IPtr<iDiscreteLogField> params = Supports<iDiscreteLogField>(curve);
  IPtr<iDSIEC> ec = MustGetDSIEC();
  const TBytes in(aData + 1, aSize - 1);
  GE e = ec->BytesToFieldElement(in, params);
  if (e) {
    IPtr<iECPointInternal> p = Supports<iECPointInternal>(e);
    FUZZ_CHECK(p && (p->IsInf() || p->IsOnCurve()));
    const uint8_t tag = in[0];
    p->SetFE2OSFormat(tag == 2 || tag == 3 ? cCompressed : tag == 4 ? cUncompressed : cHybrid);
    const TBytes out = ec->FieldElementToBytes(e, params);
    FUZZ_CHECK(!out.empty() && out.size() <= in.size() && std::memcmp(out.data(), in.data(), out.size()) == 0);
  }
  IPtr<iDSIFF> ff = MustGetDSIFF();
  GE y = ff->BytesToFieldElement(in, nullptr);
  FUZZ_CHECK(y);
  const TBytes back = ff->FieldElementToBytes(y, nullptr);
  size_t lead = 0;
  while (lead < in.size() && in[lead] == 0) ++lead;
  FUZZ_CHECK(back.size() == in.size() - lead && (back.empty() || std::memcmp(back.data(), in.data() + lead, back.size()) == 0));
  return 0;
}
