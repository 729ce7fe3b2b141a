// The upper half of module vqDERUtils: stand-alone objects for one BER/DER tag-length
// header (read from a buffer or a stream, optionally checked against the class, form and
// tag they expect; written back), and the abstract base of trees of such headers.
//
// Buffer forms take a byte array, a position and the count of octets left from it; the
// window must lie inside the array (else ERangeError, and nothing is read or written).
// Running out of octets is no exception: the read answers false.
#pragma once

#include <cstdint>

#include "rtl.h"
#include "streams.h"
#include "vqDERUtils.h"
#include "vqMemoryMapFiler.h"

namespace VQ_API vq {

// A silent abort: callers that expect malformed headers stop quietly.
VQ_EXCEPTION_CLASS(eInvalidTag, EAbort);
VQ_EXCEPTION_CLASS(eInternalASN1Error, Exception);

// The tag value that stands for "any tag": a header expecting it takes whatever it reads.
inline constexpr uint32_t cAnyTag = 0xFFFFFFFFu;
// Identifier class bits as they stand in the identifier octet.
inline constexpr uint8_t cClsUniversal = 0x00, cClsApplication = 0x40, cClsContext = 0x80, cClsPrivate = 0xC0;
// The most octets a header can take: a five-octet tag and nine length octets.
inline constexpr int32_t cMaxDERHeaderSize = 15;
// How deep header trees read nested indefinite contents below the node that starts.
inline constexpr int32_t cMaxDERHeaderNesting = 128;

struct iDERHeader : virtual iBaseInterface {
  VQ_IID(iDERHeader, "{52522E16-CDAC-4D72-8A40-2A9412DAB7B9}");
  virtual bool GetCheckType() const = 0;
  virtual bool GetConstructed() const = 0;
  virtual uint8_t GetCls() const = 0;
  virtual uint32_t GetTag() const = 0;
  virtual int64_t GetLength() const = 0;
  virtual UnicodeString GetVarName() const = 0;
  virtual UnicodeString GetTypeName() const = 0;
  virtual void SetCheckType(bool aValue) = 0;
  virtual void SetCls(uint8_t aValue) = 0;
  virtual void SetConstructed(bool aValue) = 0;
  virtual void SetLength(int64_t aValue) = 0;
  virtual void SetTag(uint32_t aValue) = 0;
  virtual void SetVarName(const UnicodeString& aValue) = 0;
  virtual void SetTypeName(const UnicodeString& aValue) = 0;
  virtual bool ReadHeaderFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) = 0;
  virtual bool ReadHeaderFromStream(TStream& aStream) = 0;
  virtual void WriteHeaderToBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) = 0;
  virtual void WriteHeaderToStream(TStream& aStream) = 0;
};

// The reading half of the header interface shares its identity, so a query for it answers
// the header interface itself.
using iReadOnlyDERHeader = iDERHeader;

// One tag-length header. Reference counted: the last interface reference frees it; an
// object that was never referenced is freed with Free.
class tBaseDERHeader : public tMappedObject, public virtual iBaseInterface {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }

  // A header expecting class aCls (not checked here), form, tag (cAnyTag: any), with
  // checking on or off, named aName in messages.
  static tBaseDERHeader* CreateTag(uint8_t aCls, bool aConstructed, uint32_t aTag, bool aCheck, const UnicodeString& aName);

  void AfterConstruction() override;
  // Raises EInvalidPointer while references are held or for an invalid instance.
  void BeforeDestruction() override;
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  // An invalid instance (freed or foreign) is not counted: the answer is -1.
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  int32_t RefCount() const noexcept;

  // iBaseInterface, as the mapped object answers it.
  tMappedObject* GetInstance() override { return this; }
  UnicodeString GetIdentifier() const override { return tMappedObject::GetIdentifier(); }
  UnicodeString GetModuleName() const override { return tMappedObject::GetModuleName(); }
  UnicodeString GetQualifiedTypeName() const override { return tMappedObject::GetQualifiedTypeName(); }
  UnicodeString GetIntfTypeName() const override { return tMappedObject::GetIntfTypeName(); }
  // Copies the mapped-object metadata and check flag, form, class, tag, length, name and
  // raw octets of a header source; the result counts as modified.
  void Assign(const tMappedObject* aSource, const tAddMustResolveEvent& aAddMustResolve) override;
  void ClearModuleName() override { tMappedObject::ClearModuleName(); }
  tMappedObject* Clone() override { return tMappedObject::Clone(); }
  tMappedObject* CloneAsItem(tMappedObject* aOwner) override { return tMappedObject::CloneAsItem(aOwner); }
  bool ObjSupports(const TGUID& aIID, void** aObj) noexcept override { return tMappedObject::ObjSupports(aIID, aObj); }

  // Whether the stream form takes a constructed encoding where a primitive one is expected.
  virtual bool CheckAllowConstructed() { return false; }
  // Keeps the raw octets of a stream read and clears the modified flag.
  virtual void AfterReadHeaderFromStream(const TBytes& aHeader);
  virtual void CheckHeaderConsistency() {}
  virtual void CheckMetaDataConsistency() {}
  // The name used in messages.
  virtual UnicodeString GetNamePath() const { return fVarName; }
  // One header at aPos: false when the octets end early (the position and count have moved
  // over what was read). eInvalidTag for a mismatch when checking, more than four length
  // octets or a tag number above $FFFFFFFE.
  virtual bool ReadHeaderFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount);
  // The same from a stream; the raw octets read are kept (Header).
  virtual bool ReadHeaderFromStream(TStream& aStream);
  virtual void SetLength(int64_t aValue);
  // Writes the header at aPos (up to cMaxDERHeaderSize octets, length in up to eight
  // octets); ERangeError and nothing written when it does not fit in aCount.
  virtual void WriteHeaderToBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount);
  virtual void WriteHeaderToStream(TStream& aStream);
  // Marks the header changed (or not) and drops the raw octets.
  virtual void Modify(bool aValue);
  virtual void MarkModified(bool aValue) { fModified = aValue; }
  // Also turns checking on exactly when the name is not empty.
  void SetTypeName(const UnicodeString& aValue) override;

  void SetCheckType(bool aValue);
  void SetCls(uint8_t aValue);  // eInvalidTag "Unknown Cls value" for low bits set
  void SetConstructed(bool aValue);
  void SetTag(uint32_t aValue);
  void SetVarName(const UnicodeString& aValue);

  bool CheckType() const noexcept { return fCheckType; }
  bool Constructed() const noexcept { return fConstructed; }
  uint8_t Cls() const noexcept { return fCls; }
  uint32_t Tag() const noexcept { return fTag; }
  int64_t Length() const noexcept { return fLength; }
  const UnicodeString& VarName() const noexcept { return fVarName; }
  UnicodeString NamePath() const { return GetNamePath(); }
  bool Modified() const noexcept { return fModified; }
  const TBytes& Header() const noexcept { return fHeader; }
  // The octets WriteHeaderToBuf writes.
  int32_t EncodeHeader(uint8_t (&aOut)[16]) const noexcept;

 protected:
  tBaseDERHeader() = default;
  friend struct tConstruct;

  // A setter's steps: nothing for the same value, else changed, stored and checked.
  template <class T>
  void SetHeaderField(T& aField, const T& aValue);

  std::atomic<int32_t> fRefCount{1};  // construction guard, dropped by AfterConstruction
  bool fCheckType = false;
  bool fConstructed = false;
  uint8_t fCls = 0;
  uint32_t fTag = 0;
  int64_t fLength = 0;  // -1: indefinite
  UnicodeString fVarName;
  bool fModified = false;
  TBytes fHeader;
};

// A header offered through iDERHeader, naming its type.
class tInterfacedDERHeader : public tBaseDERHeader, public virtual iDERHeader {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }
  // The counted header, first reference handed out.
  static IPtr<iDERHeader> CreateInitialize();
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  UnicodeString GetQualifiedTypeName() const override { return UnicodeString(W(ClassName())); }

  bool GetCheckType() const override { return fCheckType; }
  bool GetConstructed() const override { return fConstructed; }
  uint8_t GetCls() const override { return fCls; }
  uint32_t GetTag() const override { return fTag; }
  int64_t GetLength() const override { return fLength; }
  UnicodeString GetVarName() const override { return fVarName; }
  // The type name when set; else "ANY", the universal name, or "[UNIVERSAL n]",
  // "[APPLICATION n]", "[n]", "[PRIVATE n]".
  UnicodeString GetTypeName() const override;
  void SetCheckType(bool aValue) override { tBaseDERHeader::SetCheckType(aValue); }
  void SetCls(uint8_t aValue) override { tBaseDERHeader::SetCls(aValue); }
  void SetConstructed(bool aValue) override { tBaseDERHeader::SetConstructed(aValue); }
  void SetLength(int64_t aValue) override { tBaseDERHeader::SetLength(aValue); }
  void SetTag(uint32_t aValue) override { tBaseDERHeader::SetTag(aValue); }
  void SetVarName(const UnicodeString& aValue) override { tBaseDERHeader::SetVarName(aValue); }
  void SetTypeName(const UnicodeString& aValue) override { tBaseDERHeader::SetTypeName(aValue); }
  bool ReadHeaderFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) override {
    return tBaseDERHeader::ReadHeaderFromBuf(aBuf, aPos, aCount);
  }
  bool ReadHeaderFromStream(TStream& aStream) override { return tBaseDERHeader::ReadHeaderFromStream(aStream); }
  void WriteHeaderToBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount) override {
    tBaseDERHeader::WriteHeaderToBuf(aBuf, aPos, aCount);
  }
  void WriteHeaderToStream(TStream& aStream) override { tBaseDERHeader::WriteHeaderToStream(aStream); }

 protected:
  tInterfacedDERHeader() = default;
  friend struct tConstruct;
};

// One header at aPos into plain variables. aCls, aConstructed, aTag, aName and aCheck are
// what is expected (aTag cAnyTag: anything); on success the four are what was read, on
// failure aLength is 0 and the others stay.
bool DERHeaderFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount, uint8_t& aCls, bool& aConstructed,
                      uint32_t& aTag, int64_t& aLength, const UnicodeString& aName, bool aCheck);
// Live interface references to header objects.
int32_t DERHeaderInstanceCount() noexcept;

// ---------------------------------------------------------------------------------------
// Header trees

class tDERHeader;
using tDERHeaderClass = const tMappedObjectClassRec*;

// The abstract node of a tree of headers. Owner, parent and delegate are plain links that
// never own: the subclass's child list holds the children. A node's container is its owner
// when the node is the owner's delegate; the container lends it name, length and check
// flag, the delegate supplies the container's class, form, tag and type name.
class tDERHeader : public tBaseDERHeader {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }

  // A new node of class T owned by aOwner, expecting any tag.
  template <class T>
  static T* Create(tDERHeader* aOwner) {
    return New<T>(aOwner);
  }
  // The same with the owner given as an interface (its instance; none for nullptr).
  template <class T>
  static T* CreateIntf(iBaseInterface* aOwner) {
    return New<T>(OwnerOf(aOwner));
  }
  // A new node of class T (constructed from its owner) with parent, class byte, form, tag,
  // check flag and name; eInvalidTag "Unknown Cls value" for low bits set.
  template <class T>
  static T* CreateTag(tDERHeader* aOwner, tDERHeader* aParent, uint8_t aCls, bool aConstructed, uint32_t aTag,
                      bool aCheck, const UnicodeString& aName) {
    T* p = New<T>(aOwner);
    p->Initialize([&] { p->InitTag(aParent, aCls, aConstructed, aTag, aCheck, aName); });
    return p;
  }
  // A new node of class T that reads its header at aPos; eInvalidTag "Unable to read DER
  // header from buffer: <path>" when the octets end early.
  template <class T>
  static T* CreateBuf(tDERHeader* aOwner, tDERHeader* aParent, const TBytes& aBuf, int32_t& aPos, int32_t& aCount,
                      const UnicodeString& aName) {
    T* p = New<T>(aOwner);
    p->Initialize([&] { p->InitBuf(aParent, aBuf, aPos, aCount, aName); });
    return p;
  }
  // The node behind an interface, or nullptr.
  static tDERHeader* OwnerOf(iBaseInterface* aOwner) noexcept;

  // Runs the subclass's ClearChildren before the object goes, on every path that frees it.
  void BeforeDestruction() override;

  virtual void AddChild(tDERHeader* aChild) = 0;
  virtual bool CheckModified() { return fModified; }
  // Whether this item takes aHeader; aSkip set asks the reader to move on.
  virtual bool AcceptHeader(tBaseDERHeader& aHeader, bool& aSkip) = 0;
  virtual void ClearByOwner();
  virtual void ClearChildren() = 0;
  // The node that receives the item header aHeader read as item aIndex, or nullptr.
  virtual tDERHeader* GetItemFor(int32_t aIndex, tBaseDERHeader& aHeader) = 0;
  // The delegate's type name with a delegate, else the mapped-object type name.
  virtual UnicodeString GetTypeName() const;
  virtual void RemoveChild(tDERHeader* aChild) = 0;
  virtual bool ReadItemsFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount);
  virtual bool ReadItemsFromStream(TStream& aStream);
  virtual bool DoReadContentsFromBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount);
  virtual bool DoReadContentsFromStream(TStream& aStream);
  // eInternalASN1Error "This instance cannot change Parent" for a delegate.
  virtual void SetParent(tDERHeader* aParent);
  virtual void ContentsSkipped() = 0;
  virtual bool SkipToNextItem() = 0;
  // eInvalidTag "Too large field" when the contents run past the octets left or the stream.
  virtual bool SkipContents(const TBytes& aBuf, int32_t& aPos, int32_t& aCount);
  virtual bool SkipContents(TStream& aStream);
  virtual void WriteItemsToBuf(const TBytes&, int32_t&, int32_t&) {}
  // eInvalidDERData "Not implemented".
  virtual void DoWriteContentsToBuf(const TBytes& aBuf, int32_t& aPos, int32_t& aCount);
  // The position of aChild among this node's items.
  virtual int32_t IndexOf(const tDERHeader* aChild) const = 0;

  tMappedObject* CloneAsItem(tMappedObject* aNewParent) override;
  bool IsTopOwnerTo(const tMappedObject* aOther) const override;
  // eInvalidDERData "Instance cannot be assigned to" for a node with a delegate.
  void Assign(const tMappedObject* aSource, const tAddMustResolveEvent& aAddMustResolve) override;
  UnicodeString GetNamePath() const override;
  void SetLength(int64_t aValue) override;

  // The accessors that follow container and delegate links.
  bool GetCheckType() const;
  uint8_t GetCls() const;
  bool GetConstructed() const;
  uint32_t GetTag() const;
  int64_t GetLength() const { return fLength; }
  UnicodeString GetVarName() const;
  tDERHeader* GetParent() const;
  tDERHeader* GetOwner();

  // The plain links.
  tDERHeader* Owner() const noexcept { return fOwner; }
  tDERHeader* Parent() const noexcept { return fParent; }
  tDERHeader* Delegate() const noexcept { return fDelegate; }
  bool HasContainer() const noexcept { return fHasContainer; }
  bool HasDelegate() const noexcept { return fHasDelegate; }

  // Makes aNode this node's delegate (nullptr: none).
  void SetAsContainer(tDERHeader* aNode);
  // Makes this node its owner's delegate, or releases it.
  void SetAsDelegate(bool aValue);
  void SetOwner(tDERHeader* aOwner);
  // SetParent without telling the parents.
  void SetParentInherited(tDERHeader* aParent);
  // A clone answered as an interface, owned by aOwner's instance when given.
  IPtr<iBaseInterface> CloneOwned(iBaseInterface* aOwner);

 protected:
  explicit tDERHeader(tDERHeader* aOwner) : fOwner(aOwner) { fTag = cAnyTag; }
  friend struct tConstruct;

 private:
  tDERHeader* Container() const noexcept { return fHasContainer ? fOwner : nullptr; }
  int64_t ContentLength() const noexcept;
  template <class F>
  void Initialize(F&& aInit);
  void InitTag(tDERHeader* aParent, uint8_t aCls, bool aConstructed, uint32_t aTag, bool aCheck, const UnicodeString& aName);
  void InitBuf(tDERHeader* aParent, const TBytes& aBuf, int32_t& aPos, int32_t& aCount, const UnicodeString& aName);
  // A node whose second phase failed leaves its parent before it is freed.
  void AbandonCreate() noexcept;
  template <class R>
  bool ReadItems(R& aReader);

  tDERHeader* fOwner = nullptr;
  bool fHasContainer = false;
  bool fHasDelegate = false;
  tDERHeader* fDelegate = nullptr;
  tDERHeader* fParent = nullptr;
};

template <class F>
void tDERHeader::Initialize(F&& aInit) {
  try {
    aInit();
  } catch (...) {
    // The parent's list may hold the only reference: this one frees the node when it goes.
    IPtr<tDERHeader> keep(this);
    AbandonCreate();
    throw;
  }
}

}  // namespace vq
