/*
 * Reads and writes the identifier and length octets that open a BER/DER item, and keeps them in
 * reference-counted objects. Both read forms run through one template, ReadHeader, which pulls
 * octets from either a buffer window or a stream and checks them against the class, form and tag
 * the object holds beforehand. So the fields serve first as the expectation and then as the
 * result. Writing goes through EncodeHeader, which fills a small local array before anything
 * reaches the caller's buffer or stream. Setters pass through Modify, which drops raw octets that
 * no longer match the fields.
 */
#include "vqDERUtils.DERHeader.h"

#include <vector>

#include "vqASN1Utils.h"

namespace vq {

namespace {

// Counts references over all header objects, not the objects themselves: one header held three
// times adds three. The construction guard in fRefCount is not included.
int32_t gDERHeaderRefCount = 0;

tMappedObject* CreateBaseDERHeader() { return New<tBaseDERHeader>(); }
tMappedObject* CreateInterfacedDERHeader() { return New<tInterfacedDERHeader>(); }

// Octet sources of the two read forms. Each can quote the octets of the header read so far;
// the stream form keeps them too, as tag octets may carry any number of leading $80.
struct tBufSource {
  // Works on copies of the caller's position and count, written back when it goes (also
  // when a read raises), so the octet loop need not reload them through the references.
  tBufSource(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) noexcept
      : Data(aBuf.data()), Start(aPos), Pos(aPos), Count(aCount), OutPos(aPos), OutCount(aCount) {}
  ~tBufSource() {
    OutPos = Pos;
    OutCount = Count;
  }
  tBufSource(const tBufSource&) = delete;
  tBufSource& operator=(const tBufSource&) = delete;
  static constexpr bool cStream = false;
  // There is no check against the array's end here; CheckWindow must have accepted the window
  // first, so that Count octets from Pos exist.
  bool Next(uint8_t& b) noexcept {
    if (Count <= 0) return false;
    b = Data[Pos++];
    --Count;
    return true;
  }
  UnicodeString Hex() const { return BytesToHex(TBytes(Data + Start, static_cast<size_t>(Pos - Start)), false); }

  const uint8_t* Data;
  const int32_t Start;
  int32_t Pos, Count;
  int32_t& OutPos;
  int32_t& OutCount;
};

struct tStreamSource {
  TStream& Stream;
  std::vector<uint8_t> Octets;
  static constexpr bool cStream = true;
  bool Next(uint8_t& b) {
    if (Stream.Read(&b, 1) != 1) return false;
    Octets.push_back(b);
    return true;
  }
  TBytes Bytes() const { return TBytes(Octets.data(), Octets.size()); }
  UnicodeString Hex() const { return BytesToHex(Bytes(), false); }
};

void CheckWindow(const TBytes& aBuf, int32_t aPos, int32_t aCount) {
  // The sum is taken in 64 bits because two large int32_t values would overflow. With 16 octets,
  // position 10 and count 6 pass while count 7 raises; position 16 with count 0 is a valid empty
  // window.
  if (aPos < 0 || aCount < 0 || int64_t{aPos} + aCount > aBuf.Length()) throw ERangeError();
}

}  // namespace

const tMappedObjectClassRec tBaseDERHeader::ClassRec = {
    .ClassName = "tBaseDERHeader", .Parent = &tMappedObject::ClassRec, .Create = CreateBaseDERHeader};

const tMappedObjectClassRec tInterfacedDERHeader::ClassRec = {
    .ClassName = "tInterfacedDERHeader", .Parent = &tBaseDERHeader::ClassRec, .Create = CreateInterfacedDERHeader};

// ---------------------------------------------------------------------------------------
// tBaseDERHeader

tBaseDERHeader* tBaseDERHeader::CreateTag(uint8_t aCls, bool aConstructed, uint32_t aTag, bool aCheck,
                                          const UnicodeString& aName) {
  // The fields are set directly, so neither the class check of SetCls nor Modify runs.
  tBaseDERHeader* p = New<tBaseDERHeader>();
  p->fCls = aCls;
  p->fConstructed = aConstructed;
  p->fTag = aTag;
  p->fCheckType = aCheck;
  p->fVarName = aName;
  return p;
}

void tBaseDERHeader::AfterConstruction() {
  tMappedObject::AfterConstruction();
  fModified = false;
  // The count starts at 1 so that references taken and released during construction cannot reach
  // zero and free the object. It is lowered directly, as _Release would delete the object here.
  fRefCount.fetch_sub(1);
}

void tBaseDERHeader::BeforeDestruction() {
  if (fRefCount.load() != 0 || InvalidInstance()) throw EInvalidPointer();
}

HRESULT tBaseDERHeader::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  if (aIID == iBaseInterface::IID) {
    *aObj = static_cast<iBaseInterface*>(this);
    _AddRef();
    return S_OK;
  }
  return tMappedObject::QueryInterface(aIID, aObj);
}

int32_t tBaseDERHeader::_AddRef() noexcept {
  // The interface call cannot raise; a freed or foreign object is refused instead.
  if (InvalidInstance()) return -1;
  InterlockedIncrement(gDERHeaderRefCount);
  return fRefCount.fetch_add(1) + 1;
}

int32_t tBaseDERHeader::_Release() noexcept {
  InterlockedDecrement(gDERHeaderRefCount);
  const int32_t n = fRefCount.fetch_sub(1) - 1;
  if (n == 0) {
    // The checks and the subclass's clean-up run before the destructor, which must not raise.
    try {
      // This runs while the object is still whole, so virtual calls reach the subclass. If it
      // raises, the object is not deleted, and the error is only logged because nothing may leave
      // a noexcept function.
      BeforeDestruction();
    } catch (const Exception& e) {
      WriteErrorLine("Exception freeing DER header", e.Message());
      return 0;
    }
    delete this;
  } else if (n == 1 && !fReading) {
    WatchOutForGarbage();
  }
  return n;
}

int32_t tBaseDERHeader::RefCount() const noexcept { return fRefCount.load(); }

void tBaseDERHeader::Assign(const tMappedObject* aSource, const tAddMustResolveEvent& aAddMustResolve) {
  tMappedObject::Assign(aSource, aAddMustResolve);
  const auto* src = dynamic_cast<const tBaseDERHeader*>(aSource);
  // The mapped-object part has been copied by now even when the source is no header; only the
  // header fields are skipped then.
  if (!src || src == this) return;
  fCheckType = src->fCheckType;
  fConstructed = src->fConstructed;
  fCls = src->fCls;
  fTag = src->fTag;
  fLength = src->fLength;
  fVarName = src->fVarName;
  fHeader = src->fHeader.Share();
  fModified = true;
}

void tBaseDERHeader::AfterReadHeaderFromStream(const TBytes& aHeader) {
  fHeader = aHeader.Share();
  fModified = false;
}

void tBaseDERHeader::Modify(bool aValue) {
  MarkModified(aValue);
  fHeader.Clear();
}

namespace {

// The reading steps both forms share; S::cStream selects the stream form's differences.
template <class S>
bool ReadHeader(tBaseDERHeader& h, S& aSrc, uint8_t& aCls, bool& aConstructed, uint32_t& aTag, int64_t& aLength,
                bool& aLengthRead) {
  uint8_t c;
  if (!aSrc.Next(c)) return false;
  // Expecting cAnyTag switches off the class and form checks too, not just the tag comparison.
  const bool checking = h.CheckType() && h.Tag() != cAnyTag;
  if (checking) {
    const bool clsOk = (c & 0xC0) == h.Cls();
    const bool formOk = ((c & 0x20) != 0) == h.Constructed();
    if (!clsOk || !formOk) {
      // The stream form takes a constructed encoding where the class allows it.
      if (S::cStream && clsOk && (c & 0x20) && !h.Constructed() && h.CheckAllowConstructed()) aConstructed = true;
      else throw eInvalidTag("Wrong format: " + ToUtf8(h.GetNamePath()));
    }
  } else {
    aCls = c & 0xC0;
    aConstructed = (c & 0x20) != 0;
  }
  uint64_t tag = c & 0x1F;
  // Low bits 11111 announce a tag number in the following octets, seven bits each, with the top
  // bit set on all but the last. For 1F 81 00 the loop gets 1, then 1 * 128 + 0 = 128. A leading
  // $80 adds nothing to the number.
  if (tag == 0x1F) {
    tag = 0;
    for (;;) {
      uint8_t t;
      if (!aSrc.Next(t)) return false;
      tag = (tag << 7) | (t & 0x7F);
      // Beyond 32 bits the number would wrap, and $FFFFFFFF means "any".
      if (tag > 0xFFFFFFFEu) throw eInvalidTag(Format("Too large tag number - %s", aSrc.Hex()));
      if (!(t & 0x80)) break;
    }
  }
  // This must come before aTag is stored: in the buffer form aTag refers to the very field h.Tag()
  // returns, and the expected value would be lost.
  if (checking && tag != h.Tag())
    throw eInvalidTag(Format("Wrong format: %s\r\nTag: %d - %d expected", h.GetNamePath(), tag, h.Tag()));
  aTag = static_cast<uint32_t>(tag);
  uint8_t l;
  if (!aSrc.Next(l)) return false;
  // Set before the length is decoded, so the stream form still stores the header when the
  // long-form octets after this one are cut short.
  aLengthRead = true;
  if (l < 0x80) {
    aLength = l;
  } else if (l == 0x80) {
    aLength = -1;
  } else {
    const int n = l & 0x7F;
    // Four octets give at most 4294967295, which stays positive in int64_t and cannot be mistaken
    // for -1, the indefinite length. A first octet of $85 announces five octets and is refused
    // with "~2^40" in the message.
    if (n > 4) {
      if (S::cStream) throw EAbort(Format("Too large field: %s\r\n~2^%d octets", h.GetNamePath(), n * 8));
      throw eInvalidTag(Format("Too large field: %s\r\n~2^%d octets - %s", h.GetNamePath(), n * 8, aSrc.Hex()));
    }
    // The octets are joined with the highest first: 82 01 2C gives 1, then 1 * 256 + 44 = 300.
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
      uint8_t b;
      if (!aSrc.Next(b)) {
        aLength = 0;
        return false;
      }
      v = (v << 8) | b;
    }
    aLength = v;
  }
  return true;
}

}  // namespace

bool tBaseDERHeader::ReadHeaderFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) {
  CheckWindow(aBuf, aPos, aCount);
  bool ok;
  {
    tBufSource src(aBuf, aPos, aCount);
    bool lengthRead = false;
    // The fields themselves are passed, so a read that ends early or raises may already have
    // replaced some of them. DERHeaderFromBuf avoids this for its caller by reading into a
    // temporary object.
    ok = ReadHeader(*this, src, fCls, fConstructed, fTag, fLength, lengthRead);
  }
  // Only a complete read clears the modified flag; it also drops raw octets kept from an earlier
  // stream read, since the buffer form keeps none.
  if (ok) Modify(false);
  return ok;
}

bool tBaseDERHeader::ReadHeaderFromStream(TStream& aStream) {
  tStreamSource src{aStream, {}};
  bool lengthRead = false;
  bool ok;
  // Fields change only with a complete identifier and length octet, as the octets are kept.
  uint8_t cls = fCls;
  bool constructed = fConstructed;
  uint32_t tag = fTag;
  int64_t length = fLength;
  ok = ReadHeader(*this, src, cls, constructed, tag, length, lengthRead);
  // Three outcomes meet here. With the length octet read, fields and raw octets are stored even if
  // the result is false. With no octet at all, only the raw octets are emptied. If the stream ends
  // in between, or ReadHeader raises, the object stays as it was.
  if (lengthRead) {
    fCls = cls;
    fConstructed = constructed;
    fTag = tag;
    fLength = length;
    AfterReadHeaderFromStream(src.Bytes());
  } else if (src.Octets.empty()) {
    AfterReadHeaderFromStream(TBytes());
  }
  return ok;
}

template <class T>
void tBaseDERHeader::SetHeaderField(T& aField, const T& aValue) {
  if (aValue == aField) return;
  // Modify runs while the field still holds the old value, and the consistency check runs once the
  // new one is in place; overrides of either can rely on that order.
  Modify(true);
  aField = aValue;
  CheckHeaderConsistency();
}

void tBaseDERHeader::SetLength(int64_t aValue) { SetHeaderField(fLength, aValue); }
void tBaseDERHeader::SetCheckType(bool aValue) { SetHeaderField(fCheckType, aValue); }
void tBaseDERHeader::SetConstructed(bool aValue) { SetHeaderField(fConstructed, aValue); }
void tBaseDERHeader::SetTag(uint32_t aValue) { SetHeaderField(fTag, aValue); }

void tBaseDERHeader::SetCls(uint8_t aValue) {
  // Only the top two bits may be set, as EncodeHeader combines this value with the form bit and
  // tag: $80 passes, $81 raises.
  if (aValue != fCls && (aValue & 0x3F)) throw eInvalidTag("Unknown Cls value");
  SetHeaderField(fCls, aValue);
}

void tBaseDERHeader::SetVarName(const UnicodeString& aValue) {
  if (aValue == fVarName) return;
  Modify(true);
  fVarName = aValue;
  CheckMetaDataConsistency();
}

void tBaseDERHeader::SetTypeName(const UnicodeString& aValue) {
  // Compares with the stored name, not the virtual GetTypeName, which may answer a made-up name
  // such as "[3]" when none is stored.
  if (aValue == tMappedObject::GetTypeName()) return;
  Modify(true);
  tMappedObject::SetTypeName(aValue);
  fCheckType = !aValue.empty();
  CheckMetaDataConsistency();
}

int32_t tBaseDERHeader::EncodeHeader(uint8_t (&aOut)[16]) const noexcept {
  int32_t n = 0;
  const uint8_t form = fConstructed ? 0x20 : 0x00;
  if (fTag > 30) {
    aOut[n++] = fCls | 0x1F | form;
    // One octet is needed per seven bits of the tag, so the limits are 2^7, 2^14, 2^21 and 2^28.
    // Tag 300 takes two: 300 >> 7 is 2, written as $82, and the remaining 44 is written as $2C
    // without the top bit.
    const int octets = fTag >= (1u << 28) ? 5 : fTag >= (1u << 21) ? 4 : fTag > 0x3FFF ? 3 : fTag > 127 ? 2 : 1;
    for (int i = octets - 1; i >= 0; --i) aOut[n++] = static_cast<uint8_t>(((fTag >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
  } else {
    aOut[n++] = static_cast<uint8_t>(fCls | fTag | form);
  }
  if (fLength < 0) {
    aOut[n++] = 0x80;
  } else if (fLength < 128) {
    aOut[n++] = static_cast<uint8_t>(fLength);
  } else {
    // Counts the fewest octets that hold the length, leaving no leading zeros: 300 needs two and
    // becomes 82 01 2C. At most this makes 1 + 5 + 1 + 8 = 15 octets, which fits the array of 16.
    int octets = 0;
    for (uint64_t v = static_cast<uint64_t>(fLength); v; v >>= 8) ++octets;
    aOut[n++] = static_cast<uint8_t>(0x80 + octets);
    for (int i = octets - 1; i >= 0; --i) aOut[n++] = static_cast<uint8_t>(static_cast<uint64_t>(fLength) >> (8 * i));
  }
  return n;
}

void tBaseDERHeader::WriteHeaderToBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) {
  CheckWindow(aBuf, aPos, aCount);
  uint8_t out[16];
  const int32_t n = EncodeHeader(out);
  // The size is known only after encoding, so the header is built locally and copied once it is
  // sure to fit; on failure aPos and aCount are unchanged.
  if (n > aCount) throw ERangeError();
  std::memcpy(aBuf.data() + aPos, out, static_cast<size_t>(n));
  aPos += n;
  aCount -= n;
}

void tBaseDERHeader::WriteHeaderToStream(TStream& aStream) {
  uint8_t out[16];
  const int32_t n = EncodeHeader(out);
  aStream.WriteBuffer(out, n);
}

// ---------------------------------------------------------------------------------------
// tInterfacedDERHeader

IPtr<iDERHeader> tInterfacedDERHeader::CreateInitialize() { return IPtr<iDERHeader>(New<tInterfacedDERHeader>()); }

HRESULT tInterfacedDERHeader::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  if (aIID == iDERHeader::IID) {
    *aObj = static_cast<iDERHeader*>(this);
    _AddRef();
    return S_OK;
  }
  return tBaseDERHeader::QueryInterface(aIID, aObj);
}

UnicodeString tInterfacedDERHeader::GetTypeName() const {
  UnicodeString name = tMappedObject::GetTypeName();
  if (!name.empty()) return name;
  if (fCls == cClsUniversal && fTag == cAnyTag) return u"ANY";
  // The limit of 30 keeps the table index in range; universal tag 31 falls through to "[UNIVERSAL
  // 31]".
  if (fCls == cClsUniversal && fTag <= 30) return UnicodeString(UniversalTypes[fTag]);
  const char* f = fCls == cClsUniversal     ? "[UNIVERSAL %d]"
                  : fCls == cClsApplication ? "[APPLICATION %d]"
                  : fCls == cClsContext     ? "[%d]"
                                            : "[PRIVATE %d]";
  return W(Format(f, fTag));
}

// ---------------------------------------------------------------------------------------
// Routines

bool DERHeaderFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount, uint8_t& aCls, bool& aConstructed,
                      uint32_t& aTag, int64_t& aLength, const UnicodeString& aName, bool aCheck) {
  // Never referenced, so Free (with its checks) releases it on every path.
  tOwned<tBaseDERHeader> h(tBaseDERHeader::CreateTag(aCls, aConstructed, aTag, aCheck, aName));
  if (!h->ReadHeaderFromBuf(aBuf, aPos, aCount)) {
    // aPos and aCount have still moved over the octets read. When the read raises instead, aLength
    // is left alone as well.
    aLength = 0;
    return false;
  }
  aCls = h->Cls();
  aConstructed = h->Constructed();
  aTag = h->Tag();
  aLength = h->Length();
  return true;
}

// The counter is a plain integer changed by interlocked calls, so it is read through atomic_ref to
// avoid a data race.
int32_t DERHeaderInstanceCount() noexcept { return std::atomic_ref<int32_t>(gDERHeaderRefCount).load(); }

}  // namespace vq
