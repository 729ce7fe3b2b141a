// The DER coder: bounded header reading, tag checks, field location, generic items,
// contents decoders and encoders, and encoding by one flat pass of entries that copies
// unchanged subtrees from the buffer that read them.
#include "vqDERCoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "vqASN1Contents.h"
#include "vqASN1Types.h"
#include "vqDERUtils.h"
#include "vqDERUtils.DERHeader.h"
#include "vqMPPKTypes.h"
#include "vqReadStrm.h"

namespace vq {

using dercoder::tDEREncoding;
using dercoder::tDEREncodings;
using tHdr = dercoder::tDERHeader;

namespace {

[[noreturn]] void BeyondEnd() { throw eASN1DataError("Reading beyond end of data"); }
[[noreturn]] void IndefiniteInside() { throw eASN1DataError("Indefinite length inside length specified data"); }

UnicodeString HexOf(const uint8_t* aData, size_t aCount) { return BytesToHex(TBytes(aData, aCount), false); }

// Contents octets into the caller's buffer at aOffset, or as a new array.
TBytes Emit(TBytes aContent, const TBytes& aBuffer, int32_t aOffset) {
  if (aBuffer.empty()) return aContent;
  if (aOffset < 0 || static_cast<int64_t>(aOffset) + static_cast<int64_t>(aContent.size()) > static_cast<int64_t>(aBuffer.size()))
    throw ERangeError();
  if (!aContent.empty()) std::memcpy(aBuffer.data() + aOffset, aContent.data(), aContent.size());
  return aBuffer.Share();
}

TBytes Emit(const OctetString& aContent, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(TBytes(aContent.data(), aContent.size()), aBuffer, aOffset);
}

// The shortest big-endian two's complement of a 64-bit value (at least one octet), at the
// start of aOut; answers its length.
uint8_t TwosComplementInto(Int64 aValue, uint8_t (&aOut)[8]) {
  // n octets hold the value when the bits from 8n-1 up all equal the sign: the bits that
  // differ from the sign, plus the sign bit itself.
  const uint64_t v = static_cast<uint64_t>(aValue);
  const uint64_t unlikeSign = v ^ static_cast<uint64_t>(aValue >> 63);
  const int bits = 64 - std::countl_zero(unlikeSign);  // 0 for 0 and -1
  const int n = bits / 8 + 1 > 8 ? 8 : bits / 8 + 1;
  // The n low octets, big-endian, at the start of aOut.
  uint64_t be = v << (8 * (8 - n));
  if constexpr (std::endian::native == std::endian::little) be = __builtin_bswap64(be);
  std::memcpy(aOut, &be, 8);
  return static_cast<uint8_t>(n);
}

TBytes TwosComplement(Int64 aValue) {
  uint8_t b[8];
  const uint8_t n = TwosComplementInto(aValue, b);
  return TBytes(b, n);
}

// Big-endian two's complement of up to 8 octets (empty: 0).
Int64 ReadTwosComplement(const uint8_t* aData, int32_t aCount) {
  if (aCount == 0) return 0;
  uint64_t v = (aData[0] & 0x80) ? ~uint64_t{0} : 0;
  for (int32_t i = 0; i < aCount; ++i) v = v << 8 | aData[i];
  return static_cast<Int64>(v);
}

AnsiString UnicodeToLatin1(const UnicodeString& aText) {
  AnsiString r(aText.size(), '\0');
  for (size_t i = 0; i < aText.size(); ++i) r[i] = aText[i] < 256 ? static_cast<char>(aText[i]) : '?';
  return r;
}

bool IsUniversalBoolean(const tASN1TagDefinition& aTag) {
  return aTag.fCls == cASN1Universal && aTag.fTag == 1 && !aTag.fConstructed;
}

// The header octets of one tag with a content length, into h (at least 16 octets); answers
// their number.
size_t HeaderOctets(const tASN1TagDefinition& aTag, int32_t aLength, uint8_t* h) {
  size_t n = 0;
  const uint8_t first = static_cast<uint8_t>((aTag.fCls & 0xC0) | (aTag.fConstructed ? 0x20 : 0));
  if (aTag.fTag <= 30) {
    h[n++] = static_cast<uint8_t>(first | aTag.fTag);
  } else {
    h[n++] = static_cast<uint8_t>(first | 0x1F);
    uint8_t groups[5];
    int g = 0;
    Cardinal t = aTag.fTag;
    do {
      groups[g++] = static_cast<uint8_t>(t & 0x7F);
      t >>= 7;
    } while (t);
    while (g > 0) {
      --g;
      h[n++] = static_cast<uint8_t>(groups[g] | (g ? 0x80 : 0));
    }
  }
  const uint32_t l = static_cast<uint32_t>(aLength);
  if (l < 0x80) {
    h[n++] = static_cast<uint8_t>(l);
  } else {
    int octets = l <= 0xFF ? 1 : l <= 0xFFFF ? 2 : l <= 0xFFFFFF ? 3 : 4;
    h[n++] = static_cast<uint8_t>(0x80 | octets);
    for (int i = octets - 1; i >= 0; --i) h[n++] = static_cast<uint8_t>(l >> (8 * i));
  }
  return n;
}

// The entries of the outermost encoding pass of this thread, kept from pass to pass so
// that their storage is not taken from the heap and given back each time (a nested pass
// uses an array of its own). Small contents held in them are wiped after the pass.
struct tEntryPool {
  dercoder::tDEREncodings fEntries;
  bool fInUse = false;
};
thread_local tEntryPool tlEntryPool;

class tPooledEntries {
 public:
  tPooledEntries() : fPool(tlEntryPool.fInUse ? nullptr : &tlEntryPool), fEntries(fPool ? fPool->fEntries : fOwn) {
    if (fPool) fPool->fInUse = true;
    if (fEntries.capacity() < 16) fEntries.reserve(16);
  }
  ~tPooledEntries() {
    for (dercoder::tDEREncoding& e : fEntries)
      if (e.fSmallCount) {
        // A copy of a value the item holds in the clear: one clear that the barrier keeps
        // (the entries are destroyed next), not the four passes of WipeMemory per entry.
        std::memset(e.fSmall, 0, sizeof e.fSmall);
        asm volatile("" : : "r"(e.fSmall) : "memory");
      }
    fEntries.clear();
    if (!fPool) return;
    if (fEntries.capacity() > cKeep) dercoder::tDEREncodings().swap(fEntries);
    fPool->fInUse = false;
  }
  tPooledEntries(const tPooledEntries&) = delete;
  tPooledEntries& operator=(const tPooledEntries&) = delete;

 private:
  static constexpr size_t cKeep = 8192;  // entries kept between passes at most
  tEntryPool* fPool;
  dercoder::tDEREncodings fOwn;

 public:
  dercoder::tDEREncodings& fEntries;
};

// The header of a plain INTEGER of 1 to 8 content octets under its own tag.
void SmallIntegerHeader(dercoder::tDEREncoding& aEntry) {
  const uint8_t h[2] = {0x02, aEntry.fSmallCount};
  aEntry.fTags.Assign(h, 2);
}

// The structure interface of a constructed item: the class-record test for the structures
// of this module (a query through the deep interface graph costs more than the walk).
IPtr<iASN1CustomStruct> StructOf(tASN1Base* aItem) {
  if (aItem->ClassType()->InheritsFrom(&tASN1AbstractStruct::ClassRec))
    return IPtr<iASN1CustomStruct>(static_cast<iASN1CustomStruct*>(static_cast<tASN1AbstractStruct*>(aItem)));
  return Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(aItem));
}

bool IsCustomStruct(tASN1Base* aItem) { return aItem->ClassType()->InheritsFrom(&tASN1CustomStruct::ClassRec); }

// The class-record test in place of a dynamic_cast (the copy paths ask it per item).
tDERCoder* AsDER(tASN1DataCoder* aCoder) noexcept {
  return aCoder && aCoder->ClassType()->InheritsFrom(&tDERCoder::ClassRec) ? static_cast<tDERCoder*>(aCoder) : nullptr;
}

tASN1CustomChoice* AsChoice(tASN1Base* aItem) noexcept {
  return aItem && aItem->ClassType()->InheritsFrom(&tASN1CustomChoice::ClassRec) ? static_cast<tASN1CustomChoice*>(aItem)
                                                                                  : nullptr;
}

// What stands in the encoding for an item: a CHOICE's selected alternative, repeatedly.
// (The data is held by the CHOICE, which the caller holds.)
tASN1Base* Encoded(tASN1Base* aItem) {
  while (tASN1CustomChoice* c = AsChoice(aItem)) aItem = c->GetData()->GetStruct();
  return aItem;
}

// An IMPLICIT tag on a CHOICE is an EXPLICIT one (X.680 31.2.7): the alternative's tag
// stays in the encoding.
bool ImplicitOnChoice(tASN1TagKind aKind, tASN1StructClass aClass) {
  return aKind == atkImplicit && aClass && aClass->InheritsFrom(&tASN1CustomChoice::ClassRec);
}

// Present after its own presence rule.
bool ItemPresent(tASN1Base* aItem) { return aItem->UpdatePresent(); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Bounds and headers

[[gnu::flatten]] tDERCoder::tDERCoder() = default;
[[gnu::flatten]] tDERCoder::~tDERCoder() = default;

bool tDERCoder::FormatIsEnsured(tASN1DataCoderClass, tASN1DataCoder* aCoder) {
  return aCoder && aCoder->ClassType()->InheritsFrom(&tDERCoder::ClassRec);
}

void tDERCoder::CheckOffset(int32_t aOffset, int32_t aLength) const {
  const int64_t size = static_cast<int64_t>(fBuffer.size());
  if (aOffset > size) throw eInvalidDERData("Offset beyond end of buffer");
  if (aOffset < 0) throw eInvalidDERData("Negative Offset");
  if (aLength < 0) throw eInvalidDERData("Negative Length");
  if (static_cast<int64_t>(aOffset) + aLength > size) throw eInvalidDERData("Offset and Length beyond end of buffer");
}

void tDERCoder::IncreaseOffsetAndLengthBy(int32_t& aOffset, int32_t& aLength, int64_t aCount) const {
  if (aLength <= 0) return;
  if (aCount < 0) IndefiniteInside();
  const int64_t rest = static_cast<int64_t>(aLength) - aCount;
  if (rest < 0) BeyondEnd();
  aOffset = static_cast<int32_t>(aOffset + aCount);
  aLength = static_cast<int32_t>(rest);
}

bool tDERCoder::InternalReadHeader(tHdr& aHeader, int32_t& aOffset, int32_t& aLength) {
  // The window, clipped to the buffer: nothing outside it is ever read.
  const int64_t size = static_cast<int64_t>(fBuffer.size());
  if (aOffset < 0 || aOffset > size) throw eInvalidDERData(aOffset < 0 ? "Negative Offset" : "Offset beyond end of buffer");
  int64_t pos = aOffset;
  int64_t rem = std::min<int64_t>(std::max<int32_t>(aLength, 0), size - pos);
  const uint8_t* p = fBuffer.data();
  const int64_t start = pos;
  auto done = [&](bool aResult) {
    aOffset = static_cast<int32_t>(pos);
    aLength = static_cast<int32_t>(rem);
    return aResult;
  };
  if (rem <= 0) return done(false);
  uint8_t b = p[pos++];
  --rem;
  tHdr h;
  h.fCls = b & 0xC0;
  h.fConstructed = (b & 0x20) != 0;
  uint64_t tag = b & 0x1F;
  if (tag == 0x1F) {
    tag = 0;
    do {
      if (rem <= 0) return done(false);
      b = p[pos++];
      --rem;
      tag = tag << 7 | (b & 0x7F);
      if (tag > 0xFFFFFFFEu)
        throw eInvalidTag(Format("Too large tag number - %s", HexOf(p + start, static_cast<size_t>(pos - start))));
    } while (b & 0x80);
  }
  h.fTag = static_cast<Cardinal>(tag);
  if (rem <= 0) return done(false);
  b = p[pos++];
  --rem;
  int64_t length;
  if (b < 0x80) {
    length = b;
  } else if (b == 0x80) {
    length = -1;
  } else {
    const int n = b & 0x7F;
    if (n > 4)
      throw eInvalidTag(Format("Too large field\r\n~2^%d octets - %s", 8 * n, HexOf(p + start, static_cast<size_t>(pos - start))));
    if (rem < n) {
      pos += rem;
      rem = 0;
      h.fLength = 0;
      aHeader = h;
      return done(false);
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[pos++];
    rem -= n;
    length = static_cast<int32_t>(v);  // four octets with the top bit set: negative
  }
  // An element longer than the window that holds it.
  if (length > rem) BeyondEnd();
  h.fLength = static_cast<int32_t>(length);
  aHeader = h;
  return done(true);
}

bool tDERCoder::InternalReadTag(tASN1TagDefinition& aTag, int32_t& aOffset, int32_t& aLength) {
  tHdr h;
  if (!InternalReadHeader(h, aOffset, aLength)) return false;
  aTag = tASN1TagDefinition{h.fCls, h.fConstructed, h.fTag, atkDefault, {}};
  aLength = h.fLength;
  return true;
}

int32_t tDERCoder::InternalReadHeaderFromStream(TStream& aStream, tHdr& aHeader) {
  uint8_t octets[16];
  int32_t n = 0;
  auto next = [&]() {
    uint8_t b;
    aStream.ReadBuffer(&b, 1);
    if (n < static_cast<int32_t>(sizeof octets)) octets[n] = b;
    ++n;
    return b;
  };
  uint8_t b = next();
  tHdr h;
  h.fCls = b & 0xC0;
  h.fConstructed = (b & 0x20) != 0;
  uint64_t tag = b & 0x1F;
  if (tag == 0x1F) {
    tag = 0;
    do {
      b = next();
      tag = tag << 7 | (b & 0x7F);
      if (tag > 0xFFFFFFFEu)
        throw eInvalidTag(Format("Too large tag number - %s", HexOf(octets, static_cast<size_t>(std::min<int32_t>(n, 16)))));
    } while (b & 0x80);
  }
  h.fTag = static_cast<Cardinal>(tag);
  b = next();
  if (b < 0x80) {
    h.fLength = b;
  } else if (b == 0x80) {
    h.fLength = -1;
  } else {
    const int c = b & 0x7F;
    if (c > 4) throw eASN1DataError(Format("Too large field: ~2^%d octets", 8 * c));
    uint32_t v = 0;
    for (int i = 0; i < c; ++i) v = v << 8 | next();
    h.fLength = static_cast<int32_t>(v);
  }
  aHeader = h;
  fRootHeader = TBytes(octets, static_cast<size_t>(std::min<int32_t>(n, static_cast<int32_t>(sizeof octets))));
  return n;
}

int32_t tDERCoder::ReadRootTagFromStream(TStream& aStream) { return InternalReadHeaderFromStream(aStream, fRootTag); }

void tDERCoder::ReadBufferFromStream(TStream& aStream, int64_t aCount) {
  int64_t left = -1;
  const int64_t size = aStream.GetSize(), pos = aStream.GetPosition();
  if (size >= 0 && pos >= 0) left = std::max<int64_t>(size - pos, 0);
  if (aCount >= 0 && left >= 0) {
    // A declared length the stream cannot deliver allocates nothing.
    if (left < aCount) throw EReadError("Stream read error");
    TBytes b(static_cast<size_t>(aCount));
    if (aCount) aStream.ReadBuffer(b.data(), aCount);
    fBuffer = std::move(b);
    return;
  }
  // Size unknown: read in chunks, so that memory follows what actually arrives.
  tSecureMemoryStream acc;
  uint8_t chunk[16384];
  int64_t want = aCount;
  while (want != 0) {
    const int64_t ask = want < 0 ? static_cast<int64_t>(sizeof chunk) : std::min<int64_t>(want, sizeof chunk);
    const int64_t got = aStream.Read(chunk, ask);
    if (got <= 0) {
      WipeMemory(chunk, sizeof chunk);
      if (want < 0) break;
      throw EReadError("Stream read error");
    }
    acc.WriteBuffer(chunk, got);
    if (want > 0) want -= got;
  }
  WipeMemory(chunk, sizeof chunk);
  const int64_t total = acc.GetSize();
  if (total > INT32_MAX) throw eASN1DataError(Format("Too large field: ~2^%d octets", 32));
  fBuffer = TBytes(acc.Memory(), static_cast<size_t>(total));
}

Int64 tDERCoder::LoadFromStream(TStream& aStream, tASN1Base* aItem) {
  const int32_t headerLength = ReadRootTagFromStream(aStream);
  aItem->SetPresent(true);
  if (fRootTag.fLength < 0) throw eASN1DataError("Unsupported encoding: Indefinite lengths not allowed in DER");
  ReadBufferFromStream(aStream, fRootTag.fLength);
  tGCManager::GetDefault()->SafeAssignWeakFieldInterface(fRoot, static_cast<iGCWeakField*>(aItem));
  aItem->LoadFromCoder(this);
  return static_cast<Int64>(headerLength) + fRootTag.fLength;
}

bool tDERCoder::ReadRootTag(tASN1Base* aData) {
  const tASN1TagDefinition t{fRootTag.fCls, fRootTag.fConstructed, fRootTag.fTag, atkDefault, {}};
  if (!aData->SupportsTag(t, {})) return false;
  aData->SetOffsetAndLength(this, 0, fBuffer.Length(), rtsFirstMetaTag);
  return true;
}

// ---------------------------------------------------------------------------------------
// Tags and fields

bool tDERCoder::CheckReadTag(const tASN1TagDefinition& aTag, int32_t& aOffset, int32_t& aLength, bool& aImplicit,
                             bool& aConstrMismatch, int32_t&, bool) {
  aConstrMismatch = false;
  if (aImplicit) {
    // The outer tag was implicit: this one is not in the data.
    aImplicit = aTag.fTagKind == atkImplicit;
    return aTag.fTagKind != atkUndef;
  }
  CheckOffset(aOffset, aLength);
  int32_t o = aOffset, l = aLength;
  tHdr h;
  if (!InternalReadHeader(h, o, l)) return false;
  if (aTag.fTagKind == atkUndef) {
    if (h.fLength < 0) IndefiniteInside();
    aLength = (o - aOffset) + h.fLength;
  } else {
    if (h.fCls != aTag.fCls || h.fConstructed != aTag.fConstructed || h.fTag != aTag.fTag) return false;
    aOffset = o;
    aLength = h.fLength;
    if (aTag.fCls == cASN1Universal && aTag.fTag == 3 && aTag.fTagKind == atkExplicit) {
      CheckOffset(aOffset, aLength);
      IncreaseOffsetAndLengthBy(aOffset, aLength, 1);
    }
  }
  aImplicit = aTag.fTagKind == atkImplicit;
  return true;
}

int32_t tDERCoder::OffsetOfNextNonExtension(tASN1Base* aParent, int32_t aOffset, int32_t aLength, int32_t aIndex,
                                            Cardinal aTag) {
  int32_t pos = aOffset, rem = aLength;
  int64_t expected = aTag;
  while (rem > 0) {
    int32_t o = pos, l = rem;
    tHdr h;
    if (!InternalReadHeader(h, o, l)) break;
    const tASN1TagDefinition t{h.fCls, h.fConstructed, h.fTag, atkDefault, {}};
    if (!TagIsExtension(aParent, t, aIndex, static_cast<int32_t>(std::min<int64_t>(expected, INT32_MAX)))) break;
    if (h.fLength < 0) IndefiniteInside();
    IncreaseOffsetAndLengthBy(pos, rem, static_cast<int64_t>(o - pos) + h.fLength);
    expected = static_cast<int64_t>(h.fTag) + 1;
  }
  return pos;
}

bool tDERCoder::ReadHeader(tASN1Base* aParent, int32_t aIndex, const tASN1FieldDefinition& aHdr, int32_t& aOffset,
                           int32_t& aLength, tASN1FieldOffset& aFieldOffset, tExtensionVersionStatus& aExtStatus,
                           Cardinal& aExtVersion) {
  // The parent's type name, for the messages only.
  auto parentName = [aParent] { return aParent ? aParent->GetTypeName() : UnicodeString(); };
  const tASN1TagKind kind = aHdr.fTagDef.fTagKind;
  // 1. The start of a version group.
  if (aHdr.fOptSpec == aosExtensionVersionBegin) {
    if (kind != atkVersion) throw eASN1DataError(Format("Illegal TagKind of ExtensionVersionBegin in %s", parentName()));
    const Cardinal v = aHdr.fTagDef.fTag;
    if (v < 2 || v <= aExtVersion)
      throw eASN1DataError(Format("Illegal version number %d of ExtensionVersionBegin in %s", v, parentName()));
    aExtVersion = v;
    if (aExtStatus == evsPresent) aExtStatus = evsUnknown;
    return true;
  }

  const bool marker = aHdr.fOptSpec == aosExtensionMarker && (kind == atkUndef || kind == atkAutomatic);
  bool found = false;
  int32_t at = aOffset, len = 0;
  tASN1ReadTagState state = rtsAbsent;
  if (aLength > 0) {
    if (!marker && kind != atkUndef) {
      // 2. A tagged field (or the type's own outer tag).
      int32_t o = aOffset, l = aLength;
      bool implicit = false, mismatch = false;
      int32_t closing = 0;
      tASN1TagDefinition tag = aHdr.fTagDef;
      tASN1TagKind k = kind;
      if (ImplicitOnChoice(kind, aHdr.fClass)) {
        tag.fTagKind = k = atkExplicit;
        tag.fConstructed = true;
      }
      if (CheckReadTag(tag, o, l, implicit, mismatch, closing, false)) {
        if (l < 0) IndefiniteInside();
        found = true;
        at = o;
        len = l;
        state = k == atkImplicit ? rtsFieldImplicit : k == atkExplicit ? rtsField : rtsFirstMetaTag;
      }
    } else if (marker && aParent && IsCustomStruct(aParent)) {
      // 3. An extension marker takes every addition up to the next known component.
      const int32_t end = OffsetOfNextNonExtension(aParent, aOffset, aLength, aIndex, aHdr.fTagDef.fTag);
      if (end > aOffset) {
        found = true;
        at = aOffset;
        len = end - aOffset;
        state = rtsField;
      }
    } else {
      // 4. No fixed tag: the field's class (or the parent, for a marker) decides.
      CheckOffset(aOffset, aLength);
      int32_t o = aOffset, l = aLength;
      tHdr h;
      if (InternalReadHeader(h, o, l)) {
        const tASN1TagDefinition t{h.fCls, h.fConstructed, h.fTag, atkDefault, {}};
        const bool match = marker ? TagIsExtension(aParent, t, aIndex, static_cast<int32_t>(aHdr.fTagDef.fTag))
                                  : (!aHdr.fClass || aHdr.fClass->MetaSupportsTag(t, {}));
        if (match) {
          if (h.fLength < 0) IndefiniteInside();
          found = true;
          at = aOffset;
          len = (o - aOffset) + h.fLength;
          state = rtsField;
        }
      }
    }
  }

  if (found) {
    // 5. Located.
    if (aExtVersion > 1) {
      if (aExtStatus == evsAbsent)
        throw eASN1DataError(Format("Unexpected extension field %s in %s", UnicodeString(aHdr.fTagDef.fVarName), parentName()));
      aExtStatus = evsPresent;
    }
    aFieldOffset.fOffset = at;
    aFieldOffset.fLength = len;
    aFieldOffset.fState = state;
    IncreaseOffsetAndLengthBy(aOffset, aLength, static_cast<int64_t>(at - aOffset) + len);
    return true;
  }
  // 6. Not there. A missing mandatory field of a version group that has not shown up
  // marks the group absent: a later field of it is then unexpected.
  if (aHdr.fOptSpec == aosStatic && aIndex >= 0 && aParent && IsCustomStruct(aParent)) {
    if (aExtVersion >= 2 && aExtStatus != evsPresent)
      aExtStatus = evsAbsent;
    else
      throw eASN1DataError(Format("Field %s missing from %s", UnicodeString(aHdr.fTagDef.fVarName), parentName()));
  }
  aFieldOffset.fState = rtsAbsent;
  return false;
}

IPtr<iASN1Base> tDERCoder::ReadGenericItem(tASN1GenericStruct* aParent, int32_t& aOffset, int32_t& aLength) {
  if (aLength <= 0) return nullptr;
  CheckOffset(aOffset, aLength);
  int32_t o = aOffset, l = aLength;
  tHdr h;
  // A header cut short by the end of its structure.
  if (!InternalReadHeader(h, o, l)) BeyondEnd();
  if (h.fLength < 0) IndefiniteInside();
  IPtr<iASN1Base> item;
  if (h.fConstructed) {
    tASN1StructClass cls = aParent ? aParent->ClassType() : &tASN1GenericStruct::ClassRec;
    item = cls->CreateValue();
    item->SetCls(h.fCls);
    item->SetTag(h.fTag);
  } else {
    item = tASN1GenericStruct::ClassRec.MetaCreatePrimitive(h.fCls, h.fTag, h.fLength);
  }
  item->GetStruct()->SetOffsetAndLength(this, o, h.fLength, rtsGeneric);
  IncreaseOffsetAndLengthBy(aOffset, aLength, static_cast<int64_t>(o - aOffset) + h.fLength);
  return item;
}

// ---------------------------------------------------------------------------------------
// Contents decoders

void tDERCoder::ReadContent(tASN1Base*, int32_t& aOffset, int32_t& aLength, bool& aResult) {
  CheckOffset(aOffset, aLength);
  // No octet to examine: refused rather than reading past the window.
  if (aLength == 0) throw eInvalidDERData("Not a legal BOOLEAN value");
  const uint8_t b = fBuffer[static_cast<size_t>(aOffset)];
  if (b == 0x00) aResult = false;
  else if (b == 0xFF) aResult = true;
  else throw eInvalidDERData("Not a legal BOOLEAN value");
  IncreaseOffsetAndLengthBy(aOffset, aLength, 1);
}

void tDERCoder::ReadContent(tASN1Base*, int32_t& aOffset, int32_t& aLength, Integer& aResult) {
  CheckOffset(aOffset, aLength);
  if (aLength > 4) throw eInvalidDERData("Too large INTEGER value");
  aResult = static_cast<Integer>(ReadTwosComplement(fBuffer.data() + aOffset, aLength));
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

void tDERCoder::ReadContent(tASN1Base*, int32_t& aOffset, int32_t& aLength, Int64& aResult) {
  CheckOffset(aOffset, aLength);
  if (aLength > 8) throw eInvalidDERData("Too large INTEGER value");
  aResult = ReadTwosComplement(fBuffer.data() + aOffset, aLength);
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

void tDERCoder::ReadContent(tASN1Base*, int32_t& aOffset, int32_t& aLength, IPtr<iMPInteger>& aResult) {
  CheckOffset(aOffset, aLength);
  if (aLength == 0) {
    aResult.reset();
    return;
  }
  const uint8_t* p = fBuffer.data() + aOffset;
  const Cardinal words = static_cast<Cardinal>((aLength + 3) / 4);
  if (!aResult) {
    IPtr<iBasicMPArith> arith = CreateMPArith();
    if (!arith) throw eASN1NotSupported("Large Integer interface not supported");
    arith->NewInteger(aResult, words, false);
    if (!aResult) throw eASN1NotSupported("Large Integer interface not supported");
  } else if (aResult->GetSize() < words) {
    aResult->Realloc(words);
  }
  // Sign and magnitude words, least significant first.
  const bool negative = (p[0] & 0x80) != 0;
  std::vector<uint8_t, tWipingAllocator<uint8_t>> mag(p, p + aLength);
  if (negative) {
    for (auto& b : mag) b = static_cast<uint8_t>(~b);
    for (size_t i = mag.size(); i-- > 0;)
      if (++mag[i] != 0) break;
  }
  for (Cardinal w = 0; w < aResult->GetSize(); ++w) {
    Cardinal v = 0;
    for (int k = 3; k >= 0; --k) {
      const int64_t idx = static_cast<int64_t>(mag.size()) - 1 - (static_cast<int64_t>(w) * 4 + k);
      v = v << 8 | (idx >= 0 ? mag[static_cast<size_t>(idx)] : 0);
    }
    aResult->SetData(w, v);
  }
  aResult->SetSign(negative ? -1 : 1);
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

void tDERCoder::ReadContent(tASN1Base*, int32_t& aOffset, int32_t& aLength, IPtr<iDSInteger>& aResult) {
  CheckOffset(aOffset, aLength);
  if (aLength == 0) {
    aResult.reset();
    return;
  }
  IPtr<iDSIPool> pool = GetDSIArith();
  if (!pool) throw eASN1NotSupported("Large Integer interface not supported");
  DSI r;
  if (!pool->FromBase256_2(fBuffer, aOffset, aLength, 0, r, false) || !r)
    throw eASN1DataError("Could not interpret contents");
  aResult = r;
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

void tDERCoder::ReadContent(tASN1Base*, int32_t& aOffset, int32_t& aLength, TBytes& aResult) {
  CheckOffset(aOffset, aLength);
  if (aResult.size() != static_cast<size_t>(aLength)) {
    if (!aResult.empty()) WipeMemory(aResult.data(), aResult.size());
    aResult = TBytes(static_cast<size_t>(aLength));
  }
  if (aLength) std::memcpy(aResult.data(), fBuffer.data() + aOffset, static_cast<size_t>(aLength));
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

void tDERCoder::ReadContentOID(tASN1Base*, int32_t& aOffset, int32_t& aLength, ObjectIdentifier& aResult) {
  CheckOffset(aOffset, aLength);
  // Exact arcs up to 2^64 - 1; empty, unfinished or non-minimal contents are refused.
  if (!contents::ReadObjectIdentifier({fBuffer.data() + aOffset, static_cast<size_t>(aLength)}, aResult))
    throw eASN1DataError("Could not interpret contents");
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

void tDERCoder::ReadContentAnsi(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, AnsiString& aResult) {
  CheckOffset(aOffset, aLength);
  const uint8_t* p = fBuffer.data() + aOffset;
  const Byte cls = aItem->GetCls();
  const Cardinal tag = aItem->GetTag();
  if (cls == cASN1Universal && tag == 6) aResult = InterpretBERToOID(fBuffer, aOffset, aLength);
  else if (cls == cASN1Universal && tag == 12) aResult = UnicodeToLatin1(Utf8ToUnicode(fBuffer, aOffset, aLength));
  else if (cls == cASN1Universal && tag == 30) aResult = UnicodeToLatin1(BMPToUnicode(fBuffer, aOffset, aLength));
  else aResult.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(aLength));
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

void tDERCoder::ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, UnicodeString& aResult) {
  CheckOffset(aOffset, aLength);
  const uint8_t* p = fBuffer.data() + aOffset;
  const Byte cls = aItem->GetCls();
  const Cardinal tag = aItem->GetTag();
  // UTF-8 with four-octet characters, BMP, UCS-4 for tag 28, else Latin-1.
  std::optional<UnicodeString> r = contents::ReadString({p, static_cast<size_t>(aLength)}, tag, cls == cASN1Universal);
  if (!r) throw eASN1DataError("Could not interpret contents");
  aResult = std::move(*r);
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

void tDERCoder::ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, SYSTEMTIME& aResult) {
  CheckOffset(aOffset, aLength);
  const Byte cls = aItem->GetCls();
  const Cardinal tag = aItem->GetTag();
  bool ok;
  const std::span<const uint8_t> text{fBuffer.data() + aOffset, static_cast<size_t>(aLength)};
  // Offsets are applied: the value is UTC.
  if (cls == cASN1Universal && tag == 23) ok = contents::ReadUtcTime(text, aResult);
  else if (cls == cASN1Universal && tag == 24) ok = contents::ReadGeneralizedTime(text, aResult);
  else throw eInvalidDERData("Unknown time value");
  if (!ok) throw eASN1DataError("Could not interpret contents");
  IncreaseOffsetAndLengthBy(aOffset, aLength, aLength);
}

// ---------------------------------------------------------------------------------------
// Contents encoders

TBytes tDERCoder::WriteBoolean(bool aValue, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(TBytes{static_cast<uint8_t>(aValue ? 0xFF : 0x00)}, aBuffer, aOffset);
}

TBytes tDERCoder::WriteSmallInteger(Int64 aValue, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(TwosComplement(aValue), aBuffer, aOffset);
}

TBytes tDERCoder::WriteNamedInteger(tASN1Base*, Integer aValue, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(TwosComplement(aValue), aBuffer, aOffset);
}

TBytes tDERCoder::WriteLargeInteger(const IPtr<iDSInteger>& aValue, const TBytes& aBuffer, int32_t aOffset) {
  // An INTEGER without a value is zero: one content octet, never none.
  if (!aValue) return Emit(TBytes{0}, aBuffer, aOffset);
  IPtr<iDSIntegerConv> conv;
  aValue->AsIntegerConv(conv);
  if (!conv) throw eASN1NotSupported("Large Integer interface not supported");
  TBytes c = conv->ToBase256_0();
  if (c.empty()) c = TBytes{0};
  return Emit(std::move(c), aBuffer, aOffset);
}

TBytes tDERCoder::WriteLargeInteger(const IPtr<iMPInteger>& aValue, const TBytes& aBuffer, int32_t aOffset) {
  if (!aValue) return Emit(TBytes{0}, aBuffer, aOffset);
  // Magnitude from the words (least significant first), then the two's complement.
  const Cardinal words = aValue->GetSize();
  std::vector<uint8_t, tWipingAllocator<uint8_t>> be;
  be.reserve(static_cast<size_t>(words) * 4 + 1);
  be.push_back(0);
  for (Cardinal w = words; w-- > 0;) {
    const Cardinal v = aValue->GetData(w);
    for (int k = 3; k >= 0; --k) be.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  const bool negative = aValue->GetSign() < 0;
  bool zero = true;
  for (uint8_t b : be) zero = zero && b == 0;
  if (negative && !zero) {
    for (auto& b : be) b = static_cast<uint8_t>(~b);
    for (size_t i = be.size(); i-- > 0;)
      if (++be[i] != 0) break;
  }
  size_t start = 0;
  while (start + 1 < be.size() &&
         ((be[start] == 0x00 && !(be[start + 1] & 0x80)) || (be[start] == 0xFF && (be[start + 1] & 0x80))))
    ++start;
  return Emit(TBytes(be.data() + start, be.size() - start), aBuffer, aOffset);
}

TBytes tDERCoder::WriteBitString(tASN1Base*, const TBytes& aValue, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(contents::WriteBitString(aValue), aBuffer, aOffset);  // unused bits cleared
}

TBytes tDERCoder::WriteOctetString(const TBytes& aValue, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(aValue.Clone(), aBuffer, aOffset);
}

TBytes tDERCoder::WriteNull(bool, const TBytes& aBuffer, int32_t aOffset) { return Emit(TBytes(), aBuffer, aOffset); }

TBytes tDERCoder::WriteObjectIdentifier(const ObjectIdentifier& aValue, const TBytes& aBuffer, int32_t aOffset) {
  TBytes octets;
  if (!contents::WriteObjectIdentifier(aValue, octets)) throw eASN1DataError("Could not interpret contents");
  return Emit(std::move(octets), aBuffer, aOffset);
}

TBytes tDERCoder::WriteString(const UnicodeString& aValue, Byte aTag, const TBytes& aBuffer, int32_t aOffset) {
  std::optional<TBytes> octets = contents::WriteString(aValue, aTag);
  if (!octets) throw eASN1DataError("Could not interpret contents");  // above U+00FF under the 8-bit rule
  return Emit(std::move(*octets), aBuffer, aOffset);
}

TBytes tDERCoder::WriteUtcTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(SystemTimeToUTCTime(aValue), aBuffer, aOffset);
}

TBytes tDERCoder::WriteGeneralizedTimeTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(SystemTimeToGeneralizedTime(aValue), aBuffer, aOffset);
}

TBytes tDERCoder::WriteX509GeneralizedTimeTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) {
  return Emit(SystemTimeToX509GeneralizedTime(aValue), aBuffer, aOffset);
}

// ---------------------------------------------------------------------------------------
// Encoding

namespace {

// The octets of a pass's entries after aLead (the root's own header octets, or none), in one
// array.
TBytes AssembleEntries(tDERCoder& aCoder, const tDEREncodings& aEntries, int32_t aCount, const uint8_t* aLead,
                       size_t aLeadCount) {
  TBytes r(aLeadCount + static_cast<size_t>(aEntries[0].fLength));
  if (aLeadCount) std::memcpy(r.data(), aLead, aLeadCount);
  size_t pos = aLeadCount;
  auto put = [&](const uint8_t* p, size_t n) {
    VQ_ASSERT(pos + n <= r.size(), "vqDERCoder: encoding longer than counted");
    uint8_t* d = r.data() + pos;
    // Headers and small contents are a few octets: fixed-size copies that overlap, not
    // a call.
    if (n >= 4 && n <= 8) {
      std::memcpy(d, p, 4);
      std::memcpy(d + n - 4, p + n - 4, 4);
    } else if (n && n < 4) {
      d[0] = p[0];
      d[n / 2] = p[n / 2];
      d[n - 1] = p[n - 1];
    } else if (n) {
      std::memcpy(d, p, n);
    }
    pos += n;
  };
  for (int32_t i = 1; i < aCount; ++i) {
    const tDEREncoding& e = aEntries[static_cast<size_t>(i)];
    put(e.fTags.data(), e.fTags.size());
    if (!e.fData.empty()) {
      put(e.fData.data() + e.fOffset, static_cast<size_t>(e.fLength));
    } else if (e.fSmallCount) {
      put(e.fSmall, e.fSmallCount);
    } else if (e.fLength == 1 && !e.fItem->GetConstructed()) {
      tASN1TagDefinition t;
      bool skip;
      tASN1Base* value = Encoded(e.fItem);
      aCoder.GetTagDefinition(value, 0, t, skip);
      if (IsUniversalBoolean(t)) {
        const uint8_t b = value->ContentAsBoolean() ? 0xFF : 0x00;
        put(&b, 1);
      }
    }
  }
  VQ_ASSERT(pos == r.size(), "vqDERCoder: encoding shorter than counted");
  return r;
}

}  // namespace

bool tDERCoder::ReadCopyableWindow(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, tDERCoder*& aReader) {
  tASN1DataCoder* r = nullptr;
  int32_t o = 0, l = 0;
  if (!EnsureGetOffsetLengthAndCoder(aItem, o, l, r)) return false;
  tDERCoder* der = AsDER(r);
  if (!der || der->fBuffer.empty()) return false;
  der->CheckOffset(o, l);
  aOffset = o;
  aLength = l;
  aReader = der;
  return true;
}

tDERCoder* tDERCoder::UnchangedRootReader(tASN1Base* aItem) {
  int32_t o = 0, l = 0;
  tASN1DataCoder* rc = nullptr;
  tDERCoder* reader = nullptr;
  if (EnsureGetOffsetLengthAndCoder(aItem, o, l, rc) && (reader = AsDER(rc)) &&
      !reader->fRootHeader.empty() && reader->fRoot.Peek() == static_cast<iGCWeakField*>(aItem) && o == 0 &&
      l == reader->fBuffer.Length())
    return reader;
  return nullptr;
}

Int64 tDERCoder::SaveToStream(TStream& aStream, tASN1Base* aItem) {
  if (tDERCoder* reader = UnchangedRootReader(aItem)) {
    const TBytes& h = reader->fRootHeader;
    const TBytes& b = reader->fBuffer;
    aStream.WriteBuffer(h.data(), static_cast<int64_t>(h.size()));
    if (!b.empty()) aStream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    return static_cast<Int64>(h.size() + b.size());
  }
  return tASN1DataCoder::SaveToStream(aStream, aItem);
}

TBytes tDERCoder::EncodeContents(tASN1Base* aItem, bool aIncludeTag) {
  if (aIncludeTag) {
    // An unchanged root goes out with the header it was read with (non-minimal forms too).
    // (Also when the root's contents are empty, which the copy of step 3 leaves out.)
    if (tDERCoder* reader = UnchangedRootReader(aItem)) {
      const size_t h = reader->fRootHeader.size(), l = reader->fBuffer.size();
      TBytes r(h + l);
      std::memcpy(r.data(), reader->fRootHeader.data(), h);
      if (l) std::memcpy(r.data() + h, reader->fBuffer.data(), l);
      return r;
    }
    tDEREncoding e;
    e.fItem = aItem;
    // A structure built here, encoded by this module's own coders: header and contents go
    // into one array (no contents array copied behind the header).
    if ((ClassType() == &tDERCoder::ClassRec || ClassType() == &tDERContentCoder::ClassRec) && !AsChoice(aItem) &&
        !aItem->HasReadingCoder() && aItem->GetConstructed()) {
      if (!ItemPresent(aItem)) {
        InternalEncodeRootHeaders(e);
        return TBytes(e.fTags.data(), e.fTags.size());
      }
      tPooledEntries pooled;
      tDEREncodings& entries = pooled.fEntries;
      int32_t count = 0;
      InternalInitEncoding(aItem, entries, count);
      e.fLength = entries[0].fLength;
      InternalEncodeRootHeaders(e);
      return AssembleEntries(*this, entries, count, e.fTags.data(), e.fTags.size());
    }
    e.fData = EncodeContents(aItem, false);
    e.fLength = e.fData.Length();
    InternalEncodeRootHeaders(e);
    TBytes r(e.fTags.size() + e.fData.size());
    if (!e.fTags.empty()) std::memcpy(r.data(), e.fTags.data(), e.fTags.size());
    if (!e.fData.empty()) std::memcpy(r.data() + e.fTags.size(), e.fData.data(), e.fData.size());
    return r;
  }
  // A CHOICE: the contents of its selected alternative.
  if (tASN1CustomChoice* c = AsChoice(aItem)) return EncodeContents(c->GetData()->GetStruct(), false);
  int32_t o = 0, l = 0;
  tDERCoder* reader = nullptr;
  if (CopyableWindow(aItem, o, l, reader)) return TBytes(reader->fBuffer.data() + o, static_cast<size_t>(l));
  if (aItem->GetConstructed()) {
    if (!ItemPresent(aItem)) return TBytes();
    // The entries grow as the pass goes: one walk over the items instead of a counting
    // walk and a filling walk (InternalCountItems answers the same number).
    tPooledEntries pooled;
    tDEREncodings& entries = pooled.fEntries;
    int32_t count = 0;
    InternalInitEncoding(aItem, entries, count);
    return AssembleEntries(*this, entries, count, nullptr, 0);
  }
  return InternalEncodedContents(aItem);
}

OctetString tDERCoder::EncodeContentsOS(tASN1Base* aItem, bool aIncludeTag) {
  if (!aIncludeTag) {
    if (IPtr<iASN1OctetString> os = Supports<iASN1OctetString>(static_cast<iASN1Base*>(aItem)))
      return os->ContentAsOctetString();
  }
  TBytes b = EncodeContents(aItem, aIncludeTag);
  return OctetString(b.data(), b.size());
}

int32_t tDERCoder::CalculateLength(tASN1Base*, bool) { return 0; }

int32_t tDERCoder::InternalCountItems(tASN1Base* aStruct) {
  tASN1Base::tNestingGuard depth(aStruct);
  int32_t o, l;
  tDERCoder* reader;
  if (CopyableWindow(aStruct, o, l, reader)) return 1;
  int32_t n = 1;
  IPtr<iASN1CustomStruct> s = StructOf(aStruct);
  if (!s) return n;
  const int32_t count = s->GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    IPtr<iASN1Base> item = s->GetItems(i);
    if (!item) continue;
    tASN1Base* it = item->GetStruct();
    if (!ItemPresent(it)) continue;
    it = Encoded(it);
    n += it->GetConstructed() ? InternalCountItems(it) : 1;
  }
  return n;
}

void tDERCoder::InternalInitEncoding(tASN1Base* aItem, tDEREncodings& aEncodings, int32_t& aCount) {
  tASN1Base::tNestingGuard depth(aItem);
  const size_t idx = static_cast<size_t>(aCount);
  if (idx >= aEncodings.size()) {
    if (aEncodings.size() == aEncodings.capacity()) aEncodings.reserve(std::max<size_t>(16, aEncodings.size() * 2));
    while (aEncodings.size() <= idx) aEncodings.emplace_back();
  } else {
    aEncodings[idx] = tDEREncoding{};
  }
  aEncodings[idx].fItem = aItem;
  int32_t o = 0, l = 0;
  tDERCoder* reader = nullptr;
  // 1. Copied from the buffer that read it.
  if (CopyableWindow(aItem, o, l, reader)) {
    aEncodings[idx].fData = reader->fBuffer.Share();
    aEncodings[idx].fOffset = o;
    aEncodings[idx].fLength = l;
    ++aCount;
    return;
  }
  ++aCount;
  // 2. A plain small INTEGER written by a coder of this module goes into the entry itself,
  // with no array of its own (heirs of either class, which may override the encoders, take
  // the general way). The class is primitive: tested before the structures, whose test
  // asks the class for its tag.
  if (aItem->ClassType() == &tASN1SmallInteger::ClassRec &&
      (ClassType() == &tDERCoder::ClassRec || ClassType() == &tDERContentCoder::ClassRec)) {
    tDEREncoding& e = aEncodings[idx];
    e.fSmallCount = TwosComplementInto(static_cast<tASN1SmallInteger*>(aItem)->tASN1SmallInteger::ContentAsInt64(), e.fSmall);
    e.fLength = e.fSmallCount;
    return;
  }
  // 3. Constructed: headers only; its items follow as later entries. When this structure
  // was read by a DER coder, an unchanged item read by that coder keeps the header octets
  // it was read with: they are the gap between the end of what precedes it and its
  // contents, checked to open an element that ends where the item's contents end.
  if (aItem->GetConstructed()) {
    int64_t total = 0;
    tDERCoder* pr = AsDER(aItem->ReadingCoder());
    int64_t prevEnd = -1, parentEnd = -1;
    const tASN1ReadTagState ps = aItem->ReadTagState();
    if (pr && !pr->fBuffer.empty() && (ps == rtsGeneric || ps == rtsContent)) {
      prevEnd = aItem->ReadOnlyState().fOffset;
      parentEnd = prevEnd + aItem->ReadOnlyState().fLength;
    }
    if (IPtr<iASN1CustomStruct> s = StructOf(aItem)) {
      const bool custom = IsCustomStruct(aItem);
      // Every element of a SEQUENCE OF or SET OF has the definition of component 0.
      std::optional<tASN1FieldDefinition> elementDef;
      if (custom && aItem->ClassType()->InheritsFrom(&tASN1CustomOFStruct::ClassRec))
        elementDef = GetFieldDefinition(static_cast<tASN1CustomStruct*>(aItem), 0);
      const int32_t count = s->GetItemCount();
      // Room for an entry per item at once (geometric growth kept for nested structures):
      // growing by doubling from the pool's size moved every entry of a long SEQUENCE OF
      // about once more.
      if (const size_t need = static_cast<size_t>(aCount) + static_cast<size_t>(count); need > aEncodings.capacity())
        aEncodings.reserve(std::max(need, 2 * aEncodings.capacity()));
      // The items of a SEQUENCE or SET and their OF forms under one shared hold.
      std::optional<tASN1CustomStruct::tItemSnapshot> snapshot;
      if (custom) snapshot.emplace(static_cast<tASN1CustomStruct*>(aItem));
      for (int32_t i = 0; i < count; ++i) {
        IPtr<iASN1Base> item;
        if (snapshot) snapshot->Prefetch(static_cast<size_t>(i));
        tASN1Base* it = snapshot ? snapshot->At(static_cast<size_t>(i)) : nullptr;
        if (!it) {
          if (!(item = s->GetItems(i))) continue;
          it = item->GetStruct();
        }
        if (!ItemPresent(it)) continue;
        const size_t c = static_cast<size_t>(aCount);
        // (Most items are no CHOICE: that test inline.)
        InternalInitEncoding(AsChoice(it) ? Encoded(it) : it, aEncodings, aCount);
        aEncodings[c].fItem = it;
        bool copied = false;
        if (prevEnd >= 0 && aEncodings[c].fData.SameStorage(pr->fBuffer) && aEncodings[c].fOffset >= prevEnd) {
          int32_t p = static_cast<int32_t>(prevEnd), l = static_cast<int32_t>(parentEnd - prevEnd);
          tHdr h;
          try {
            copied = pr->InternalReadHeader(h, p, l) && h.fLength >= 0 && p <= aEncodings[c].fOffset &&
                     static_cast<int64_t>(p) + h.fLength ==
                         static_cast<int64_t>(aEncodings[c].fOffset) + aEncodings[c].fLength;
          } catch (const Exception&) {
            copied = false;
          }
          if (copied)
            aEncodings[c].fTags.Assign(pr->fBuffer.data() + prevEnd, static_cast<size_t>(aEncodings[c].fOffset - prevEnd));
        }
        if (!copied) {
          // A small INTEGER in its entry was written by a coder of this module, whose header
          // encoders it may take the short way for: its own tag only.
          tDEREncoding& e = aEncodings[c];
          if (custom) {
            // (No optional definition per item: constructing one cleared it whole.)
            auto headers = [&](const tASN1FieldDefinition& fd) {
              if (e.fSmallCount && fd.fTagDef.fTagKind == atkDefault) SmallIntegerHeader(e);
              else InternalEncodeFieldHeaders(fd, e);
            };
            if (elementDef) headers(*elementDef);
            else headers(GetFieldDefinition(static_cast<tASN1CustomStruct*>(aItem), i));
          } else if (e.fSmallCount) {
            SmallIntegerHeader(e);
          } else {
            InternalEncodeRootHeaders(e);
          }
        }
        // Where the next item's element starts in the same buffer, when that is known.
        const tASN1ReadTagState is = it->ReadTagState();
        if (prevEnd >= 0 && it->ReadingCoder() == pr && (is == rtsGeneric || is == rtsContent))
          prevEnd = static_cast<int64_t>(it->ReadOnlyState().fOffset) + it->ReadOnlyState().fLength;
        else
          prevEnd = -1;
        total += static_cast<int64_t>(aEncodings[c].fTags.size()) + aEncodings[c].fLength;
        if (total > INT32_MAX) throw eASN1DataError(Format("Too large field: ~2^%d octets", 32));
      }
    }
    aEncodings[idx].fLength = static_cast<int32_t>(total);
    return;
  }
  // 4. A BOOLEAN: one octet, written at assembly.
  tASN1TagDefinition t;
  bool skip;
  GetTagDefinition(aItem, 0, t, skip);
  if (IsUniversalBoolean(t)) {
    aEncodings[idx].fLength = 1;
    return;
  }
  // 5. Any other primitive.
  aEncodings[idx].fData = InternalEncodedContents(aItem);
  aEncodings[idx].fOffset = 0;
  aEncodings[idx].fLength = aEncodings[idx].fData.Length();
}

void dercoder::tDERHeaderOctets::Prepend(const uint8_t* aData, size_t aCount) {
  if (!aCount) return;
  if (aCount > UINT32_MAX - fCount) throw eASN1DataError(Format("Too large field: ~2^%d octets", 32));
  if (fSpill.empty() && fCount + aCount <= cInline) {
    std::memcpy(fInline + (cInline - fCount - aCount), aData, aCount);
    fCount += static_cast<uint32_t>(aCount);
    return;
  }
  if (fSpill.empty()) fSpill.assign(fInline + (cInline - fCount), fInline + cInline);
  fSpill.insert(fSpill.begin(), aData, aData + aCount);
  fCount += static_cast<uint32_t>(aCount);
}

void tDERCoder::InternalEncodeHeader(const tASN1TagDefinition& aTag, int32_t& aLength,
                                     dercoder::tDERHeaderOctets& aHeaders) {
  const bool wrapsBits = aTag.fCls == cASN1Universal && aTag.fTag == 3 && aTag.fTagKind == atkExplicit;
  const int64_t content = static_cast<int64_t>(aLength) + (wrapsBits ? 1 : 0);
  if (content > INT32_MAX) throw eASN1DataError(Format("Too large field: ~2^%d octets", 32));
  uint8_t h[17];
  size_t n = HeaderOctets(aTag, static_cast<int32_t>(content), h);
  if (wrapsBits) h[n++] = 0x00;  // the unused-bits octet
  const size_t before = aHeaders.size();
  aHeaders.Prepend(h, n);
  VQ_ASSERT(aHeaders.size() == before + n, "vqDERCoder: header size");
  if (static_cast<int64_t>(aLength) + static_cast<int64_t>(n) > INT32_MAX)
    throw eASN1DataError(Format("Too large field: ~2^%d octets", 32));
  aLength += static_cast<int32_t>(n);
}

void tDERCoder::InternalEncodeHeader(const tASN1TagDefinition& aTag, int32_t& aLength, TBytes& aHeaders) {
  dercoder::tDERHeaderOctets h;
  h.Assign(aHeaders.data(), aHeaders.size());
  InternalEncodeHeader(aTag, aLength, h);
  aHeaders = TBytes(h.data(), h.size());
}

namespace {
// Which of the item's tags (index 0 innermost) get a header, given the implicit flag the
// outermost one starts with.
struct tHeaderPlan {
  static constexpr int32_t cInline = 8;
  tASN1TagDefinition fInline[cInline];
  bool fWrittenInline[cInline];
  std::vector<tASN1TagDefinition> fMore;
  std::vector<uint8_t> fWrittenMore;
  int32_t fCount = 0;
  tASN1TagDefinition& Tag(int32_t i) { return fCount <= cInline ? fInline[i] : fMore[static_cast<size_t>(i)]; }
  bool Written(int32_t i) const { return fCount <= cInline ? fWrittenInline[i] : fWrittenMore[static_cast<size_t>(i)] != 0; }
  void SetWritten(int32_t i, bool v) {
    if (fCount <= cInline) fWrittenInline[i] = v;
    else fWrittenMore[static_cast<size_t>(i)] = v;
  }
};

void MakeHeaderPlan(tDERCoder& aCoder, tASN1Base* aItem, bool aImplicit, tHeaderPlan& aPlan) {
  const int32_t n = aCoder.GetTagCount(aItem);
  aPlan.fCount = n;
  if (n > tHeaderPlan::cInline) {
    aPlan.fMore.resize(static_cast<size_t>(n));
    aPlan.fWrittenMore.assign(static_cast<size_t>(n), 0);
  }
  bool implicit = aImplicit;
  for (int32_t i = n - 1; i >= 0; --i) {
    bool skip = false;
    tASN1TagDefinition& t = aPlan.Tag(i);
    aCoder.GetTagDefinition(aItem, i, t, skip);
    aPlan.SetWritten(i, false);
    if (t.fTagKind == atkUndef) {
      VQ_ASSERT(!implicit, "vqDERCoder: an untagged type under an implicit tag");
      continue;
    }
    aPlan.SetWritten(i, !implicit && !skip);
    implicit = t.fTagKind == atkImplicit;
  }
}
}  // namespace

void tDERCoder::InternalEncodeRootHeaders(tDEREncoding& aEntry) {
  tHeaderPlan plan;
  MakeHeaderPlan(*this, aEntry.fItem, false, plan);
  int32_t length = aEntry.fLength;
  aEntry.fTags.Assign(nullptr, 0);
  for (int32_t i = 0; i < plan.fCount; ++i)
    if (plan.Written(i)) InternalEncodeHeader(plan.Tag(i), length, aEntry.fTags);
}

void tDERCoder::InternalEncodeFieldHeaders(const tASN1FieldDefinition& aField, tDEREncoding& aEntry) {
  const tASN1TagKind kind = aField.fTagDef.fTagKind;
  if (ImplicitOnChoice(kind, aEntry.fItem->ClassType())) {
    tASN1FieldDefinition f = aField;
    f.fTagDef.fTagKind = atkExplicit;
    f.fTagDef.fConstructed = true;
    InternalEncodeFieldHeaders(f, aEntry);
    return;
  }
  tHeaderPlan plan;
  MakeHeaderPlan(*this, aEntry.fItem, kind == atkImplicit, plan);
  int32_t length = aEntry.fLength;
  aEntry.fTags.Assign(nullptr, 0);
  for (int32_t i = 0; i < plan.fCount; ++i)
    if (plan.Written(i)) InternalEncodeHeader(plan.Tag(i), length, aEntry.fTags);
  // The field's own tag as its definition states it (the reader checks the same form).
  if (kind == atkImplicit || kind == atkExplicit) InternalEncodeHeader(aField.fTagDef, length, aEntry.fTags);
}

// ---------------------------------------------------------------------------------------
// Content coder

Int64 tDERContentCoder::LoadFromStream(TStream& aStream, tASN1Base* aItem) {
  fRootTag = tHdr{aItem->GetCls(), aItem->GetConstructed(), aItem->GetTag(), 0};
  ReadBufferFromStream(aStream, -1);
  fRootTag.fLength = fBuffer.Length();
  aItem->SetPresent(true);
  aItem->LoadFromCoder(this);
  return fRootTag.fLength;
}

Int64 tDERContentCoder::SaveToStream(TStream& aStream, tASN1Base* aItem) {
  TBytes b = EncodeContents(aItem, false);
  aStream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  return static_cast<Int64>(b.size());
}

// ---------------------------------------------------------------------------------------

tASN1DataCoderClass fmtDER() noexcept { return &tDERCoder::ClassRec; }
tASN1DataCoderClass fmtDERContent() noexcept { return &tDERContentCoder::ClassRec; }

void vqDERCoder_Initialize() { tDERCoder::ClassRec.RegisterAsDefaultCoder(); }
void vqDERCoder_Finalize() {}

}  // namespace vq
