// The value base tASN1Base: state, locks, typed access defaults, comparison, reading and
// writing through a coder.
#include <mutex>

#include "vqASN1Base.h"
#include "vqASN1Types.h"
#include "vqASN1Types.Strings.h"
#include "vqDERUtils.h"
#include "vqReadStrm.h"

namespace vq {

// Holds what every ASN.1 value shares: it loads and saves a value through a coder, decides who may
// change it and when, and gives the concrete types defaults to override. A load drops the old
// contents, lets the coder note where the octets lie and marks the value read-only; decoding then
// follows that reading state, whose tag state tells how far it has got. Edits and copies pass
// CheckCanModify first and end in SetModified, which also moves a process-wide count that
// structures compare against. Content accessors without an override throw, while comparison and
// copying work for any type because they go through its encoding. Decoding is serialised by the
// value's own lock or by one mutex shared among the values that have none.
constinit const tASN1BaseMeta tASN1Base::ClassRec = detail::MakeASN1Meta<tASN1Base>("tASN1Base", nullptr);

namespace {

// The lock of values without an own lock (the manager uses its locks): one for all of them,
// taken for shared and exclusive holds alike, so that lazy decoding and item creation never
// run twice at once and no two such holds can wait for each other.
std::recursive_mutex& SharedValueLock() {
  // Allocated once and not deleted, so values destroyed during static destruction at process exit
  // can still lock it.
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// Counted per thread, so walks running on different threads do not use up each other's depth. All
// guarded walks on one thread add to the same count, also when one walk starts inside another.
thread_local int32_t tNesting = 0;

// Starts above the zero of a structure that never found its items unmodified.
std::atomic<uint64_t> gModificationCount{1};

}  // namespace

// ---------------------------------------------------------------------------------------
// Locks

void tASN1Base::InitializeLock() {
  // The last argument asks for an own lock exactly when the manager does not use its locks. Lock,
  // Unlock and tExclusive later read that choice back through HasOwnLock.
  tGCManager* m = tGCManager::GetGCObject(this)->fManager;
  fLock.emplace(m, true, !m->UseLocks());
}

// From here on Lock, Unlock and tExclusive do nothing for this value, since each of them tests
// fLock first.
void tASN1Base::FinalizeLock() { fLock.reset(); }

// Without an own lock even this shared hold takes the one recursive mutex, so readers of different
// values wait for each other. Unlock must run on the thread that called Lock, as a recursive mutex
// belongs to its locking thread.
void tASN1Base::Lock() {
  if (!fLock) return;
  if (fLock->HasOwnLock()) fLock->BeginRead(LockModes({lmField}));
  else SharedValueLock().lock();
}

void tASN1Base::Unlock() {
  if (!fLock) return;
  if (fLock->HasOwnLock()) fLock->EndRead(LockModes({lmField}));
  else SharedValueLock().unlock();
}

// Answered from the class's collector field definitions, so an heir that declares a container of
// strong references is traced under the lock without overriding this.
bool tASN1Base::TracedWithoutLock() noexcept { return !tGCFieldDefinitions::HasStrongContainers(GCClassInfo()); }

// BeginWrite comes first in both cases, and the shared mutex is added only when the value has no
// own lock. The destructor releases in the reverse order. fTaken carries what BeginWrite reported
// to EndWrite, so a nested hold gives back its own share only.
tASN1Base::tExclusive::tExclusive(tASN1Base* aValue, tLockModes aModes) : fValue(aValue) {
  if (!fValue->fLock) return;
  fValue->fLock->BeginWrite(aModes, fTaken);
  if (!fValue->fLock->HasOwnLock()) {
    std::recursive_mutex& m = SharedValueLock();
    m.lock();
    fStripe = &m;
  }
}

tASN1Base::tExclusive::~tExclusive() {
  if (fStripe) static_cast<std::recursive_mutex*>(fStripe)->unlock();
  if (fValue->fLock) fValue->fLock->EndWrite(fTaken);
}

// With cMaxNesting at 128, 129 guards may be alive on one thread: the root and 128 levels below
// it. The 130th raises the count to 130, which exceeds 129, and throws. The count is lowered
// before the throw because the destructor of an object whose constructor throws does not run.
tASN1Base::tNestingGuard::tNestingGuard(const tASN1Base* aValue) {
  if (++tNesting > cMaxNesting + 1) {
    --tNesting;
    throw eASN1DataError(Format("Nesting too deep in %s", aValue->ClassName()));
  }
}

tASN1Base::tNestingGuard::~tNestingGuard() { --tNesting; }

// ---------------------------------------------------------------------------------------
// Virtual operations

// GetOrCreateInformationObject: with the information objects.

void tASN1Base::ReadFromCoder(tASN1DataCoder*) {}

IPtr<iASN1Base> tASN1Base::FindSelectedItem(int32_t) {
  throw eASN1NotSupported(Format("Method %s.FindSelectItem not supported", ClassName()));
}

// A value that offers no alternatives is its own selection, so the index is ignored.
IPtr<iASN1Base> tASN1Base::SelectAsAddedField(int32_t) { return IPtr<iASN1Base>(this); }

bool tASN1Base::GetModified() { return fModified; }

Cardinal tASN1Base::GetTag() { return 0xFFFFFFFFu; }

UnicodeString tASN1Base::GetTypeName() { return ClassType()->MetaTypeName(); }

void tASN1Base::SetCls(Byte) { throw eASN1NotSupported(Format("Class %s does not implement SetCls", ClassName())); }

void tASN1Base::SetConstructed(bool) {
  throw eASN1NotSupported(Format("Class %s does not implement SetContructed", ClassName()));
}

void tASN1Base::SetTag(Cardinal) { throw eASN1NotSupported(Format("Class %s does not implement SetTag", ClassName())); }

void tASN1Base::SetTypeName(const UnicodeString&) {
  throw eASN1NotSupported(Format("Cannot set TypeName in class %s", ClassName()));
}

// The parent link is weak, so a component does not keep its structure alive. Pass aWeakLockHeld as
// true only while really holding the weak-field lock, because that branch assigns without the
// locking variant of the call.
void tASN1Base::SetParent(tASN1Base* aParent, bool aInheritContext, bool aWeakLockHeld) {
  VQ_ASSERT(aParent, "vqASN1Base: SetParent with nil");
  if (aWeakLockHeld)
    tGCManager::GetDefault()->AssignWeakFieldWhileLocked(fParent, static_cast<iGCWeakField*>(aParent));
  else
    tGCManager::GetDefault()->SafeAssignWeakFieldInterface(fParent, static_cast<iGCWeakField*>(aParent));
  // Taken over in both directions: a writable parent also makes a formerly read-only value
  // writable.
  fReadOnly = aParent->fReadOnly;
  if (aInheritContext) InheritInformationObjectContext(aParent);
}

TBytes tASN1Base::InternalEncodedContents(tASN1DataCoder*) {
  throw eASN1NotSupported(Format("Internal encode contents not implemented by class %s", ClassName()));
}

// Copies by encoding the source with its tags and reading those octets back, so the two values
// need not share a class, only a matching encoding. The source is encoded before DropContents,
// which keeps a copy from itself possible and leaves this value's contents alone if encoding
// fails.
void tASN1Base::InternalCopyStreamedContents(tASN1Base* aSource) {
  CheckCanModify();
  IPtr<iASN1DataCoder> writer = tASN1DataCoder::DefaultCoder();
  TBytes octets = aSource->EncodedContents(writer->GetCoder(), true);
  IPtr<iASN1DataCoder> reader = tASN1DataCoder::DefaultCoder();
  DropContents();
  tReadStream s(octets);
  // The coder is called directly, not this class's LoadFromStream, which would set fReadOnly and
  // make the SetModified below throw.
  reader->GetCoder()->LoadFromStream(s, this);
  SetModified(true);
}

void tASN1Base::MarkModified(bool aValue) { SetModified(aValue); }

Int64 tASN1Base::InternalSaveToStream(TStream& aStream, tASN1DataCoder* aCoder) {
  return aCoder->SaveToStream(aStream, this);
}

// Lets go of the coder only; offset, length and tag state stay as they were. ClearReadingState is
// the call that resets them all.
void tASN1Base::RemoveCoder() { SafeAssignFieldInterface(fReadOnlyState.fCoder, nullptr); }

// Expands the siblings that precede this value, since an earlier component can decide the type of
// a later one. For the item at index 2, items 0 and 1 are expanded and the loop stops at 2. An
// empty slot also ends it, and a root value has nothing to do.
void tASN1Base::TypeIdentify() {
  IPtr<iASN1CustomStruct> parent = GetParent();
  if (!parent) return;
  for (int32_t i = 0; i < parent->GetItemCount(); ++i) {
    IPtr<iASN1Base> item = parent->GetItems(i);
    if (!item || item->GetStruct() == this) break;
    item->GetStruct()->ExpandFull();
  }
}

void tASN1Base::CopyContents(IInterface* aSource) {
  IPtr<iASN1Base> s = Supports<iASN1Base>(aSource);
  if (!s) throw EIntfCastError("Interface not supported");
  CopyStreamedContents(s);
}

bool tASN1Base::SupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) {
  return ClassType()->MetaSupportsTag(aTag, aIdentifiers);
}

// A successful load leaves the value read-only, so loading into it again throws in CheckCanModify
// until SetReadOnly(false) is called. A failed load leaves it writable but empty of any reading
// state; the earlier contents are not restored.
Int64 tASN1Base::LoadFromStream(TStream& aStream, tASN1DataCoderClass aFormat) {
  CheckCanModify();
  VQ_ASSERT(aFormat, "vqASN1Base: LoadFromStream without a format");
  IPtr<iASN1DataCoder> coder = aFormat->CreateCoder();
  // Worked out before DropContents, which forgets the reading coder this test looks at.
  const bool used = HasReadingCoder() || fModified || !fParent.IsNil();
  DropContents();
  fReadOnly = true;
  Int64 r;
  try {
    r = coder->GetCoder()->LoadFromStream(aStream, this);
  } catch (...) {
    fReadOnly = false;
    ClearReadingState();
    throw;
  }
  // A component loaded in place makes its parent write it anew.
  if (used && !fParent.IsNil()) {
    // Set directly because SetModified would throw now that fReadOnly is true. The count must
    // therefore be raised by hand, after the flag, or a parent could go on answering from its
    // remembered state.
    fModified = true;
    NoteModification();
  }
  return r;
}

// The four overloads meet in InternalCopyStreamedContents, so an heir that copies differently
// overrides that one method.
void tASN1Base::CopyStreamedContents(const IPtr<iASN1Base>& aSource) { InternalCopyStreamedContents(aSource->GetStruct()); }
void tASN1Base::CopyStreamedContents(const IPtr<iASN1CustomStruct>& aSource) {
  InternalCopyStreamedContents(aSource->GetStruct());
}
void tASN1Base::CopyStreamedContents(const IPtr<iASN1CustomChoice>& aSource) {
  InternalCopyStreamedContents(aSource->GetStruct());
}
void tASN1Base::CopyStreamedContents(const IPtr<iASN1CustomInstance>& aSource) {
  InternalCopyStreamedContents(aSource->GetStruct());
}

// ---------------------------------------------------------------------------------------
// Edits and typed access

namespace {
[[noreturn]] void CouldNotInterpret() { throw eASN1DataError("Could not interpret contents"); }
}  // namespace

void tASN1Base::EditContent(const UnicodeString&) { CouldNotInterpret(); }
void tASN1Base::EditContent(const ObjectIdentifier&) { CouldNotInterpret(); }
void tASN1Base::EditContent(const OctetString& aValue) { EditContent(TBytes(aValue.data(), aValue.size())); }
void tASN1Base::EditContent(const TBytes&) { CouldNotInterpret(); }
void tASN1Base::EditContent(bool) { CouldNotInterpret(); }
void tASN1Base::EditContent(TDateTime) { CouldNotInterpret(); }
void tASN1Base::EditContent(Int64) { CouldNotInterpret(); }
void tASN1Base::EditContent(Extended) { CouldNotInterpret(); }
void tASN1Base::EditContent(const SYSTEMTIME&) { CouldNotInterpret(); }
void tASN1Base::EditContent(const IPtr<mparith::iECPoint>&) { CouldNotInterpret(); }
void tASN1Base::EditContent(const IPtr<iECPoint>&) { CouldNotInterpret(); }
void tASN1Base::EditContent(const IPtr<iMPInteger>&) { CouldNotInterpret(); }
void tASN1Base::EditContent(const IPtr<iDSInteger>&) { CouldNotInterpret(); }

// Being noreturn, it lets the accessors below that have a result end without a return statement.
void tASN1Base::NotImplemented(const char* aOperation) const {
  throw eASN1NotSupported(Format("Class %s does not implement %s", ClassName(), aOperation));
}

bool tASN1Base::ContentAsBoolean() { NotImplemented("ContentAsBoolean"); }
Cardinal tASN1Base::ContentAsCardinal() { NotImplemented("ContentAsCardinal"); }
TDateTime tASN1Base::ContentAsDateTime() { NotImplemented("ContentAsDateTime"); }
bool tASN1Base::ContentAsECPoint(IPtr<mparith::iECPoint>&, const IPtr<mparith::iECurve>&) {
  NotImplemented("ContentAsECPoint");
}
bool tASN1Base::ContentAsECPoint(IPtr<iECPoint>&, const IPtr<iECurve>&) { NotImplemented("ContentAsECPoint"); }
Int64 tASN1Base::ContentAsInt64() { NotImplemented("ContentAsInt64"); }
Integer tASN1Base::ContentAsInteger() { NotImplemented("ContentAsInteger"); }
void tASN1Base::ContentAsMPInt(const IPtr<iMPInteger>&) { NotImplemented("ContentAsMPInt"); }
IPtr<iMPInteger> tASN1Base::ContentAsMPInt(const IPtr<iBasicMPArith>&) { NotImplemented("ContentAsMPInt"); }
IPtr<iDSInteger> tASN1Base::ContentAsDSInt(bool) { NotImplemented("ContentAsDSInt"); }
OctetString tASN1Base::ContentAsOctetString() { NotImplemented("ContentAsOctetString"); }
void tASN1Base::ContentAsOctetString(IPtr<iSecretKey>&) { NotImplemented("ContentAsOctetString"); }
// Built on the OctetString accessor, so an heir gets this form by overriding that one. Without an
// override the error names ContentAsOctetString.
TBytes tASN1Base::ContentAsOctetStringBytes() {
  OctetString s = ContentAsOctetString();
  return TBytes(s.data(), s.size());
}
TBytes tASN1Base::ContentAsBytes() { NotImplemented("ContentAsBytes"); }
ObjectIdentifier tASN1Base::ContentAsOID() { NotImplemented("ContentAsOID"); }
Extended tASN1Base::ContentAsReal() { NotImplemented("ContentAsReal"); }
bool tASN1Base::ContentAsSet(void*, int32_t) { NotImplemented("ContentAsSet"); }
UnicodeString tASN1Base::ContentAsString() { NotImplemented("ContentAsString"); }
// Both notation forms and CompareASN1Value lead back to ContentAsString by default, so overriding
// that alone serves simple types. The indent is dropped here; it matters only to heirs that
// override the indented form.
UnicodeString tASN1Base::ContentAsASN1Value() { return ContentAsString(); }
UnicodeString tASN1Base::ContentAsASN1Value(int32_t) { return ContentAsASN1Value(); }
bool tASN1Base::ContentAsSystemTime(SYSTEMTIME&) { NotImplemented("ContentAsSystemTime"); }
Int64 tASN1Base::ContentAsUInt64() { NotImplemented("ContentAsUInt64"); }
void tASN1Base::ContentAsUMPInt(const IPtr<iMPInteger>&) { NotImplemented("ContentAsUMPInt"); }
IPtr<iDSInteger> tASN1Base::ContentAsUDSInt(bool) { NotImplemented("ContentAsUDSInt"); }

// ---------------------------------------------------------------------------------------
// Comparison and presence

bool tASN1Base::Compare(const IPtr<iASN1Base>& aValue) {
  tASN1Base* v = aValue->GetStruct();
  if (!GetPresent() || !v->GetPresent()) return GetPresent() == v->GetPresent();
  IPtr<iASN1DataCoder> c = tASN1DataCoder::DefaultCoder();
  const bool withTags = GetConstructed();
  TBytes a = v->EncodedContents(c->GetCoder(), withTags);
  TBytes b = EncodedContents(c->GetCoder(), withTags);
  return CompareBytes(a, b) == 0;
}

// Unlike Compare, this does not look at presence first. The argument's octets are the first
// operand, so the result orders aValue against this value and not the reverse.
int32_t tASN1Base::CompareOS(const IPtr<iASN1Base>& aValue) {
  tASN1Base* v = aValue->GetStruct();
  IPtr<iASN1DataCoder> c = tASN1DataCoder::DefaultCoder();
  const bool withTags = GetConstructed();
  OctetString a = v->EncodedContentsOS(c->GetCoder(), withTags);
  OctetString b = EncodedContentsOS(c->GetCoder(), withTags);
  return vq::CompareOS(a, b);
}

bool tASN1Base::CompareASN1Value(const UnicodeString& aValue) { return ContentAsASN1Value() == aValue; }

// A read-only value keeps the flag it has. For a writable one the default asks ContentAsString, so
// a type without that accessor must override this method or the call throws.
bool tASN1Base::UpdatePresent() {
  if (!fReadOnly) fPresent = !ContentAsString().empty();
  return fPresent;
}

void tASN1Base::ExpandFull() {}

// ---------------------------------------------------------------------------------------
// Static operations

int32_t tASN1Base::CalculateLength(tASN1DataCoder* aCoder, bool aWithTag) {
  IPtr<iASN1DataCoder> reading = GetReadOnlyCoder();
  tASN1DataCoder* c = aCoder ? aCoder : reading ? reading->GetCoder() : nullptr;
  if (!c) throw eASN1NotSupported("Must specify a tASN1DataCoder");
  return c->CalculateLength(this, aWithTag);
}

TBytes tASN1Base::EncodedContents(tASN1DataCoder* aCoder, bool aIncludeTag) {
  IPtr<iASN1DataCoder> reading = GetReadOnlyCoder();
  if (reading) {
    const tASN1ReadTagState st = ReadTagState();
    // The remaining states mean that the value is located but its tags are not all read, so offset
    // and length do not yet denote the contents. ReadFromCoder is asked to go on before anything
    // is encoded. An absent value has nothing to read, and the other two states are already past
    // the tags.
    if (st != rtsGeneric && st != rtsAbsent && st != rtsContent) {
      tShared hold(this);
      ReadFromCoder(reading->GetCoder());
    }
  }
  tASN1DataCoder* c = aCoder ? aCoder : reading ? reading->GetCoder() : nullptr;
  if (!c) throw eASN1NotSupported("Must specify a tASN1DataCoder");
  return c->EncodeContents(this, aIncludeTag);
}

OctetString tASN1Base::EncodedContentsOS(tASN1DataCoder* aCoder, bool aIncludeTag) {
  IPtr<iASN1DataCoder> reading = GetReadOnlyCoder();
  tASN1DataCoder* c = aCoder ? aCoder : reading ? reading->GetCoder() : nullptr;
  if (!c) throw eASN1NotSupported("Must specify a tASN1DataCoder");
  return c->EncodeContentsOS(this, aIncludeTag);
}

// The root tag must be matched first, because ReadFromCoder continues from the position recorded
// for the value. A mismatch throws before any contents are read.
void tASN1Base::LoadFromCoder(tASN1DataCoder* aCoder) {
  if (!aCoder->ReadRootTag(this))
    throw eASN1DataError(Format("Unable to read %s using coder %s", ClassType()->MetaTypeName(), aCoder->ClassName()));
  ReadFromCoder(aCoder);
}

void tASN1Base::LoadFromFile(const UnicodeString& aFileName, tASN1DataCoderClass aFormat) {
  TFileStream f(aFileName, fmOpenRead);
  LoadFromStream(f, aFormat);
}

void tASN1Base::SaveToFile(const UnicodeString& aFileName, tASN1DataCoderClass aFormat) {
  TFileStream f(aFileName, fmCreate);
  SaveToStream(f, aFormat);
}

// A value read in one format and saved in another gets a new coder of the requested class. A value
// built in memory has no reading coder, so it needs aFormat.
Int64 tASN1Base::SaveToStream(TStream& aStream, tASN1DataCoderClass aFormat) {
  // The reading coder held counted, without an interface query.
  tASN1DataCoder* reading = ReadingCoder();
  IPtr<iASN1DataCoder> c;
  if (reading && (!aFormat || reading->ClassType() == aFormat)) c = IPtr<iASN1DataCoder>(static_cast<iASN1DataCoder*>(reading));
  if (!c) {
    if (!aFormat) throw eASN1NotSupported("Must specify a tASN1DataCoder");
    c = aFormat->CreateCoder();
  }
  return InternalSaveToStream(aStream, c->GetCoder());
}

void tASN1Base::CheckCanModify() {
  if (fReadOnly) throw eASN1Error(Format("Attempt to modify ReadOnly instance of %s", ClassName()));
}

// Clearing the flag is allowed on a read-only value and does not move the count. When setting, the
// flag is written before the count is raised, so a structure that sees the new count also finds
// the flag.
void tASN1Base::SetModified(bool aValue) {
  // Checked first: a read-only value keeps its flag (and so its octets are still copied).
  if (aValue) CheckCanModify();
  fModified = aValue;
  if (aValue) NoteModification();
  // Keeps identifier and open type of an information object in step.
  if (aValue && !fInformationObjectContext.IsNil()) UpdateInformationObjectContext();
}

// Release: a structure that reads the new count sees the change that preceded it.
void tASN1Base::NoteModification() noexcept { gModificationCount.fetch_add(1, std::memory_order_acq_rel); }
uint64_t tASN1Base::ModificationCount() noexcept { return gModificationCount.load(std::memory_order_acquire); }

// A request for read-only is silently ignored for a value that was built in memory or has been
// modified, since only unchanged octets from a coder can stand for it. Callers that depend on the
// result should check GetReadOnly.
void tASN1Base::SetReadOnly(bool aValue) {
  if (!aValue) fReadOnly = false;
  else if (HasReadingCoder() && !GetModified()) fReadOnly = true;
}

IPtr<iASN1CustomStruct> tASN1Base::GetParent() {
  IPtr<iASN1CustomStruct> r;
  if (fParent.IsNil()) return r;
  const bool got = tGCManager::GetDefault()->SafeGetWeakField(fParent, r);
  // The parent may be collected between the nil test above and this fetch. The link is then nil
  // and an empty result is correct, so the assertion fires only for a living parent of the wrong
  // kind.
  VQ_ASSERT(got || fParent.IsNil(), "vqASN1Base: the parent link does not answer iASN1CustomStruct");
  return r;
}

tASN1RangeDefinition tASN1Base::GetRange() { return {GetRangeLow(), GetRangeHigh(), GetRangeKind()}; }
// A range set on the value replaces the class's range as a whole: kind, low and high all come from
// the same source.
tASN1RangeKind tASN1Base::GetRangeKind() { return fRange ? fRange->fKind : ClassType()->MetaRangeKind(); }
Int64 tASN1Base::GetRangeLow() { return fRange ? fRange->fRangeLow : ClassType()->MetaRangeLow(); }
Int64 tASN1Base::GetRangeHigh() { return fRange ? fRange->fRangeHigh : ClassType()->MetaRangeHigh(); }

IPtr<iASN1DataCoder> tASN1Base::GetReadOnlyCoder() {
  IPtr<iASN1DataCoder> r;
  SafeGetFieldInterface(fReadOnlyState.fCoder, r);
  return r;
}

tASN1DataCoder* tASN1Base::ReadingCoder() const noexcept {
  iASN1DataCoderField* p = fReadOnlyState.fCoder.Peek();
  return p ? p->GetCoder() : nullptr;
}

// GetInformationObjectContext, HandleInformationObjectField: with the information objects.

void tASN1Base::SetOffsetAndLength(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength, tASN1ReadTagState aState) {
  // Coder, offset and length are stored before the tag state, whose release store publishes them.
  // A thread that reads the state with acquire must not see the new state with old positions.
  SafeAssignFieldInterface(fReadOnlyState.fCoder, static_cast<iASN1DataCoderField*>(aCoder));
  fReadOnlyState.fOffset = aOffset;
  fReadOnlyState.fLength = aLength;
  // An indefinite length is ended by a closing tag in the stream, so one is noted here for
  // DoReadClosingTags.
  if (aLength < 0) fReadOnlyState.fClosingTagCount = 1;
  SetReadTagState(aState);
}

// Walks the class's tags from the outermost, index n - 1, to the innermost, index 0. With three
// tags the first block checks index 2 and the loop checks 1 and 0, the last as innermost. With one
// tag the first block checks index 0 as innermost and the loop does not run; with none the state
// goes straight to rtsGeneric. Results are stored only after the last check, and aImplicit is left
// alone on a throw.
void tASN1Base::ReadTagsFromCoder(tASN1DataCoder* aCoder, bool& aImplicit) {
  tASN1ReadTagState st = ReadTagState();
  VQ_ASSERT(st != rtsAbsent && st != rtsContent, "vqASN1Base: reading the tags of an absent or decoded value");
  bool implicit = false, mismatch = false;
  // Worked on copies: a failed read leaves the value where it was.
  int32_t offset = fReadOnlyState.fOffset, length = fReadOnlyState.fLength;
  int32_t closing = fReadOnlyState.fClosingTagCount;
  tASN1StructClass cls = ClassType();
  const int32_t n = cls->MetaTagCount();
  auto check = [&](int32_t aIndex, bool aInnermost) {
    if (!aCoder->CheckReadTag(cls->MetaTag(aIndex), offset, length, implicit, mismatch, closing, aInnermost))
      throw eASN1DataError(Format("Unexpected tag in %s", ClassName()));
  };
  // This range test relies on the order of tASN1ReadTagState: the four rtsField states must stay
  // adjacent, with these two at the ends. They encode two independent facts, implicit and
  // mismatch, which are unpacked here.
  if (st >= rtsField && st <= rtsFieldImplicitConstrMismatch) {
    mismatch = st == rtsFieldConstrMismatch || st == rtsFieldImplicitConstrMismatch;
    implicit = st == rtsFieldImplicit || st == rtsFieldImplicitConstrMismatch;
    if (n > 0) check(n - 1, n == 1);
    st = rtsFirstMetaTag;
  }
  // Also the entry point for a value whose outermost tag was matched earlier; that tag is not
  // checked again.
  if (st == rtsFirstMetaTag) {
    for (int32_t i = n - 2; i >= 0; --i) check(i, i == 0);
    st = rtsGeneric;
  }
  fReadOnlyState.fOffset = offset;
  fReadOnlyState.fLength = length;
  fReadOnlyState.fClosingTagCount = closing;
  SetReadTagState(st);
  aImplicit = implicit;
}

// Reads one end-of-contents header for each closing tag noted while the tags were read. The
// results go to locals and are dropped, so the value's own offset and length still denote its
// contents.
void tASN1Base::DoReadClosingTags(tASN1DataCoder* aCoder) {
  for (int32_t i = 0; i < fReadOnlyState.fClosingTagCount; ++i) {
    int32_t offset = 0, length = -1;
    tASN1FieldOffset scratch;
    tExtensionVersionStatus status = evsUnknown;
    Cardinal version = 0;
    aCoder->ReadHeader(this, -1, cASN1EOCField, offset, length, scratch, status, version);
  }
}

// Touches the reading state only. The present, modified and read-only flags are left to the
// caller, as LoadFromStream shows.
void tASN1Base::ClearReadingState() noexcept {
  SafeAssignFieldInterface(fReadOnlyState.fCoder, nullptr);
  fReadOnlyState.fOffset = 0;
  fReadOnlyState.fLength = 0;
  fReadOnlyState.fClosingTagCount = 0;
  SetReadTagState(rtsAbsent);
}

void tASN1Base::DropContents() { ClearReadingState(); }

IPtr<iASN1Base> tASN1Base::DoCreatePrimitive(Byte aCls, Cardinal aTag, int32_t aLength) {
  tASN1StructClass cls = nullptr;
  if (aCls == cASN1Universal && aTag <= 30) {
    switch (aTag) {
      case 1: cls = &tASN1Boolean::ClassRec; break;
      // Eight content octets still fit an Int64, so 8 gives the small class and 9 the large one.
      // The value 2 to the power 63 already needs 9, because a leading zero octet keeps it
      // positive.
      case 2: cls = aLength > 8 ? &tASN1LargeInteger::ClassRec : &tASN1SmallInteger::ClassRec; break;
      case 3: cls = &tASN1BitString::ClassRec; break;
      case 4: cls = &tASN1OctetString::ClassRec; break;
      case 5: cls = &tASN1Null::ClassRec; break;
      case 6: cls = &tASN1ObjectIdentifier::ClassRec; break;
      case 10: cls = &tASN1Enumerated::ClassRec; break;
      case 12: cls = &tASN1UTF8String::ClassRec; break;
      case 19: cls = &tASN1PrintableString::ClassRec; break;
      case 22: cls = &tASN1IA5String::ClassRec; break;
      case 23: cls = &tASN1UtcTime::ClassRec; break;
      case 24: cls = &tASN1GeneralizedTime::ClassRec; break;
      case 30: cls = &tASN1BMPString::ClassRec; break;
      default: break;
    }
  }
  // Universal tags not listed above, such as 20, leave cls nil and fall through to the generic
  // value, as do all elements of other classes.
  if (cls) return cls->GetActualClass()->CreateValue();
  // Every other element: generic contents of the class and tag read.
  IPtr<iASN1Base> v = tASN1GenericContent::CreateValue();
  // Works because the generic value accepts class and tag at run time; the defaults of SetCls and
  // SetTag in this class throw.
  v->SetCls(aCls);
  v->SetTag(aTag);
  return v;
}

}  // namespace vq
