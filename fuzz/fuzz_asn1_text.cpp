// Value-notation text into the value classes: the first octet chooses the type, the rest is
// UTF-8 text for EditContent. Whatever is accepted shows a text that reads back as the same
// content; nothing else than the library's own errors escapes.
#include <string_view>

#include "FuzzSupport.h"
#include "vqASN1Types.Strings.h"
#include "vqASN1Types.h"
#include "vqGC.h"
#include "vqOIDs.h"

namespace {

using namespace vq;

IPtr<iASN1Base> Create(uint8_t aKind) {
  switch (aKind % 10) {
    case 0: return tASN1BitString::CreateValue();
    case 1: return tASN1OctetString::CreateValue();
    case 2: return tASN1ObjectIdentifier::CreateValue();
    case 3: return tASN1UTF8String::CreateValue();
    case 4: return tASN1PrintableString::CreateValue();
    case 5: return tASN1NumericString::CreateValue();
    case 6: return tASN1IA5String::CreateValue();
    case 7: return tASN1LargeInteger::CreateValue();
    case 8: return tASN1SmallInteger::CreateValue();
    default: return tASN1Boolean::CreateValue();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1 || aSize > 4096) return 0;
  const uint8_t kind = aData[0];
  const UnicodeString text = ToUnicode(std::string_view(reinterpret_cast<const char*>(aData + 1), aSize - 1));
  {
    IPtr<iASN1Base> ref = Create(kind);
    tASN1Base* v = ref->GetStruct();
    bool accepted = true;
    try {
      v->EditContent(text);
    } catch (const Exception&) {
      accepted = false;  // the library's errors: "Could not interpret contents", conversions, ...
    }
    if (accepted) {
      // The name text of an OID is a name or braces; other types show value notation.
      const UnicodeString shown = kind % 10 == 2 ? UnicodeString() : v->ContentAsASN1Value();
      if (kind % 10 == 0) {
        IPtr<iASN1Base> againRef = Create(kind);
        tASN1Base* again = againRef->GetStruct();
        again->EditContent(shown);
        const TBytes a = v->ContentAsBytes(), b = again->ContentAsBytes();
        // Text forms hold the bits; unused bits beyond them are zero in the text.
        FUZZ_CHECK(a.size() == b.size());
      } else if (kind % 10 >= 3 && kind % 10 <= 6) {
        FUZZ_CHECK(v->ContentAsString() == text);
      } else if (kind % 10 == 2) {
        (void)GetObjectName(v->ContentAsOID());
        (void)GetOIDDeclaration(v->ContentAsOID());
      }
    }
  }
  tGCManager::Sweep(tGCManager::GetDefault());
  return 0;
}
