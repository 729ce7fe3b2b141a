// The coder base tASN1DataCoder: class records, the default coder, and the support
// operations by which concrete coders walk the values.
#include "vqASN1Base.h"
#include "vqReadStrm.h"

namespace vq {

// Supplies coder classes with their records and a process-wide default, and gives concrete coders
// the operations by which they walk a tree of values. A record creates coders, and the default one
// is made from the class last registered, so registration must come before its first use. An
// item's offset and length count as its place in the buffer while it is unmodified, and they
// settle on its contents once its tags have been matched. A CHOICE is placed through its selected
// alternative, so the Ensure operations descend into its data. Matching tags, decoding and
// encoding are left to the derived coder's virtual operations.
constinit const tASN1DataCoderMeta tASN1DataCoder::ClassRec =
    detail::MakeASN1CoderMeta<tASN1DataCoder>("tASN1DataCoder", nullptr);

namespace {
std::atomic<tASN1DataCoderClass> gDefaultCoderClass{nullptr};

// Walks the class records, which makes the static_cast valid; nil answers nil, so callers may pass
// an item they have not tested.
tASN1CustomChoice* AsChoice(tASN1Base* aItem) noexcept {
  return aItem && aItem->ClassType()->InheritsFrom(&tASN1CustomChoice::ClassRec) ? static_cast<tASN1CustomChoice*>(aItem)
                                                                                  : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Class records

bool tASN1DataCoderMeta::InheritsFrom(tASN1DataCoderClass aBase) const noexcept {
  // Starts at the class itself, so a class counts as inheriting from itself.
  for (tASN1DataCoderClass c = this; c; c = c->fParent)
    if (c == aBase) return true;
  return false;
}

tASN1DataCoder* tASN1DataCoderMeta::Create(tGCCreateAcquiredMode aMode) const {
  // An abstract coder class, such as tASN1DataCoder itself, has nil here.
  if (!fCreate) throw EAbstractError("Abstract Error");
  return fCreate(aMode);
}

IPtr<iASN1DataCoder> tASN1DataCoderMeta::CreateCoder() const {
  return IPtr<iASN1DataCoder>(Create(gcamFirstAssignment));
}

// The release store pairs with the acquire loads of the default class; a later registration
// replaces an earlier one.
void tASN1DataCoderMeta::RegisterAsDefaultCoder() const { gDefaultCoderClass.store(this, std::memory_order_release); }

void tASN1DataCoderMeta::CopyStreamedContents(const IPtr<iASN1Base>& aSource, const IPtr<iASN1Base>& aDest) const {
  tSecureMemoryStream s;
  aSource->GetStruct()->SaveToStream(s, this);
  // Writing leaves the position at the end, and a coder loads from the current position.
  s.SetPosition(0);
  aDest->GetStruct()->LoadFromStream(s, this);
  // Comes last, after the load has filled aDest.
  aDest->GetStruct()->SetReadOnly(true);
}

bool tASN1DataCoder::FormatIsEnsured(tASN1DataCoderClass aSelf, tASN1DataCoder* aCoder) {
  // Compares record addresses, so a derived coder class does not match its parent; a nil coder
  // answers False.
  return aCoder && aCoder->ClassType() == aSelf;
}

IPtr<iASN1DataCoder> tASN1DataCoder::DefaultCoder() {
  tASN1DataCoderClass c = gDefaultCoderClass.load(std::memory_order_acquire);
  if (!c) throw eASN1NotSupported("No default tASN1DataCoder registered");
  return c->CreateCoder();
}

tASN1DataCoderClass tASN1DataCoder::DefaultCoderClass() noexcept { return gDefaultCoderClass.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------------------
// Contract defaults

void tASN1DataCoder::DoResolveChoiceFromCoder(tASN1CustomChoice*) {}
void tASN1DataCoder::DoReadChoiceFromCoder(tASN1CustomChoice*) {}

Int64 tASN1DataCoder::SaveToStream(TStream& aStream, tASN1Base* aItem) {
  // The whole encoding is built before the first write, so an exception while encoding leaves the
  // stream untouched.
  TBytes b = EncodeContents(aItem, true);
  aStream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  return static_cast<Int64>(b.size());
}

// ---------------------------------------------------------------------------------------
// Support operations

void tASN1DataCoder::DoReadFromCoder(tASN1Base* aItem) { aItem->ReadFromCoder(this); }

// A negative index means no component was found and is ignored. For a CHOICE the index is
// otherwise unused, because its data already follows the selection; an item that is neither CHOICE
// nor structure is left alone.
void tASN1DataCoder::DoReadItemFromCoder(tASN1Base* aItem, int32_t aIndex) {
  if (aIndex < 0) return;
  if (tASN1CustomChoice* c = AsChoice(aItem)) {
    c->GetData()->GetStruct()->ReadFromCoder(this);
    return;
  }
  if (IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(aItem)))
    s->GetItems(aIndex)->GetStruct()->ReadFromCoder(this);
}

void tASN1DataCoder::DoRemoveFromCoder(tASN1Base* aItem) { aItem->RemoveCoder(); }

bool tASN1DataCoder::HasSelfAsCoder(tASN1Base* aItem) { return aItem->ReadingCoder() == this; }

bool tASN1DataCoder::ReadHeadersOfData(tASN1Base* aItem) {
  if (!HasSelfAsCoder(aItem) || aItem->GetModified()) return false;
  EnsureReadTags(aItem);
  return true;
}

bool tASN1DataCoder::EnsureReadTags(tASN1Base* aItem) {
  // A modified item no longer matches the buffer, so its tags are not read and the answer is
  // False.
  const bool r = HasSelfAsCoder(aItem) && !aItem->GetModified();
  if (!r) return r;
  if (tASN1CustomChoice* c = AsChoice(aItem)) {
    const tASN1ReadTagState st = c->ReadTagState();
    // An absent CHOICE has no data to descend into, and one in rtsContent needs no further
    // reading. In other states the alternative must be located first, since GetData depends on the
    // selection.
    if (st != rtsAbsent && st != rtsContent) {
      c->ReadFromCoder(this);
      EnsureReadTags(c->GetData()->GetStruct());
    }
    return r;
  }
  ReadTagsOf(aItem);
  return r;
}

// Does not match tags: before that has happened, the answer is the item's placement so far, which
// may still include them. EnsureGetOffsetAndLength matches them first.
bool tASN1DataCoder::GetOffsetAndLength(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength) {
  if (!HasSelfAsCoder(aItem) || aItem->GetModified()) return false;
  aOffset = aItem->fReadOnlyState.fOffset;
  aLength = aItem->fReadOnlyState.fLength;
  return true;
}

bool tASN1DataCoder::EnsureGetOffsetAndLength(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength) {
  if (!EnsureReadTags(aItem)) return false;
  if (tASN1CustomChoice* c = AsChoice(aItem)) return EnsureGetOffsetAndLength(c->GetData()->GetStruct(), aOffset, aLength);
  return GetOffsetAndLength(aItem, aOffset, aLength);
}

bool tASN1DataCoder::EnsureGetOffsetLengthAndCoder(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength,
                                                   tASN1DataCoder*& aCoder) {
  tASN1DataCoder* r = aItem->ReadingCoder();
  // Here this coder is the writer and r the reader. With the default FormatIsEnsured both must be
  // of exactly the same class, though they may be different objects.
  if (!r || !r->ClassType()->FormatIsEnsured(this) || aItem->GetModified()) return false;
  // A CHOICE's contents are those of its selected alternative.
  if (tASN1CustomChoice* c = AsChoice(aItem)) {
    if (c->ReadTagState() == rtsAbsent) return false;
    return EnsureGetOffsetLengthAndCoder(c->GetData()->GetStruct(), aOffset, aLength, aCoder);
  }
  // The offset and length are positions in r's buffer, not this coder's, so the caller must copy
  // from aCoder.
  aCoder = r;
  // What R's EnsureGetOffsetAndLength does, without asking a second and a third time
  // whether the item (a whole subtree for a structure) was modified.
  r->ReadTagsOf(aItem);
  aOffset = aItem->fReadOnlyState.fOffset;
  aLength = aItem->fReadOnlyState.fLength;
  return true;
}

void tASN1DataCoder::ReadTagsOf(tASN1Base* aItem) {
  tASN1ReadTagState st = aItem->ReadTagState();
  // These four states need no more tag matching. The test is made without the lock to keep
  // repeated calls cheap, and again under it, because another thread may have read the tags
  // meanwhile.
  if (st == rtsAbsent || st == rtsContent || st == rtsGeneric || st == rtsFirstMetaTagConstrMismatch) return;
  tASN1Base::tExclusive hold(aItem, LockModes({lmField, lmLockAlways}));
  st = aItem->ReadTagState();
  if (st == rtsAbsent || st == rtsContent || st == rtsGeneric || st == rtsFirstMetaTagConstrMismatch) return;
  // Matching starts with no implicit outer tag pending.
  bool implicit = false;
  aItem->ReadTagsFromCoder(this, implicit);
}

int32_t tASN1DataCoder::GetTagCount(tASN1Base* aItem) {
  // A class without tags of its own still counts one, which GetTagDefinition builds from the item.
  // An untagged CHOICE over such a value gives 0 + 1 + 1 = 2.
  const int32_t n = aItem->ClassType()->MetaTagCount();
  // A CHOICE: its data's tags, the selected alternative's own tag, then its own tags.
  if (tASN1CustomChoice* c = AsChoice(aItem)) return n + GetTagCount(c->GetData()->GetStruct()) + 1;
  return n ? n : 1;
}

// Indexes run from the innermost tag outwards. With data of one tag (m = 1), index 0 is the data's
// tag, 1 the alternative's, and 2 the CHOICE's own MetaTag(0).
void tASN1DataCoder::GetTagDefinition(tASN1Base* aItem, int32_t aIndex, tASN1TagDefinition& aTag, bool& aSkip) {
  aSkip = false;
  tASN1StructClass cls = aItem->ClassType();
  if (tASN1CustomChoice* c = AsChoice(aItem)) {
    tASN1Base* d = c->GetData()->GetStruct();
    const int32_t m = GetTagCount(d);
    if (aIndex < m) {
      GetTagDefinition(d, aIndex, aTag, aSkip);
    } else if (aIndex == m) {
      // With nothing selected, alternative 0 is used, matching the value GetData creates in that
      // case.
      aTag = GetChoiceDefinition(c, c->ChoiceIndex() < 0 ? 0 : c->ChoiceIndex()).fTagDef;
      aSkip = aTag.fTagKind == atkDefault;  // an untagged alternative adds no tag of its own
      // An IMPLICIT tag on a CHOICE is an EXPLICIT one (X.680 31.2.7).
      if (aTag.fTagKind == atkImplicit && AsChoice(d)) {
        // Changes the caller's copy, not the class's definition. The tag becomes constructed
        // because it now encloses a complete element.
        aTag.fTagKind = atkExplicit;
        aTag.fConstructed = true;
      }
    } else {
      aTag = cls->MetaTag(aIndex - m - 1);
    }
    return;
  }
  if (aIndex == 0 && cls->MetaTagCount() == 0) {
    aTag = tASN1TagDefinition{aItem->GetCls(), aItem->GetConstructed(), aItem->GetTag(), atkDefault, aItem->GetVarName()};
    return;
  }
  aTag = cls->MetaTag(aIndex);
}

tASN1FieldDefinition tASN1DataCoder::GetFieldDefinition(tASN1CustomStruct* aStruct, int32_t aIndex) {
  tASN1StructClass cls = aStruct->ClassType();
  // Every element of a SEQUENCE OF or SET OF follows component 0.
  if (cls->InheritsFrom(&tASN1CustomOFStruct::ClassRec)) aIndex = 0;
  return cls->MetaFieldDefinition(aIndex);
}

tASN1FieldDefinition tASN1DataCoder::GetChoiceDefinition(tASN1CustomChoice* aChoice, int32_t aIndex) {
  return tASN1CustomChoice::MetaChoiceDefinition(aChoice->ClassType(), aIndex);
}

bool tASN1DataCoder::TagIsExtension(tASN1Base* aItem, const tASN1TagDefinition& aTag, int32_t aIndex, int32_t aVersion) {
  if (AsChoice(aItem))
    return tASN1CustomChoice::TagIsExtension(aItem->ClassType(), aTag, aIndex, static_cast<Cardinal>(aVersion));
  // A nil item also ends here, since AsChoice passes it on as nil.
  if (!aItem || !aItem->ClassType()->InheritsFrom(&tASN1CustomStruct::ClassRec)) throw EInvalidCast("Invalid class typecast");
  return tASN1CustomStruct::TagIsExtension(aItem->ClassType(), aTag, aIndex, static_cast<Cardinal>(aVersion));
}

void tASN1DataCoder::SetOffsetAndLength(tASN1Base* aItem, int32_t aOffset, int32_t aLength, tASN1ReadTagState aState) {
  aItem->SetOffsetAndLength(this, aOffset, aLength, aState);
}

TBytes tASN1DataCoder::InternalEncodedContents(tASN1Base* aItem) { return aItem->InternalEncodedContents(this); }

}  // namespace vq
