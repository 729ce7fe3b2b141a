// Module vqDERCoder: the DER encoding rules. tDERCoder reads a root element from a stream,
// keeps its content octets and lets every value locate and decode its own part lazily; it
// writes values as DER (definite lengths, shortest forms), copying the octets of unchanged
// subtrees read by any DER coder instead of encoding them again. tDERContentCoder does the
// same for content octets without the outermost header. Indefinite lengths are recognised
// and refused.
//
// Reading is bounded: every element must fit the window of the element that holds it
// ("Reading beyond end of data"), windows are checked in 64 bits against the buffer, tag
// numbers above $FFFFFFFE are refused, and encoding refuses nesting deeper than 128 levels.
#pragma once

#include <cstring>
#include <vector>

#include "rtl.h"
#include "streams.h"
#include "vqASN1Base.h"

namespace VQ_API vq {

// Records of this module whose names the DER header objects of vqDERUtils also use.
namespace dercoder {

// One element header as read.
struct tDERHeader {
  Byte fCls = 0;
  bool fConstructed = false;
  Cardinal fTag = 0;
  int32_t fLength = 0;  // -1: the indefinite form
};

// Header octets of one entry, outermost first, built by prepending; a few headers fit in
// place, more spill to the heap. (Headers hold no secret: no wiping storage needed.)
class tDERHeaderOctets {
 public:
  // Two or three headers fit in place (an entry per item of a pass: kept small).
  static constexpr size_t cInline = 20;
  // The octets in place are written before they are read: not cleared at construction.
  tDERHeaderOctets() noexcept {}
  const uint8_t* data() const noexcept { return fSpill.empty() ? fInline + (cInline - fCount) : fSpill.data(); }
  size_t size() const noexcept { return fCount; }
  bool empty() const noexcept { return fCount == 0; }
  void Prepend(const uint8_t* aData, size_t aCount);
  void Assign(const uint8_t* aData, size_t aCount) {
    fSpill.clear();
    if (aCount <= cInline) {  // a header or two, in place (none: no copy from a nil pointer)
      if (aCount) std::memcpy(fInline + (cInline - aCount), aData, aCount);
      fCount = static_cast<uint32_t>(aCount);
      return;
    }
    fCount = 0;
    Prepend(aData, aCount);
  }

 private:
  uint8_t fInline[cInline];
  uint32_t fCount = 0;
  std::vector<uint8_t> fSpill;
};

// One entry of an encoding pass.
struct tDEREncoding {
  // Made once per item of every pass: nothing is cleared beyond what is read unwritten.
  tDEREncoding() noexcept {}
  tASN1Base* fItem = nullptr;
  tDERHeaderOctets fTags;  // header octets, outermost first
  TBytes fData;  // contents of a primitive, or the whole buffer of the coder that read it
  int32_t fOffset = 0;
  int32_t fLength = 0;
  // Contents of up to 8 octets held in the entry itself (fData empty, fLength of them).
  uint8_t fSmall[8];
  uint8_t fSmallCount = 0;
};
static_assert(sizeof(tDEREncoding) <= 96, "an entry per item of every encoding pass: kept small");
using tDEREncodings = std::vector<tDEREncoding>;

}  // namespace dercoder

class tDERCoder : public tASN1CoderClass<tDERCoder, tASN1DataCoder, "tDERCoder"> {
  GC_FIELDS(tDERCoder, tASN1DataCoder, GC_FIELD(fRoot))

 public:
  // One per value read: defined beside the vtable, as tASN1SmallInteger's.
  tDERCoder();
  ~tDERCoder() override;

  using tASN1DataCoder::WriteBoolean;
  using tASN1DataCoder::WriteSmallInteger;
  using tASN1DataCoder::WriteLargeInteger;
  using tASN1DataCoder::WriteNamedInteger;
  using tASN1DataCoder::WriteBitString;
  using tASN1DataCoder::WriteOctetString;
  using tASN1DataCoder::WriteNull;
  using tASN1DataCoder::WriteObjectIdentifier;
  using tASN1DataCoder::WriteString;
  using tASN1DataCoder::WriteUtcTime;
  using tASN1DataCoder::WriteGeneralizedTimeTime;
  using tASN1DataCoder::WriteX509GeneralizedTimeTime;

  // Any DER coder (this class or an heir).
  static bool FormatIsEnsured(tASN1DataCoderClass aSelf, tASN1DataCoder* aCoder);

  bool CheckReadTag(const tASN1TagDefinition& aTag, int32_t& aOffset, int32_t& aLength, bool& aImplicit,
                    bool& aConstrMismatch, int32_t& aClosingTagCount, bool aInnermost) override;
  bool ReadRootTag(tASN1Base* aData) override;
  bool ReadHeader(tASN1Base* aParent, int32_t aIndex, const tASN1FieldDefinition& aHdr, int32_t& aOffset,
                  int32_t& aLength, tASN1FieldOffset& aFieldOffset, tExtensionVersionStatus& aExtStatus,
                  Cardinal& aExtVersion) override;
  IPtr<iASN1Base> ReadGenericItem(tASN1GenericStruct* aParent, int32_t& aOffset, int32_t& aLength) override;
  void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, bool& aResult) override;
  void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, Integer& aResult) override;
  void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, Int64& aResult) override;
  void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, IPtr<iMPInteger>& aResult) override;
  void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, IPtr<iDSInteger>& aResult) override;
  void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, TBytes& aResult) override;
  void ReadContentOID(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, ObjectIdentifier& aResult) override;
  void ReadContentAnsi(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, AnsiString& aResult) override;
  void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, UnicodeString& aResult) override;
  void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, SYSTEMTIME& aResult) override;
  TBytes WriteBoolean(bool aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteSmallInteger(Int64 aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteLargeInteger(const IPtr<iMPInteger>& aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteLargeInteger(const IPtr<iDSInteger>& aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteNamedInteger(tASN1Base* aData, Integer aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteBitString(tASN1Base* aData, const TBytes& aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteOctetString(const TBytes& aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteNull(bool aPresent, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteObjectIdentifier(const ObjectIdentifier& aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteString(const UnicodeString& aValue, Byte aTag, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteUtcTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteGeneralizedTimeTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes WriteX509GeneralizedTimeTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) override;
  TBytes EncodeContents(tASN1Base* aItem, bool aIncludeTag) override;
  OctetString EncodeContentsOS(tASN1Base* aItem, bool aIncludeTag) override;
  // An unchanged root is written straight from the octets it was read from.
  Int64 SaveToStream(TStream& aStream, tASN1Base* aItem) override;
  // Answers 0: nothing asks this coder for a length.
  int32_t CalculateLength(tASN1Base* aData, bool aWithTag) override;
  Int64 LoadFromStream(TStream& aStream, tASN1Base* aItem) override;

  // ----- own operations
  // The root header from the stream; answers the number of header octets.
  virtual int32_t InternalReadHeaderFromStream(TStream& aStream, dercoder::tDERHeader& aHeader);
  virtual int32_t ReadRootTagFromStream(TStream& aStream);
  // One header from the buffer within the window, which moves past it; False when the
  // window ends before the header does.
  virtual bool InternalReadHeader(dercoder::tDERHeader& aHeader, int32_t& aOffset, int32_t& aLength);
  virtual int32_t OffsetOfNextNonExtension(tASN1Base* aParent, int32_t aOffset, int32_t aLength, int32_t aIndex,
                                           Cardinal aTag);
  virtual int32_t InternalCountItems(tASN1Base* aStruct);
  virtual void InternalInitEncoding(tASN1Base* aItem, dercoder::tDEREncodings& aEncodings, int32_t& aCount);
  virtual void InternalEncodeHeader(const tASN1TagDefinition& aTag, int32_t& aLength, dercoder::tDERHeaderOctets& aHeaders);
  // The same into a byte array.
  void InternalEncodeHeader(const tASN1TagDefinition& aTag, int32_t& aLength, TBytes& aHeaders);
  virtual void InternalEncodeRootHeaders(dercoder::tDEREncoding& aEntry);
  virtual void InternalEncodeFieldHeaders(const tASN1FieldDefinition& aField, dercoder::tDEREncoding& aEntry);
  // eInvalidDERData for a window outside the buffer.
  void CheckOffset(int32_t aOffset, int32_t aLength) const;
  void IncreaseOffsetAndLengthBy(int32_t& aOffset, int32_t& aLength, int64_t aCount) const;
  bool InternalReadTag(tASN1TagDefinition& aTag, int32_t& aOffset, int32_t& aLength);

  const dercoder::tDERHeader& RootTag() const noexcept { return fRootTag; }
  // The root element's content octets (read-only after loading).
  const TBytes& Buffer() const noexcept { return fBuffer; }

 protected:
  // Reads aCount octets (or, with aCount < 0, everything up to the end) into the buffer,
  // never allocating more than the stream can still deliver.
  void ReadBufferFromStream(TStream& aStream, int64_t aCount);
  // The window of a copyable item (read by a DER coder with a buffer, not modified). A value
  // built here has no reading coder: asked of every item of a pass, so that answer is inline.
  bool CopyableWindow(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, tDERCoder*& aReader) {
    return aItem->HasReadingCoder() && ReadCopyableWindow(aItem, aOffset, aLength, aReader);
  }
  // The DER coder that read aItem as its root from a stream, when aItem is unchanged: its
  // header octets and buffer are then aItem's encoding as read.
  tDERCoder* UnchangedRootReader(tASN1Base* aItem);
  bool ReadCopyableWindow(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, tDERCoder*& aReader);

  dercoder::tDERHeader fRootTag{};
  TBytes fBuffer;
  // The root read from the stream and its header octets as they stood there, so that an
  // unchanged root is written back with the very same header (a weak field: identity only).
  tGCRef<iGCWeakField> fRoot;
  TBytes fRootHeader;
};

class tDERContentCoder : public tASN1CoderClass<tDERContentCoder, tDERCoder, "tDERContentCoder"> {
 public:
  // The root's own tag stands in for the missing header; all octets to the stream's end
  // are the contents.
  Int64 LoadFromStream(TStream& aStream, tASN1Base* aItem) override;
  // Contents only.
  Int64 SaveToStream(TStream& aStream, tASN1Base* aItem) override;
};

// The formats passed to LoadFromStream and SaveToStream.
tASN1DataCoderClass fmtDER() noexcept;
tASN1DataCoderClass fmtDERContent() noexcept;

// Module start-up: tDERCoder becomes the default coder. Shut-down leaves it in place.
void vqDERCoder_Initialize();
void vqDERCoder_Finalize();

}  // namespace vq
