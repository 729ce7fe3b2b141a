// Ops "der_decode", "der_roundtrip", "asn1_from_text", "asn1_to_text": values read by the
// DER coder without a definition (generic structures and primitives), written back by
// copying or rebuilt from the objects, and primitive values to and from value notation.
#include "vqASN1Base.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"
#include "vqDERUtils.DERHeader.h"
#include "vqReadStrm.h"
#include "vqwrap.h"

namespace vqwrap {

namespace {

using vq::IPtr;
using vq::iASN1Base;
using vq::tASN1Base;

struct tRoot {
  IPtr<iASN1Base> fValue;
  int64_t fConsumed = 0;
  int32_t fHeaderLength = 0;
};

// A value for the root element: a generic structure when constructed, else the class the
// coder would choose for a primitive met without a definition.
IPtr<iASN1Base> RootFor(uint8_t aCls, bool aConstructed, uint32_t aTag, int32_t aLength) {
  if (!aConstructed) return tASN1Base::DoCreatePrimitive(aCls, aTag, aLength);
  IPtr<iASN1Base> v = vq::tASN1GenericStruct::ClassRec.CreateValue();
  v->SetCls(aCls);
  v->SetTag(aTag);
  return v;
}

tRoot LoadGeneric(const Json& aReq, const Bytes& aDer) {
  const std::string format = Has(aReq, "format") ? String(aReq, "format") : "DER";
  vq::TBytes buf(aDer.data(), aDer.size());
  tRoot r;
  if (format == "DER") {
    IPtr<vq::iDERHeader> h = vq::tInterfacedDERHeader::CreateInitialize();
    int32_t pos = 0, count = buf.Length();
    if (!h->ReadHeaderFromBuf(buf, pos, count)) throw vq::eASN1DataError("Reading beyond end of data");
    const int64_t len = h->GetLength();
    r.fValue = RootFor(h->GetCls(), h->GetConstructed(), h->GetTag(), len < 0 ? -1 : static_cast<int32_t>(len));
    vq::tReadStream s(buf);
    r.fConsumed = r.fValue->GetStruct()->LoadFromStream(s, vq::fmtDER());
    r.fHeaderLength = pos;
  } else if (format == "DERContent") {
    const uint8_t cls = static_cast<uint8_t>(Int(aReq, "cls", 0, 3) << 6);
    const uint32_t tag = static_cast<uint32_t>(Int(aReq, "tag", 0, 0xFFFFFFFE));
    r.fValue = RootFor(cls, Bool(aReq, "constructed"), tag, buf.Length());
    vq::tReadStream s(buf);
    r.fConsumed = r.fValue->GetStruct()->LoadFromStream(s, vq::fmtDERContent());
    r.fHeaderLength = 0;
  } else {
    throw tUnsupported{};
  }
  return r;
}

// The elements in the order openssl asn1parse prints them: [offset, depth, headerLen,
// length, constructed, cls, tag]. A value's stored offset is that of its contents in the
// root's content octets; each element's header fills the gap after what precedes it.
void Walk(tASN1Base* aValue, int64_t aStart, int64_t aBase, int32_t aDepth, Json& aTree) {
  const vq::tReadOnlyState& st = aValue->ReadOnlyState();
  const int64_t content = aBase + st.fOffset;
  aTree.push_back(Json::array({aStart, aDepth, content - aStart, st.fLength, aValue->GetConstructed(),
                               aValue->GetCls() >> 6, aValue->GetTag()}));
  IPtr<vq::iASN1CustomStruct> s = vq::Supports<vq::iASN1CustomStruct>(static_cast<iASN1Base*>(aValue));
  if (!s) return;
  int64_t pos = content;
  for (int32_t i = 0; i < s->GetItemCount(); ++i) {
    tASN1Base* item = s->GetItems(i)->GetStruct();
    Walk(item, pos, aBase, aDepth + 1, aTree);
    pos = aBase + item->ReadOnlyState().fOffset + item->ReadOnlyState().fLength;
  }
}

Json DERDecode(const Json& aReq) {
  tRoot r = LoadGeneric(aReq, Hex(aReq, "der"));
  Json tree = Json::array();
  Walk(r.fValue->GetStruct(), 0, r.fHeaderLength, 0, tree);
  Json out{{"consumed", r.fConsumed}, {"tree", tree},
           {"value", vq::ToUtf8(r.fValue->GetStruct()->ContentAsASN1Value())}};
  r.fValue.reset();
  vq::tGCManager::Sweep(vq::tGCManager::GetDefault());
  return out;
}

// Every value of the tree becomes writable and modified, so that it is encoded anew.
void MarkAll(tASN1Base* aValue) {
  aValue->SetReadOnly(false);
  aValue->MarkModified(true);
  if (IPtr<vq::iASN1CustomStruct> s = vq::Supports<vq::iASN1CustomStruct>(static_cast<iASN1Base*>(aValue)))
    for (int32_t i = 0; i < s->GetItemCount(); ++i) MarkAll(s->GetItems(i)->GetStruct());
}

Json DERRoundtrip(const Json& aReq) {
  const std::string mode = String(aReq, "mode");
  if (mode != "copy" && mode != "rebuild") throw tUnsupported{};
  tRoot r = LoadGeneric(aReq, Hex(aReq, "der"));
  tASN1Base* v = r.fValue->GetStruct();
  if (mode == "rebuild") {
    v->ExpandFull();
    MarkAll(v);
  }
  vq::TMemoryStream out;
  v->SaveToStream(out, nullptr);
  Json res{{"der", ToHex(out.Memory(), static_cast<size_t>(out.GetSize()))}};
  r.fValue.reset();
  vq::tGCManager::Sweep(vq::tGCManager::GetDefault());
  return res;
}

// The universal types, by their ASN.1 names (and the usual aliases T61String and
// ISO646String).
struct tTypeName {
  const char* fName;
  vq::tASN1StructClass fClass;
};
const tTypeName kTypes[] = {
    {"BOOLEAN", &vq::tASN1Boolean::ClassRec},
    {"INTEGER", &vq::tASN1LargeInteger::ClassRec},
    {"ENUMERATED", &vq::tASN1Enumerated::ClassRec},
    {"NULL", &vq::tASN1Null::ClassRec},
    {"BIT STRING", &vq::tASN1BitString::ClassRec},
    {"OCTET STRING", &vq::tASN1OctetString::ClassRec},
    {"OBJECT IDENTIFIER", &vq::tASN1ObjectIdentifier::ClassRec},
    {"UTF8String", &vq::tASN1UTF8String::ClassRec},
    {"NumericString", &vq::tASN1NumericString::ClassRec},
    {"PrintableString", &vq::tASN1PrintableString::ClassRec},
    {"TeletexString", &vq::tASN1TeletexString::ClassRec},
    {"T61String", &vq::tASN1TeletexString::ClassRec},
    {"VideotexString", &vq::tASN1VideotexString::ClassRec},
    {"IA5String", &vq::tASN1IA5String::ClassRec},
    {"GraphicString", &vq::tASN1GraphicString::ClassRec},
    {"VisibleString", &vq::tASN1VisibleString::ClassRec},
    {"ISO646String", &vq::tASN1VisibleString::ClassRec},
    {"GeneralString", &vq::tASN1GeneralString::ClassRec},
    {"UniversalString", &vq::tASN1UniversalString::ClassRec},
    {"BMPString", &vq::tASN1BMPString::ClassRec},
    {"UTCTime", &vq::tASN1UtcTime::ClassRec},
    {"GeneralizedTime", &vq::tASN1GeneralizedTime::ClassRec},
};

vq::tASN1StructClass TypeClass(const std::string& aName) {
  for (const tTypeName& t : kTypes)
    if (aName == t.fName) return t.fClass;
  throw tUnsupported{};
}

Json ASN1FromText(const Json& aReq) {
  vq::tASN1StructClass cls = TypeClass(String(aReq, "type"));
  IPtr<iASN1Base> v = cls->GetActualClass()->CreateValue();
  v->GetStruct()->EditContent(vq::ToUnicode(String(aReq, "text")));
  IPtr<vq::iASN1DataCoder> c = vq::tASN1DataCoder::DefaultCoder();
  vq::TBytes der = v->GetStruct()->EncodedContents(c->GetCoder(), true);
  Json out{{"der", ToHex(der.data(), der.size())}};
  v.reset();
  c.reset();
  vq::tGCManager::Sweep(vq::tGCManager::GetDefault());
  return out;
}

Json ASN1ToText(const Json& aReq) {
  vq::tASN1StructClass cls = TypeClass(String(aReq, "type"));
  Bytes der = Hex(aReq, "der");
  IPtr<iASN1Base> v = cls->GetActualClass()->CreateValue();
  vq::TBytes buf(der.data(), der.size());
  vq::tReadStream s(buf);
  v->GetStruct()->LoadFromStream(s, vq::fmtDER());
  Json out{{"text", vq::ToUtf8(v->GetStruct()->ContentAsASN1Value())},
           {"string", vq::ToUtf8(v->GetStruct()->ContentAsString())}};
  v.reset();
  vq::tGCManager::Sweep(vq::tGCManager::GetDefault());
  return out;
}

const tOpRegistrar kDERDecode("der_decode", DERDecode);
const tOpRegistrar kDERRoundtrip("der_roundtrip", DERRoundtrip);
const tOpRegistrar kASN1FromText("asn1_from_text", ASN1FromText);
const tOpRegistrar kASN1ToText("asn1_to_text", ASN1ToText);

}  // namespace

}  // namespace vqwrap
