// CHOICE values, the generic CHOICE and open types; the structures' CHOICE and open-type
// branches.
#include "vqASN1Base.h"

#include "vqASN1Types.Content.h"
#include "vqASN1Types.Strings.h"

namespace vq {

namespace {

// The mutators below take kWrite; GetData and DropContents, which fill or clear fData as part of a
// wider change, take kCreate. Both sets carry lmLockAlways.
constexpr tLockModes kWrite = LockModes({lmField, lmLockAlways});
constexpr tLockModes kCreate = LockModes({lmField, lmCreate, lmWeak, lmLockAlways});

// An empty field gives an empty pointer rather than an error. GetData relies on this to test fData
// once without the lock and again under it.
IPtr<iASN1Base> ValueOf(const tGCRef<iASN1BaseField>& aField) {
  iASN1BaseField* p = aField.Peek();
  return p ? IPtr<iASN1Base>(static_cast<iASN1Base*>(p->GetStruct())) : IPtr<iASN1Base>();
}

// A downcast checked against the library's own class record. Null and objects of another class
// give nullptr, so callers may pass an item without testing it first.
template <class T>
T* As(tASN1Base* aObj) noexcept {
  return aObj && aObj->ClassType()->InheritsFrom(&T::ClassRec) ? static_cast<T*>(aObj) : nullptr;
}

// The constructed bit counts as part of the tag, while the tag kind is left out: a context tag 1
// that is primitive does not match a constructed context tag 1.
bool SameTag(const tASN1TagDefinition& a, const tASN1TagDefinition& t) noexcept {
  return a.fCls == t.fCls && a.fConstructed == t.fConstructed && a.fTag == t.fTag;
}
// Two empty names do not match; otherwise the unnamed tag that TrySelectChoice builds would fit
// the first unnamed alternative.
bool SameName(const tASN1TagDefinition& a, const tASN1TagDefinition& t) noexcept {
  return !a.fVarName.empty() && a.fVarName == t.fVarName;
}

// Whether alternative d can start with aTag: a tagged one by its tag (or identifier), any
// other by its class; no class is any value (also the extension marker).
bool AlternativeTakes(const tASN1FieldDefinition& d, const tASN1TagDefinition& aTag, tASN1Identifiers aIds) {
  // The opening of an extension version is a bracket in the field list, not a value, so no tag can
  // select it.
  if (d.fOptSpec == aosExtensionVersionBegin) return false;
  const tASN1TagKind k = d.fTagDef.fTagKind;
  if (k != atkDefault && k != atkUndef) return SameName(aTag, d.fTagDef) || SameTag(aTag, d.fTagDef);
  if (!d.fClass) return true;
  return d.fClass->MetaSupportsTag(aTag, aIds);
}

// Where the value stands after the alternative's tag was matched as the root's header.
tASN1ReadTagState StateUnderRootTag(tASN1TagKind aKind) {
  // An implicit tag replaced the value's own header, so contents follow directly. An explicit one
  // wraps a complete field that still has its header. Without a tag on the alternative, the
  // matched header was the value's own first tag.
  return aKind == atkImplicit ? rtsFieldImplicit : aKind == atkExplicit ? rtsField : rtsFirstMetaTag;
}

// The item read generically, with the read-only rule of aOwner's tree.
void ReadGenericNow(tASN1Base* aOwner, tASN1Base* aItem, tASN1DataCoder* aCoder) {
  aItem->SetPresent(true);
  // The flag is lifted for the reading itself and set again afterwards only when the owner is
  // read-only.
  aItem->SetReadOnly(false);
  aItem->ReadFromCoder(aCoder);
  if (aOwner->GetReadOnly()) aItem->SetReadOnly(true);
}

}  // namespace

// =======================================================================================
// tASN1CustomChoice: class functions

int32_t tASN1CustomChoice::MetaChoiceCount(tASN1StructClass aSelf) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  return d ? d->FieldCount() : 0;
}

// A class without metadata and an index outside 0 to FieldCount - 1 both raise. The pointer refers
// to the class's own definition table, so the caller must not free it.
const tASN1FieldDefinition* tASN1CustomChoice::MetaChoiceDefinitionPtr(tASN1StructClass aSelf, int32_t aIndex) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  if (!d || aIndex < 0 || aIndex >= d->FieldCount())
    throw eASN1NotSupported(Format("Class %s does not have any MetaFieldDefinition(%d)", aSelf->ClassName(), aIndex));
  return &d->fFields[static_cast<size_t>(aIndex)];
}

tASN1FieldDefinition tASN1CustomChoice::MetaChoiceDefinition(tASN1StructClass aSelf, int32_t aIndex) {
  const tASN1FieldDefinition* p = MetaChoiceDefinitionPtr(aSelf, aIndex);
  if (!p) throw eASN1NotSupported(Format("No MetaChoiceDefinition declared for %s", aSelf->MetaTypeName()));
  return *p;
}

// An entry of kind atkUndef is not a tag: the generic CHOICE has one such entry and still answers
// False, which lets ReadFromCoder take its root branch.
bool tASN1CustomChoice::HasOwnTags(tASN1StructClass aSelf) {
  const int32_t n = aSelf->MetaTagCount();
  for (int32_t i = 0; i < n; ++i)
    if (aSelf->MetaTag(i).fTagKind != atkUndef) return true;
  return false;
}

bool tASN1CustomChoice::MetaSupportsTag(tASN1StructClass aSelf, const tASN1TagDefinition& aTag,
                                        tASN1Identifiers aIdentifiers) {
  const int32_t n = aSelf->MetaTagCount();
  // Tags of the CHOICE itself hide those of its alternatives, so the base rule decides alone. With
  // no entry, or a single atkUndef one, the CHOICE accepts whatever one of its alternatives
  // accepts.
  if (n > 1 || (n == 1 && aSelf->MetaTag(0).fTagKind != atkUndef))
    return tASN1Base::MetaSupportsTag(aSelf, aTag, aIdentifiers);
  const int32_t count = MetaChoiceCount(aSelf);
  for (int32_t i = 0; i < count; ++i)
    if (AlternativeTakes(*MetaChoiceDefinitionPtr(aSelf, i), aTag, aIdentifiers)) return true;
  return false;
}

bool tASN1CustomChoice::TagIsExtension(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, int32_t aIndex,
                                       Cardinal aVersion) {
  const tASN1FieldDefinition* d = MetaChoiceDefinitionPtr(aSelf, aIndex);
  if (d->fOptSpec != aosExtensionMarker) return false;
  const int32_t count = MetaChoiceCount(aSelf);
  // Under automatic tagging the alternatives are numbered in the context class, so an unknown one
  // shows by its number: with aVersion 3, context tag 3 belongs to the extension, while context
  // tag 2 and universal tags do not. The comparison holds only if nothing follows the marker,
  // hence the exception.
  if (d->fTagDef.fTagKind == atkAutomatic) {
    if (aIndex != count - 1)
      throw eASN1Error(Format(
          "Extension markers must be placed as the last field if automatic tagging is in effect. Class %s",
          aSelf->ClassName()));
    return aTag.fCls == cASN1Context && aTag.fTag >= aVersion;
  }
  // Without automatic tagging the marker gets what is left over: the tag is an extension only if
  // no other real alternative claims it. An untagged alternative without a class claims any tag,
  // so beside one of those the marker gets nothing.
  bool taken = false;
  for (int32_t j = 0; j < count && !taken; ++j) {
    if (j == aIndex) continue;
    const tASN1FieldDefinition* e = MetaChoiceDefinitionPtr(aSelf, j);
    if (e->fOptSpec == aosExtensionVersionBegin || e->fOptSpec == aosExtensionMarker) continue;
    if (e->fTagDef.fTagKind == atkUndef) taken = !e->fClass || e->fClass->MetaSupportsTag(aTag, {});
    else taken = SameTag(aTag, e->fTagDef) || SameName(aTag, e->fTagDef);
  }
  return !taken;
}

// =======================================================================================
// tASN1CustomChoice: selection

const tASN1FieldDefinition& tASN1CustomChoice::Alternative(int32_t aIndex) const {
  return *MetaChoiceDefinitionPtr(ClassType(), aIndex);
}

// Looks at the data without creating, locating or selecting anything, which GetData may do. State
// queries use it so that asking a question does not change the value.
tASN1Base* tASN1CustomChoice::ExistingData() const noexcept {
  iASN1BaseField* p = fData.Peek();
  return p ? p->GetStruct() : nullptr;
}

void tASN1CustomChoice::StoreData(tASN1Base* aValue) {
  SafeAssignFieldInterface(fData, static_cast<iASN1BaseField*>(aValue));
}

void tASN1CustomChoice::EnsureLocated() {
  // The acquire load pairs with the release store at the end of ReadFromCoder: a thread that sees
  // fLocated set also sees the offsets and index written before it.
  if (!HasReadingCoder() || fLocated.load(std::memory_order_acquire)) return;
  const tASN1ReadTagState s = ReadTagState();
  if (s != rtsAbsent && s != rtsContent) ReadFromCoder(ReadingCoder());
}

// Two paths meet here. Reading, or a first selection in a read-only value, records the index
// alone; a change by the application drops the old data and marks the value modified.
void tASN1CustomChoice::SetChoiceIndex(int32_t aIndex, bool aReading) {
  // What was read is located first: a later reading must not override this selection.
  if (!aReading) EnsureLocated();
  // Selecting the same alternative again keeps its data and modified state. fSelected must be
  // tested too, because index 0 is also what an unselected value holds after DropContents.
  if (fSelected && aIndex == fChoiceIndex) return;
  (void)Alternative(aIndex);  // raises outside the list
  if (!fSelected && (aReading || GetReadOnly())) {
    // The reading path: the index only, nothing marked modified.
    fChoiceIndex = aIndex;
    fSelected = true;
    return;
  }
  // Reached when a selection is replaced, or made for the first time by the application in a
  // writable value. The check comes before the old data is dropped, so a refusal leaves the value
  // as it was.
  CheckCanModify();
  {
    tExclusive lock(this, kWrite);
    SafeAssignFieldInterface(fData, nullptr);
    // Forgets the octets of the previous alternative. Were the old state kept, GetData would place
    // the newly chosen type on contents that belong to another one.
    fOffset.fState = rtsAbsent;
    fChoiceIndex = aIndex;
    fSelected = true;
  }
  SetModified(true);
}

void tASN1CustomChoice::SelectChoice(int32_t aIndex) { SetChoiceIndex(aIndex); }

IPtr<iASN1Base> tASN1CustomChoice::SelectAsAddedField(int32_t aChoiceIndex) {
  SelectChoice(aChoiceIndex);
  return IPtr<iASN1Base>(static_cast<iASN1Base*>(this));
}

// GetChoiceIndex is compared, not the data, and a different index gives an empty pointer. The
// structures use this to search their open-type items.
IPtr<iASN1Base> tASN1CustomChoice::FindSelectedItem(int32_t aChoiceIndex) {
  if (aChoiceIndex == GetChoiceIndex()) return IPtr<iASN1Base>(static_cast<iASN1Base*>(this));
  return {};
}

int32_t tASN1CustomChoice::MatchingAlternative(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) const {
  const int32_t count = MetaChoiceCount(ClassType());
  // Markers last: they take what no other alternative takes.
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < count; ++i) {
      const tASN1FieldDefinition& d = Alternative(i);
      // The first pass skips the markers and the second looks at nothing else. With a marker at
      // index 1 and an ordinary alternative at index 2 that fits the tag, the answer is 2,
      // although the marker might have accepted it too.
      if ((d.fOptSpec == aosExtensionMarker) != (pass == 1)) continue;
      if (AlternativeTakes(d, aTag, aIdentifiers)) return i;
    }
  return -1;
}

// Despite being a test, this selects the alternative it finds. The tag is built without a name, so
// alternatives can match by class, constructed bit and number only.
bool tASN1CustomChoice::TrySelectChoice(Byte aCls, bool aConstructed, Cardinal aTag) {
  return SupportsTag(tASN1TagDefinition{aCls, aConstructed, aTag, atkDefault, {}}, {});
}

// Unlike MetaSupportsTag, which only answers for the class, this may select the matching
// alternative. Callers must expect the value to change when nothing was selected yet.
bool tASN1CustomChoice::SupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) {
  tASN1StructClass cls = ClassType();
  const int32_t n = cls->MetaTagCount();
  if (n > 1 || (n == 1 && cls->MetaTag(0).fTagKind == atkExplicit)) return cls->MetaSupportsTag(aTag, aIdentifiers);
  // An existing selection is not reconsidered: the data answers for itself, and a tag of another
  // alternative is refused rather than switching to it.
  if (fSelected) return GetData()->GetStruct()->SupportsTag(aTag, aIdentifiers);
  const int32_t i = MatchingAlternative(aTag, aIdentifiers);
  if (i < 0) return false;
  // Matched as the root's header before the coder placed this value (ReadFromCoder).
  if (!HasReadingCoder()) fSelectedByTag = true;
  SelectChoice(i);
  GetData()->GetStruct()->SupportsTag(aTag, aIdentifiers);  // a nested CHOICE selects in turn
  return true;
}

// =======================================================================================
// tASN1CustomChoice: reading and the data

void tASN1CustomChoice::ReadFromCoder(tASN1DataCoder* aCoder) {
  // The state is tested under the lock, so of two threads that both found the value unlocated, the
  // second returns once the first is done.
  tExclusive lock(this, kWrite);
  const tASN1ReadTagState s = ReadTagState();
  if (fLocated.load(std::memory_order_acquire) || s == rtsAbsent || s == rtsContent || s == rtsGeneric)
    return;  // read by another caller
  // Normally the CHOICE finds its alternative by reading headers. Here SupportsTag has already
  // selected it from a header the coder consumed, so reading one again would take the contents for
  // a header.
  if (fSelectedByTag && s == rtsFirstMetaTag && !HasOwnTags(ClassType())) {
    // The root: its header was the selected alternative's outermost tag.
    fSelectedByTag = false;
    const tASN1FieldDefinition& d = Alternative(fChoiceIndex);
    // The range left after the consumed header becomes the alternative's range. Data that
    // SupportsTag already created is placed on it below; otherwise GetData does so later.
    fOffset = tASN1FieldOffset{fReadOnlyState.fOffset, fReadOnlyState.fLength, StateUnderRootTag(d.fTagDef.fTagKind)};
    if (tASN1Base* data = ExistingData()) {
      data->SetPresent(true);
      data->SetOffsetAndLength(aCoder, fOffset.fOffset, fOffset.fLength, fOffset.fState);
      data->SetReadOnly(GetReadOnly());
    }
    // Set before the coder's callbacks: an access from inside them comes back to ReadFromCoder and
    // returns at the state test above instead of reading a second time.
    SetReadTagState(rtsGeneric);
    aCoder->DoResolveChoiceFromCoder(this);
    aCoder->DoReadChoiceFromCoder(this);
    fLocated.store(true, std::memory_order_release);
    return;
  }
  // Reading the tags moves this range, so it is kept for the handler below. Without it a second
  // attempt after a failure would start in the middle of the value.
  const int32_t savedOffset = fReadOnlyState.fOffset, savedLength = fReadOnlyState.fLength,
                savedClosing = fReadOnlyState.fClosingTagCount;
  try {
    bool implicit = false;
    ReadTagsFromCoder(aCoder, implicit);
    int32_t offset = fReadOnlyState.fOffset, length = fReadOnlyState.fLength;
    // Declared outside the loop so that the successive ReadHeader calls work with the same
    // extension status and version.
    tExtensionVersionStatus status = evsUnknown;
    Cardinal version = 0;
    const int32_t count = MetaChoiceCount(ClassType());
    bool found = false;
    // Alternatives are tried in declared order and the first one whose header is accepted wins.
    // The two-pass order of MatchingAlternative does not apply here.
    for (int32_t i = 0; i < count && !found; ++i) {
      const tASN1FieldDefinition& d = Alternative(i);
      if (d.fOptSpec == aosExtensionVersionBegin) continue;
      if (aCoder->ReadHeader(this, i, d, offset, length, fOffset, status, version)) {
        found = true;
        // The reading flag matters: without it SetChoiceIndex would call EnsureLocated, which
        // leads back into this method before fLocated is set.
        SetChoiceIndex(i, true);
        aCoder->DoResolveChoiceFromCoder(this);
        aCoder->DoReadChoiceFromCoder(this);
      }
    }
    // Located, yet no alternative takes what is there: malformed, not an empty value.
    if (!found && fReadOnlyState.fLength > 0) throw eASN1DataError(Format("Unexpected tag in %s", ClassName()));
    // Comes after the alternative was located, since closing tags follow the value. If no
    // alternative was found and the length is not above 0, the value ends up located but without a
    // selection.
    DoReadClosingTags(aCoder);
    // Stored last, so that a thread passing the unlocked test in EnsureLocated does not meet a
    // half-filled fOffset or index.
    fLocated.store(true, std::memory_order_release);
  } catch (...) {
    // Stays unread: the next access reads again and raises again.
    fOffset = tASN1FieldOffset{};
    fReadOnlyState.fOffset = savedOffset;
    fReadOnlyState.fLength = savedLength;
    fReadOnlyState.fClosingTagCount = savedClosing;
    SetReadTagState(s);
    throw;
  }
}

// Creates the alternative's value on first use: locate, choose the class, create, set flags, place
// it on its octets, then publish it in fData. Later calls return the same object until the
// selection changes or the contents are dropped.
IPtr<iASN1Base> tASN1CustomChoice::GetData() {
  if (HasReadingCoder()) {
    const tASN1ReadTagState s = ReadTagState();
    if (s == rtsAbsent) SetPresent(false);
    else EnsureLocated();
  }
  if (IPtr<iASN1Base> r = ValueOf(fData)) return r;
  tExclusive lock(this, kCreate);
  // Repeated under the lock because another thread may have created the data since the first test;
  // a second object would replace the one already handed out.
  if (IPtr<iASN1Base> r = ValueOf(fData)) return r;

  // Without a selection this uses whatever index is held, which is 0 after DropContents. Asking
  // for data therefore settles on an alternative, see fSelected below.
  const tASN1FieldDefinition& d = Alternative(fChoiceIndex);
  tASN1DataCoder* coder = ReadingCoder();
  // An application's selection forgets the octets (fOffset); being marked modified does not:
  // a CHOICE marked before its data was asked for still writes the data it read.
  const bool located = coder && fOffset.fState != rtsAbsent;
  IPtr<iASN1Base> v;
  bool generic = false;
  tASN1StructClass cls = d.fClass;
  // Runs before the class is examined, so the tagless test and the creation below work with the
  // substituted class. cls is changed in place.
  if (HasSubstitution()) CallSubstitution(d, cls);
  // What an extension marker took, and values without tags of their own (generic contents
  // and structures) located whole, are read as they stand.
  const bool tagless = cls && cls->MetaTagCount() == 0 && !cls->InheritsFrom(&tASN1CustomChoice::ClassRec);
  if (located && (d.fOptSpec == aosExtensionMarker || (tagless && fOffset.fState == rtsField))) {
    // Local copies, so the range in fOffset stays as it was located whatever the coder does with
    // its arguments.
    int32_t o = fOffset.fOffset, l = fOffset.fLength;
    v = coder->ReadGenericItem(nullptr, o, l);
    generic = bool(v);
  }
  // Reached for an ordinary alternative, and also when the generic read returned nothing. An
  // alternative without a class gets a generic CHOICE, which can hold primitive and constructed
  // values.
  if (!v) v = cls ? cls->CreateValue() : tASN1GenericChoice::CreateValue();
  tASN1Base* obj = v->GetStruct();
  PassSubstitution(obj);
  // The alternative's value hangs on the CHOICE's parent; without one, a CHOICE in it takes
  // this one's read-only flag as SetParent would (a nested root selects while reading).
  if (IPtr<iASN1CustomStruct> p = GetParent()) obj->SetParent(p->GetStruct(), d.fInformationObject != nullptr, false);
  else if (auto* c = As<tASN1CustomChoice>(obj)) c->fReadOnly = fReadOnly;
  obj->SetOptional(d.fOptSpec != aosStatic);
  bool filled = false;
  if (generic) {
    obj->SetPresent(true);
  } else if (fOffset.fState != rtsAbsent) {
    obj->SetPresent(true);
  } else {
    obj->SetPresent(false);
    if (d.fOptSpec == aosDefault) {
      // The DEFAULT text is entered through the normal editing path, which needs a writable
      // object. The modified mark is cleared afterwards so that a filled-in default does not count
      // as a change by the application.
      obj->SetReadOnly(false);
      obj->EditContent(UnicodeString(d.fDefaultValue));
      obj->SetModified(false);
      filled = true;
    }
  }
  obj->SetVarName(UnicodeString(d.fTagDef.fVarName));
  // Placed on its octets before it is published: readers that find fData without the lock
  // must not see a value with nothing to read yet.
  if (generic) {
    ReadGenericNow(this, obj, coder);
  } else if (located) {
    obj->SetOffsetAndLength(coder, fOffset.fOffset, fOffset.fLength, fOffset.fState);
    if (!GetParent()) obj->SetReadOnly(GetReadOnly());
  }
  StoreData(obj);
  // Filled from its DEFAULT text before it was placed: a structure's items stay edited.
  if (filled && obj->GetModified()) NoteModification();
  // Creating the data counts as selecting. This is why the tag queries and UpdatePresent test
  // Selected and ExistingData before they call GetData on an untouched CHOICE.
  fSelected = true;
  // Called only once the value is placed and stored in fData, so a nested GetData on this CHOICE
  // finds it instead of creating another.
  HandleInformationObjectField(v, d);
  return v;
}

UnicodeString tASN1CustomChoice::GetChoiceTypeName() { return GetData()->GetTypeName(); }

// True for an OPTIONAL alternative whose data is absent and for a DEFAULT one whose data equals
// the default text: with default "5", data of 5 answers True and 6 answers False. Other
// alternatives answer False.
bool tASN1CustomChoice::IsOptionalWrite() {
  const tASN1FieldDefinition& d = Alternative(GetChoiceIndex());
  switch (d.fOptSpec) {
    case aosOptional:
    case aosOptionalWrite:
      return !GetData()->GetStruct()->GetPresent();
    case aosDefault:
      return GetData()->GetStruct()->CompareASN1Value(UnicodeString(d.fDefaultValue));
    default:
      return false;
  }
}

// =======================================================================================
// tASN1CustomChoice: state, forwarding, comparison, notation

bool tASN1CustomChoice::GetModified() {
  // A change deeper down counts as well, since the data can be edited without going through this
  // object. Data not created yet cannot have been changed and is not created for the question.
  if (fModified) return true;
  tASN1Base* d = ExistingData();
  return d && d->GetModified();
}

Byte tASN1CustomChoice::GetCls() {
  // With nothing chosen there is no tag to report, and GetData would silently settle on an
  // alternative. The class raises, while GetConstructed answers False and GetTag answers
  // cASN1NoTag.
  if (!Selected() && !ExistingData()) throw EAbstractError("Abstract Error");
  return GetData()->GetCls();
}

bool tASN1CustomChoice::GetConstructed() {
  if (!Selected() && !ExistingData()) return false;
  return GetData()->GetConstructed();
}

Cardinal tASN1CustomChoice::GetTag() {
  if (!Selected() && !ExistingData()) return cASN1NoTag;
  return GetData()->GetTag();
}

void tASN1CustomChoice::RemoveCoder() {
  // Located and read first: without the coder the alternative could not be found any more.
  if (HasReadingCoder() && ReadTagState() != rtsAbsent && Selected()) GetData();
  tASN1Base::RemoveCoder();
  if (tASN1Base* d = ExistingData()) d->RemoveCoder();
}

// Editing and conversion are passed to the alternative's value. If nothing was selected, GetData
// first settles on the alternative at the current index, so select before editing when another one
// is meant.
void tASN1CustomChoice::EditContent(const UnicodeString& aValue) { GetData()->GetStruct()->EditContent(aValue); }
void tASN1CustomChoice::EditContent(TDateTime aValue) { GetData()->GetStruct()->EditContent(aValue); }
void tASN1CustomChoice::EditContent(Int64 aValue) { GetData()->GetStruct()->EditContent(aValue); }
TDateTime tASN1CustomChoice::ContentAsDateTime() { return GetData()->GetStruct()->ContentAsDateTime(); }
Integer tASN1CustomChoice::ContentAsInteger() { return GetData()->GetStruct()->ContentAsInteger(); }
ObjectIdentifier tASN1CustomChoice::ContentAsOID() { return GetData()->GetStruct()->ContentAsOID(); }
bool tASN1CustomChoice::ContentAsSet(void* aSet, int32_t aSize) { return GetData()->GetStruct()->ContentAsSet(aSet, aSize); }
UnicodeString tASN1CustomChoice::ContentAsString() { return GetData()->GetStruct()->ContentAsString(); }
UnicodeString tASN1CustomChoice::ContentAsASN1Value() { return ContentAsASN1Value(0); }

UnicodeString tASN1CustomChoice::ContentAsASN1Value(int32_t aIndent) {
  // An absent value that was not modified gives empty text. Otherwise the alternative's name comes
  // first: name "primitive" with value text "5" gives "primitive : 5".
  if (!GetPresent() && !GetModified()) return {};
  tNestingGuard guard(this);
  tASN1Base* d = GetData()->GetStruct();
  return d->GetVarName() + u" : " + d->ContentAsASN1Value(aIndent);
}

bool tASN1CustomChoice::Compare(const IPtr<iASN1Base>& aValue) {
  tASN1Base* o = aValue ? aValue->GetStruct() : nullptr;
  if (!o) return false;
  // Presence is compared before the class, so two absent values are equal even if their classes
  // differ. A null argument is never equal.
  if (!GetPresent() || !o->GetPresent()) return GetPresent() == o->GetPresent();
  if (o->ClassType() != ClassType()) return false;
  auto* c = static_cast<tASN1CustomChoice*>(o);
  // The index is compared as well, because two alternatives of the same type can hold equal data
  // and still be different values.
  return GetData()->GetStruct()->Compare(c->GetData()) && GetChoiceIndex() == c->GetChoiceIndex();
}

bool tASN1CustomChoice::UpdatePresent() {
  bool r;
  if (GetPresent()) {
    // A present CHOICE writes its data whatever the data's own rule answers (an empty OCTET
    // STRING too), so the data is present as well: left absent, a second pass (the coder asks
    // every item again) undid what the parent's rule set, and Compare took it for absent.
    tASN1Base* d = GetData()->GetStruct();
    // Called for its effect on the items inside the data; its own answer is overridden by the next
    // line.
    d->UpdatePresent();
    d->SetPresent(true);
    r = true;
  } else if (!Selected() && !ExistingData()) {
    r = false;  // never selected nor set: nothing to write
  } else {
    // Selected or holding data but not marked present: here the data's own rule decides whether
    // the CHOICE becomes present.
    r = GetData()->GetStruct()->UpdatePresent();
  }
  SetPresent(r);
  return r;
}

void tASN1CustomChoice::ExpandFull() {
  // An absent CHOICE stays without data: creating one would make it written.
  if (!GetPresent() && !Selected()) return;
  IPtr<iASN1Base> d = GetData();
  // Presence is asked again because GetData clears it when the coder left the value absent.
  if (fSelected && GetPresent()) {
    tNestingGuard guard(this);
    d->GetStruct()->ExpandFull();
  }
}

void tASN1CustomChoice::DropContents() {
  {
    tExclusive lock(this, kCreate);
    // Data, octets, selection and reading marks are reset together under one lock. If fLocated
    // stayed set, contents supplied later by a coder would never be located.
    SafeAssignFieldInterface(fData, nullptr);
    fOffset = tASN1FieldOffset{};
    fChoiceIndex = 0;
    fSelected = false;
    fLocated = false;
    fSelectedByTag = false;
  }
  tASN1Base::DropContents();
}

// =======================================================================================
// tASN1GenericChoice

namespace {
constexpr tASN1TagDefinition kGenericChoiceTags[] = {{cASN1Universal, false, cASN1NoTag, atkUndef, u""}};
// Neither alternative has a tag, so the choice rests on what the two classes answer in
// MetaSupportsTag. The names appear in the value notation, before the colon.
constexpr tASN1FieldDefinition kGenericChoiceAlternatives[] = {
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"primitive"},
     .fOptSpec = aosStatic,
     .fRange = {0, 2147483647, arkNone},
     .fClass = &tASN1GenericContent::ClassRec},
    {.fTagDef = {cASN1Universal, true, cASN1NoTag, atkUndef, u"constructed"},
     .fOptSpec = aosStatic,
     .fRange = {0, 2147483647, arkNone},
     .fClass = &tASN1GenericStruct::ClassRec},
};
}  // namespace

// constinit demands initialization at compile time, so the table is complete even when other
// static objects use it during program start.
constinit const tASN1ClassDefinition cASN1GenericChoiceDefinition{
    .fMetaTypeName = u"vq-PKIX-Cert.Time",
    .fRange = {0, 2147483647, arkNone},
    .fEnumTypeInfo = nullptr,
    .fTags = kGenericChoiceTags,
    .fFields = kGenericChoiceAlternatives,
};

const tASN1ClassDefinition* tASN1GenericChoice::MetaData(tASN1StructClass) { return &cASN1GenericChoiceDefinition; }

// =======================================================================================
// tASN1CustomInstance

bool tASN1CustomInstance::MetaSupportsTag(tASN1StructClass, const tASN1TagDefinition&, tASN1Identifiers) { return true; }

// An open type picks no alternative here. Only its tags are consumed and the state of what follows
// is recorded; the class is decided in GetData, when the identifying fields can be read.
void tASN1CustomInstance::ReadFromCoder(tASN1DataCoder* aCoder) {
  tExclusive lock(this, kWrite);
  if (fLocated.load(std::memory_order_acquire)) return;
  const tASN1ReadTagState s = ReadTagState();
  bool implicit;
  if (s != rtsAbsent && s != rtsContent) ReadTagsFromCoder(aCoder, implicit);
  else implicit = fOffset.fState == rtsFieldImplicit;
  // An absent value stays absent. Otherwise the state records whether the tag just consumed was
  // implicit, so that contents follow without a header of their own.
  fOffset.fState = s == rtsAbsent ? rtsAbsent : implicit ? rtsFieldImplicit : rtsField;
  if (ReadTagState() == rtsGeneric) aCoder->DoResolveChoiceFromCoder(this);
  fLocated.store(true, std::memory_order_release);
}

// Works like the CHOICE's GetData, except that the class comes from the information object
// context. A class found there gives a typed value, located octets without one are read
// generically, and with neither an empty generic CHOICE is created.
IPtr<iASN1Base> tASN1CustomInstance::GetData() {
  EnsureLocated();
  if (IPtr<iASN1Base> r = ValueOf(fData)) return r;
  // The identifier that decides the class is read first: the earlier siblings, and for an
  // element of a SET OF those of the SET OF itself, are expanded.
  if (IPtr<iASN1CustomStruct> p = GetParent())
    if (p->GetStruct()->ClassType()->InheritsFrom(&tASN1CustomOFStruct::ClassRec)) p->GetStruct()->TypeIdentify();
  // Both identification steps run before the lock is taken and before the context is asked:
  // GetFieldClass depends on the identifier having been read.
  TypeIdentify();
  tExclusive lock(this, kCreate);
  if (IPtr<iASN1Base> r = ValueOf(fData)) return r;

  tASN1InformationObjectContext* ctx = GetInformationObjectContext();
  tASN1StructClass cls = ctx->GetFieldClass(IPtr<iASN1Base>(static_cast<iASN1Base*>(this)));
  // Substitution needs an alternative's definition as its argument, so it is applied only when one
  // is selected. It can replace the class the context gave.
  if (HasSubstitution() && fSelected) CallSubstitution(Alternative(fChoiceIndex), cls);
  tASN1DataCoder* coder = ReadingCoder();
  // As for a CHOICE: a selection by the application forgets the octets, a mark does not.
  const bool located = coder && ReadTagState() != rtsAbsent && fOffset.fState != rtsAbsent;
  IPtr<iASN1Base> v;
  bool generic = false;
  if (cls) {
    v = cls->CreateValue();
  } else if (located) {
    // The range left after the tags were read is used here, not fOffset, whose state alone
    // ReadFromCoder has set.
    int32_t o = fReadOnlyState.fOffset, l = fReadOnlyState.fLength;
    v = coder->ReadGenericItem(nullptr, o, l);
    generic = bool(v);
  }
  if (!v) v = tASN1GenericChoice::CreateValue();
  tASN1Base* obj = v->GetStruct();
  PassSubstitution(obj);
  if (IPtr<iASN1CustomStruct> p = GetParent()) obj->SetParent(p->GetStruct(), true, false);
  obj->SetOptional(!GetPresent());
  obj->SetPresent(GetPresent());
  UnicodeString name = obj->GetTypeName();
  // Cuts the name through the first dot: "Module.Type" becomes "Type" and "A.B.C" becomes "B.C". A
  // name without a dot is kept whole.
  const size_t dot = name.find(u'.');
  if (dot != UnicodeString::npos) name.erase(0, dot + 1);
  obj->SetVarName(name);
  StoreData(obj);
  if (generic) {
    ReadGenericNow(this, obj, coder);
  } else if (located && cls) {
    const tASN1FieldDefinition* d = fSelected ? &Alternative(fChoiceIndex) : nullptr;
    // An explicit tag encloses the value, so its header is read first and the data is placed on
    // the inner range that ReadHeader puts in fOffset. In the other cases the data takes the whole
    // range and reads its own header.
    if (d && d->fTagDef.fTagKind == atkExplicit) {
      int32_t o = fReadOnlyState.fOffset, l = fReadOnlyState.fLength;
      tExtensionVersionStatus status = evsUnknown;
      Cardinal version = 0;
      coder->ReadHeader(this, fChoiceIndex, *d, o, l, fOffset, status, version);
      obj->SetOffsetAndLength(coder, fOffset.fOffset, fOffset.fLength, fOffset.fState);
    } else {
      obj->SetOffsetAndLength(coder, fReadOnlyState.fOffset, fReadOnlyState.fLength, rtsField);
    }
    coder->DoReadChoiceFromCoder(this);
  }
  if (fSelected) HandleInformationObjectField(v, Alternative(fChoiceIndex));
  // Comes last, so the context receives data that already has its parent, name and octets.
  ctx->Resolve(IPtr<iASN1Base>(static_cast<iASN1Base*>(this)), v);
  return v;
}

void tASN1CustomInstance::SelectChoice(int32_t aIndex) {
  // The index is set first because the context is handed this object and must find the new
  // selection in it.
  SetChoiceIndex(aIndex);
  GetInformationObjectContext()->Update(IPtr<iASN1Base>(static_cast<iASN1Base*>(this)));
}

// =======================================================================================
// Class substitution

void tASN1CustomChoice::SetClassSubstitutionMethod(tASN1ClassSubstitutionProc aProc) {
  // Passing no owner also clears an earlier one; CallSubstitution would otherwise prefer that
  // owner to the new method.
  SetSubstitution(std::move(aProc), nullptr);
}

void tASN1CustomChoice::SetSubstitution(tASN1ClassSubstitutionProc aProc, tASN1Base* aOwner) {
  tExclusive lock(this, kWrite);
  fClassSubstitutionMethod = std::move(aProc);
  SafeAssignFieldInterface(fSubstitutionOwner, aOwner ? static_cast<iASN1BaseField*>(aOwner) : nullptr);
}

void tASN1CustomChoice::CallSubstitution(const tASN1FieldDefinition& aDefinition, tASN1StructClass& aClass) {
  // An owning structure takes precedence and its ClassSubstitution is the only one called. The
  // method is used when there is no owner or the owner is not such a structure.
  if (IPtr<iASN1Base> owner = ValueOf(fSubstitutionOwner)) {
    if (auto* s = As<tASN1CustomStruct>(owner->GetStruct())) {
      s->ClassSubstitution(ClassType(), aDefinition, aClass);
      return;
    }
  }
  if (fClassSubstitutionMethod) fClassSubstitutionMethod(ClassType(), aDefinition, aClass);
}

// Hands both the method and the owner down, so a CHOICE nested several levels deep still reaches
// the same substitution. Values that are neither a CHOICE nor a structure are left alone.
void tASN1CustomChoice::PassSubstitution(tASN1Base* aValue) {
  if (!HasSubstitution()) return;
  tASN1Base* owner = ValueOf(fSubstitutionOwner) ? fSubstitutionOwner.Peek()->GetStruct() : nullptr;
  if (auto* c = As<tASN1CustomChoice>(aValue)) c->SetSubstitution(fClassSubstitutionMethod, owner);
  else if (As<tASN1CustomStruct>(aValue)) tASN1CustomStruct::InheritSubstitution(aValue, fClassSubstitutionMethod, owner);
}

void tASN1CustomStruct::InheritSubstitution(tASN1Base* aItem, const tASN1ClassSubstitutionProc& aProc, tASN1Base* aOwner) {
  auto* s = As<tASN1CustomStruct>(aItem);
  if (!s) return;
  // The lock is that of the item being changed, not of the value passing the substitution on.
  tExclusive lock(s, kWrite);
  s->fClassSubstitutionProc = aProc;
  SafeAssignFieldInterface(s->fSubstitutionOwner, aOwner ? static_cast<iASN1BaseField*>(aOwner) : nullptr);
}

void tASN1CustomStruct::PassSubstitutionToChoice(tASN1Base* aItem) {
  auto* c = As<tASN1CustomChoice>(aItem);
  if (!c) return;
  // A structure whose class defines its own substitution becomes the owner and hands over an empty
  // method, so what it inherited stops here. Only a structure without one passes the inherited
  // method and owner along.
  if (MetaDefinesClassSubstitution()) {
    c->SetSubstitution({}, this);
  } else if (HasClassSubstitutionMethod()) {
    tASN1Base* owner = fSubstitutionOwner.IsNil() ? nullptr : fSubstitutionOwner.Peek()->GetStruct();
    c->SetSubstitution(fClassSubstitutionProc, owner);
  }
}

// =======================================================================================
// The structures' CHOICE and open-type branches

bool tASN1CustomStruct::IsChoiceItem(tASN1Base* aItem) { return As<tASN1CustomChoice>(aItem) != nullptr; }

void tASN1CustomStruct::MarkChoiceDataPresent(tASN1Base* aItem) {
  // GetData creates the alternative's value if there is none yet, so this call can also settle the
  // selection. Other items are ignored.
  if (auto* c = As<tASN1CustomChoice>(aItem)) c->GetData()->GetStruct()->SetPresent(true);
}

bool tASN1CustomStruct::ChoiceIsOptionalWrite(tASN1Base* aItem) {
  auto* c = As<tASN1CustomChoice>(aItem);
  return c && c->IsOptionalWrite();
}

IPtr<iASN1Base> tASN1AbstractStruct::FindSelectedItem(int32_t aChoiceIndex) {
  const int32_t n = GetItemCount();
  for (int32_t i = 0; i < n; ++i) {
    IPtr<iASN1Base> item = GetItems(i);
    // Only open-type items are asked; an ordinary CHOICE with the same index is passed over. The
    // first match is returned, and an empty pointer if there is none.
    if (!item || !As<tASN1CustomInstance>(item->GetStruct())) continue;
    if (IPtr<iASN1Base> r = item->GetStruct()->FindSelectedItem(aChoiceIndex)) return r;
  }
  return {};
}

// Open types go first: the index is selected in each of them and the last one is returned. Only a
// structure without open types passes the request to its SEQUENCE OF or SET OF items, again
// returning the last answer. With neither kind of item the structure returns itself.
IPtr<iASN1Base> tASN1CustomStruct::SelectAsAddedField(int32_t aChoiceIndex) {
  IPtr<iASN1Base> r(static_cast<iASN1Base*>(this));
  const int32_t n = GetItemCount();
  bool openType = false;
  for (int32_t i = 0; i < n; ++i) {
    IPtr<iASN1Base> item = GetItems(i);
    if (auto* inst = item ? As<tASN1CustomInstance>(item->GetStruct()) : nullptr) {
      r = inst->SelectAsAddedField(aChoiceIndex);
      openType = true;
    }
  }
  if (openType) return r;
  for (int32_t i = 0; i < n; ++i) {
    IPtr<iASN1Base> item = GetItems(i);
    if (auto* of = item ? As<tASN1CustomOFStruct>(item->GetStruct()) : nullptr) r = of->SelectAsAddedField(aChoiceIndex);
  }
  return r;
}

}  // namespace vq
