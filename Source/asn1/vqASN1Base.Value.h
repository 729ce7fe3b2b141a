// Module vqASN1Base, the value base: tASN1Base, one ASN.1 value held by the collector, with
// its interfaces, its reading state, typed content access and editing (overridden by the
// concrete types), comparison, value notation, loading and saving through a coder, and
// its per-object lock.
//
// Values read through a coder are decoded lazily: the coder locates the root, structures
// locate their components when first asked, primitives decode their contents when first
// asked, each under the value's exclusive lock with a re-check. What was read and not
// modified is written back by copying the octets it was read from.
//
// Heirs that override one overload of EditContent, ContentAsOctetString, ContentAsMPInt,
// ContentAsECPoint, ContentAsASN1Value or CopyStreamedContents bring the others back with
// a using-declaration (using tASN1Base::EditContent;).
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "rtl.h"
#include "streams.h"
#include "dateutils.h"
#include "vqGC.h"
#include "vqSecUtils.h"
#include "vqMPArithTypes.h"
#include "Veldrin.DSI.ArithTypes.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqASN1Base.Meta.h"

namespace VQ_API vq {

// ---------------------------------------------------------------------------------------
// Reading state

enum tASN1ReadTagState : uint8_t {
  rtsAbsent,                       // not located
  rtsField,                        // after the component's explicit tag; type's outer tag next
  rtsFieldConstrMismatch,
  rtsFieldImplicit,                // under an implicit component tag that replaces the outer tag
  rtsFieldImplicitConstrMismatch,
  rtsFirstMetaTag,                 // outermost tag matched; inner tags next
  rtsFirstMetaTagConstrMismatch,
  rtsGeneric,                      // all tags read: offset and length denote the contents
  rtsContent,                      // contents decoded (a structure: its components located)
};

struct tASN1FieldOffset {
  int32_t fOffset = 0;
  int32_t fLength = 0;
  tASN1ReadTagState fState = rtsAbsent;
};
using tASN1FieldOffsets = std::vector<tASN1FieldOffset>;

enum tExtensionVersionStatus : uint8_t { evsUnknown, evsAbsent, evsPresent };

// ---------------------------------------------------------------------------------------
// Interfaces

// The counted form of a coder, held in local variables and passed as arguments.
struct iASN1DataCoder : virtual IInterface {
  VQ_IID(iASN1DataCoder, "{48B69E04-22AB-4F00-BD86-A0538E98A1B0}");
  virtual tASN1DataCoder* GetCoder() = 0;
};

// The traced form in which a value holds its reading coder.
struct iASN1DataCoderField : virtual iGCField {
  VQ_IID(iASN1DataCoderField, "{36667312-9B81-4ECC-9764-71CF30670594}");
  virtual tASN1DataCoder* GetCoder() = 0;
};

struct iASN1CustomStruct;
struct iASN1CustomChoice;
struct iASN1CustomInstance;

struct iASN1Compat : virtual IInterface {
  virtual void TypeIdentify() = 0;
  virtual int32_t CalculateLength(tASN1DataCoder* aCoder, bool aWithTag) = 0;
  virtual void EditContent(const TBytes& aValue) = 0;  // content octets
  virtual OctetString ContentAsOctetString() = 0;
  virtual void CopyContents(IInterface* aSource) = 0;
};

struct iASN1CustomBase : virtual iASN1Compat {
  virtual Byte GetCls() = 0;
  virtual bool GetConstructed() = 0;
  virtual Cardinal GetTag() = 0;
  virtual UnicodeString GetTypeName() = 0;
  virtual tASN1RangeDefinition GetRange() = 0;
  virtual void SetCls(Byte aValue) = 0;
  virtual void SetConstructed(bool aValue) = 0;
  virtual void SetTag(Cardinal aValue) = 0;
  virtual void SetTypeName(const UnicodeString& aValue) = 0;
};

// The counted reference through which application code holds values.
struct iASN1Base : virtual iASN1CustomBase {
  VQ_IID(iASN1Base, "{57129FE1-5512-4A94-90B0-9519D5A6D4F6}");
  virtual tASN1Base* GetStruct() = 0;
};

// The traced form in which structures hold their items.
struct iASN1BaseField : virtual iGCField {
  VQ_IID(iASN1BaseField, "{DC33934A-52DC-4CFF-BFFF-53F6B6F268FB}");
  virtual tASN1Base* GetStruct() = 0;
};

// Declared for the parent link's type; the link itself holds the parent's iGCWeakField.
struct iASN1BaseWeakField : virtual iGCWeakField {
  VQ_IID(iASN1BaseWeakField, "{4EB6C29A-3E59-453F-A549-56011572AA24}");
  virtual tASN1Base* GetStruct() = 0;
};

// A SEQUENCE, SET, their OF forms or a generic structure (implemented by the structures).
struct iASN1CustomStruct : virtual iASN1CustomBase {
  VQ_IID(iASN1CustomStruct, "{CDDD3735-0B1E-4D4D-8386-55652737E924}");
  virtual tASN1Base* GetStruct() = 0;
  virtual int32_t GetItemCount() = 0;
  virtual IPtr<iASN1Base> GetItems(int32_t aIndex) = 0;
};
struct iASN1CustomStructField : virtual iGCField {
  VQ_IID(iASN1CustomStructField, "{3BBB62D8-68BF-43A6-B0FE-D469BAA92DDE}");
  virtual tASN1Base* GetStruct() = 0;
};

// CHOICE values and open types (built with the CHOICE issue).
struct iASN1CustomChoice : virtual iASN1CustomBase {
  VQ_IID(iASN1CustomChoice, "{AACA838E-4CB2-4A04-B453-0F9A6FEB0E08}");
  virtual tASN1Base* GetStruct() = 0;
};
struct iASN1CustomInstance : virtual iASN1CustomBase {
  VQ_IID(iASN1CustomInstance, "{828FA1CD-475D-4025-BC4C-DB5FEC603B17}");
  virtual tASN1Base* GetStruct() = 0;
};
struct iASN1InformationObjectContext : virtual iGCField {
  VQ_IID(iASN1InformationObjectContext, "{BC2005F7-5BE9-4F30-9C03-28BC920590A1}");
  virtual tASN1InformationObjectContext* GetContext() = 0;
};

// Contents of INTEGER and ENUMERATED values.
struct iASN1Integer : virtual iASN1Base {
  VQ_IID(iASN1Integer, "{031A0408-1554-4A91-9998-3DD39E93702F}");
  using iASN1Compat::EditContent;
  virtual Int64 ContentAsInt64() = 0;
  virtual Integer ContentAsInteger() = 0;
  virtual void ContentAsMPInt(const IPtr<iMPInteger>& X) = 0;
  virtual IPtr<iMPInteger> ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) = 0;
  virtual IPtr<iDSInteger> ContentAsDSInt(bool aLocal) = 0;
  virtual void EditContent(Int64 aValue) = 0;
  virtual void EditContent(const IPtr<iMPInteger>& aValue) = 0;
  virtual void EditContent(const IPtr<iDSInteger>& aValue) = 0;
};

// Contents of OCTET STRING values. ContentAsOctetString() and EditContent(TBytes) are
// those of iASN1Compat.
struct iASN1OctetString : virtual iASN1Base {
  VQ_IID(iASN1OctetString, "{7F184DD1-CB14-46B6-A55C-33A27908194E}");
  using iASN1Compat::ContentAsOctetString;
  virtual Int64 GetLength() = 0;
  virtual void ContentAsOctetString(IPtr<iSecretKey>& aOS) = 0;
};

// ---------------------------------------------------------------------------------------
// The value base

// Where a value read through a coder lies.
struct tReadOnlyState {
  tGCRef<iASN1DataCoderField> fCoder;  // the coder that read the value; nil when built here
  // Published with release once the value's own reading steps are done; read with acquire
  // by the lazy checks, which then see the final offset and length.
  std::atomic<tASN1ReadTagState> fReadTagState{rtsAbsent};
  int32_t fOffset = 0;
  int32_t fLength = 0;  // negative: indefinite length
  int32_t fClosingTagCount = 0;
  GC_RECORD(tReadOnlyState, GC_RECORD_FIELD(fCoder))
};

class tASN1Base : public tGCAbstractObject, public virtual iASN1Base, public virtual iASN1BaseField {
  GC_FIELDS(tASN1Base, tGCAbstractObject, GC_FIELD(fParent), GC_FIELD(fInformationObjectContext),
            GC_FIELD(fReadOnlyState))

 public:
  static constinit const tASN1BaseMeta ClassRec;
  // The record of the object's own class.
  virtual tASN1StructClass ClassType() const noexcept { return &ClassRec; }
  const char* ClassName() const noexcept override { return "tASN1Base"; }

  // The per-object lock (with UseLocks off: an own multi-reader/single-writer lock).
  void InitializeLock() override;
  void FinalizeLock() override;
  void Lock() override;    // shared, field mode
  void Unlock() override;
  // Primitives hold their references in single cells: the tracer reads them without the lock.
  bool TracedWithoutLock() noexcept override;
  tGCMREW& LockObject() { return *fLock; }

  // ----- class functions of tASN1Base (reached through the class record)
  static const tASN1ClassDefinition* MetaData(tASN1StructClass aSelf);
  static UnicodeString MetaTypeName(tASN1StructClass aSelf);
  static int32_t MetaTagCount(tASN1StructClass aSelf);
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);
  static tASN1RangeKind MetaRangeKind(tASN1StructClass aSelf);
  static Int64 MetaRangeLow(tASN1StructClass aSelf);
  static Int64 MetaRangeHigh(tASN1StructClass aSelf);
  static bool MetaSupportsTag(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers);
  static IPtr<iASN1Base> MetaCreateIfMatch(tASN1StructClass aSelf, const tASN1TagDefinition& aTag,
                                           tASN1Identifiers aIdentifiers);
  // A new value for a primitive element met without a definition.
  static IPtr<iASN1Base> DoCreatePrimitive(Byte aCls, Cardinal aTag, int32_t aLength);
  // Never called: the mapping cell is in the class record. Calling it is an assertion failure.
  void PlaceHolderVMT();

  // ----- virtual operations
  virtual tASN1InformationObject* GetOrCreateInformationObject(tASN1InformationObjectClass aClass);
  virtual void ReadFromCoder(tASN1DataCoder* aCoder);
  virtual IPtr<iASN1Base> FindSelectedItem(int32_t aChoiceIndex);
  virtual IPtr<iASN1Base> SelectAsAddedField(int32_t aChoiceIndex);
  virtual bool GetModified();
  Byte GetCls() override = 0;
  bool GetConstructed() override = 0;
  Cardinal GetTag() override;
  UnicodeString GetTypeName() override;
  void SetCls(Byte aValue) override;
  void SetConstructed(bool aValue) override;
  void SetTag(Cardinal aValue) override;
  void SetTypeName(const UnicodeString& aValue) override;
  // aParent is the structure (or CHOICE) that holds this value. aWeakLockHeld: the caller
  // holds the default manager's weak-field lock shared (a write hold with lmWeak).
  virtual void SetParent(tASN1Base* aParent, bool aInheritContext, bool aWeakLockHeld);
  virtual TBytes InternalEncodedContents(tASN1DataCoder* aCoder);
  virtual void InternalCopyStreamedContents(tASN1Base* aSource);
  virtual void MarkModified(bool aValue);
  virtual Int64 InternalSaveToStream(TStream& aStream, tASN1DataCoder* aCoder);
  virtual void RemoveCoder();
  void TypeIdentify() override;
  void CopyContents(IInterface* aSource) override;
  virtual bool SupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers);
  // Reads one encoding from the stream's position; the value becomes read-only. Answers the
  // octets consumed.
  virtual Int64 LoadFromStream(TStream& aStream, tASN1DataCoderClass aFormat);
  virtual void CopyStreamedContents(const IPtr<iASN1Base>& aSource);
  virtual void CopyStreamedContents(const IPtr<iASN1CustomStruct>& aSource);
  virtual void CopyStreamedContents(const IPtr<iASN1CustomChoice>& aSource);
  virtual void CopyStreamedContents(const IPtr<iASN1CustomInstance>& aSource);

  // Edits. The OctetString form copies into a byte array and calls the byte-array form;
  // the others raise eASN1DataError "Could not interpret contents" unless overridden.
  virtual void EditContent(const UnicodeString& aValue);  // value notation
  virtual void EditContent(const ObjectIdentifier& aValue);
  virtual void EditContent(const OctetString& aValue);
  void EditContent(const TBytes& aValue) override;  // content octets
  virtual void EditContent(bool aValue);
  virtual void EditContent(TDateTime aValue);
  virtual void EditContent(Int64 aValue);
  virtual void EditContent(Extended aValue);
  virtual void EditContent(const SYSTEMTIME& aValue);
  virtual void EditContent(const IPtr<mparith::iECPoint>& aValue);
  virtual void EditContent(const IPtr<iECPoint>& aValue);
  virtual void EditContent(const IPtr<iMPInteger>& aValue);
  virtual void EditContent(const IPtr<iDSInteger>& aValue);
  // Integral arguments go to the Int64 form, floating-point ones to the Extended form, text
  // literals to the value-notation form (never to the Boolean one).
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, Int64>, int> = 0>
  void EditContent(T aValue) { EditContent(static_cast<Int64>(aValue)); }
  template <class T, std::enable_if_t<std::is_floating_point_v<T> && !std::is_same_v<T, Extended>, int> = 0>
  void EditContent(T aValue) { EditContent(static_cast<Extended>(aValue)); }
  template <size_t N>
  void EditContent(const char16_t (&aText)[N]) { EditContent(UnicodeString(aText, N - 1)); }
  template <size_t N>
  void EditContent(const char (&aText)[N]) { EditContent(ToUnicode(std::string_view(aText, N - 1))); }
  void EditContent(const char16_t* aText) { EditContent(UnicodeString(aText ? aText : u"")); }

  // Typed content access; each raises eASN1NotSupported "Class %s does not implement <name>"
  // unless overridden (ContentAsOctetStringBytes and ContentAsASN1Value excepted).
  virtual bool ContentAsBoolean();
  virtual Cardinal ContentAsCardinal();
  virtual TDateTime ContentAsDateTime();
  virtual bool ContentAsECPoint(IPtr<mparith::iECPoint>& aP, const IPtr<mparith::iECurve>& aC);
  virtual bool ContentAsECPoint(IPtr<iECPoint>& aP, const IPtr<iECurve>& aC);
  virtual Int64 ContentAsInt64();
  virtual Integer ContentAsInteger();
  virtual void ContentAsMPInt(const IPtr<iMPInteger>& X);
  virtual IPtr<iMPInteger> ContentAsMPInt(const IPtr<iBasicMPArith>& aPool);
  virtual IPtr<iDSInteger> ContentAsDSInt(bool aLocal);
  OctetString ContentAsOctetString() override;
  virtual void ContentAsOctetString(IPtr<iSecretKey>& aOS);
  virtual TBytes ContentAsOctetStringBytes();
  virtual TBytes ContentAsBytes();
  virtual ObjectIdentifier ContentAsOID();
  virtual Extended ContentAsReal();
  virtual bool ContentAsSet(void* aSet, int32_t aSize);
  virtual UnicodeString ContentAsString();
  virtual UnicodeString ContentAsASN1Value();
  virtual UnicodeString ContentAsASN1Value(int32_t aIndent);
  virtual bool ContentAsSystemTime(SYSTEMTIME& aTime);
  virtual Int64 ContentAsUInt64();
  virtual void ContentAsUMPInt(const IPtr<iMPInteger>& X);
  virtual IPtr<iDSInteger> ContentAsUDSInt(bool aLocal);

  virtual bool Compare(const IPtr<iASN1Base>& aValue);
  virtual int32_t CompareOS(const IPtr<iASN1Base>& aValue);
  virtual bool CompareASN1Value(const UnicodeString& aValue);
  virtual bool UpdatePresent();
  virtual void ExpandFull();

  // ----- static operations
  int32_t CalculateLength(tASN1DataCoder* aCoder, bool aWithTag) final;
  // The encoding by aCoder (nil: the reading coder), with the value's tags when aIncludeTag.
  TBytes EncodedContents(tASN1DataCoder* aCoder, bool aIncludeTag);
  OctetString EncodedContentsOS(tASN1DataCoder* aCoder, bool aIncludeTag);
  void LoadFromCoder(tASN1DataCoder* aCoder);
  void LoadFromFile(const UnicodeString& aFileName, tASN1DataCoderClass aFormat);
  void SaveToFile(const UnicodeString& aFileName, tASN1DataCoderClass aFormat);
  // Written by the reading coder when aFormat is nil or that coder's class; answers the
  // octets written.
  Int64 SaveToStream(TStream& aStream, tASN1DataCoderClass aFormat);
  // vq::eASN1Error "Attempt to modify ReadOnly instance of %s" for a read-only value.
  void CheckCanModify();
  // Sets the value's own flag; setting it adds one to the modification count.
  void SetModified(bool aValue);
  // The process-wide modification count. Every change that can turn some value's
  // GetModified to true (an edit, a load into a used value, a modified item placed in a
  // structure) adds one once it is made. A structure remembers the count at which it last
  // found no item modified and answers from that while the count stands, so that an
  // unchanged save of an expanded tree need not walk it. Heirs that answer GetModified
  // from state of their own call NoteModification after changing that state.
  static void NoteModification() noexcept;
  static uint64_t ModificationCount() noexcept;
  bool GetReadOnly() const noexcept { return fReadOnly; }
  void SetReadOnly(bool aValue);
  bool GetPresent() const noexcept { return fPresent; }
  void SetPresent(bool aValue) noexcept { fPresent = aValue; }
  // Set by the parent's presence pass for a mandatory component or an element of an OF (and
  // for elements read into a generic structure): an empty string or structure is then a
  // value (03 01 00, 04 00, 30 00), not an absence.
  void SetRuledPresent(bool aValue) noexcept { fRuledPresent = aValue; }
  bool RuledPresent() const noexcept { return fRuledPresent; }
  bool GetOptional() const noexcept { return fOptional; }
  void SetOptional(bool aValue) noexcept { fOptional = aValue; }
  const UnicodeString& GetVarName() const noexcept { return fVarName; }
  void SetVarName(const UnicodeString& aValue) { fVarName = aValue; }
  // The structure that holds this value; nil for a root or once the parent is collected.
  IPtr<iASN1CustomStruct> GetParent();
  tASN1RangeDefinition GetRange() final;
  tASN1RangeKind GetRangeKind();
  Int64 GetRangeLow();
  Int64 GetRangeHigh();
  void SetRange(pASN1RangeDefinition aRange) noexcept { fRange = aRange; }
  // The coder that read the value, or nil.
  IPtr<iASN1DataCoder> GetReadOnlyCoder();
  // Made on demand; shared by the components that take part in an information object.
  tASN1InformationObjectContext* GetInformationObjectContext();
  void HandleInformationObjectField(const IPtr<iASN1Base>& aField, const tASN1FieldDefinition& aDefinition);
  void SetOffsetAndLength(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength, tASN1ReadTagState aState);
  void ReadTagsFromCoder(tASN1DataCoder* aCoder, bool& aImplicit);
  void DoReadClosingTags(tASN1DataCoder* aCoder);
  tASN1Base* GetStruct() final { return this; }

  // The reading state (the coder's and the heirs' view).
  const tReadOnlyState& ReadOnlyState() const noexcept { return fReadOnlyState; }
  tASN1ReadTagState ReadTagState() const noexcept { return fReadOnlyState.fReadTagState.load(std::memory_order_acquire); }
  bool HasReadingCoder() const noexcept { return !fReadOnlyState.fCoder.IsNil(); }
  // The reading coder's object, uncounted: valid while this value lives.
  tASN1DataCoder* ReadingCoder() const noexcept;

  // Heirs: raise eASN1NotSupported "Class %s does not implement <aOperation>".
  [[noreturn]] void NotImplemented(const char* aOperation) const;
  // Nesting guard of the recursive walks (eager generic reading, encoding, value notation,
  // ExpandFull): eASN1DataError "Nesting too deep in %s" beyond cMaxNesting levels below
  // the root.
  static constexpr int32_t cMaxNesting = 128;
  class tNestingGuard {
   public:
    explicit tNestingGuard(const tASN1Base* aValue);
    ~tNestingGuard();
    tNestingGuard(const tNestingGuard&) = delete;
    tNestingGuard& operator=(const tNestingGuard&) = delete;
  };

 protected:
  tASN1Base() = default;
  ~tASN1Base() override = default;
  friend class tASN1DataCoder;

  // The exclusive hold for lazy decoding and item creation: the own lock with aModes when
  // the value has one (UseLocks off), else one lock shared by all values without an own
  // lock (which Lock takes too), so that two threads reading one shared value never decode
  // it at the same time. Re-entrant on one thread.
  class tExclusive {
   public:
    tExclusive(tASN1Base* aValue, tLockModes aModes);
    ~tExclusive();
    tExclusive(const tExclusive&) = delete;
    tExclusive& operator=(const tExclusive&) = delete;

   private:
    tASN1Base* fValue;
    tLockModes fTaken = 0;
    void* fStripe = nullptr;
  };
  // The shared hold of Lock / Unlock as a scope.
  class tShared {
   public:
    explicit tShared(tASN1Base* aValue) : fValue(aValue) { fValue->Lock(); }
    ~tShared() { fValue->Unlock(); }
    tShared(const tShared&) = delete;
    tShared& operator=(const tShared&) = delete;

   private:
    tASN1Base* fValue;
  };

  // The parent's information-object context becomes this value's; the context's Update
  // with this value (both with the information objects).
  void InheritInformationObjectContext(tASN1Base* aParent);
  void UpdateInformationObjectContext();

  void SetReadTagState(tASN1ReadTagState aState) noexcept {
    fReadOnlyState.fReadTagState.store(aState, std::memory_order_release);
  }
  // Forgets where the value was read (before reading new octets into a used value).
  void ClearReadingState() noexcept;
  // Before new octets are read into a used value: heirs drop their items, offsets and
  // CHOICE data, then call the inherited one, which forgets the reading state.
  virtual void DropContents();

  std::optional<tGCMREW> fLock;
  tGCRef<iGCWeakField> fParent;
  tGCRef<iASN1InformationObjectContext> fInformationObjectContext;
  tReadOnlyState fReadOnlyState;
  UnicodeString fVarName;
  bool fOptional = false;
  bool fPresent = false;
  bool fRuledPresent = false;
  bool fModified = false;  // written through SetModified (or followed by NoteModification)
  pASN1RangeDefinition fRange = nullptr;
  bool fReadOnly = false;
};

}  // namespace vq
