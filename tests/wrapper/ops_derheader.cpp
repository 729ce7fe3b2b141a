// Op "der_header": one BER/DER header through the header object's interface.
#include "vqDERUtils.DERHeader.h"
#include "vqwrap.h"

namespace vqwrap {

namespace {

Json DERHeader(const Json& aReq) {
  Bytes der = Hex(aReq, "der");
  const int64_t offset = Int(aReq, "offset", 0, static_cast<int64_t>(der.size()), 0);
  vq::TBytes buf(der.data(), der.size());
  vq::IPtr<vq::iDERHeader> h = vq::tInterfacedDERHeader::CreateInitialize();
  int32_t pos = static_cast<int32_t>(offset);
  int32_t count = buf.Length() - pos;
  if (!h->ReadHeaderFromBuf(buf, pos, count)) return {{"ok", false}};
  // The class as X.690 numbers it: 0 universal, 1 application, 2 context-specific, 3 private.
  return {{"cls", h->GetCls() >> 6},
          {"constructed", h->GetConstructed()},
          {"tag", h->GetTag()},
          {"length", h->GetLength()},
          {"headerLen", pos - offset}};
}

const tOpRegistrar kDERHeader("der_header", DERHeader);

}  // namespace

}  // namespace vqwrap
