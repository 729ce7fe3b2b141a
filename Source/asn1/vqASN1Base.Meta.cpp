// Class records, the class functions of tASN1Base that read the meta-description, tag
// matching, and the mapped classes.
#include "vqASN1Base.h"

namespace vq {

// Lets code work with value classes through their records when there is no object yet. The record
// calls pass the record itself to a stored function pointer, so an inherited class function still
// reads the description of the class it was asked for. The class functions of tASN1Base answer
// names, tags and ranges from that description, with defaults when a class has none, and use the
// tags to decide whether to create a value. Mapped classes let another class stand in for a type,
// through an atomic cell in one record of the inheritance chain.
constinit const tASN1FieldDefinition cASN1EOCField{
    .fTagDef = {cASN1Universal, false, 0, atkDefault, u"EOC"},
    .fOptSpec = aosStatic,
    .fRange = {0, 2147483647, arkNone},
    .fClass = nullptr,
};

namespace {
// Has to throw: its callers go straight on to call the pointer they just found null.
[[noreturn]] void NoClassFunction(tASN1StructClass aClass, const char* aName) {
  throw eASN1NotSupported(Format("Class %s does not implement %s", aClass->ClassName(), aName));
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Record calls

IPtr<iASN1Base> tASN1BaseMeta::MetaCreateIfMatch(const tASN1TagDefinition& aTag, tASN1Identifiers aIds) const {
  // Called without a null check, unlike the optional functions below, so every record must supply
  // this pointer.
  return fMetaCreateIfMatch(this, aTag, aIds);
}

int32_t tASN1BaseMeta::MetaFieldCount() const {
  if (!fMetaFieldCount) NoClassFunction(this, "MetaFieldCount");
  return fMetaFieldCount(this);
}

tASN1FieldDefinition tASN1BaseMeta::MetaFieldDefinition(int32_t aIndex) const {
  if (!fMetaFieldDefinition) NoClassFunction(this, "MetaFieldDefinition");
  return fMetaFieldDefinition(this, aIndex);
}

const tASN1FieldDefinition* tASN1BaseMeta::MetaFieldDefinitionPtr(int32_t aIndex) const {
  if (!fMetaFieldDefinitionPtr) NoClassFunction(this, "MetaFieldDefinitionPtr");
  return fMetaFieldDefinitionPtr(this, aIndex);
}

IPtr<iASN1Base> tASN1BaseMeta::MetaCreatePrimitive(Byte aCls, Cardinal aTag, int32_t aLength) const {
  if (!fMetaCreatePrimitive) NoClassFunction(this, "MetaCreatePrimitive");
  return fMetaCreatePrimitive(this, aCls, aTag, aLength);
}

const tASN1EnumTypeInfo* tASN1BaseMeta::MetaEnumTypeInfo() const {
  if (!fMetaEnumTypeInfo) NoClassFunction(this, "MetaEnumTypeInfo");
  return fMetaEnumTypeInfo(this);
}

UnicodeString tASN1BaseMeta::MetaEncodeEnumName(const UnicodeString& aName) const {
  if (!fMetaEncodeEnumName) NoClassFunction(this, "MetaEncodeEnumName");
  return fMetaEncodeEnumName(this, aName);
}

UnicodeString tASN1BaseMeta::MetaDecodeEnumName(const UnicodeString& aName) const {
  if (!fMetaDecodeEnumName) NoClassFunction(this, "MetaDecodeEnumName");
  return fMetaDecodeEnumName(this, aName);
}

int32_t tASN1BaseMeta::MetaEnumValue(const UnicodeString& aName) const {
  if (!fMetaEnumValue) NoClassFunction(this, "MetaEnumValue");
  return fMetaEnumValue(this, aName);
}

UnicodeString tASN1BaseMeta::MetaEnumName(int32_t aValue) const {
  if (!fMetaEnumName) NoClassFunction(this, "MetaEnumName");
  return fMetaEnumName(this, aValue);
}

tASN1Base* tASN1BaseMeta::Create(tGCCreateAcquiredMode aMode) const {
  // A record without fCreate cannot make objects, and CreateValue fails the same way because it
  // comes through here.
  if (!fCreate) throw EAbstractError("Abstract Error");
  return fCreate(aMode);
}

// Creates this very class; a mapping is not looked up here, so a caller who wants the mapped class
// asks GetActualClass first.
IPtr<iASN1Base> tASN1BaseMeta::CreateValue() const { return IPtr<iASN1Base>(Create(gcamFirstAssignment)); }

// ---------------------------------------------------------------------------------------
// Mapped classes

namespace {
// The owner of the cell that maps aClass: the highest ancestor with the same type name,
// never tASN1Base nor one of its direct heirs unless aClass is one.
tASN1StructClass CellOwner(tASN1StructClass aClass) {
  const tASN1StructClass root = &tASN1Base::ClassRec;
  // Only neighbours are compared, and the climb stops at the first different name. In a chain
  // named U, T, T the lowest class moves up one step and stops at the upper T, since its parent is
  // U.
  const UnicodeString name = aClass->MetaTypeName();
  tASN1StructClass a = aClass;
  while (a != root && a->fParent && a->fParent != root && a->fParent->MetaTypeName() == name) a = a->fParent;
  return a;
}
}  // namespace

// The mapping goes into the owner's cell, so classes of one chain with the same type name share
// it. Without aOverride a filled cell raises an error, even if it already holds this class.
void tASN1BaseMeta::RegisterAsMappedClass(bool aOverride) const {
  tASN1StructClass a = CellOwner(this);
  // Acquire here pairs with the release store below, so a thread that sees the mapping also sees
  // what was written before it.
  if (!aOverride && a->fMappedClass.load(std::memory_order_acquire) != nullptr)
    throw eASN1Error(Format("MetaType %s already mapped as %s", MetaTypeName(), a->GetActualClass()->ClassName()));
  a->fMappedClass.store(this, std::memory_order_release);
}

void tASN1BaseMeta::UnregisterMappedClass() const {
  tASN1StructClass a = CellOwner(this);
  tASN1StructClass expected = this;
  // Changes the cell only while it still holds this class; if another class has been mapped since,
  // that mapping stays. The owner itself is put in its place.
  a->fMappedClass.compare_exchange_strong(expected, a, std::memory_order_acq_rel);
}

tASN1StructClass tASN1BaseMeta::GetActualClass() const noexcept {
  // Reads this record's own cell without climbing to the owner; an empty cell means the class
  // stands for itself.
  tASN1StructClass m = fMappedClass.load(std::memory_order_acquire);
  return m ? m : this;
}

// ---------------------------------------------------------------------------------------
// Class functions of tASN1Base

const tASN1ClassDefinition* tASN1Base::MetaData(tASN1StructClass) { return nullptr; }

UnicodeString tASN1Base::MetaTypeName(tASN1StructClass aSelf) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  // The class name is the fallback, so a class without a description has a type name that
  // CellOwner can compare.
  return d ? UnicodeString(d->fMetaTypeName) : W(aSelf->ClassName());
}

int32_t tASN1Base::MetaTagCount(tASN1StructClass aSelf) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  return d ? d->TagCount() : 0;
}

tASN1TagDefinition tASN1Base::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  // Both counts are checked because the record's MetaTagCount may be a class's own function, while
  // fTags has only the description's entries. The second test keeps the index inside the array.
  if (!d || aIndex < 0 || aIndex >= aSelf->MetaTagCount() || aIndex >= d->TagCount())
    throw eASN1NotSupported(Format("Class %s does not have any MetaTag(%d)", aSelf->ClassName(), aIndex));
  return d->fTags[static_cast<size_t>(aIndex)];
}

// To be asked before the bounds: a class without a description answers 0 for both low and high,
// which is only told from a real range of 0 to 0 by arkNone.
tASN1RangeKind tASN1Base::MetaRangeKind(tASN1StructClass aSelf) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  return d ? d->fRange.fKind : arkNone;
}

Int64 tASN1Base::MetaRangeLow(tASN1StructClass aSelf) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  return d ? d->fRange.fRangeLow : 0;
}

Int64 tASN1Base::MetaRangeHigh(tASN1StructClass aSelf) {
  const tASN1ClassDefinition* d = aSelf->MetaData();
  return d ? d->fRange.fRangeHigh : 0;
}

bool tASN1Base::MetaSupportsTag(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, tASN1Identifiers) {
  const int32_t n = aSelf->MetaTagCount();
  // A class without tags of its own accepts any tag.
  if (n == 0) return true;
  // Only the last tag is compared: with two tags, index 1 decides and index 0 plays no part.
  const tASN1TagDefinition t = aSelf->MetaTag(n - 1);
  // An equal, non-empty variable name is enough, whatever the numbers. Otherwise class,
  // constructed flag and tag number must all agree.
  if (!aTag.fVarName.empty() && aTag.fVarName == t.fVarName) return true;
  return aTag.fCls == t.fCls && aTag.fConstructed == t.fConstructed && aTag.fTag == t.fTag;
}

IPtr<iASN1Base> tASN1Base::MetaCreateIfMatch(tASN1StructClass aSelf, const tASN1TagDefinition& aTag,
                                             tASN1Identifiers aIdentifiers) {
  // An empty pointer means "no match" and is not an error, so a caller can try one class after
  // another. The test goes through the record, so a class with its own MetaSupportsTag is
  // respected.
  if (!aSelf->MetaSupportsTag(aTag, aIdentifiers)) return nullptr;
  return aSelf->CreateValue();
}

void tASN1Base::PlaceHolderVMT() { VQ_ASSERT(false, "vqASN1Base: PlaceHolderVMT called"); }

}  // namespace vq
