// Module vqASN1Base, the coder base: tASN1DataCoder, the abstract encoding rules that read
// an encoding into a tree of values and write a tree out again. The values know no
// encoding; they call the coder to match tags, locate components, decode and encode
// contents. A coder keeps the octets it read (in wiping storage) and lives, as a collected
// object, while any value it read holds it.
#pragma once

#include "rtl.h"
#include "streams.h"
#include "dateutils.h"
#include "vqGC.h"
#include "vqASN1Base.Meta.h"
#include "vqASN1Base.Value.h"

namespace VQ_API vq {

// Declared for a textual armoured coder; no class of the library implements it.
struct iPEMCoder : virtual iASN1DataCoder {
  VQ_IID(iPEMCoder, "{4A668D39-561C-4029-9CB2-0FEBEFD3B3D5}");
};

// The class record of a coder class ("class of tASN1DataCoder").
struct tASN1DataCoderMeta {
  const char* fClassName;
  tASN1DataCoderClass fParent;
  tASN1DataCoder* (*fCreate)(tGCCreateAcquiredMode);  // nil for an abstract class
  // Whether octets read by a coder of this class are valid output for aCoder.
  bool (*fFormatIsEnsured)(tASN1DataCoderClass, tASN1DataCoder* aCoder);

  const char* ClassName() const noexcept { return fClassName; }
  bool FormatIsEnsured(tASN1DataCoder* aCoder) const { return fFormatIsEnsured(this, aCoder); }
  bool InheritsFrom(tASN1DataCoderClass aBase) const noexcept;
  tASN1DataCoder* Create(tGCCreateAcquiredMode aMode) const;
  IPtr<iASN1DataCoder> CreateCoder() const;
  // Makes this class the process-wide default coder class.
  void RegisterAsDefaultCoder() const;
  // Copies aSource into aDest through an encoding of this class; aDest becomes read-only.
  void CopyStreamedContents(const IPtr<iASN1Base>& aSource, const IPtr<iASN1Base>& aDest) const;
};

namespace detail {
template <class Self>
tASN1DataCoder* ASN1CreateCoder(tGCCreateAcquiredMode aMode) {
  return GCNew<Self>(aMode);
}
template <class Self>
consteval tASN1DataCoderMeta MakeASN1CoderMeta(const char* aName, tASN1DataCoderClass aParent) {
  return tASN1DataCoderMeta{
      .fClassName = aName,
      .fParent = aParent,
      .fCreate = []() consteval -> tASN1DataCoder* (*)(tGCCreateAcquiredMode) {
        if constexpr (std::is_abstract_v<Self>)
          return nullptr;
        else
          return &ASN1CreateCoder<Self>;
      }(),
      .fFormatIsEnsured = static_cast<bool (*)(tASN1DataCoderClass, tASN1DataCoder*)>(&Self::FormatIsEnsured),
  };
}
}  // namespace detail

class tASN1DataCoder : public tGCAbstractObject, public virtual iASN1DataCoder, public virtual iASN1DataCoderField {
  GC_FIELDS(tASN1DataCoder, tGCAbstractObject)

 public:
  static constinit const tASN1DataCoderMeta ClassRec;
  virtual tASN1DataCoderClass ClassType() const noexcept { return &ClassRec; }
  const char* ClassName() const noexcept override { return "tASN1DataCoder"; }

  // A coder has no lock: its buffer does not change after reading.
  void InitializeLock() override {}
  void FinalizeLock() override {}
  void Lock() override {}
  void Unlock() override {}

  // Class function: the reading coder's class is exactly aCoder's.
  static bool FormatIsEnsured(tASN1DataCoderClass aSelf, tASN1DataCoder* aCoder);

  // ----- the contract (offsets and lengths are positions in the coder's buffer; a negative
  // length is an indefinite length)
  virtual void DoResolveChoiceFromCoder(tASN1CustomChoice* aChoice);
  virtual void DoReadChoiceFromCoder(tASN1CustomChoice* aChoice);
  // Matches aTag at aOffset within aLength; on a match moves the window onto what the tag
  // encloses. aImplicit in: the outer tag was implicit (this one is absent); out: this
  // tag's kind is atkImplicit.
  virtual bool CheckReadTag(const tASN1TagDefinition& aTag, int32_t& aOffset, int32_t& aLength, bool& aImplicit,
                            bool& aConstrMismatch, int32_t& aClosingTagCount, bool aInnermost) = 0;
  // Matches the root's outermost tag; places aData on the whole buffer in rtsFirstMetaTag.
  virtual bool ReadRootTag(tASN1Base* aData) = 0;
  // Looks for component aIndex of aParent, described by aHdr, in the running window.
  virtual bool ReadHeader(tASN1Base* aParent, int32_t aIndex, const tASN1FieldDefinition& aHdr, int32_t& aOffset,
                          int32_t& aLength, tASN1FieldOffset& aFieldOffset, tExtensionVersionStatus& aExtStatus,
                          Cardinal& aExtVersion) = 0;
  // The next element without a definition, placed in rtsGeneric; nil when nothing is left.
  virtual IPtr<iASN1Base> ReadGenericItem(tASN1GenericStruct* aParent, int32_t& aOffset, int32_t& aLength) = 0;
  // Contents decoders, one per result type.
  virtual void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, bool& aResult) = 0;
  virtual void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, Integer& aResult) = 0;
  virtual void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, Int64& aResult) = 0;
  virtual void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, IPtr<iMPInteger>& aResult) = 0;
  virtual void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, IPtr<iDSInteger>& aResult) = 0;
  virtual void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, TBytes& aResult) = 0;
  virtual void ReadContentOID(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, ObjectIdentifier& aResult) = 0;
  virtual void ReadContentAnsi(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, AnsiString& aResult) = 0;
  virtual void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, UnicodeString& aResult) = 0;
  virtual void ReadContent(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, SYSTEMTIME& aResult) = 0;
  // Contents encoders: into aBuffer at aOffset (answering aBuffer) or, with an empty
  // buffer, into a new array.
  virtual TBytes WriteBoolean(bool aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteSmallInteger(Int64 aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteLargeInteger(const IPtr<iMPInteger>& aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteLargeInteger(const IPtr<iDSInteger>& aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteNamedInteger(tASN1Base* aData, Integer aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteBitString(tASN1Base* aData, const TBytes& aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteOctetString(const TBytes& aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteNull(bool aPresent, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteObjectIdentifier(const ObjectIdentifier& aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteString(const UnicodeString& aValue, Byte aTag, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteUtcTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteGeneralizedTimeTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  virtual TBytes WriteX509GeneralizedTimeTime(const SYSTEMTIME& aValue, const TBytes& aBuffer, int32_t aOffset) = 0;
  // The encoding of aItem, with its tags when aIncludeTag, else its contents only.
  virtual TBytes EncodeContents(tASN1Base* aItem, bool aIncludeTag) = 0;
  virtual OctetString EncodeContentsOS(tASN1Base* aItem, bool aIncludeTag) = 0;
  virtual int32_t CalculateLength(tASN1Base* aData, bool aWithTag) = 0;
  // Reads one encoding from the stream's position into the buffer and aItem from it;
  // answers the octets consumed.
  virtual Int64 LoadFromStream(TStream& aStream, tASN1Base* aItem) = 0;
  // EncodeContents(aItem, True) written to the stream; answers its length.
  virtual Int64 SaveToStream(TStream& aStream, tASN1Base* aItem);

  // ----- static operations
  // A new instance of the default coder class (eASN1NotSupported when none is registered).
  static IPtr<iASN1DataCoder> DefaultCoder();
  static tASN1DataCoderClass DefaultCoderClass() noexcept;
  tASN1DataCoder* GetCoder() override { return this; }
  void DoReadFromCoder(tASN1Base* aItem);
  void DoReadItemFromCoder(tASN1Base* aItem, int32_t aIndex);
  void DoRemoveFromCoder(tASN1Base* aItem);
  bool HasSelfAsCoder(tASN1Base* aItem);
  bool ReadHeadersOfData(tASN1Base* aItem);
  bool EnsureReadTags(tASN1Base* aItem);
  bool GetOffsetAndLength(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength);
  bool EnsureGetOffsetAndLength(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength);
  // The copy-or-encode test: True when aItem's contents stand unchanged in the buffer of
  // its reading coder aCoder, at aOffset/aLength, and this coder may copy them.
  bool EnsureGetOffsetLengthAndCoder(tASN1Base* aItem, int32_t& aOffset, int32_t& aLength, tASN1DataCoder*& aCoder);
  int32_t GetTagCount(tASN1Base* aItem);
  void GetTagDefinition(tASN1Base* aItem, int32_t aIndex, tASN1TagDefinition& aTag, bool& aSkip);
  tASN1FieldDefinition GetFieldDefinition(tASN1CustomStruct* aStruct, int32_t aIndex);
  tASN1FieldDefinition GetChoiceDefinition(tASN1CustomChoice* aChoice, int32_t aIndex);
  bool TagIsExtension(tASN1Base* aItem, const tASN1TagDefinition& aTag, int32_t aIndex, int32_t aVersion);
  void SetOffsetAndLength(tASN1Base* aItem, int32_t aOffset, int32_t aLength, tASN1ReadTagState aState);
  TBytes InternalEncodedContents(tASN1Base* aItem);
  // The short write forms: a new array of contents octets.
  TBytes WriteBoolean(bool aValue) { return WriteBoolean(aValue, TBytes(), 0); }
  TBytes WriteSmallInteger(Int64 aValue) { return WriteSmallInteger(aValue, TBytes(), 0); }
  TBytes WriteLargeInteger(const IPtr<iMPInteger>& aValue) { return WriteLargeInteger(aValue, TBytes(), 0); }
  TBytes WriteLargeInteger(const IPtr<iDSInteger>& aValue) { return WriteLargeInteger(aValue, TBytes(), 0); }
  TBytes WriteNamedInteger(tASN1Base* aData, Integer aValue) { return WriteNamedInteger(aData, aValue, TBytes(), 0); }
  TBytes WriteBitString(tASN1Base* aData, const TBytes& aValue) { return WriteBitString(aData, aValue, TBytes(), 0); }
  TBytes WriteOctetString(const TBytes& aValue) { return WriteOctetString(aValue, TBytes(), 0); }
  TBytes WriteNull(bool aPresent) { return WriteNull(aPresent, TBytes(), 0); }
  TBytes WriteObjectIdentifier(const ObjectIdentifier& aValue) { return WriteObjectIdentifier(aValue, TBytes(), 0); }
  TBytes WriteString(const UnicodeString& aValue, Byte aTag) { return WriteString(aValue, aTag, TBytes(), 0); }
  TBytes WriteUtcTime(const SYSTEMTIME& aValue) { return WriteUtcTime(aValue, TBytes(), 0); }
  TBytes WriteGeneralizedTimeTime(const SYSTEMTIME& aValue) { return WriteGeneralizedTimeTime(aValue, TBytes(), 0); }
  TBytes WriteX509GeneralizedTimeTime(const SYSTEMTIME& aValue) { return WriteX509GeneralizedTimeTime(aValue, TBytes(), 0); }

 protected:
  tASN1DataCoder() = default;
  ~tASN1DataCoder() override = default;
  // Reads aItem's tags (its state up to rtsGeneric) under its exclusive hold; aItem was read
  // by this coder.
  void ReadTagsOf(tASN1Base* aItem);
};

// The CRTP helper of coder classes: class record, ClassType(), ClassName(), collector record.
template <class Self, class Parent, tASN1ClassName Name>
class tASN1CoderClass : public Parent {
 public:
  using GCSelf = Self;
  static std::span<const tGCFieldInfo> GCOwnFields() noexcept { return {}; }
  static tGCClass GCClassOf() noexcept {
    static const tGCClassRec r{Name.fText, Parent::GCClassOf(), &tASN1CoderClass::GCOwnFields, true};
    return &r;
  }
  tGCClass GCClassInfo() const noexcept override { return Self::GCClassOf(); }
  static constinit const tASN1DataCoderMeta ClassRec;
  tASN1DataCoderClass ClassType() const noexcept override { return &ClassRec; }
  const char* ClassName() const noexcept override { return Name.fText; }
};

template <class Self, class Parent, tASN1ClassName Name>
constinit const tASN1DataCoderMeta tASN1CoderClass<Self, Parent, Name>::ClassRec =
    detail::MakeASN1CoderMeta<Self>(Name.fText, &Parent::ClassRec);

}  // namespace vq
