/*
 * Implements the primitive ASN.1 values: bit and octet strings, object identifiers, character
 * strings, times, and a generic value that takes on the tag it meets. On reading,
 * DoEnsureContentsRead fetches octets from the coder, converts and checks them, then stores
 * fValue; Value() calls EnsureContentsRead and returns fValue under a shared lock. An edit runs
 * CheckCanModify, then CheckValue, swaps fValue under an exclusive lock, then calls
 * ContentsReplaced and SetModified. InternalEncodedContents turns Value() back into octets for the
 * coder. The conversion rules sit in the contents helpers, and for character strings and times the
 * class's own tag number selects which rule applies.
 */
#include "vqASN1Types.Strings.h"

#include "vqASN1Contents.h"
#include "vqDERUtils.h"
#include "vqOIDs.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqSecUtils.h"

namespace vq {

namespace {

// Being noreturn, it lets callers use it as a guard: code after "if (!field) NotInterpreted();"
// may rely on the tested value.
[[noreturn]] void NotInterpreted() { throw eASN1DataError("Could not interpret contents"); }

// The contents helpers report bit string faults as codes; None passes silently and any other code
// becomes an exception carrying its own message, unlike the single text of NotInterpreted.
void RaiseFault(contents::tBitStringFault aFault) {
  if (aFault != contents::tBitStringFault::None) throw eASN1DataError(contents::BitStringFaultMessage(aFault));
}

// Index 0 is the type's own tag, so just its number is replaced; class and constructed flag stay
// as the base gave them. Other indexes pass through untouched, whatever number the caller
// supplies.
tASN1TagDefinition WithUniversalTag(tASN1TagDefinition aTag, int32_t aIndex, Cardinal aNumber) {
  if (aIndex == 0) aTag.fTag = aNumber;
  return aTag;
}

// Only arkLength sets the first member. Bounds of another range kind are still copied, but arrive
// with that member false.
contents::tLengthRange LengthRange(const tASN1RangeDefinition& aRange) {
  return {aRange.fKind == arkLength, aRange.fRangeLow, aRange.fRangeHigh};
}

// The named bits of a BIT STRING class, when it names them.
std::optional<contents::tBitNames> BitNames(tASN1StructClass aClass) {
  // A class without an enum type has no named bits; callers then hand a null pointer to the
  // contents helpers.
  const tASN1EnumTypeInfo* ti = aClass->MetaEnumTypeInfo();
  if (!ti) return std::nullopt;
  contents::tBitNames n;
  n.Value = [aClass](const UnicodeString& s) { return aClass->MetaEnumValue(s); };
  n.Name = [aClass](int32_t i) { return aClass->MetaEnumName(i); };
  // High is one past the highest named bit, the same figure MetaRangeHigh gives: with fMax 8 it is
  // 9.
  n.High = static_cast<int32_t>(ti->fMax + 1);
  return n;
}

UnicodeString Quoted(const UnicodeString& aText) { return u"\"" + aText + u"\""; }

// The provider's octets of a point on its own curve.
TBytes PointOctets(const IPtr<iECPoint>& aPoint) {
  // The field comes from the point's own curve, so the caller need not name one. A null point, a
  // missing curve, or a curve without iDiscreteLogField ends in the data error.
  IPtr<iDSIEC> ec = MustGetDSIEC();
  if (!aPoint) NotInterpreted();
  IPtr<iECurve> curve = aPoint->GetCurve();
  IPtr<iDiscreteLogField> field = curve ? Supports<iDiscreteLogField>(curve) : IPtr<iDiscreteLogField>();
  if (!field) NotInterpreted();
  return ec->FieldElementToBytes(GE(aPoint.get()), field);
}

}  // namespace

// =======================================================================================
// BIT STRING

tASN1TagDefinition tASN1BitString::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, 3);
}

// A length range exists just for classes with named bits; a plain BIT STRING class reports arkNone
// and zero bounds.
tASN1RangeKind tASN1BitString::MetaRangeKind(tASN1StructClass aSelf) {
  return aSelf->MetaEnumTypeInfo() ? arkLength : arkNone;
}

Int64 tASN1BitString::MetaRangeLow(tASN1StructClass aSelf) {
  const tASN1EnumTypeInfo* ti = aSelf->MetaEnumTypeInfo();
  return ti ? ti->fMin : 0;
}

Int64 tASN1BitString::MetaRangeHigh(tASN1StructClass aSelf) {
  const tASN1EnumTypeInfo* ti = aSelf->MetaEnumTypeInfo();
  // Bits count from 0, so a string that reaches bit fMax is fMax + 1 bits long. Names for bits 0
  // to 8 thus allow up to 9 bits.
  return ti ? ti->fMax + 1 : 0;
}

tBitStringTextFormat tASN1BitString::MetaDefaultTextFormat(tASN1StructClass aSelf) {
  return aSelf->MetaEnumTypeInfo() ? bstfValueSet : bstfAuto;
}

TBytes tASN1BitString::Value() {
  // Contents are read before the shared lock is taken, so fValue is already filled when it is
  // shared out under the lock.
  EnsureContentsRead();
  tShared lock(this);
  return fValue.Share();
}

void tASN1BitString::CheckValue(const TBytes& aValue) {
  if (!contents::CheckBitString(aValue, LengthRange(GetRange()))) NotInterpreted();
}

void tASN1BitString::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  TBytes v;
  // Decoding goes into a local first: if reading or checking throws, fValue keeps what it had.
  aCoder->ReadContent(this, aOffset, aLength, v);
  CheckValue(v);
  fValue = std::move(v);
}

TBytes tASN1BitString::Decode(const UnicodeString& aText) {
  const auto names = BitNames(ClassType());
  TBytes r;
  // names must outlive this call, since the helper gets a pointer into the optional. The class's
  // default text format decides how aText is parsed, and a parse fault is raised with its specific
  // message.
  RaiseFault(contents::Decode(aText, MetaDefaultTextFormat(ClassType()), names ? &*names : nullptr, r));
  return r;
}

void tASN1BitString::EditContent(const TBytes& aValue) {
  CheckCanModify();
  // The check comes before the lock and the assignment, so a refused value leaves the old one in
  // place and the modified state untouched.
  CheckValue(aValue);
  {
    tExclusive lock(this, LockModes({lmField, lmLockAlways}));
    fValue = aValue.Share();
  }
  // Runs after the inner scope has released the exclusive lock, and after the new value is in
  // place.
  ContentsReplaced();
  SetModified(true);
}

void tASN1BitString::EditContent(const UnicodeString& aValue) {
  // Checked here as well as in the overload called below, so an unmodifiable value is refused
  // before the text is parsed. The set, bits and point overloads do the same.
  CheckCanModify();
  EditContent(Decode(aValue));
}

void tASN1BitString::EditContent(const void* aSet, int32_t aSize) {
  CheckCanModify();
  EditContent(contents::BitStringFromSet(aSet, aSize));
}

void tASN1BitString::EditContent(Byte aUnused, const TBytes& aValue) {
  CheckCanModify();
  EditContent(contents::BitStringFromBits(aUnused, aValue));
}

void tASN1BitString::EditContent(const IPtr<iECPoint>& aValue) {
  CheckCanModify();
  // A point fills whole octets, hence zero unused bits.
  EditContent(0, PointOctets(aValue));
}

bool tASN1BitString::ContentAsECPoint(IPtr<iECPoint>& aP, const IPtr<iECurve>& aC) {
  IPtr<iDSIEC> ec = MustGetDSIEC();
  IPtr<iDiscreteLogField> field = aC ? Supports<iDiscreteLogField>(aC) : IPtr<iDiscreteLogField>();
  if (!field) NotInterpreted();
  const TBytes v = Value();
  if (v.empty()) NotInterpreted();
  // Octet 0 of a BIT STRING's contents counts the unused bits, so the point starts at offset 1. An
  // uncompressed P-256 point makes v 66 octets long, of which the last 65 are passed. Octets that
  // yield no point give false with aP null, whereas an unusable curve or an empty value throws.
  GE e = ec->BytesToFieldElement(v, 1, v.Length() - 1, field);
  aP = e ? Supports<iECPoint>(e) : IPtr<iECPoint>();
  return static_cast<bool>(aP);
}

TBytes tASN1BitString::ContentAsBytes() { return Value(); }

TBytes tASN1BitString::ContentAsOctetStringBytes() {
  // Unlike ContentAsBytes, which returns the stored form with its leading unused-bits octet, this
  // asks the helper for the octets proper and raises its fault when they cannot be given.
  TBytes r;
  RaiseFault(contents::BitStringOctets(Value(), r));
  return r;
}

OctetString tASN1BitString::ContentAsOctetString() {
  const TBytes b = ContentAsOctetStringBytes();
  return OctetString(b.data(), b.size());
}

bool tASN1BitString::ContentAsSet(void* aSet, int32_t aSize) { return contents::BitStringToSet(Value(), aSet, aSize); }

bool tASN1BitString::UpdatePresent() {
  // Presence is judged by the text form, not the octets: a value whose text is empty counts as
  // absent unless RuledPresent holds. A read-only value keeps the flag it has.
  if (!GetReadOnly()) SetPresent(RuledPresent() || !ContentAsString().empty());
  return GetPresent();
}

UnicodeString tASN1BitString::ContentAsString() {
  const auto names = BitNames(ClassType());
  return contents::BitStringAsString(Value(), MetaDefaultTextFormat(ClassType()), names ? &*names : nullptr);
}

UnicodeString tASN1BitString::ContentAsASN1Value() {
  const auto names = BitNames(ClassType());
  return contents::BitStringAsASN1Value(Value(), MetaDefaultTextFormat(ClassType()), names ? &*names : nullptr);
}

TBytes tASN1BitString::InternalEncodedContents(tASN1DataCoder* aCoder) {
  return aCoder->WriteBitString(this, contents::WriteBitString(Value()));
}

// =======================================================================================
// OCTET STRING

tASN1TagDefinition tASN1OctetString::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, 4);
}

TBytes tASN1OctetString::Value() {
  EnsureContentsRead();
  tShared lock(this);
  return fValue.Share();
}

void tASN1OctetString::CheckValue(const TBytes& aValue) {
  // The range counts octets here, whereas for a BIT STRING it counts bits.
  if (!LengthRange(GetRange()).Holds(static_cast<int64_t>(aValue.size()))) NotInterpreted();
}

void tASN1OctetString::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  TBytes v;
  aCoder->ReadContent(this, aOffset, aLength, v);
  CheckValue(v);
  fValue = std::move(v);
}

void tASN1OctetString::EditContent(const TBytes& aValue) {
  CheckCanModify();
  CheckValue(aValue);
  // The field gets a clone, so later changes to the caller's buffer do not reach it. Cloning
  // before the lock keeps the exclusive section down to a move.
  TBytes copy = aValue.Clone();
  {
    tExclusive lock(this, LockModes({lmField, lmLockAlways}));
    fValue = std::move(copy);
  }
  ContentsReplaced();
  SetModified(true);
}

void tASN1OctetString::EditContent(const OctetString& aValue) { EditContent(TBytes(aValue.data(), aValue.size())); }

// The hex text is converted first; the modify and length checks follow in the TBytes overload.
void tASN1OctetString::EditContent(const UnicodeString& aValue) { EditContent(HexToBytes(aValue)); }

void tASN1OctetString::EditContent(const IPtr<iECPoint>& aValue) {
  CheckCanModify();
  EditContent(PointOctets(aValue));
}

TBytes tASN1OctetString::ContentAsBytes() { return Value(); }

OctetString tASN1OctetString::ContentAsOctetString() {
  const TBytes b = Value();
  return OctetString(b.data(), b.size());
}

void tASN1OctetString::ContentAsOctetString(IPtr<iSecretKey>& aOS) {
  const TBytes b = Value();
  // A key object passed in by the caller is reused and loaded with the octets; one is created just
  // when the reference is null.
  if (!aOS) aOS = IPtr<iSecretKey>(tSecretKey::Create().get());
  aOS->SetKey(b.data(), b.Length(), 0);
}

Int64 tASN1OctetString::GetLength() { return static_cast<Int64>(Value().size()); }

UnicodeString tASN1OctetString::ContentAsString() { return BytesToHex(Value(), true); }

// Builds the ASN.1 hstring notation: hex digits in single quotes followed by h.
UnicodeString tASN1OctetString::ContentAsASN1Value() { return u"'" + ContentAsString() + u"'h"; }

bool tASN1OctetString::UpdatePresent() {
  if (!GetReadOnly()) SetPresent(RuledPresent() || !Value().empty());
  return GetPresent();
}

TBytes tASN1OctetString::InternalEncodedContents(tASN1DataCoder* aCoder) { return aCoder->WriteOctetString(Value()); }

// =======================================================================================
// OBJECT IDENTIFIER

tASN1TagDefinition tASN1ObjectIdentifier::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, 6);
}

ObjectIdentifier tASN1ObjectIdentifier::Value() {
  EnsureContentsRead();
  tShared lock(this);
  return fValue;
}

void tASN1ObjectIdentifier::CheckValue(const ObjectIdentifier& aValue) {
  // An empty identifier stands for an omitted optional component. If the component is not
  // optional, it goes on to the round-trip test like any other value.
  if (aValue.empty() && GetOptional()) return;
  if (!contents::ObjectIdentifierRoundTrips(aValue))
    AssertFailed(Format("Object identifier %s does not survive its encoding", aValue).c_str(), "vqASN1Types", __LINE__);
}

void tASN1ObjectIdentifier::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  // The octets themselves: arcs stay exact up to 2^64 - 1, and unfinished, empty or
  // non-minimal contents are refused instead of reading as another or the empty OID.
  TBytes octets;
  aCoder->ReadContent(this, aOffset, aLength, octets);
  ObjectIdentifier v;
  if (!contents::ReadObjectIdentifier(octets, v)) NotInterpreted();
  CheckValue(v);
  fValue = std::move(v);
}

void tASN1ObjectIdentifier::EditContent(const ObjectIdentifier& aValue) {
  CheckCanModify();
  CheckValue(aValue);
  {
    tExclusive lock(this, LockModes({lmField, lmLockAlways}));
    fValue = aValue;
  }
  ContentsReplaced();
  SetModified(true);
}

void tASN1ObjectIdentifier::EditContent(const UnicodeString& aValue) {
  CheckCanModify();
  // Object identifiers and their names are 8-bit text.
  std::string text;
  // Narrowing is one character to one char. Anything from U+0100 up becomes '?', so it cannot be
  // cut down to a different valid character.
  for (char16_t c : aValue) text.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  ObjectIdentifier oid;
  // Empty text leaves oid empty, which CheckValue lets through at once for an optional component.
  if (text.empty()) {
  } else if (text[0] >= '0' && text[0] <= '9') {
    oid = text;
  } else if (text.find(' ') != std::string::npos) {
    AnsiString name;
    // Text with a space is handed to RegisterOID, which fills oid; the name it returns is not used
    // here. Text without one is looked up as a registered name.
    RegisterOID(oid, name, text);
  } else {
    oid = GetRegistredOID(text);
  }
  EditContent(oid);
}

ObjectIdentifier tASN1ObjectIdentifier::ContentAsOID() { return Value(); }

// Gives the registry's name for the identifier; ContentAsOID gives the identifier itself.
UnicodeString tASN1ObjectIdentifier::ContentAsString() { return W(GetRegistredOIDName(Value())); }

TBytes tASN1ObjectIdentifier::InternalEncodedContents(tASN1DataCoder* aCoder) {
  TBytes octets;
  if (!contents::WriteObjectIdentifier(Value(), octets)) NotInterpreted();
  return aCoder->WriteOctetString(octets);
}

// =======================================================================================
// Character strings

bool tASN1CustomString::TryCheckValue(tASN1StructClass aSelf, const UnicodeString& aValue, bool aRaise) {
  // Works from the class alone, so text can be tested without an instance; a SIZE range set on a
  // component is therefore not seen here, but in CheckValue. With aRaise false the result is just
  // returned.
  const tASN1RangeDefinition range{aSelf->MetaRangeLow(), aSelf->MetaRangeHigh(), aSelf->MetaRangeKind()};
  const bool ok = contents::TryCheckValue(aValue, aSelf->MetaTag(0).fTag, LengthRange(range));
  if (!ok && aRaise) NotInterpreted();
  return ok;
}

void tASN1CustomString::CheckValue(const UnicodeString& aValue) {
  // The component's SIZE range where it has one, else the class's.
  if (!contents::TryCheckValue(aValue, ClassType()->MetaTag(0).fTag, LengthRange(GetRange()))) NotInterpreted();
}

UnicodeString tASN1CustomString::Value() {
  EnsureContentsRead();
  tShared lock(this);
  return fValue;
}

void tASN1CustomString::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  // The octets by the class's own encoding: UTF-8 with four-octet characters, BMP, UCS-4,
  // else Latin-1; malformed octets are refused.
  TBytes octets;
  aCoder->ReadContent(this, aOffset, aLength, octets);
  // The tag is the class's own at index 0, not one a component may carry, because it selects the
  // character encoding. Checking and encoding use the same number and so agree with reading.
  std::optional<UnicodeString> v = contents::ReadString(octets, ClassType()->MetaTag(0).fTag);
  if (!v) NotInterpreted();
  CheckValue(*v);
  fValue = std::move(*v);
}

void tASN1CustomString::EditContent(const UnicodeString& aValue) {
  CheckCanModify();
  CheckValue(aValue);
  {
    tExclusive lock(this, LockModes({lmField, lmLockAlways}));
    fValue = aValue;
  }
  ContentsReplaced();
  SetModified(true);
}

UnicodeString tASN1CustomString::ContentAsString() { return Value(); }

bool tASN1CustomString::UpdatePresent() {
  if (!GetReadOnly()) SetPresent(RuledPresent() || !Value().empty());
  return GetPresent();
}

UnicodeString tASN1CustomString::ContentAsASN1Value() { return Quoted(Value()); }

TBytes tASN1CustomString::InternalEncodedContents(tASN1DataCoder* aCoder) {
  std::optional<TBytes> octets = contents::WriteString(Value(), ClassType()->MetaTag(0).fTag);
  if (!octets) NotInterpreted();  // a character above U+00FF under the 8-bit rule
  return aCoder->WriteOctetString(*octets);
}

// The number given here does double duty: it is the universal tag and also the key by which the
// contents helpers pick encoding and permitted characters. A wrong number would change both.
#define VQ_ASN1_STRING_TAG(Name, Number)                                   \
  tASN1TagDefinition Name::MetaTag(tASN1StructClass aSelf, int32_t aIndex) { \
    return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, Number); \
  }
VQ_ASN1_STRING_TAG(tASN1UTF8String, 12)
VQ_ASN1_STRING_TAG(tASN1NumericString, 18)
VQ_ASN1_STRING_TAG(tASN1PrintableString, 19)
VQ_ASN1_STRING_TAG(tASN1TeletexString, 20)
VQ_ASN1_STRING_TAG(tASN1VideotexString, 21)
VQ_ASN1_STRING_TAG(tASN1IA5String, 22)
VQ_ASN1_STRING_TAG(tASN1GraphicString, 25)
VQ_ASN1_STRING_TAG(tASN1VisibleString, 26)
VQ_ASN1_STRING_TAG(tASN1GeneralString, 27)
VQ_ASN1_STRING_TAG(tASN1UniversalString, 28)
VQ_ASN1_STRING_TAG(tASN1BMPString, 30)
#undef VQ_ASN1_STRING_TAG

// =======================================================================================
// Times

SYSTEMTIME tASN1CustomDateTime::Value() {
  EnsureContentsRead();
  tShared lock(this);
  return fValue;
}

void tASN1CustomDateTime::CheckValue(const SYSTEMTIME& aValue) {
  if (!contents::IsValidSystemTime(aValue)) NotInterpreted();
}

// Hook for classes that store less precision than SYSTEMTIME holds; by default the value stays
// whole.
void tASN1CustomDateTime::TrimValue(SYSTEMTIME&) {}

void tASN1CustomDateTime::DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) {
  // The text with its offset applied ("+hhmm" is local time, not UTC).
  TBytes octets;
  aCoder->ReadContent(this, aOffset, aLength, octets);
  SYSTEMTIME v{};
  const Cardinal tag = ClassType()->MetaTag(0).fTag;
  // Tag 23 is UTCTime; every other class tag is parsed as GeneralizedTime. TrimValue is not
  // applied to a decoded time, so CheckValue sees it as received.
  const bool ok = tag == 23 ? contents::ReadUtcTime(octets, v) : contents::ReadGeneralizedTime(octets, v);
  if (!ok) NotInterpreted();
  CheckValue(v);
  fValue = v;
}

void tASN1CustomDateTime::EditContent(const SYSTEMTIME& aValue) {
  CheckCanModify();
  SYSTEMTIME v = aValue;
  // Trimming a copy before the check means the check and the stored value both concern the trimmed
  // time, and the caller's structure is left alone.
  TrimValue(v);
  CheckValue(v);
  {
    tExclusive lock(this, LockModes({lmField, lmLockAlways}));
    fValue = v;
  }
  ContentsReplaced();
  SetModified(true);
}

void tASN1CustomDateTime::EditContent(TDateTime aValue) {
  CheckCanModify();
  EditContent(DateTimeToSystemTime(aValue));
}

TDateTime tASN1CustomDateTime::ContentAsDateTime() { return SystemTimeToDateTime(Value()); }

bool tASN1CustomDateTime::ContentAsSystemTime(SYSTEMTIME& aTime) {
  aTime = Value();
  // The result is true whenever the call returns; contents that cannot be read surface as an
  // exception from Value().
  return true;
}

UnicodeString tASN1CustomDateTime::ContentAsASN1Value() { return Quoted(ContentAsString()); }

namespace {

// The view merely borrows the octets, which may be a temporary; it lives until W has built the
// text.
UnicodeString TimeText(const TBytes& aText) { return W(std::string_view(reinterpret_cast<const char*>(aText.data()), aText.size())); }

}  // namespace

tASN1TagDefinition tASN1UtcTime::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, 23);
}

void tASN1UtcTime::CheckValue(const SYSTEMTIME& aValue) {
  tASN1CustomDateTime::CheckValue(aValue);
  // UTCTime carries two year digits, so a valid SYSTEMTIME alone is not enough and a second check
  // follows the general one.
  if (!contents::CheckUtcTime(aValue)) NotInterpreted();
}

UnicodeString tASN1UtcTime::ContentAsString() { return TimeText(contents::WriteUtcTime(Value())); }

TBytes tASN1UtcTime::InternalEncodedContents(tASN1DataCoder* aCoder) { return aCoder->WriteUtcTime(Value()); }

tASN1TagDefinition tASN1GeneralizedTime::MetaTag(tASN1StructClass aSelf, int32_t aIndex) {
  return WithUniversalTag(tASN1CustomData::MetaTag(aSelf, aIndex), aIndex, 24);
}

UnicodeString tASN1GeneralizedTime::ContentAsString() { return TimeText(contents::WriteGeneralizedTimeTime(Value())); }

TBytes tASN1GeneralizedTime::InternalEncodedContents(tASN1DataCoder* aCoder) {
  return aCoder->WriteGeneralizedTimeTime(Value());
}

void tASN1X509GeneralizedTime::CheckValue(const SYSTEMTIME& aValue) {
  tASN1CustomDateTime::CheckValue(aValue);
  if (!contents::CheckX509GeneralizedTime(aValue)) NotInterpreted();
}

// Called by EditContent ahead of CheckValue, so an edited time is brought to the X.509 form before
// it is judged.
void tASN1X509GeneralizedTime::TrimValue(SYSTEMTIME& aValue) { contents::TrimX509GeneralizedTime(aValue); }

UnicodeString tASN1X509GeneralizedTime::ContentAsString() {
  return TimeText(contents::WriteX509GeneralizedTimeTime(Value()));
}

TBytes tASN1X509GeneralizedTime::InternalEncodedContents(tASN1DataCoder* aCoder) {
  return aCoder->WriteX509GeneralizedTimeTime(Value());
}

// =======================================================================================
// Generic primitive values

UnicodeString tASN1GenericContent::MetaTypeName(tASN1StructClass) { return u"ANY"; }
// No fixed tags: matching goes through MetaSupportsTag, which accepts any primitive tag and
// refuses constructed ones.
int32_t tASN1GenericContent::MetaTagCount(tASN1StructClass) { return 0; }

bool tASN1GenericContent::MetaSupportsTag(tASN1StructClass, const tASN1TagDefinition& aTag, tASN1Identifiers) {
  return !aTag.fConstructed;
}

// Class and tag are separate atomics with relaxed order: each load or store is whole, but the pair
// is not updated as one step.
Byte tASN1GenericContent::GetCls() { return fCls.load(std::memory_order_relaxed); }
bool tASN1GenericContent::GetConstructed() { return false; }
Cardinal tASN1GenericContent::GetTag() { return fTag.load(std::memory_order_relaxed); }
void tASN1GenericContent::SetCls(Byte aValue) { fCls.store(aValue, std::memory_order_relaxed); }
void tASN1GenericContent::SetTag(Cardinal aValue) { fTag.store(aValue, std::memory_order_relaxed); }

UnicodeString tASN1GenericContent::GetTypeName() {
  const Cardinal tag = GetTag();
  // The top two bits of the identifier octet hold the tag class. Context-specific tags print
  // without a word, as in ASN.1 notation: class 0x80 with tag 3 gives "[3]".
  switch (GetCls() & 0xC0) {
    case 0x00: return ToUnicode(Format("[UNIVERSAL %u]", tag));
    case 0x40: return ToUnicode(Format("[APPLICATION %u]", tag));
    case 0x80: return ToUnicode(Format("[%u]", tag));
    default: return ToUnicode(Format("[PRIVATE %u]", tag));
  }
}

bool tASN1GenericContent::UpdatePresent() {
  // Once present, the value stays present, and a modification makes it so; neither RuledPresent
  // nor the contents are consulted.
  if (!GetReadOnly()) SetPresent(GetPresent() || GetModified());
  return GetPresent();
}

bool tASN1GenericContent::SupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) {
  if (!ClassType()->MetaSupportsTag(aTag, aIdentifiers)) return false;
  // More than a query: on a match the instance takes over the class and number of the tag, which
  // GetTag and GetTypeName then report. A refused tag leaves the earlier ones in place.
  SetCls(aTag.fCls);
  SetTag(aTag.fTag);
  return true;
}

}  // namespace vq
