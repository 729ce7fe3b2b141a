// Self-describing mapped objects: naming metadata, cloning through the class's virtual
// constructor, a live-instance count; a process-wide registry of their classes by name;
// and the ordered name-to-interface list built on them.
#pragma once

#include <functional>
#include <vector>

#include "rtl.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eMappedObjectError, Exception);
VQ_EXCEPTION_CLASS(eMemoryMapFilerError, Exception);

class tMappedObject;
struct tMappedObjectClassRec;
using tMappedObjectClass = const tMappedObjectClassRec*;

// What "class of tMappedObject" can do. Null function pointers take the base's answer.
struct tMappedObjectClassRec {
  const char* ClassName;
  tMappedObjectClass Parent;
  tMappedObject* (*Create)();                    // the virtual constructor
  UnicodeString (*RegisterClassName)() = nullptr;     // registry key; the class name by default
  UnicodeString (*RegisterAltClassName)() = nullptr;  // for descendants; the class name by default
  bool MetaDataInCode = false;                    // InitializeMetaData alone fills the metadata
};

bool InheritsFrom(tMappedObjectClass aClass, tMappedObjectClass aBase) noexcept;
UnicodeString ClassRegisterName(tMappedObjectClass aClass);
UnicodeString ClassRegisterAltName(tMappedObjectClass aClass);

// The registry. Raises eMappedObjectError "A class with the same name is already
// registered" when the name is taken and aReplace is false.
void RegisterAsMappedClass(tMappedObjectClass aClass, bool aReplace);
// Removes every list and index entry of the class; nothing without a registry.
void UnregisterMappedClass(tMappedObjectClass aClass) noexcept;
// Exact, case-sensitive; nullptr when absent.
tMappedObjectClass FindMappedClass(const UnicodeString& aName);
int32_t InstanceCount() noexcept;

// Passed to Assign for descendants that resolve references by name; unused here.
class TStrings;
using tAddMustResolveEvent = std::function<void(TStrings* aName, tMappedObject* aToResolve)>;

// Not counted: interface references never free it (its owner does).
class tMappedObject : public TObject, public virtual IInterface {
 public:
  static const tMappedObjectClassRec ClassRec;
  const char* ClassName() const noexcept override { return ClassType()->ClassName; }
  virtual tMappedObjectClass ClassType() const noexcept { return &ClassRec; }
  ~tMappedObject() override;
  void AfterConstruction() override;

  virtual void InitializeMetaData() {}
  // Clone here; descendants with owners override it.
  virtual tMappedObject* CloneAsItem(tMappedObject* aOwner);
  virtual bool IsTopOwnerTo(const tMappedObject* aOther) const { return aOther == this; }
  virtual void SetTypeName(const UnicodeString& aValue) { fTypeName = aValue; }
  virtual UnicodeString GetQualifiedTypeName() const;
  virtual UnicodeString GetQualifiedIntfTypeName() const;
  virtual void WatchOutForGarbage() {}
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  virtual void Assign(const tMappedObject* aSource, const tAddMustResolveEvent& aAddMustResolve);

  tMappedObject* GetInstance() noexcept { return this; }
  UnicodeString GetIdentifier() const { return fIdentifier; }
  UnicodeString GetModuleName() const { return fModuleName; }
  UnicodeString GetIntfTypeName() const { return fIntfTypeName; }
  UnicodeString GetTypeName() const { return fTypeName; }
  void SetIdentifier(const UnicodeString& aValue) { fIdentifier = aValue; }
  void SetModuleName(const UnicodeString& aValue) { fModuleName = aValue; }
  void SetIntfTypeName(const UnicodeString& aValue) { fIntfTypeName = aValue; }
  void ClearModuleName();
  // A new instance of the object's class with this object's metadata (the caller owns it).
  tMappedObject* Clone();
  // A new instance of the object's own class through the virtual constructor.
  tMappedObject* CreateInitializeAnother() const;
  // The interface query (answers the interfaces the class implements).
  bool ObjSupports(const TGUID& aIID, void** aObj) noexcept;
  // True unless the object carries the live mark (a freed or foreign object).
  bool InvalidInstance() const noexcept;

  bool fExportAsMetaData = false;
  bool fReading = false;

 protected:
  tMappedObject();
  friend struct tConstruct;

 private:
  volatile uint32_t fMagic;
  UnicodeString fModuleName;
  UnicodeString fTypeName;
  UnicodeString fIdentifier;
  UnicodeString fIntfTypeName;
};

struct iBaseInterface : virtual IInterface {
  VQ_IID(iBaseInterface, "{EAF44EE8-9B42-44AD-B26D-560DC8FE3E74}");
  virtual tMappedObject* GetInstance() = 0;
  virtual UnicodeString GetIdentifier() const = 0;
  virtual UnicodeString GetModuleName() const = 0;
  virtual UnicodeString GetQualifiedTypeName() const = 0;
  virtual UnicodeString GetIntfTypeName() const = 0;
  virtual void Assign(const tMappedObject* aSource, const tAddMustResolveEvent& aAddMustResolve) = 0;
  virtual void ClearModuleName() = 0;
  virtual tMappedObject* Clone() = 0;
  virtual tMappedObject* CloneAsItem(tMappedObject* aOwner) = 0;
  virtual bool ObjSupports(const TGUID& aIID, void** aObj) noexcept = 0;
};

// Counted: the last interface reference frees it.
class tObjectMapping : public tMappedObject, public virtual iBaseInterface {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }
  void AfterConstruction() override;
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override { return tMappedObject::QueryInterface(aIID, aObj); }
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  int32_t RefCount() const noexcept { return fRefCount; }

  tMappedObject* GetInstance() override { return this; }
  UnicodeString GetIdentifier() const override { return tMappedObject::GetIdentifier(); }
  UnicodeString GetModuleName() const override { return tMappedObject::GetModuleName(); }
  UnicodeString GetQualifiedTypeName() const override { return tMappedObject::GetQualifiedTypeName(); }
  UnicodeString GetIntfTypeName() const override { return tMappedObject::GetIntfTypeName(); }
  void Assign(const tMappedObject* aSource, const tAddMustResolveEvent& aAddMustResolve) override {
    tMappedObject::Assign(aSource, aAddMustResolve);
  }
  void ClearModuleName() override { tMappedObject::ClearModuleName(); }
  tMappedObject* Clone() override { return tMappedObject::Clone(); }
  tMappedObject* CloneAsItem(tMappedObject* aOwner) override { return tMappedObject::CloneAsItem(aOwner); }
  bool ObjSupports(const TGUID& aIID, void** aObj) noexcept override { return tMappedObject::ObjSupports(aIID, aObj); }

 protected:
  tObjectMapping() = default;
  friend struct tConstruct;
  int32_t fRefCount = 1;  // construction guard, dropped by AfterConstruction
};

class tNamedInterfaceList;
// Tie-breaker for equal names: leaves the order of aObj1 to aObj2 in aCmpRes.
using tCompareEqualEvent = std::function<void(TObject* aSender, const UnicodeString& aName, iBaseInterface* aObj1,
                                              iBaseInterface* aObj2, int32_t& aCmpRes)>;

struct iNamedInterfaceList : virtual iBaseInterface {
  VQ_IID(iNamedInterfaceList, "{4205111F-6D6A-4C52-BDCF-E3C35552C85E}");
  virtual int32_t GetCount() const = 0;
  virtual UnicodeString Get(int32_t aIndex) const = 0;
  virtual IPtr<iBaseInterface> GetObjects(int32_t aIndex) const = 0;
  virtual void SetObjects(int32_t aIndex, const IPtr<iBaseInterface>& aValue) = 0;
  virtual UnicodeString GetCommaText() const = 0;
  virtual void SetCommaText(const UnicodeString& aValue) = 0;
  virtual void SetSorted(bool aValue) = 0;
  virtual void SetDuplicates(TDuplicates aValue) = 0;
  virtual bool Find(const UnicodeString& aStr, int32_t& aIndex) const = 0;
  virtual bool Find(const UnicodeString& aStr, iBaseInterface* aObject, int32_t& aIndex) const = 0;
  virtual int32_t IndexOf(const UnicodeString& aStr) const = 0;
  virtual int32_t AddObject(const UnicodeString& aStr, const IPtr<iBaseInterface>& aObject) = 0;
  virtual void Exchange(int32_t aIndex1, int32_t aIndex2) = 0;
  virtual int32_t InsertObject(int32_t aIndex, const UnicodeString& aStr, const IPtr<iBaseInterface>& aObject) = 0;
};

// Ordered (name, interface) pairs. Indexes outside the list raise EListError.
class tNamedInterfaceList : public tObjectMapping, public virtual iNamedInterfaceList {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }
  void AfterConstruction() override;

  int32_t GetCount() const override { return static_cast<int32_t>(fItems.size()); }
  UnicodeString Get(int32_t aIndex) const override;
  IPtr<iBaseInterface> GetObjects(int32_t aIndex) const override;
  void SetObjects(int32_t aIndex, const IPtr<iBaseInterface>& aValue) override;
  UnicodeString GetCommaText() const override;
  void SetCommaText(const UnicodeString& aValue) override;
  void SetSorted(bool aValue) override { fSorted = aValue; }
  void SetDuplicates(TDuplicates aValue) override { fDuplicates = aValue; }
  bool Find(const UnicodeString& aStr, int32_t& aIndex) const override;
  bool Find(const UnicodeString& aStr, iBaseInterface* aObject, int32_t& aIndex) const override;
  int32_t IndexOf(const UnicodeString& aStr) const override;
  int32_t AddObject(const UnicodeString& aStr, const IPtr<iBaseInterface>& aObject) override;
  void Exchange(int32_t aIndex1, int32_t aIndex2) override;
  int32_t InsertObject(int32_t aIndex, const UnicodeString& aStr, const IPtr<iBaseInterface>& aObject) override;

  void Clear();
  void Delete(int32_t aIndex);
  void Sort();
  void SetBaseInterface(const TGUID& aValue) { fBaseInterface = aValue; }
  TGUID GetBaseInterface() const noexcept { return fBaseInterface; }
  void SetOnCompareEqual(tCompareEqualEvent aValue) { fOnCompareEqual = std::move(aValue); }
  bool GetSorted() const noexcept { return fSorted; }
  TDuplicates GetDuplicates() const noexcept { return fDuplicates; }
  // Drops the creator's own reference of a list made with aRefCounted false (its Free).
  void FreeOwned();

 protected:
  // aRefCounted false: the list keeps a reference of its own and its creator frees it.
  explicit tNamedInterfaceList(bool aRefCounted = true) : fOwned(!aRefCounted) {}
  friend struct tConstruct;

 private:
  struct tNamedInterfaceRecord {
    UnicodeString Name;
    IPtr<iBaseInterface> Intf;
  };
  void Check(int32_t aIndex) const;
  int CompareItems(const UnicodeString& aName1, iBaseInterface* aObj1, const UnicodeString& aName2, iBaseInterface* aObj2,
                   bool aTieBreak) const;
  bool Search(const UnicodeString& aStr, iBaseInterface* aObject, bool aTieBreak, int32_t& aIndex) const;

  std::vector<tNamedInterfaceRecord> fItems;
  bool fSorted = false;
  TDuplicates fDuplicates = dupIgnore;
  TGUID fBaseInterface = iBaseInterface::IID;
  tCompareEqualEvent fOnCompareEqual;
  bool fOwned;
};

// Module start-up and shut-down (the table in cryptort.cpp). The shut-down frees the
// registry and raises eMemoryMapFilerError "Instance count %d" while mapped objects live.
void vqMemoryMapFiler_Initialize();
void vqMemoryMapFiler_Finalize();

}  // namespace vq
