// What the DER coder's fuzz targets share: reading a whole tree, marking it for a rebuild,
// saving, and sweeping so that every run starts with an empty collector.
#pragma once

#include "FuzzSupport.h"
#include "vqASN1Base.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"

namespace asn1fuzz {

using namespace vq;

// Every value read and turned into text (raises what the contents raise).
inline void ReadAll(tASN1Base* aValue) {
  aValue->ExpandFull();
  (void)aValue->ContentAsASN1Value();
}

inline void MarkAll(tASN1Base* aValue) {
  aValue->SetReadOnly(false);
  aValue->MarkModified(true);
  if (IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(aValue)))
    for (int32_t i = 0; i < s->GetItemCount(); ++i) MarkAll(s->GetItems(i)->GetStruct());
}

inline TBytes Save(tASN1Base* aValue, tASN1DataCoderClass aFormat) {
  TMemoryStream out;
  aValue->SaveToStream(out, aFormat);
  return TBytes(out.Memory(), static_cast<size_t>(out.GetSize()));
}

// Loads aFresh from aData; the octets consumed, or -1 when refused.
inline int64_t Load(const IPtr<iASN1Base>& aFresh, const TBytes& aData) {
  tReadStream s(aData);
  try {
    return aFresh->GetStruct()->LoadFromStream(s, fmtDER());
  } catch (const Exception&) {
    return -1;
  }
}

// An accepted input: read in full it re-saves byte-identical, and rebuilt from its objects
// it reloads (into a new value of aClass) as an equal tree.
inline void CheckAccepted(const IPtr<iASN1Base>& aValue, int64_t aConsumed, const TBytes& aData,
                          IPtr<iASN1Base> (*aNew)(const TBytes&)) {
  tASN1Base* v = aValue->GetStruct();
  try {
    ReadAll(v);
  } catch (const Exception&) {
    return;  // refused contents: nothing more to hold
  }
  TBytes copy = Save(v, nullptr);
  FUZZ_CHECK(copy.size() == static_cast<size_t>(aConsumed) &&
             (copy.empty() || std::memcmp(copy.data(), aData.data(), copy.size()) == 0));
  MarkAll(v);
  TBytes rebuilt;
  try {
    rebuilt = Save(v, fmtDER());
  } catch (const Exception&) {
    return;  // values that cannot be encoded anew (out of range, too deep)
  }
  IPtr<iASN1Base> again = aNew(rebuilt);
  FUZZ_CHECK(again);
  tASN1Base* a = again->GetStruct();
  ReadAll(a);
  FUZZ_CHECK(a->Compare(aValue));
  FUZZ_CHECK(Save(a, nullptr) == rebuilt);
}

inline void Sweep() {
  tGCManager::Sweep(tGCManager::GetDefault());
  tGCManager::Sweep(tGCManager::GetDefault());
}

}  // namespace asn1fuzz
