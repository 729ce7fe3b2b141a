/*
 * Reads structured ASN.1 values lazily and tracks which of their parts are present or modified. A
 * structure with declared components first locates them, noting where each one lies in fOffsets,
 * and creates the item objects in fItems when they are asked for; a list does the same with one
 * definition for all its elements, while the generic structure reads its whole subtree at once.
 * The read state moves to rtsContent as the sign that locating or decoding is done, and the
 * readers test it again under the exclusive hold, so two threads do not repeat the work. Before a
 * value is written or shown, UpdatePresent walks the items and derives the presence of the
 * structure from theirs. Work that needs the coder has to happen before RemoveCoder lets go of it.
 */
#include "vqASN1Base.Struct.h"

#include "cpu.h"
#include "vqASN1Types.Content.h"
#include "vqASN1Types.h"
#include "vqASN1Utils.h"
#include "vqReadStrm.h"

namespace vq {

namespace {

constexpr tLockModes kWrite = LockModes({lmField, lmLockAlways});
// For work that creates or drops items. NewItem tells SetParent that the weak-field lock is
// already held, which depends on its callers having taken these modes and not just kWrite.
constexpr tLockModes kCreate = LockModes({lmField, lmCreate, lmWeak, lmLockAlways});

// A counted reference to the item of a traced field: every item is a tASN1Base, so no
// interface query is needed.
IPtr<iASN1Base> ValueOf(const tGCRef<iASN1BaseField>& aField) {
  iASN1BaseField* p = aField.Peek();
  return p ? IPtr<iASN1Base>(static_cast<iASN1Base*>(p->GetStruct())) : IPtr<iASN1Base>();
}

// The class-record test in place of a dynamic_cast (hot paths: item creation, presence).
template <class T>
T* As(tASN1Base* aObj) noexcept {
  // The parent records follow the C++ base classes, because tASN1Class links each record to
  // &Parent::ClassRec. A match anywhere up the chain therefore makes the static_cast valid, for
  // heirs of T as well.
  return aObj && aObj->ClassType()->InheritsFrom(&T::ClassRec) ? static_cast<T*>(aObj) : nullptr;
}

// Removes entry aIndex of an item array, moving the later ones down.
void EraseItem(tASN1BaseArray& aItems, size_t aIndex) {
  // aIndex must be below the size. Erasing entry 1 of A, B, C first gives A, C, C; the last slot
  // is then cleared and removed, leaving A, C.
  for (size_t i = aIndex; i + 1 < aItems.size(); ++i) aItems[i] = aItems[i + 1];
  SafeAssignFieldInterface(aItems.back(), nullptr);
  aItems.pop_back();
}

// Whether an item of a structure was modified; a failure names the path "%s > %s[%d]".
// Called under the owner's shared hold: the items stay reachable through it.
bool AnyItemModified(tASN1Base* aOwner, const tASN1BaseArray& aItems) {
  for (size_t i = 0; i < aItems.size(); ++i) {
    iASN1BaseField* p = aItems[i].Peek();
    if (!p) continue;
    try {
      if (p->GetStruct()->GetModified()) return true;
    } catch (const std::exception& e) {
      // Each level appends its own name after the text it caught, so the path reads from the
      // innermost failure outwards: an error in item 2 of tInner, itself item 0 of tOuter, ends in
      // "> tInner[2] > tOuter[0]".
      throw eASN1Error(Format("%s > %s[%d]", e.what(), aOwner->ClassName(), static_cast<int32_t>(i)));
    }
  }
  return false;
}

// What a structure restores when locating its components fails: the item stays unread.
struct tSavedReadState {
  tASN1ReadTagState fState;
  int32_t fOffset, fLength, fClosingTagCount;
};

}  // namespace

// =======================================================================================
// tASN1AbstractStruct

void tASN1AbstractStruct::SetConstructed(bool) {
  throw eASN1NotSupported(Format("Cannot set Constructed in class %s", ClassName()));
}

void tASN1AbstractStruct::EditContent(const TBytes& aValue) {
  // Checked before anything is dropped, so that a value which refuses modification keeps its old
  // contents.
  CheckCanModify();
  DropContents();
  IPtr<iASN1DataCoder> coder = tASN1DataCoder::DefaultCoder();
  tReadStream stream(aValue);
  coder->GetCoder()->LoadFromStream(stream, this);
  SetModified(true);
}

void tASN1AbstractStruct::ContentAsStrings(TStrings& aStrings, int32_t aIndent) {
  tNestingGuard guard(this);
  // Presence is worked out afresh before any output. An absent structure adds no lines at all, not
  // even its braces.
  if (!UpdatePresent()) return;
  aStrings.Add(u"{");
  const int32_t n = GetItemCount();
  for (int32_t i = 0; i < n; ++i) {
    IPtr<iASN1Base> item = GetItems(i);
    if (!item || !item->GetStruct()->GetPresent()) continue;
    aStrings.Add(ItemNotationLine(item->GetStruct(), aIndent, i < n - 1));
  }
  aStrings.Add(StructNotationClose(aIndent));
}

UnicodeString tASN1AbstractStruct::ItemNotationLine(tASN1Base* aItem, int32_t aIndent, bool aMoreFollow) {
  // The nested value is rendered three further in than the line that introduces it, so an item at
  // indent 3 passes 6 to its own contents.
  return StructNotationLine(aIndent, aItem->GetVarName(), aItem->ContentAsASN1Value(aIndent + 3), aMoreFollow);
}

UnicodeString tASN1AbstractStruct::ContentAsASN1Value(int32_t aIndent) {
  TStringList lines;
  ContentAsStrings(lines, aIndent);
  return NotationText(lines);
}

UnicodeString tASN1AbstractStruct::ContentAsString() { return ContentAsASN1Value(0); }

bool tASN1AbstractStruct::Compare(const IPtr<iASN1Base>& aValue) {
  tASN1Base* other = aValue ? aValue->GetStruct() : nullptr;
  // Items are compared pairwise just for two values of exactly the same class, which is also what
  // makes the static_cast below valid. An empty reference or another class, even an heir, goes to
  // the base comparison.
  if (!other || other->ClassType() != ClassType()) return tASN1Base::Compare(aValue);
  auto* s = static_cast<tASN1AbstractStruct*>(other);
  const int32_t n = GetItemCount();
  if (n != s->GetItemCount()) return false;
  bool r = true;
  for (int32_t i = 0; i < n && r; ++i) {
    IPtr<iASN1Base> a = GetItems(i), b = s->GetItems(i);
    // Two absent items count as equal, and a present one against an absent one as different. The
    // presence flags are taken as they stand; nothing here recomputes them.
    const bool pa = a && a->GetStruct()->GetPresent(), pb = b && b->GetStruct()->GetPresent();
    r = (pa && pb) ? a->GetStruct()->Compare(b) : pa == pb;
  }
  return r;
}

// Suits structures whose item count is the number of values they hold. tASN1CustomStruct replaces
// this rule, since its count is the number of declared components and is above zero even when none
// of them is present.
bool tASN1AbstractStruct::UpdatePresent() {
  // An empty structure that was read stays present: re-encoding must not drop it.
  SetPresent(RuledPresent() || GetItemCount() > 0 || (GetPresent() && HasReadingCoder()));
  return GetPresent();
}

void tASN1AbstractStruct::ExpandFull() {
  if (!GetPresent()) return;
  tNestingGuard guard(this);
  const int32_t n = GetItemCount();
  for (int32_t i = 0; i < n; ++i) {
    // Asking for an item is what creates it from its located octets; the call on the item then
    // does the same for the levels below.
    if (IPtr<iASN1Base> item = GetItems(i)) item->GetStruct()->ExpandFull();
  }
}

bool tASN1AbstractStruct::ItemsModified(const tASN1BaseArray& aItems) {
  // The count is read before the walk: a change made during it moves the count on, and the
  // mark written below then no longer holds.
  const uint64_t count = ModificationCount();
  // A walk that found nothing is remembered by the count it started from: if that was 7 and the
  // count is still 7, the answer stays false without another walk. A positive answer is not
  // stored.
  if (fUnmodifiedAt.load(std::memory_order_relaxed) == count) return false;
  tShared lock(this);
  if (AnyItemModified(this, aItems)) return true;
  fUnmodifiedAt.store(count, std::memory_order_relaxed);
  return false;
}

// An item edited before it was placed moved the count while no walk of this structure could find
// it. If a walk then marked count 8 as unmodified, placing the item without a further change of
// the count would keep its edit hidden.
void tASN1AbstractStruct::NoteItemPlaced(tASN1Base* aItem) {
  if (aItem->GetModified()) NoteModification();
}

// =======================================================================================
// tASN1CustomStruct

int32_t tASN1CustomStruct::MetaFieldCount(tASN1StructClass aSelf) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  return d ? d->FieldCount() : 0;
}

const tASN1FieldDefinition* tASN1CustomStruct::MetaFieldDefinitionPtr(tASN1StructClass aSelf, int32_t aIndex) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  // A bad index raises here instead of giving nil, so callers use the result unchecked. The
  // pointer leads into the constant array of the class description and stays good after any lock
  // is released.
  if (!d || aIndex < 0 || aIndex >= d->FieldCount())
    throw eASN1NotSupported(Format("Class %s does not have any MetaFieldDefinition(%d)", aSelf->ClassName(), aIndex));
  return &d->fFields[static_cast<size_t>(aIndex)];
}

tASN1FieldDefinition tASN1CustomStruct::MetaFieldDefinition(tASN1StructClass aSelf, int32_t aIndex) {
  const tASN1FieldDefinition* p = aSelf->MetaFieldDefinitionPtr(aIndex);
  if (!p) throw eASN1NotSupported(Format("No MetaFieldDefinition declared for %s", aSelf->MetaTypeName()));
  return *p;
}

bool tASN1CustomStruct::TagIsExtension(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, int32_t aIndex,
                                       Cardinal aVersion) {
  // Decides whether a tag met at the marker with index aIndex is an unknown addition or the start
  // of a component declared after the marker. True means addition; a field that is no marker gives
  // false at once.
  const tASN1FieldDefinition* d = aSelf->MetaFieldDefinitionPtr(aIndex);
  if (d->fOptSpec != aosExtensionMarker) return false;
  const int32_t count = aSelf->MetaFieldCount();
  if (d->fTagDef.fTagKind == atkAutomatic) {
    if (count != aIndex + 1)
      throw eASN1Error(Format(
          "Extension markers must be placed as the last field if automatic tagging is in effect. Class %s",
          aSelf->ClassName()));
    // Automatic tags count upwards, so numbers from aVersion on belong to additions: with aVersion
    // 3, context tag 3 is an addition and context tag 2 is not.
    return aTag.fCls == cASN1Context && aTag.fTag >= aVersion;
  }
  bool r = true;
  // Later components are tried up to and including the first mandatory one, since reading cannot
  // pass over it. With x [0] OPTIONAL, y [1] mandatory and z [2] behind the marker, tag [1] is
  // claimed by y and gives false, while tag [2] is never compared with z and counts as an
  // addition.
  for (int32_t j = aIndex + 1; r && j < count; ++j) {
    const tASN1FieldDefinition* e = aSelf->MetaFieldDefinitionPtr(j);
    const tASN1TagDefinition& t = e->fTagDef;
    if (t.fTagKind == atkVersion) continue;  // a group start, not a component
    if (t.fTagKind == atkUndef) {
      r = !(e->fClass && e->fClass->MetaSupportsTag(aTag, {}));
    } else {
      const bool sameTag = aTag.fCls == t.fCls && aTag.fConstructed == t.fConstructed && aTag.fTag == t.fTag;
      // A tag that carries an identifier may also match by name. The test for an empty name keeps
      // two unnamed tags from being taken for the same component.
      const bool sameName = !aTag.fVarName.empty() && aTag.fVarName == t.fVarName;
      r = !sameTag && !sameName;
    }
    if (e->fOptSpec == aosStatic) break;
  }
  return r;
}

void tASN1CustomStruct::ClassSubstitution(tASN1StructClass aParentClass, const tASN1FieldDefinition& aFieldDefinition,
                                          tASN1StructClass& aFieldClass) {
  CallSubstitutionMethod(aParentClass, aFieldDefinition, aFieldClass);
}

void tASN1CustomStruct::CallSubstitutionMethod(tASN1StructClass aParentClass,
                                               const tASN1FieldDefinition& aFieldDefinition,
                                               tASN1StructClass& aFieldClass) {
  // An owner that is a tASN1CustomStruct takes precedence, and the stored procedure is then not
  // called. With neither of them set, aFieldClass keeps the value the caller put in.
  if (!fSubstitutionOwner.IsNil()) {
    IPtr<iASN1Base> owner = ValueOf(fSubstitutionOwner);
    if (auto* s = owner ? As<tASN1CustomStruct>(owner->GetStruct()) : nullptr) {
      s->ClassSubstitution(aParentClass, aFieldDefinition, aFieldClass);
      return;
    }
  }
  if (fClassSubstitutionProc) fClassSubstitutionProc(aParentClass, aFieldDefinition, aFieldClass);
}

void tASN1CustomStruct::SetClassSubstitutionMethod(tASN1ClassSubstitutionProc aProc) {
  tExclusive lock(this, kWrite);
  fClassSubstitutionProc = std::move(aProc);
  // The owner would win over the procedure in CallSubstitutionMethod, so it is cleared for the new
  // procedure to take effect.
  SafeAssignFieldInterface(fSubstitutionOwner, nullptr);
}

bool tASN1CustomStruct::LocatingOwed() const noexcept {
  if (!HasReadingCoder()) return false;
  // rtsGeneric says only that the tags were read (a copy-back reads them alone); the
  // components are located once the state is rtsContent.
  const tASN1ReadTagState s = ReadTagState();
  return s != rtsAbsent && s != rtsContent;
}

// Keeps fItems and fOffsets parallel, with one slot per declared field and the field index as the
// index into both. New slots are nil until GetOrCreateItem fills them; slots that already fit are
// left alone.
void tASN1CustomStruct::EnsureItems() {
  tExclusive lock(this, kWrite);
  const size_t n = static_cast<size_t>(ClassType()->MetaFieldCount());
  if (fItems.size() != n) fItems.resize(n);
  if (fOffsets.size() != n) fOffsets.resize(n);
}

int32_t tASN1CustomStruct::GetItemCount() {
  tShared lock(this);
  EnsureItems();
  return static_cast<int32_t>(fItems.size());
}

// An empty result means that the item has not been created or located so far, not that the index
// is wrong. GetItems then goes on to GetOrCreateItem, which raises for a bad index.
IPtr<iASN1Base> tASN1CustomStruct::ExistingItem(int32_t aIndex) {
  if (LocatingOwed() || aIndex < 0) return {};
  tShared lock(this);
  if (static_cast<size_t>(aIndex) >= fItems.size()) return {};
  return ValueOf(fItems[static_cast<size_t>(aIndex)]);
}

// Copies the raw item pointers under one shared hold, so that a presence walk need not lock for
// each item. No references are counted: the pointers are good only as long as the items stay in
// the structure. While locating is still owed nothing is copied, and the walks fall back on
// GetItems.
tASN1CustomStruct::tItemSnapshot::tItemSnapshot(tASN1CustomStruct* aStruct) {
  if (aStruct->LocatingOwed()) return;
  tShared lock(aStruct);
  const size_t n = aStruct->fItems.size();
  if (n > cInline) fMore.reserve(n - cInline);
  for (size_t i = 0; i < n; ++i) {
    iASN1BaseField* p = aStruct->fItems[i].Peek();
    if (i < cInline) fInline[i] = p;
    else fMore.push_back(p);
  }
  fCount = n;
}

void tASN1CustomStruct::tItemSnapshot::PrefetchAhead(size_t aIndex) const {
  // In two steps: the field's target, where GetStruct reads, then, once that has come in,
  // the value's first three lines (a small INTEGER whole).
  static_assert(cFieldAhead > cValueAhead);
  if (aIndex + cFieldAhead < fCount) PrefetchLine(Field(aIndex + cFieldAhead));
  if (iASN1BaseField* p = Field(aIndex + cValueAhead)) {
    const char* o = reinterpret_cast<const char*>(p->GetStruct());
    for (int line = 0; line < 3; ++line) PrefetchLine(o + 64 * line);
  }
}

IPtr<iASN1Base> tASN1CustomStruct::GetItems(int32_t aIndex) {
  // An item that exists needs only the shared hold; creating one takes the exclusive one.
  if (IPtr<iASN1Base> r = ExistingItem(aIndex)) return r;
  // Another thread may create the item between the two holds. GetOrCreateItem therefore looks
  // again under the exclusive one, and both callers end up with the same object.
  tExclusive lock(this, kCreate);
  return GetOrCreateItem(aIndex);
}

tASN1Base* tASN1CustomStruct::GetItemsObj(int32_t aIndex) {
  IPtr<iASN1Base> r = GetItems(aIndex);
  return r ? r->GetStruct() : nullptr;
}

// IsChoiceItem, MarkChoiceDataPresent, ChoiceIsOptionalWrite: with the CHOICE values.

void tASN1CustomStruct::ApplyPresenceRule(tASN1Base* aItem, const tASN1FieldDefinition& aDef, bool aItemPresent,
                                          bool aComponent) {
  // The item's class asked once (per item of every presence walk).
  const tASN1StructClass cls = aItem->ClassType();
  const bool choice = cls->InheritsFrom(&tASN1CustomChoice::ClassRec);
  auto* data = cls->InheritsFrom(&tASN1CustomData::ClassRec) ? static_cast<tASN1CustomData*>(aItem) : nullptr;
  // A DEFAULT component may have been ruled absent by an earlier walk. Without this reset it would
  // keep that mark after being edited to another value.
  if (data) data->SetRuledAbsent(false);
  aItem->SetRuledPresent(aDef.fOptSpec == aosStatic);
  // Sets the item's presence from its declaration and raises that of the structure where the item
  // calls for it. The structure's flag is only ever set here, never cleared: the walks clear it
  // beforehand, so one such item is enough to leave it set.
  switch (aDef.fOptSpec) {
    case aosStatic:
      aItem->SetPresent(true);
      // The data of a CHOICE component becomes present too (not for elements of an OF).
      if (choice && aComponent) MarkChoiceDataPresent(aItem);
      SetPresent(true);
      break;
    case aosOptional:
      if (aItemPresent) SetPresent(true);
      break;
    case aosDefault:
      // A value equal to its default is left out of the encoding: with DEFAULT 5, an item holding
      // 5 becomes absent and does not make the structure present, while 6 does both.
      if (aItem->CompareASN1Value(UnicodeString(aDef.fDefaultValue))) {
        aItem->SetPresent(false);
        if (data) data->SetRuledAbsent(true);
      } else {
        aItem->SetPresent(true);
        SetPresent(true);
      }
      break;
    case aosOptionalRead:
      if (choice && ChoiceIsOptionalWrite(aItem)) {
        // A component (not an element) makes the structure present by its own rule.
        if (aComponent && aItemPresent) SetPresent(true);
      } else {
        aItem->SetPresent(true);
        SetPresent(true);
      }
      break;
    default:
      // Write-optional components, version-group starts and markers keep their own rule.
      break;
  }
}

IPtr<iASN1Base> tASN1CustomStruct::NewItem(const tASN1FieldDefinition& aDef) {
  tASN1StructClass cls = aDef.fClass ? aDef.fClass->GetActualClass() : nullptr;
  // Substitution sees the class after mapping and may replace it through the reference. An
  // override in this class is asked first, and an installed method or owner only where there is no
  // override. If the class is still nil after that, the fallback below applies.
  if (MetaDefinesClassSubstitution()) ClassSubstitution(ClassType(), aDef, cls);
  else if (HasClassSubstitutionMethod()) CallSubstitutionMethod(ClassType(), aDef, cls);
  // A marker without a class holds the additions read there; a group start holds no value
  // (a placeholder that is never written).
  if (!cls)
    cls = aDef.fOptSpec == aosExtensionMarker ? &tASN1ExtensionAdditions::ClassRec : &tASN1GenericStruct::ClassRec;
  IPtr<iASN1Base> item = cls->CreateValue();
  tASN1Base* obj = item->GetStruct();
  if (auto* s = As<tASN1CustomStruct>(obj)) {
    // Hands the substitution down the tree. A class with its own override names itself as the
    // owner; any other passes on what it was given, so a deeply nested structure still reaches the
    // nearest ancestor that overrides it.
    if (MetaDefinesClassSubstitution()) {
      SafeAssignFieldInterface(s->fSubstitutionOwner, static_cast<tASN1Base*>(this));
    } else {
      s->fClassSubstitutionProc = fClassSubstitutionProc;
      s->fSubstitutionOwner = fSubstitutionOwner;
    }
  } else if (IsChoiceItem(obj)) {
    PassSubstitutionToChoice(obj);
  }
  // Every caller holds this structure's kCreate write hold, which took the weak-field lock of
  // this value's manager shared (the value has weak fields) once the value has its lock.
  const bool weakHeld = fLock && tGCManager::GetGCObject(this)->fManager == tGCManager::GetDefault();
  obj->SetParent(this, aDef.fInformationObject != nullptr, weakHeld);
  return item;
}

IPtr<iASN1Base> tASN1CustomStruct::GetOrCreateItem(int32_t aIndex) {
  tExclusive lock(this, kCreate);
  // Locating comes first, because the presence and the position of the new item are taken from
  // fOffsets further down.
  if (LocatingOwed()) ReadFromCoder(ReadingCoder());
  else if (fItems.empty()) EnsureItems();
  const tASN1FieldDefinition* d = ClassType()->MetaFieldDefinitionPtr(aIndex);
  if (static_cast<size_t>(aIndex) >= fItems.size()) EnsureItems();
  if (IPtr<iASN1Base> existing = ValueOf(fItems[static_cast<size_t>(aIndex)])) return existing;

  IPtr<iASN1Base> item = NewItem(*d);
  tASN1Base* obj = item->GetStruct();
  obj->SetOptional(d->fOptSpec == aosOptional || d->fOptSpec == aosDefault || d->fOptSpec == aosExtensionMarker);
  const tASN1FieldOffset fo = fOffsets[static_cast<size_t>(aIndex)];
  bool filled = false;
  if (!d->fClass) {
    // A field without a class is a marker or a group start. It counts as present just when it is a
    // marker at which additions were found.
    obj->SetPresent(d->fOptSpec == aosExtensionMarker && fo.fState != rtsAbsent);
  } else if (fo.fState != rtsAbsent) {
    obj->SetPresent(true);
  } else {
    // In a structure built here, mandatory components start out present. In one that was read, a
    // component not found in the octets stays absent, even a mandatory one.
    obj->SetPresent(!HasReadingCoder() && (d->fOptSpec == aosStatic || d->fOptSpec == aosOptionalRead));
    if (d->fOptSpec == aosDefault) {
      // The default text must go in even when the structure is read-only, so the item is opened
      // for the edit and then given the structure's setting. Filling in a default is no change by
      // the user, hence the cleared modified flag.
      obj->SetReadOnly(false);
      obj->EditContent(UnicodeString(d->fDefaultValue));
      obj->SetModified(false);
      obj->SetReadOnly(GetReadOnly());
      filled = true;
    }
  }
  obj->SetVarName(UnicodeString(d->fTagDef.fVarName));
  SafeAssignFieldInterface(fItems[static_cast<size_t>(aIndex)], obj);
  // Filled from its DEFAULT text before it was placed: a structure's items stay edited.
  if (filled) NoteItemPlaced(obj);
  if (HasReadingCoder() && d->fClass) {
    // An absent component receives the coder too, but with rtsAbsent, a state on which the read
    // functions return at once.
    obj->SetOffsetAndLength(ReadingCoder(), fo.fOffset, fo.fLength, fo.fState);
  } else if (HasReadingCoder() && obj->GetPresent()) {
    // The additions: their octets as they stand, headers included (nothing to decode).
    // Marked as read, so they are taken now: a later access would not read them, and a
    // rebuild (no window to copy) would write nothing in their place.
    obj->SetOffsetAndLength(ReadingCoder(), fo.fOffset, fo.fLength, rtsContent);
    if (auto* x = As<tASN1ExtensionAdditions>(obj)) x->DoEnsureContentsRead(ReadingCoder(), fo.fOffset, fo.fLength);
  }
  HandleInformationObjectField(item, *d);
  return item;
}

// Finds where each component lies without decoding any of them. ReadHeader is called once per
// declared field in declaration order, and offset, length, status and version carry over from call
// to call, so the order of the fields is part of the result.
void tASN1CustomStruct::ReadFromCoder(tASN1DataCoder* aCoder) {
  tExclusive lock(this, kWrite);
  const tASN1ReadTagState s = ReadTagState();
  if (s == rtsAbsent || s == rtsContent) return;  // located by another caller
  const tSavedReadState saved{s, fReadOnlyState.fOffset, fReadOnlyState.fLength, fReadOnlyState.fClosingTagCount};
  try {
    bool implicit = false;
    ReadTagsFromCoder(aCoder, implicit);
    EnsureItems();
    for (tASN1FieldOffset& f : fOffsets) f = tASN1FieldOffset{};
    int32_t offset = fReadOnlyState.fOffset, length = fReadOnlyState.fLength;
    tExtensionVersionStatus status = evsUnknown;
    Cardinal version = 0;
    const int32_t n = ClassType()->MetaFieldCount();
    for (int32_t i = 0; i < n; ++i)
      aCoder->ReadHeader(this, i, *ClassType()->MetaFieldDefinitionPtr(i), offset, length,
                         fOffsets[static_cast<size_t>(i)], status, version);
    DoReadClosingTags(aCoder);
    // LocatingOwed tests this state without a hold. Were it set earlier, another thread could take
    // unfinished offsets for the final ones.
    SetReadTagState(rtsContent);  // published after the offsets
  } catch (...) {
    // The structure stays unread: the next access reads again and raises again.
    for (tASN1FieldOffset& f : fOffsets) f = tASN1FieldOffset{};
    fReadOnlyState.fOffset = saved.fOffset;
    fReadOnlyState.fLength = saved.fLength;
    fReadOnlyState.fClosingTagCount = saved.fClosingTagCount;
    SetReadTagState(saved.fState);
    throw;
  }
}

bool tASN1CustomStruct::GetModified() {
  if (fModified) return true;
  if (HasReadingCoder() && ReadTagState() != rtsContent) return false;  // no item before locating
  return ItemsModified(fItems);
}

// Tags are listed innermost first, so index 0 is the type's own tag: for a SEQUENCE wrapped in an
// explicit [1] this gives 16, not 1.
Byte tASN1CustomStruct::GetCls() { return ClassType()->MetaTag(0).fCls; }
Cardinal tASN1CustomStruct::GetTag() { return ClassType()->MetaTag(0).fTag; }

void tASN1CustomStruct::RemoveCoder() {
  // The items first, while they can still be located and read.
  const int32_t n = GetItemCount();
  for (int32_t i = 0; i < n; ++i) {
    if (IPtr<iASN1Base> item = GetItems(i)) item->GetStruct()->RemoveCoder();
  }
  tASN1Base::RemoveCoder();
}

bool tASN1CustomStruct::UpdatePresent() {
  // Taken before the walk, which clears the presence flag of a modified structure; afterwards it
  // would no longer show that the structure had been read.
  const bool read = GetPresent() && HasReadingCoder();
  UpdatePresentItems();
  // A mandatory structure with nothing present is still written (30 00), and so is one that
  // was read, as for every structure: re-encoding must not drop it.
  if (!GetReadOnly() && (RuledPresent() || read)) SetPresent(true);
  return GetPresent();
}

void tASN1CustomStruct::UpdatePresentItems() {
  // An unmodified structure keeps the presence it was read or built with, and its items are not
  // created for the sake of this walk.
  if (!GetModified()) return;
  SetPresent(false);
  const int32_t n = GetItemCount();
  const tItemSnapshot items(this);
  for (int32_t i = 0; i < n; ++i) {
    const tASN1FieldDefinition* d = ClassType()->MetaFieldDefinitionPtr(i);
    IPtr<iASN1Base> item;
    tASN1Base* o = items.At(static_cast<size_t>(i));
    // Items missing from the snapshot are created now. The local reference holds such an item
    // until the end of the round.
    if (!o && (item = GetItems(i))) o = item->GetStruct();
    if (!o || !d->fClass) continue;
    ApplyPresenceRule(o, *d, o->UpdatePresent(), true);
  }
}

void tASN1CustomStruct::Delete(int32_t aIndex) {
  tExclusive lock(this, kCreate);
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= fItems.size() || fItems[static_cast<size_t>(aIndex)].IsNil())
    return;
  CheckCanModify();
  // The slot itself remains, since indexes are field numbers. Marking the position absent keeps
  // the next GetItems from building the item again out of the old octets, which would bring the
  // deleted value back.
  if (static_cast<size_t>(aIndex) < fOffsets.size()) fOffsets[static_cast<size_t>(aIndex)].fState = rtsAbsent;
  SafeAssignFieldInterface(fItems[static_cast<size_t>(aIndex)], nullptr);
  SetModified(true);
}

void tASN1CustomStruct::DropContents() {
  tExclusive lock(this, kCreate);
  for (auto& f : fItems) SafeAssignFieldInterface(f, nullptr);
  fItems.clear();
  fOffsets.clear();
  tASN1Base::DropContents();
}

// =======================================================================================
// tASN1CustomOFStruct

void tASN1CustomOFStruct::ReadFromCoder(tASN1DataCoder* aCoder) {
  tExclusive lock(this, kWrite);
  const tASN1ReadTagState s = ReadTagState();
  if (s == rtsAbsent || s == rtsContent) return;
  const tSavedReadState saved{s, fReadOnlyState.fOffset, fReadOnlyState.fLength, fReadOnlyState.fClosingTagCount};
  try {
    bool implicit = false;
    ReadTagsFromCoder(aCoder, implicit);
    int32_t offset = fReadOnlyState.fOffset, length = fReadOnlyState.fLength;
    const tASN1FieldDefinition& d = *ClassType()->MetaFieldDefinitionPtr(0);
    if (d.fInformationObject) GetInformationObjectContext();
    const bool check = GetRangeKind() == arkLength;
    const Int64 low = check ? GetRangeLow() : 0, high = check ? GetRangeHigh() : 0;
    tExtensionVersionStatus status = evsUnknown;
    Cardinal version = 0;
    fOffsets.clear();
    // An element takes two octets at least; small runs then need no regrowth.
    fOffsets.reserve(std::min<size_t>(static_cast<size_t>(std::max(length, 0)) / 2, 32));
    int32_t i = 0;
    bool found = true;
    // Ends when the octets are used up or ReadHeader finds no further element. A negative length
    // never counts as used up by itself, so the second condition has to end the loop then.
    while (length != 0 && found) {
      found = aCoder->ReadHeader(this, i, d, offset, length, fOffsets.emplace_back(), status, version);
      if (found) {
        ++i;
        // The upper bound is tested with every element and the lower one only after the last. For
        // a size of 1 to 3, the fourth element raises at once without the rest being located, and
        // an empty list raises after the loop.
        if (check && CheckCountRange(i, low, high) == rvTooLarge)
          throw eASN1DataError(Format("Range error in %s", ClassType()->MetaTypeName()));
      } else {
        fOffsets.pop_back();
      }
    }
    DoReadClosingTags(aCoder);
    if (check && CheckCountRange(i, low, high) == rvTooSmall)
      throw eASN1DataError(Format("Range error in %s", ClassType()->MetaTypeName()));
    SetReadTagState(rtsContent);
  } catch (...) {
    fOffsets.clear();
    fReadOnlyState.fOffset = saved.fOffset;
    fReadOnlyState.fLength = saved.fLength;
    fReadOnlyState.fClosingTagCount = saved.fClosingTagCount;
    SetReadTagState(saved.fState);
    throw;
  }
}

int32_t tASN1CustomOFStruct::GetItemCount() {
  {
    tShared shared(this);
    // Entries in fOffsets mean that elements were located but not all turned into items, so fItems
    // gives the true count only once fOffsets is empty. Otherwise the count is obtained by
    // creating every element under the exclusive hold.
    if (!LocatingOwed() && fOffsets.empty()) return static_cast<int32_t>(fItems.size());
  }
  tExclusive lock(this, kCreate);
  if (HasReadingCoder() && ReadTagState() != rtsAbsent) {
    if (LocatingOwed()) ReadFromCoder(ReadingCoder());
    DoReadFull();
  }
  return static_cast<int32_t>(fItems.size());
}

void tASN1CustomOFStruct::DoReadFull() {
  tExclusive lock(this, kCreate);
  if (LocatingOwed()) ReadFromCoder(ReadingCoder());
  if (fOffsets.empty()) return;
  // Created last to first: the item array grows once.
  const tASN1FieldDefinition& d = *ClassType()->MetaFieldDefinitionPtr(0);
  for (size_t i = fOffsets.size(); i-- > 0;) CreateElementLocked(static_cast<int32_t>(i), d);
  // From here on fItems alone describes the list. Positions kept any longer would stop matching
  // their items as soon as one is erased or added.
  fOffsets.clear();
}

IPtr<iASN1Base> tASN1CustomOFStruct::GetOrCreateItem(int32_t aIndex) {
  tExclusive lock(this, kCreate);
  if (LocatingOwed()) ReadFromCoder(ReadingCoder());
  return CreateElementLocked(aIndex, *ClassType()->MetaFieldDefinitionPtr(0));
}

IPtr<iASN1Base> tASN1CustomOFStruct::CreateElementLocked(int32_t aIndex, const tASN1FieldDefinition& aDef) {
  const size_t bound = std::max(fItems.size(), fOffsets.size());
  // An index equal to the bound is allowed and appends: with three elements, 0 to 2 name existing
  // ones, 3 adds a fourth and 4 raises. The larger of the two sizes counts, because located
  // elements may not have items yet.
  if (aIndex < 0 || static_cast<size_t>(aIndex) > bound) throw EListError(Format("List index out of bounds (%d)", aIndex));
  const size_t idx = static_cast<size_t>(aIndex);
  if (fItems.size() < idx + 1) fItems.resize(idx + 1);
  if (IPtr<iASN1Base> existing = ValueOf(fItems[idx])) return existing;
  IPtr<iASN1Base> item = NewItem(aDef);
  tASN1Base* obj = item->GetStruct();
  obj->SetPresent(true);
  // An appended element lies beyond the located positions and so gets neither coder nor offset; it
  // starts as a new value.
  if (HasReadingCoder() && idx < fOffsets.size()) {
    obj->SetOffsetAndLength(ReadingCoder(), fOffsets[idx].fOffset, fOffsets[idx].fLength, fOffsets[idx].fState);
    // Decoded before it is stored into fItems, which other threads read only under this
    // structure's holds (held exclusively here); the collector reads none of the state the
    // decoding writes. So nobody sees the element half decoded, and its first
    // ContentAsInt64 takes no lock.
    if (obj->ClassType() == &tASN1SmallInteger::ClassRec && !aDef.fInformationObject && aDef.fRange.fKind == arkNone)
      static_cast<tASN1SmallInteger*>(obj)->ReadWhileUnpublished();
  }
  SafeAssignFieldInterface(fItems[idx], obj);
  HandleInformationObjectField(item, aDef);
  return item;
}

IPtr<iASN1Base> tASN1CustomOFStruct::AddField(int32_t aChoiceIndex) {
  if (GetReadOnly()) throw eASN1DataError(Format("Cannot AddField on ReadOnly instance of %s", ClassName()));
  IPtr<iASN1Base> item;
  {
    tExclusive lock(this, kCreate);
    // Counting first turns all located elements into items, so the new index cannot fall on one
    // that was read. Count and creation share one exclusive hold, which gives two threads adding
    // at once different indexes.
    item = GetOrCreateItem(GetItemCount());
  }
  // A structure that was read is written from its items once one is added, so that the
  // new element is not lost under the copied octets.
  if (HasReadingCoder()) SetModified(true);
  // A negative choice index means that the element itself is wanted, with no alternative selected
  // in it.
  if (aChoiceIndex >= 0) return item->GetStruct()->SelectAsAddedField(aChoiceIndex);
  return item;
}

IPtr<iASN1Base> tASN1CustomOFStruct::FindSelectedItem(int32_t aChoiceIndex) {
  const int32_t n = GetItemCount();
  for (int32_t i = 0; i < n; ++i) {
    IPtr<iASN1Base> item = GetItems(i);
    if (!item) continue;
    if (IPtr<iASN1Base> r = item->GetStruct()->FindSelectedItem(aChoiceIndex)) return r;
  }
  return {};
}

IPtr<iASN1Base> tASN1CustomOFStruct::FindAddSelectedItem(int32_t aChoiceIndex) {
  IPtr<iASN1Base> r = FindSelectedItem(aChoiceIndex);
  // On a read-only list a failed search gives an empty reference, where AddField would raise.
  if (!r && !GetReadOnly()) r = AddField(aChoiceIndex);
  return r;
}

IPtr<iASN1Base> tASN1CustomOFStruct::SelectAsAddedField(int32_t aChoiceIndex) { return AddField(aChoiceIndex); }

void tASN1CustomOFStruct::Delete(int32_t aIndex) {
  tExclusive lock(this, kCreate);
  // All elements must exist as items before one is erased, since the erasure shifts the later ones
  // down and positions in fOffsets would not follow. An index out of range is ignored.
  DoReadFull();
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= fItems.size()) return;
  CheckCanModify();
  EraseItem(fItems, static_cast<size_t>(aIndex));
  SetModified(true);
}

void tASN1CustomOFStruct::UpdatePresentItems() {
  if (!GetModified()) return;
  SetPresent(false);
  const tASN1FieldDefinition& d = *ClassType()->MetaFieldDefinitionPtr(0);
  const int32_t n = GetItemCount();
  const tItemSnapshot items(this);
  for (int32_t i = 0; i < n; ++i) {
    items.Prefetch(static_cast<size_t>(i));
    IPtr<iASN1Base> item;
    tASN1Base* o = items.At(static_cast<size_t>(i));
    if (!o && (item = GetItems(i))) o = item->GetStruct();
    if (!o) continue;
    // All elements share one definition, and the false marks them as elements and not components.
    // With a mandatory element definition a single element makes the list present; an empty
    // modified list stays absent unless UpdatePresent rules otherwise.
    ApplyPresenceRule(o, d, o->UpdatePresent(), false);
  }
}

// =======================================================================================
// tASN1GenericStruct

IPtr<iASN1Base> tASN1GenericStruct::MetaCreatePrimitive(tASN1StructClass, Byte aCls, Cardinal aTag, int32_t aLength) {
  return tASN1Base::DoCreatePrimitive(aCls, aTag, aLength);
}

bool tASN1GenericStruct::MetaSupportsTag(tASN1StructClass, const tASN1TagDefinition& aTag, tASN1Identifiers) {
  // Accepts any constructed tag, whatever its class and number.
  return aTag.fConstructed;
}

bool tASN1GenericStruct::SupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) {
  const bool r = ClassType()->MetaSupportsTag(aTag, aIdentifiers);
  // The class describes no fixed tag, so the instance takes over the one it has just accepted. A
  // successful match thus changes the value, unlike the class function of similar name.
  if (r) {
    SetCls(aTag.fCls);
    SetTag(aTag.fTag);
  }
  return r;
}

UnicodeString tASN1GenericStruct::GetTypeName() {
  switch (fCls) {
    case cASN1Universal:
      if (fTag == 16) return u"SEQUENCE";
      if (fTag == 17) return u"SET";
      return ToUnicode(Format("[UNIVERSAL %d]", fTag));
    case cASN1Application:
      return ToUnicode(Format("[APPLICATION %d]", fTag));
    case cASN1Context:
      return ToUnicode(Format("[%d]", fTag));
    default:
      return ToUnicode(Format("[PRIVATE %d]", fTag));
  }
}

void tASN1GenericStruct::ReadFromCoder(tASN1DataCoder* aCoder) {
  tNestingGuard guard(this);
  tExclusive lock(this, kCreate);
  const tASN1ReadTagState s = ReadTagState();
  // rtsGeneric alone may mean that only the tags were read, so there must be items as well before
  // the reading counts as done.
  if (s == rtsGeneric && !fItems.empty()) return;
  if (s == rtsAbsent || s == rtsContent) return;
  bool implicit = false;
  ReadTagsFromCoder(aCoder, implicit);
  // Items already in the array would otherwise stand in front of those read now.
  for (auto& f : fItems) SafeAssignFieldInterface(f, nullptr);
  fItems.clear();
  int32_t offset = fReadOnlyState.fOffset, length = fReadOnlyState.fLength;
  while (IPtr<iASN1Base> item = aCoder->ReadGenericItem(this, offset, length)) {
    tASN1Base* o = item->GetStruct();
    o->SetPresent(true);
    // An element read is a value, an empty string too: a rebuild writes it.
    o->SetRuledPresent(true);
    // The items share the read-only rule of the tree they were read into.
    o->SetReadOnly(false);
    if (GetReadOnly()) o->SetReadOnly(true);
    fItems.emplace_back();
    SafeAssignFieldInterface(fItems.back(), o);
    // Reads the element's own contents straight away, so the whole subtree is decoded when the
    // outermost call returns. GetItems and GetItemCount rely on this: they only look into fItems
    // and never start a read.
    o->ReadFromCoder(aCoder);
  }
}

void tASN1GenericStruct::RemoveCoder() {
  const int32_t n = GetItemCount();
  for (int32_t i = 0; i < n; ++i) {
    if (IPtr<iASN1Base> item = GetItems(i)) item->GetStruct()->RemoveCoder();
  }
  tASN1Base::RemoveCoder();
}

IPtr<iASN1Base> tASN1GenericStruct::GetItems(int32_t aIndex) {
  tShared lock(this);
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= fItems.size())
    throw EListError(Format("List index out of bounds (%d)", aIndex));
  return ValueOf(fItems[static_cast<size_t>(aIndex)]);
}

int32_t tASN1GenericStruct::GetItemCount() {
  tShared lock(this);
  return static_cast<int32_t>(fItems.size());
}

void tASN1GenericStruct::Delete(int32_t aIndex) {
  tExclusive lock(this, kWrite);
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= fItems.size()) return;
  CheckCanModify();
  EraseItem(fItems, static_cast<size_t>(aIndex));
  // Written from its items from now on, so that the removal is not lost.
  SetModified(true);
}

bool tASN1GenericStruct::GetModified() {
  if (fModified) return true;
  return ItemsModified(fItems);
}

void tASN1GenericStruct::ContentAsStrings(TStrings& aStrings, int32_t aIndent) {
  tASN1AbstractStruct::ContentAsStrings(aStrings, aIndent);
}

UnicodeString tASN1GenericStruct::ItemNotationLine(tASN1Base* aItem, int32_t aIndent, bool aMoreFollow) {
  return GenericStructNotationLine(aIndent, aItem->GetVarName(), aItem->GetTypeName(),
                                   aItem->ContentAsASN1Value(aIndent + 3), aMoreFollow);
}

void tASN1GenericStruct::DropContents() {
  tExclusive lock(this, kCreate);
  for (auto& f : fItems) SafeAssignFieldInterface(f, nullptr);
  fItems.clear();
  tASN1Base::DropContents();
}

// =======================================================================================
// tASN1ExtensionAdditions

namespace {
constexpr tASN1TagDefinition kAdditionsTags[] = {{cASN1Universal, false, cASN1NoTag, atkUndef, u""}};
constexpr tASN1ClassDefinition kAdditionsDef{.fMetaTypeName = u"...", .fTags = kAdditionsTags};
}  // namespace

const tASN1ClassDefinition* tASN1ExtensionAdditions::MetaData(tASN1StructClass) { return &kAdditionsDef; }
UnicodeString tASN1ExtensionAdditions::MetaTypeName(tASN1StructClass) { return u"..."; }

void tASN1ExtensionAdditions::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  TBytes v;
  // Read into a local first, so that a failing read leaves fOctets as it was.
  aCoder->ReadContent(this, aOffset, aLength, v);
  fOctets = std::move(v);
}

TBytes tASN1ExtensionAdditions::InternalEncodedContents(tASN1DataCoder*) {
  // Runs before the shared hold is taken, because reading the contents needs the exclusive one.
  EnsureContentsRead();
  tShared lock(this);
  return fOctets.Clone();
}

// =======================================================================================
// tASN1CustomData

UnicodeString tASN1CustomData::MetaTypeName(tASN1StructClass aSelf) {
  const Cardinal t = aSelf->MetaTag(0).fTag;
  if (t < static_cast<Cardinal>(cUniversalTypeCount)) return UnicodeString(UniversalTypes[t]);
  return ToUnicode(Format("[UNIVERSAL %d]", t));
}

int32_t tASN1CustomData::MetaTagCount(tASN1StructClass aSelf) {
  // A class without a description still reports one tag, and MetaTag answers with an all-default
  // record for it. The accessors that ask for tag 0 thus work on such classes too.
  return aSelf->MetaData() ? tASN1Base::MetaTagCount(aSelf) : 1;
}

tASN1TagDefinition tASN1CustomData::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  if (!aSelf->MetaData()) return tASN1TagDefinition{};
  return tASN1Base::MetaTag(aSelf, aIndex);
}

const tASN1EnumTypeInfo* tASN1CustomData::MetaEnumTypeInfo(tASN1StructClass) { return nullptr; }

// The two name functions are a pair for heirs whose names are written differently from the table:
// MetaEnumValue decodes a name before looking it up, and MetaEnumName encodes the one it found. By
// default both leave the name alone.
UnicodeString tASN1CustomData::MetaEncodeEnumName(tASN1StructClass, const UnicodeString& aName) { return aName; }
UnicodeString tASN1CustomData::MetaDecodeEnumName(tASN1StructClass, const UnicodeString& aName) { return aName; }

int32_t tASN1CustomData::MetaEnumValue(tASN1StructClass aSelf, const UnicodeString& aName) {
  const tASN1EnumTypeInfo* ti = aSelf->MetaEnumTypeInfo();
  // Returns -1 when the class has no named values or the name is unknown. For the plain integer
  // type the same result is simply the number -1, so callers must know which kind of class they
  // ask.
  if (!ti) return -1;
  const UnicodeString name = aSelf->MetaDecodeEnumName(aName);
  if (ti->fNames.empty()) {
    // The plain integer type: the text is a decimal number of 32 bits.
    const int64_t v = ParseInt64Text(name);
    // The text is parsed with 64 bits and then narrowed: 2147483647 passes, while 2147483648
    // raises instead of wrapping to a negative number.
    if (v < INT32_MIN || v > INT32_MAX)
      throw EConvertError(Format("'%s' is not a valid integer value", name));
    return static_cast<int32_t>(v);
  }
  for (size_t i = 0; i < ti->fNames.size(); ++i) {
    // The position in the table is the ordinal: with the names red and green, green gives 1.
    if (SameText(ti->fNames[i], name)) return static_cast<int32_t>(i);
  }
  return -1;
}

UnicodeString tASN1CustomData::MetaEnumName(tASN1StructClass aSelf, int32_t aValue) {
  const tASN1EnumTypeInfo* ti = aSelf->MetaEnumTypeInfo();
  if (!ti) return {};
  if (aValue >= 0 && static_cast<size_t>(aValue) < ti->fNames.size())
    return aSelf->MetaEncodeEnumName(UnicodeString(ti->fNames[static_cast<size_t>(aValue)]));
  // Values without a name become decimal text: with two names, 1 gives the second name and 7 gives
  // "7". The plain integer type has no names and always ends up here.
  return Int64Text(aValue);
}

Byte tASN1CustomData::GetCls() { return ClassType()->MetaTag(0).fCls; }
bool tASN1CustomData::GetConstructed() { return ClassType()->MetaTag(0).fConstructed; }
Cardinal tASN1CustomData::GetTag() { return ClassType()->MetaTag(0).fTag; }

void tASN1CustomData::SetCls(Byte) { throw eASN1NotSupported(Format("Cannot set Cls in class %s", ClassName())); }
void tASN1CustomData::SetConstructed(bool) {
  throw eASN1NotSupported(Format("Cannot set Constructed in class %s", ClassName()));
}
void tASN1CustomData::SetTag(Cardinal) { throw eASN1NotSupported(Format("Cannot set Tag in class %s", ClassName())); }

void tASN1CustomData::EnsureContentsRead() {
  if (!HasReadingCoder()) return;
  const tASN1ReadTagState s = ReadTagState();
  // A quick test without a hold; ReadFromCoder repeats it under the exclusive one, in case another
  // thread finishes the decoding in between.
  if (s == rtsAbsent || s == rtsContent) return;
  ReadFromCoder(ReadingCoder());
}

void tASN1CustomData::ReadFromCoder(tASN1DataCoder* aCoder) {
  tExclusive lock(this, kWrite);
  const tASN1ReadTagState s = ReadTagState();
  if (s == rtsAbsent || s == rtsContent) return;  // decoded by another caller
  bool implicit = false;
  ReadTagsFromCoder(aCoder, implicit);
  // A failure here leaves the tags read and the contents unread: the next access retries.
  DoEnsureContentsRead(aCoder, fReadOnlyState.fOffset, fReadOnlyState.fLength);
  // Set once the decoding has returned. EnsureContentsRead trusts this state without a hold, so an
  // earlier change would let other threads use contents that are still being written.
  SetReadTagState(rtsContent);
  --fReadOnlyState.fClosingTagCount;
  DoReadClosingTags(aCoder);
}

void tASN1CustomData::RemoveCoder() {
  // The contents are decoded first: without the coder they could not be read any more.
  EnsureContentsRead();
  tASN1Base::RemoveCoder();
}

void tASN1CustomData::ContentsReplaced() noexcept {
  if (!HasReadingCoder()) return;
  const tASN1ReadTagState s = ReadTagState();
  // The new contents count as already read. Otherwise the next EnsureContentsRead would decode the
  // old octets over them. An absent value keeps its state, since nothing would be read for it
  // anyway.
  if (s != rtsAbsent && s != rtsContent) SetReadTagState(rtsContent);
}

}  // namespace vq
