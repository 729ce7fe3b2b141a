// What the DER coder's fuzz targets share: reading a whole tree, marking it for a rebuild,
// saving, and sweeping so that every run starts with an empty collector.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// A present leaf chosen by aSeed: one present item per level, a CHOICE's data.
inline tASN1Base* Leaf(tASN1Base* aValue, uint64_t aSeed) {
  for (int depth = 0; depth <= tASN1Base::cMaxNesting + 1; ++depth) {
    if (auto* c = dynamic_cast<tASN1CustomChoice*>(aValue)) {
      if (!c->Selected() || !c->ExistingData()) return aValue;
      aValue = c->Data()->GetStruct();
      continue;
    }
    IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(aValue));
    if (!s) return aValue;
    std::vector<tASN1Base*> present;
    for (int32_t i = 0; i < s->GetItemCount(); ++i)
      if (IPtr<iASN1Base> item = s->GetItems(i); item && item->GetStruct()->GetPresent()) present.push_back(item->GetStruct());
    if (present.empty()) return aValue;
    aValue = present[aSeed % present.size()];
    aSeed = aSeed / present.size() * 0x9E3779B97F4A7C15ull + 1;
  }
  return aValue;
}

// The save after four leaves chosen by aSeed are marked modified, with a save after each
// when aSaveBetween; "!" when that raises.
inline std::string SavedAfterLeavesMarked(tASN1Base* aRoot, uint64_t aSeed, bool aSaveBetween) {
  try {
    // Chosen before any is marked: a save between marks decides presence anew.
    tASN1Base* leaves[4];
    for (int k = 0; k < 4; ++k) leaves[k] = Leaf(aRoot, aSeed + static_cast<uint64_t>(k) * 0x632BE59BD9B4E019ull);
    TMemoryStream out;
    for (int k = 0; k < 4; ++k) {
      tASN1Base* leaf = leaves[k];
      leaf->SetReadOnly(false);
      leaf->MarkModified(true);
      if (aSaveBetween || k == 3) {
        out.SetSize(0);
        aRoot->SaveToStream(out, nullptr);
      }
    }
    return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.GetSize()));
  } catch (const Exception&) {
    return "!";
  }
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

// Marked modified throughout and saved with a new DER coder, aValue reloads (into a new value
// of its class) as a tree Compare-equal to it that re-saves byte-identical; the rebuilt octets,
// none when they cannot be encoded anew (out of range, too deep).
inline std::optional<TBytes> CheckRebuild(const IPtr<iASN1Base>& aValue, IPtr<iASN1Base> (*aNew)(const TBytes&)) {
  tASN1Base* v = aValue->GetStruct();
  MarkAll(v);
  TBytes rebuilt;
  try {
    rebuilt = Save(v, fmtDER());
  } catch (const Exception&) {
    return std::nullopt;
  }
  IPtr<iASN1Base> again = aNew(rebuilt);
  FUZZ_CHECK(again);
  tASN1Base* a = again->GetStruct();
  ReadAll(a);
  FUZZ_CHECK(a->Compare(aValue));
  FUZZ_CHECK(Save(a, nullptr) == rebuilt);
  return rebuilt;
}

// An accepted input: read in full it re-saves byte-identical, and rebuilt from its objects
// it reloads (into a new value of aClass) as an equal tree, also after leaves were marked
// and saved one by one.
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
  const std::optional<TBytes> rebuilt = CheckRebuild(aValue, aNew);
  if (!rebuilt) return;
  // Leaves marked modified one by one after an unchanged save, each change saved (every
  // save leaves the structures' memory of unmodified subtrees in place), are written as when
  // marked all at once in a tree never saved before (trees of their own: marking leaves and
  // saving before the rebuild above would change what that rebuild checks).
  {
    uint64_t seed = aData.size();
    for (size_t i = 0; i < aData.size(); ++i) seed = seed * 131 + aData.data()[i];
    IPtr<iASN1Base> warm = aNew(aData), cold = aNew(aData);
    FUZZ_CHECK(warm && cold);
    ReadAll(warm->GetStruct());
    ReadAll(cold->GetStruct());
    (void)Save(warm->GetStruct(), nullptr);
    FUZZ_CHECK(SavedAfterLeavesMarked(warm->GetStruct(), seed, true) ==
               SavedAfterLeavesMarked(cold->GetStruct(), seed, false));
    // Then rebuilt: the same octets as the tree rebuilt at once, reloaded Compare-equal (a
    // CHOICE's empty data, left absent by the saves between marks, compared unequal).
    FUZZ_CHECK(CheckRebuild(warm, aNew) == rebuilt);
  }
}

inline void Sweep() {
  tGCManager::Sweep(tGCManager::GetDefault());
  tGCManager::Sweep(tGCManager::GetDefault());
}

}  // namespace asn1fuzz
