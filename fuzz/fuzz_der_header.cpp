// DER headers: the buffer form on an array of exactly the input's length, the stream form
// over the same octets (both agree or both fail), written headers read back, and a header
// tree over the input's indefinite contents in both forms.
#include <memory>

#include "DERHeaderNode.h"
#include "FuzzSupport.h"
#include "vqDERUtils.DERHeader.h"

namespace {

using namespace vq;

struct tRead {
  bool Ok = false;
  uint8_t Cls = 0;
  bool Constructed = false;
  uint32_t Tag = 0;
  int64_t Length = 0;
};

tRead FromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) {
  IPtr<tBaseDERHeader> h(New<tBaseDERHeader>());
  tRead r;
  try {
    r.Ok = h->ReadHeaderFromBuf(aBuf, aPos, aCount);
  } catch (const EAbort&) {
  }
  if (r.Ok) r = {true, h->Cls(), h->Constructed(), h->Tag(), h->Length()};
  return r;
}

void Tree(const TBytes& aBuf) {
  int32_t pos = 0, count = aBuf.Length();
  IPtr<vqtest::tDERNode> root(
      tDERHeader::CreateTag<vqtest::tDERNode>(nullptr, nullptr, cClsUniversal, false, cAnyTag, false, u"root"));
  try {
    if (root->ReadHeaderFromBuf(aBuf, pos, count)) root->DoReadContentsFromBuf(aBuf, pos, count);
  } catch (const Exception&) {
  }
  FUZZ_CHECK(pos >= 0 && pos <= aBuf.Length() && pos + count == aBuf.Length());
  TMemoryStream s;
  if (aBuf.Length()) s.WriteBuffer(aBuf.data(), aBuf.Length());
  s.SetPosition(0);
  IPtr<vqtest::tDERNode> sroot(
      tDERHeader::CreateTag<vqtest::tDERNode>(nullptr, nullptr, cClsUniversal, false, cAnyTag, false, u"root"));
  try {
    if (sroot->ReadHeaderFromStream(s)) sroot->DoReadContentsFromStream(s);
  } catch (const Exception&) {
  }
  FUZZ_CHECK(s.GetPosition() <= s.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize > 1 << 16) return 0;
  const TBytes buf(aData, aSize);
  // Headers one after the other until one fails.
  int32_t pos = 0, count = buf.Length();
  for (;;) {
    const int32_t before = pos;
    const tRead r = FromBuf(buf, pos, count);
    FUZZ_CHECK(pos >= before && pos <= buf.Length() && pos + count == buf.Length());
    if (!r.Ok) break;
    // Written back, the header reads as the same values.
    IPtr<tBaseDERHeader> w(tBaseDERHeader::CreateTag(r.Cls, r.Constructed, r.Tag, false, u""));
    w->SetLength(r.Length);
    TBytes out(cMaxDERHeaderSize);
    int32_t wp = 0, wc = out.Length();
    w->WriteHeaderToBuf(out, wp, wc);
    int32_t rp = 0, rc = wp;
    const tRead back = FromBuf(out, rp, rc);
    FUZZ_CHECK(back.Ok && back.Cls == r.Cls && back.Constructed == r.Constructed && back.Tag == r.Tag &&
               back.Length == r.Length && rp == wp);
  }
  // The stream form agrees with the buffer form on the first header.
  int32_t p0 = 0, c0 = buf.Length();
  const tRead a = FromBuf(buf, p0, c0);
  TMemoryStream s;
  if (aSize) s.WriteBuffer(aData, static_cast<int64_t>(aSize));
  s.SetPosition(0);
  IPtr<tBaseDERHeader> h(New<tBaseDERHeader>());
  bool ok = false;
  try {
    ok = h->ReadHeaderFromStream(s);
  } catch (const EAbort&) {
  }
  FUZZ_CHECK(ok == a.Ok);
  if (ok)
    FUZZ_CHECK(h->Cls() == a.Cls && h->Constructed() == a.Constructed && h->Tag() == a.Tag && h->Length() == a.Length &&
               s.GetPosition() == p0 && h->Header() == TBytes(aData, static_cast<size_t>(p0)));
  Tree(buf);
  return 0;
}
