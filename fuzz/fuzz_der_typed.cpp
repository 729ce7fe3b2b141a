// The DER coder over the test schema's Record: load, read all, save, reload. An accepted
// input re-saves byte-identical; a rebuilt save reloads Compare-equal. A root marked
// modified and saved before anything was read writes what it writes after a full read,
// and reads afterwards as the tree read first.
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

// The root of a tree marked modified and saved with the DER format.
TBytes SaveRootModified(tASN1Base* aRoot) {
  aRoot->SetReadOnly(false);
  aRoot->MarkModified(true);
  return asn1fuzz::Save(aRoot, fmtDER());
}

void CheckSavedBeforeReading(const TBytes& aData) {
  IPtr<iASN1Base> read = LoadRecord(aData), early = LoadRecord(aData);
  if (!read) return;
  FUZZ_CHECK(early);
  TBytes afterRead;
  try {
    asn1fuzz::ReadAll(read->GetStruct());
    afterRead = SaveRootModified(read->GetStruct());
  } catch (const Exception&) {
    return;
  }
  const TBytes beforeRead = SaveRootModified(early->GetStruct());
  FUZZ_CHECK(beforeRead == afterRead);
  asn1fuzz::ReadAll(early->GetStruct());
  FUZZ_CHECK(early->GetStruct()->ContentAsASN1Value() == read->GetStruct()->ContentAsASN1Value());
  FUZZ_CHECK(early->GetStruct()->Compare(read));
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
  CheckSavedBeforeReading(buf);
  asn1fuzz::Sweep();
  return 0;
}
