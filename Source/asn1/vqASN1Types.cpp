/*
 * Decodes, checks, edits and encodes the values of BOOLEAN, the INTEGER family, ENUMERATED and
 * NULL, and registers these classes together with the string and time classes at start-up.
 * Accessors call EnsureContentsRead, which leads to the class's DoEnsureContentsRead; there the
 * coder fills a local, and the integers check it against their range before it reaches fValue.
 * Edits pass the same range check before they store, and InternalEncodedContents hands the value
 * back to a coder. Small integers hold an Int64 and named ones 32 bits, while large ones hold an
 * interface to a pool integer or, when GetDSIArith gives no pool, to a legacy one. A large integer
 * without a value may get a zero stored on access, so that field is read and filled under a lock.
 */
#include "vqASN1Types.h"
#include "vqASN1Types.Strings.h"

#include "vqASN1Types.Content.h"
#include "vqDERCoder.h"
#include "vqMPPKTypes.h"
#include "vqSecUtils.h"

namespace vq {

namespace {

// Lock mode for the accessors of the large integer that store a missing zero while they are
// reading.
constexpr tLockModes kWrite = LockModes({lmField, lmLockAlways});

// Call this only with a verdict other than rvInRange: whatever is not rvTooLarge is reported as
// too small.
[[noreturn]] void RaiseVerdict(tRangeVerdict aVerdict) {
  throw eASN1DataError(aVerdict == rvTooLarge ? "Value is too large for transform" : "Value is too small for transform");
}

// BigIntegerToInt64 with the value classes' errors.
Int64 BigToInt64(IInterface* aValue) {
  Int64 r = 0;
  switch (BigIntegerToInt64(aValue, r)) {
    case btiOk:
      return r;
    case btiTooLarge:
      throw eASN1DataError("Value is too large for transform");
    default:
      throw eASN1NotSupported("Large Integer interface not supported");
  }
}

// A legacy integer of aPool holding aValue (sign and magnitude, one or two words).
IPtr<iMPInteger> LegacyInteger(const IPtr<iBasicMPArith>& aPool, Int64 aValue, Cardinal aWords) {
  // Without a legacy arithmetic the result is null, and callers have to test for it.
  if (!aPool) return {};
  IPtr<iMPInteger> r;
  aPool->NewInteger(r, aWords, true);
  if (!r) return r;
  // The subtraction is done unsigned so that the lowest Int64 has a magnitude too: -5 gives 5, and
  // -2^63 gives 2^63, which a signed negation could not hold.
  const uint64_t mag = aValue < 0 ? uint64_t{0} - static_cast<uint64_t>(aValue) : static_cast<uint64_t>(aValue);
  r->SetData(0, static_cast<Cardinal>(mag));
  // With one word the upper half is dropped, so a caller that passes 1 must hold a magnitude below
  // 2^32. For 2^32 + 7 in two words, word 0 is 7 and word 1 is 1.
  if (aWords > 1) r->SetData(1, static_cast<Cardinal>(mag >> 32));
  r->SetSign(aValue < 0 ? -1 : (mag ? 1 : 0));
  return r;
}

// Replaces only the number of the tag at index 0; its other fields, and the tags at other indexes,
// stay as the inherited MetaTag gave them.
tASN1TagDefinition WithUniversalTag(tASN1TagDefinition aTag, int32_t aIndex, Cardinal aNumber) {
  if (aIndex == 0) aTag.fTag = aNumber;
  return aTag;
}

}  // namespace

// =======================================================================================
// BOOLEAN

tASN1TagDefinition tASN1Boolean::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, 1);
}

void tASN1Boolean::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  // Read into a local first, so that a coder that raises leaves fValue as it was.
  bool v = false;
  aCoder->ReadContent(this, aOffset, aLength, v);
  fValue = v;
}

bool tASN1Boolean::ContentAsBoolean() {
  EnsureContentsRead();
  return fValue;
}

UnicodeString tASN1Boolean::ContentAsString() { return BooleanText(ContentAsBoolean()); }

void tASN1Boolean::EditContent(bool aValue) {
  CheckCanModify();
  // The comparison decodes pending contents first. An edit to the value already held ends here and
  // does not set the modified mark.
  if (ContentAsBoolean() == aValue) return;
  fValue = aValue;
  ContentsReplaced();
  SetModified(true);
}

void tASN1Boolean::EditContent(const UnicodeString& aValue) {
  CheckCanModify();
  bool v = false;
  // The base overload is called for its exception; if it returned, the False still in v would be
  // stored.
  if (!ParseBooleanText(aValue, v)) tASN1Base::EditContent(aValue);  // "Could not interpret contents"
  EditContent(v);
}

bool tASN1Boolean::UpdatePresent() {
  // A rule for absence wins over everything. Otherwise a read-only value keeps the presence it was
  // read with, and a writable one becomes present once modified and is not made absent here.
  if (RuledAbsent()) SetPresent(false);
  else if (!GetReadOnly()) SetPresent(GetPresent() || GetModified());
  return GetPresent();
}

TBytes tASN1Boolean::InternalEncodedContents(tASN1DataCoder* aCoder) {
  return aCoder->WriteBoolean(ContentAsBoolean());
}

// =======================================================================================
// The INTEGER family

tASN1TagDefinition tASN1CustomInteger::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, 2);
}

const tASN1EnumTypeInfo* tASN1CustomInteger::MetaEnumTypeInfo(tASN1StructClass) { return &cASN1IntegerTypeInfo; }

Int64 tASN1CustomInteger::ContentAsInt64() { return tASN1Base::ContentAsInt64(); }
// Keeps the low 32 bits without a range check: -1 gives 4294967295.
Cardinal tASN1CustomInteger::ContentAsCardinal() { return static_cast<Cardinal>(ContentAsInt64()); }
// Also the low 32 bits, taken as signed: 2^32 + 5 gives 5, and 2^31 gives -2^31.
Integer tASN1CustomInteger::ContentAsInteger() { return static_cast<Integer>(static_cast<Cardinal>(ContentAsInt64())); }

void tASN1CustomInteger::ContentAsMPInt(const IPtr<iMPInteger>& X) {
  if (!X) throw eASN1DataError("Could not interpret contents");
  // The target's own pool supplies the arithmetic, so a value that has to be created comes from
  // the same pool as X. When no value results, X keeps its old one.
  tVdAbstractMPArith* pool = X->GetPool();
  IPtr<iBasicMPArith> arith = pool ? Supports<iBasicMPArith>(pool) : IPtr<iBasicMPArith>();
  IPtr<iMPInteger> v = ContentAsMPInt(arith);
  if (v) X->Assign(v);
}

IPtr<iMPInteger> tASN1CustomInteger::ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) {
  return tASN1Base::ContentAsMPInt(aPool);
}
IPtr<iDSInteger> tASN1CustomInteger::ContentAsDSInt(bool aLocal) { return tASN1Base::ContentAsDSInt(aLocal); }

TBytes tASN1CustomInteger::ContentOctets() {
  // A null here means there is no pool or the stored value is a legacy integer; both go on to the
  // legacy path below.
  if (IPtr<iDSInteger> d = ContentAsDSInt(false)) return DSIntContent(d);
  // No integer pool: the legacy arithmetic.
  IPtr<iMPInteger> m = ContentAsMPInt(CreateMPArith());
  if (!m) throw eASN1NotSupported(Format("Class %s does not implement ContentAsOctetString", ClassName()));
  return MPIntContent(m);
}

TBytes tASN1CustomInteger::ContentAsBytes() {
  // Asks for a local integer, unlike ContentOctets, which asks for a global one and also serves as
  // the fallback for legacy values.
  IPtr<iDSInteger> d = ContentAsDSInt(true);
  if (!d) return ContentOctets();
  return DSIntContent(d);
}

OctetString tASN1CustomInteger::ContentAsOctetString() {
  const TBytes b = ContentOctets();
  return OctetString(b.data(), b.size());
}

void tASN1CustomInteger::ContentAsOctetString(IPtr<iSecretKey>& aOS) {
  const TBytes b = ContentOctets();
  // A key object passed in by the caller is reused; one is created only when the reference is
  // null.
  if (!aOS) aOS = IPtr<iSecretKey>(tSecretKey::Create().get());
  aOS->SetKey(b.data(), b.Length(), 0);
}

bool tASN1CustomInteger::UpdatePresent() {
  // Unlike BOOLEAN and NULL, this has no exception for read-only values: presence is worked out
  // again each time, and only a rule for absence can take it away.
  SetPresent(!RuledAbsent() && (GetPresent() || GetModified()));
  return GetPresent();
}

void tASN1CustomInteger::EditContent(Int64 aValue) { tASN1Base::EditContent(aValue); }
void tASN1CustomInteger::EditContent(const IPtr<iMPInteger>& aValue) { tASN1Base::EditContent(aValue); }
void tASN1CustomInteger::EditContent(const IPtr<iDSInteger>& aValue) { tASN1Base::EditContent(aValue); }

// A value range compares the number itself, a length range the octets it needs, derived from the
// top bit of its magnitude. Other range kinds accept every number.
void tASN1CustomInteger::CheckValue(Int64 aValue) {
  tRangeVerdict v = rvInRange;
  switch (GetRangeKind()) {
    case arkValue:
      v = CheckValueRange(aValue, GetRangeLow(), GetRangeHigh());
      break;
    case arkLength:
      v = CheckOctetRange(MagnitudeTopBit(aValue), GetRangeLow(), GetRangeHigh());
      break;
    default:
      break;
  }
  if (v != rvInRange) RaiseVerdict(v);
}

void tASN1CustomInteger::CheckBigValue(IInterface* aValue) {
  tRangeVerdict v = rvInRange;
  switch (GetRangeKind()) {
    case arkValue:
      // A value range has Int64 bounds, so the integer must fit 64 bits first; a larger one
      // already raises in BigToInt64, before the bounds are compared.
      v = CheckValueRange(BigToInt64(aValue), GetRangeLow(), GetRangeHigh());
      break;
    case arkLength: {
      // The length check needs only the position of the top bit, so it works for integers far
      // beyond 64 bits.
      uint32_t msb = 0;
      if (!BigIntegerMSB(aValue, msb)) throw eASN1NotSupported("Large Integer interface not supported");
      v = CheckOctetRange(msb, GetRangeLow(), GetRangeHigh());
      break;
    }
    default:
      break;
  }
  if (v != rvInRange) RaiseVerdict(v);
}

void tASN1CustomInteger::CheckValue(const IPtr<iMPInteger>& aValue) { CheckBigValue(aValue.get()); }
void tASN1CustomInteger::CheckValue(const IPtr<iDSInteger>& aValue) { CheckBigValue(aValue.get()); }

// ----- small

// Every construction level stores the vptrs of all eight virtual interface bases, each at an
// offset read from the vptr just stored, through the class's VTT. In the file that emits the
// VTT (this one: the key function is here) and with every level inlined, the compiler folds
// those loads to constants and drops the stores later levels overwrite: ~30 stores instead
// of ~100 dependent load-store pairs, a fifth of the time to read a SEQUENCE OF INTEGER.
[[gnu::flatten]] tASN1SmallInteger::tASN1SmallInteger() noexcept {}
[[gnu::flatten]] tASN1SmallInteger::~tASN1SmallInteger() = default;

UnicodeString tASN1SmallInteger::MetaTypeName(tASN1StructClass) { return u"INTEGER (SIZE(0..8))"; }
// The range counts octets, not values: eight octets hold any Int64, which is why reading can skip
// the check for this exact class.
tASN1RangeKind tASN1SmallInteger::MetaRangeKind(tASN1StructClass) { return arkLength; }
Int64 tASN1SmallInteger::MetaRangeLow(tASN1StructClass) { return 0; }
Int64 tASN1SmallInteger::MetaRangeHigh(tASN1StructClass) { return 8; }

void tASN1SmallInteger::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  Int64 v = 0;
  aCoder->ReadContent(this, aOffset, aLength, v);
  // The class's own SIZE(0..8) holds for every Int64: only another class or a range set on
  // the field needs the check.
  if (fRange || ClassType() != &ClassRec) CheckValue(v);
  fValue = v;
}

// Decodes the value at once instead of on first access, when the case is simple enough. It takes
// no lock while it writes fValue and the read state, so it suits only an object that no other
// thread can reach yet. Each early return leaves the state untouched, and the ordinary read then
// does the work. A subclass or a range on the field is turned away because the range check is not
// run here.
void tASN1SmallInteger::ReadWhileUnpublished() {
  if (ClassType() != &ClassRec || fRange || !HasReadingCoder()) return;
  const tASN1ReadTagState s = ReadTagState();
  // Both states leave the window unchanged through the class's single tag.
  if (s != rtsFirstMetaTag && s != rtsFieldImplicit) return;
  tASN1DataCoder* coder = ReadingCoder();
  tASN1DataCoderClass cc = coder->ClassType();
  // The coder's class must match exactly: the qualified call below bypasses virtual dispatch and
  // would miss a ReadContent overridden in another coder class.
  if (cc != &tDERCoder::ClassRec && cc != &tDERContentCoder::ClassRec) return;
  int32_t offset = fReadOnlyState.fOffset, length = fReadOnlyState.fLength;
  // A negative length, or more octets than an Int64 holds, is left to the ordinary read.
  if (length < 0 || length > 8) return;
  Int64 v = 0;
  try {
    static_cast<tDERCoder*>(coder)->tDERCoder::ReadContent(this, offset, length, v);
  } catch (...) {
    return;  // read again, and raised, on first access
  }
  fValue = v;
  // As ReadFromCoder leaves a value of a definite length.
  --fReadOnlyState.fClosingTagCount;
  // Set last, once fValue holds the number, because this state marks the contents as already
  // decoded. Setting it before a failed read would hide the error from the first access.
  SetReadTagState(rtsContent);
}

Int64 tASN1SmallInteger::ContentAsInt64() {
  EnsureContentsRead();
  return fValue;
}

UnicodeString tASN1SmallInteger::ContentAsString() { return Int64Text(ContentAsInt64()); }

void tASN1SmallInteger::EditContent(Int64 aValue) {
  CheckCanModify();
  // Checked before anything is stored, so a refused number leaves the old value and the modified
  // mark as they were.
  CheckValue(aValue);
  fValue = aValue;
  ContentsReplaced();
  SetModified(true);
}

void tASN1SmallInteger::EditContent(const UnicodeString& aValue) {
  CheckCanModify();
  EditContent(ParseInt64Text(aValue));
}

void tASN1SmallInteger::EditContent(const TBytes& aValue) {
  CheckCanModify();
  // The limit is on the octets given, not on the number: nine octets are refused even when the
  // leading ones are zero padding and the number itself is small.
  if (aValue.size() > 8) throw eASN1DataError("Value is too large for transform");
  EditContent(ReadIntegerContent(aValue.data(), aValue.Length(), 8));
}

void tASN1SmallInteger::EditContent(const IPtr<iMPInteger>& aValue) {
  CheckCanModify();
  CheckValue(aValue);
  // The conversion can still raise after the range check has passed, for instance when a field's
  // wider length range admits more than 64 bits. It runs before the other changes, so the old
  // value then survives.
  fValue = BigToInt64(aValue.get());
  ContentsReplaced();
  SetModified(true);
}

IPtr<iDSInteger> tASN1SmallInteger::ContentAsDSInt(bool aLocal) {
  // Fetched before the pool is looked up, so bad contents raise even when there is no pool and the
  // result would be null.
  const Int64 v = ContentAsInt64();
  IPtr<iDSIPool> pool = GetDSIArith();
  if (!pool) return {};
  return DSIntFromInt64(pool, v, aLocal);
}

IPtr<iMPInteger> tASN1SmallInteger::ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) {
  // Two words of 32 bits hold the magnitude of every Int64, up to 2^63.
  return LegacyInteger(aPool, ContentAsInt64(), 2);
}

TBytes tASN1SmallInteger::InternalEncodedContents(tASN1DataCoder* aCoder) {
  return aCoder->WriteSmallInteger(ContentAsInt64());
}

// ----- large

IPtr<IInterface> tASN1LargeInteger::Value() {
  // Copies the reference under a shared lock, because ContentAsDSInt and ContentAsMPInt may store
  // a zero in fValue from another thread. Callers then work on their copy after the lock is
  // released.
  tShared lock(this);
  return fValue;
}

void tASN1LargeInteger::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  // The pool's presence at the time of reading decides which kind of integer is stored. Later
  // accessors therefore ask the stored object what it supports instead of assuming one kind.
  if (GetDSIArith()) {
    IPtr<iDSInteger> v;
    aCoder->ReadContent(this, aOffset, aLength, v);
    // A null result is not range-checked; it is stored as no value, which the accessors treat as
    // zero.
    if (v) CheckValue(v);
    fValue = IPtr<IInterface>(v.get());
  } else {
    IPtr<iMPInteger> v;
    aCoder->ReadContent(this, aOffset, aLength, v);
    if (v) CheckValue(v);
    fValue = IPtr<IInterface>(v.get());
  }
}

IPtr<iDSInteger> tASN1LargeInteger::ContentAsDSInt(bool aLocal) {
  EnsureContentsRead();
  IPtr<IInterface> value = Value();
  if (value) {
    IPtr<iDSInteger> d = Supports<iDSInteger>(value.get());
    // A legacy integer yields null here, which sends ContentOctets and ContentAsString to their
    // legacy paths.
    if (!d || !aLocal) return d;
    IPtr<iGroupElement> local;
    d->GetAsLocal(local);
    return Supports<iDSInteger>(local.get());
  }
  IPtr<iDSIPool> pool = GetDSIArith();
  if (!pool) return {};
  // No value: a zero of one word, stored as a global integer.
  tExclusive lock(this, kWrite);
  // Tested again under the exclusive lock, since another thread may have stored a value after
  // Value() returned null.
  if (!fValue) {
    IPtr<iDSInteger> g;
    pool->NewGlobal(1, g);
    fValue = IPtr<IInterface>(g.get());
  }
  IPtr<iDSInteger> stored = Supports<iDSInteger>(fValue.get());
  if (!aLocal || !stored) return stored;
  IPtr<iDSInteger> z;
  pool->NewLocal(1, z);
  return z;
}

Int64 tASN1LargeInteger::ContentAsInt64() {
  EnsureContentsRead();
  IPtr<IInterface> value = Value();
  // A missing value reads as 0, and nothing is stored for it.
  return value ? BigToInt64(value.get()) : 0;
}

IPtr<iMPInteger> tASN1LargeInteger::ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) {
  EnsureContentsRead();
  IPtr<IInterface> value = Value();
  if (value) return Supports<iMPInteger>(value.get());
  if (!aPool) return {};
  tExclusive lock(this, kWrite);
  // The same second test as in ContentAsDSInt, here storing a legacy zero of one word made by the
  // caller's arithmetic.
  if (!fValue) {
    IPtr<iMPInteger> m;
    aPool->NewInteger(m, 1, true);
    fValue = IPtr<IInterface>(m.get());
  }
  return Supports<iMPInteger>(fValue.get());
}

UnicodeString tASN1LargeInteger::ContentAsString() {
  // This call also decodes the contents, which the plain Value() further down relies on. With a
  // pool, a missing value has become a stored zero by now and prints as a number.
  if (IPtr<iDSInteger> d = ContentAsDSInt(false)) {
    IPtr<iDSIntegerConv> conv;
    d->AsIntegerConv(conv);
    return W(conv->ToBase10());
  }
  // Without a pool: the legacy integer's value, when it fits 64 bits.
  IPtr<IInterface> value = Value();
  if (IPtr<iMPInteger> m = value ? Supports<iMPInteger>(value.get()) : IPtr<iMPInteger>())
    return Int64Text(BigToInt64(m.get()));
  // Reached when there is neither a pool integer nor a legacy one: the text is empty, not "0".
  return {};
}

void tASN1LargeInteger::EditContent(const IPtr<iDSInteger>& aValue) {
  CheckCanModify();
  if (!aValue) throw eASN1DataError("Could not interpret contents");
  CheckValue(aValue);
  // Stores the caller's integer object itself, not a copy. A later change to that object would
  // show in this value without a range check or the modified mark.
  fValue = IPtr<IInterface>(aValue.get());
  ContentsReplaced();
  SetModified(true);
}

void tASN1LargeInteger::EditContent(const IPtr<iMPInteger>& aValue) {
  CheckCanModify();
  if (!aValue) throw eASN1DataError("Could not interpret contents");
  CheckValue(aValue);
  fValue = IPtr<IInterface>(aValue.get());
  ContentsReplaced();
  SetModified(true);
}

void tASN1LargeInteger::EditContent(Int64 aValue) {
  CheckCanModify();
  CheckValue(aValue);
  if (IPtr<iDSIPool> pool = GetDSIArith()) {
    IPtr<iDSInteger> d = DSIntFromInt64(pool, aValue, false);
    fValue = IPtr<IInterface>(d.get());
  } else {
    IPtr<iMPInteger> m = LegacyInteger(CreateMPArith(), aValue, 2);
    // Raised before fValue is assigned, so without any arithmetic the old value stays in place.
    if (!m) throw eASN1NotSupported("Large Integer interface not supported");
    fValue = IPtr<IInterface>(m.get());
  }
  ContentsReplaced();
  SetModified(true);
}

void tASN1LargeInteger::EditContent(const UnicodeString& aValue) {
  CheckCanModify();
  // Text is converted by the pool alone; there is no legacy path here as there is in the Int64
  // overload.
  IPtr<iDSIPool> pool = MustGetDSIArith();
  // Blanks before the number as the small integer's conversion takes them; the pool reads
  // an optional minus and digits.
  std::string text = ToUtf8(aValue);
  size_t i = text.find_first_not_of(' ');
  // Text made only of blanks becomes empty and is refused below. "  +42" loses its blanks here and
  // its plus sign next, leaving "42".
  text.erase(0, i == std::string::npos ? text.size() : i);
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  IPtr<iDSInteger> d;
  // The scan starts after a leading minus, so a lone "-" would pass it with nothing left to look
  // at; hence the separate test. Blanks after the number are refused: "42 " fails at its last
  // character.
  const bool digits = !text.empty() && text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos &&
                      text != "-";
  if (!digits || !pool->FromBase10(text, d, false) || !d)
    throw EConvertError(Format("'%s' is not a valid integer value", aValue));
  EditContent(d);
}

void tASN1LargeInteger::EditContent(const TBytes& aValue) {
  CheckCanModify();
  IPtr<iDSIPool> pool = MustGetDSIArith();
  IPtr<iDSInteger> d;
  if (!pool->FromBase256_0(aValue, d, false) || !d) throw eASN1DataError("Could not interpret contents");
  // The range check and the store are left to the overload for pool integers.
  EditContent(d);
}

TBytes tASN1LargeInteger::InternalEncodedContents(tASN1DataCoder* aCoder) {
  EnsureContentsRead();
  IPtr<IInterface> value = Value();
  // The stored object may be of either kind, so both are tried. The lookup does not go through
  // ContentAsDSInt, which would store a zero for a missing value.
  if (IPtr<iDSInteger> d = value ? Supports<iDSInteger>(value.get()) : IPtr<iDSInteger>())
    return aCoder->WriteLargeInteger(d);
  if (IPtr<iMPInteger> m = value ? Supports<iMPInteger>(value.get()) : IPtr<iMPInteger>())
    return aCoder->WriteLargeInteger(m);
  // No value: the INTEGER 0 (no content octets would be no INTEGER).
  return TBytes{0x00};
}

// ----- named

tASN1RangeKind tASN1NamedInteger::MetaRangeKind(tASN1StructClass) { return arkValue; }
// The bounds come from the enumeration of the class asked, so a subclass changes its range by
// supplying its own type info; without one, the full 32-bit range holds. Only the two ends count:
// with fMin 0 and fMax 5, a 3 passes whether or not it has a name.
Int64 tASN1NamedInteger::MetaRangeLow(tASN1StructClass aSelf) {
  const tASN1EnumTypeInfo* ti = aSelf->MetaEnumTypeInfo();
  return ti ? ti->fMin : INT32_MIN;
}
Int64 tASN1NamedInteger::MetaRangeHigh(tASN1StructClass aSelf) {
  const tASN1EnumTypeInfo* ti = aSelf->MetaEnumTypeInfo();
  return ti ? ti->fMax : INT32_MAX;
}

void tASN1NamedInteger::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  Integer v = 0;
  aCoder->ReadContent(this, aOffset, aLength, v);
  // Checked before the store, so a number outside the range raises and never reaches fValue.
  CheckValue(static_cast<Int64>(v));
  fValue = v;
}

Int64 tASN1NamedInteger::ContentAsInt64() {
  EnsureContentsRead();
  return fValue;
}

UnicodeString tASN1NamedInteger::ContentAsString() {
  const Integer v = static_cast<Integer>(ContentAsInt64());
  // Goes through the runtime class, so a subclass's own names are used.
  return ClassType()->MetaEnumName(v);
}

void tASN1NamedInteger::EditContent(const UnicodeString& aValue) {
  CheckCanModify();
  EditContent(static_cast<Int64>(ClassType()->MetaEnumValue(aValue)));
}

void tASN1NamedInteger::EditContent(Int64 aValue) {
  CheckCanModify();
  CheckValue(aValue);
  // The cast keeps only the low 32 bits, so the range check has to come first: 2^32 + 1 would
  // otherwise be stored as 1.
  fValue = static_cast<Integer>(static_cast<Cardinal>(aValue));
  ContentsReplaced();
  SetModified(true);
}

void tASN1NamedInteger::EditContent(const IPtr<iMPInteger>& aValue) {
  CheckCanModify();
  CheckValue(aValue);
  fValue = static_cast<Integer>(static_cast<Cardinal>(BigToInt64(aValue.get())));
  ContentsReplaced();
  SetModified(true);
}

IPtr<iMPInteger> tASN1NamedInteger::ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) {
  // One word is enough, as the magnitude of a 32-bit integer is at most 2^31.
  return LegacyInteger(aPool, ContentAsInt64(), 1);
}

TBytes tASN1NamedInteger::InternalEncodedContents(tASN1DataCoder* aCoder) {
  return aCoder->WriteNamedInteger(this, static_cast<Integer>(ContentAsInt64()));
}

tASN1TagDefinition tASN1Enumerated::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  // The inherited call has already put 2, the INTEGER number, at index 0; it is replaced by 10
  // here.
  return WithUniversalTag(tASN1CustomInteger::MetaTag(aSelf, aIndex), aIndex, 10);
}

// =======================================================================================
// NULL

tASN1TagDefinition tASN1Null::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, 5);
}

void tASN1Null::DoEnsureContentsRead(tASN1DataCoder*, int32_t, int32_t aLength) {
  // NULL has no value to keep, so the length is all there is to check and nothing is stored.
  if (!NullContentIsLegal(aLength)) throw eASN1DataError("Could not interpret contents");
}

UnicodeString tASN1Null::ContentAsString() {
  // Called for its check alone: malformed contents raise here although the text is empty either
  // way.
  EnsureContentsRead();
  return {};
}

UnicodeString tASN1Null::ContentAsASN1Value() {
  EnsureContentsRead();
  return u"NULL";
}

bool tASN1Null::UpdatePresent() {
  // The same presence rule as for BOOLEAN.
  if (RuledAbsent()) SetPresent(false);
  else if (!GetReadOnly()) SetPresent(GetPresent() || GetModified());
  return GetPresent();
}

TBytes tASN1Null::InternalEncodedContents(tASN1DataCoder* aCoder) {
  EnsureContentsRead();
  // The coder is told whether the value is present, since a NULL carries no other information.
  return aCoder->WriteNull(GetPresent());
}

// =======================================================================================
// Start-up

void vqASN1Types_Initialize() {
  // The mappings outlive shut-down, so a restart finds them in place.
  static bool mapped = false;
  // The flag is a plain bool without a lock, so this belongs in start-up code that runs on one
  // thread.
  if (mapped) return;
  for (tASN1StructClass c : {&tASN1Boolean::ClassRec, &tASN1LargeInteger::ClassRec, &tASN1SmallInteger::ClassRec,
                             &tASN1Enumerated::ClassRec, &tASN1BitString::ClassRec, &tASN1OctetString::ClassRec,
                             &tASN1Null::ClassRec, &tASN1ObjectIdentifier::ClassRec, &tASN1UTF8String::ClassRec,
                             &tASN1NumericString::ClassRec, &tASN1PrintableString::ClassRec,
                             &tASN1TeletexString::ClassRec, &tASN1VideotexString::ClassRec, &tASN1IA5String::ClassRec,
                             &tASN1GraphicString::ClassRec, &tASN1VisibleString::ClassRec,
                             &tASN1GeneralString::ClassRec, &tASN1UniversalString::ClassRec, &tASN1BMPString::ClassRec,
                             &tASN1UtcTime::ClassRec, &tASN1GeneralizedTime::ClassRec, &tASN1GenericContent::ClassRec})
    c->RegisterAsMappedClass(false);
  // Set only after the whole list is done: if a registration raises, the next call goes through
  // the list again from the beginning.
  mapped = true;
}

// Undoes nothing, in step with the flag above: dropping the mappings here while the flag stayed
// set would leave a restart without them.
void vqASN1Types_Finalize() {}

}  // namespace vq
