// The library's list types: string lists that wipe what they let go of (text and byte
// strings), lists pairing identifiers or names with interfaces, and the sorted tree of
// 8-bit (identifier, data) pairs, every level kept in ascending case-insensitive order
// without duplicates, each item able to own a child tree.
#pragma once

#include <functional>

#include "rtl.h"
#include "streams.h"

namespace VQ_API vq {

namespace detail {

template <class Str>
struct tSecureItem {
  Str fString;
  void* fObject = nullptr;
};

// The item array of a secure string list: it grows like the platform's lists (by a
// quarter above 64, by 16 from 9, else by 4) and wipes every block it gives up; item
// strings are wiped before release unless aNoClear.
template <class Str>
class tSecureItems {
 public:
  tSecureItems() = default;
  tSecureItems(const tSecureItems&) = delete;
  tSecureItems& operator=(const tSecureItems&) = delete;
  ~tSecureItems() { Clear(false); }

  int32_t Count() const noexcept { return fCount; }
  int32_t Capacity() const noexcept { return fCapacity; }
  tSecureItem<Str>& operator[](int32_t i) noexcept { return *fList[i]; }
  const tSecureItem<Str>& operator[](int32_t i) const noexcept { return *fList[i]; }

  // Below the count, the dropped items are wiped and released first.
  void SetCapacity(int32_t aCapacity, bool aNoClear);
  void Insert(int32_t aIndex, const Str& aString, void* aObject);
  void Delete(int32_t aIndex, bool aNoClear);
  void Clear(bool aNoClear) noexcept;
  void Exchange(int32_t a, int32_t b) noexcept { std::swap(fList[a], fList[b]); }
  void Put(int32_t aIndex, const Str& aString, bool aNoClear);

 private:
  void Grow();
  static void FreeItem(tSecureItem<Str>* aItem, bool aNoClear) noexcept;
  // Slots hold pointers, so an item (short text stored inside it included) never moves
  // and is wiped in one place when it goes.
  tSecureItem<Str>** fList = nullptr;
  int32_t fCount = 0;
  int32_t fCapacity = 0;
};

}  // namespace detail

using TNotifyEvent = std::function<void(TObject* aSender)>;

// A complete string list whose item strings and item array are wiped (four passes over
// their whole storage) whenever they are let go, unless NoClear.
class tSecureStrings : public TStrings {
 public:
  tSecureStrings() = default;
  ~tSecureStrings() override;
  const char* ClassName() const noexcept override { return "tSecureStrings"; }

  int32_t GetCount() const override { return fItems.Count(); }
  UnicodeString Get(int32_t aIndex) const override;
  void* GetObject(int32_t aIndex) const override;
  void Put(int32_t aIndex, const UnicodeString& aText) override;
  void PutObject(int32_t aIndex, void* aObject) override;
  int32_t GetCapacity() const override { return fItems.Capacity(); }
  void SetCapacity(int32_t aCapacity) override;
  int32_t Add(const UnicodeString& aText) override;
  void Insert(int32_t aIndex, const UnicodeString& aText) override;
  void Delete(int32_t aIndex) override;
  void Clear() override;
  void Exchange(int32_t aIndex1, int32_t aIndex2) override;
  int32_t IndexOf(const UnicodeString& aText) const override;
  // Binary search: True at the (leftmost, under dupAccept) equal item, else False with the
  // insertion point.
  virtual bool Find(const UnicodeString& aText, int32_t& aIndex) const;
  virtual void Sort();
  virtual void CustomSort(const std::function<int(tSecureStrings& aList, int32_t aIndex1, int32_t aIndex2)>& aCompare);

  bool GetSorted() const noexcept { return fSorted; }
  void SetSorted(bool aValue);
  TDuplicates GetDuplicates() const noexcept { return fDuplicates; }
  void SetDuplicates(TDuplicates aValue) noexcept { fDuplicates = aValue; }
  bool GetBinarySort() const noexcept { return fBinarySort; }
  void SetBinarySort(bool aValue) noexcept { fBinarySort = aValue; }
  bool GetNoClear() const noexcept { return fNoClear; }
  void SetNoClear(bool aValue) noexcept { fNoClear = aValue; }
  TNotifyEvent OnChange, OnChanging;

 protected:
  void SetUpdateState(bool aUpdating) override;
  void Changed();
  void Changing();

 private:
  void Check(int32_t aIndex) const;
  int Compare(const UnicodeString& a, const UnicodeString& b) const noexcept;
  void InsertItem(int32_t aIndex, const UnicodeString& aText, void* aObject);

  detail::tSecureItems<UnicodeString> fItems;
  bool fSorted = false;
  TDuplicates fDuplicates = dupIgnore;
  bool fBinarySort = false;
  bool fNoClear = false;
};

// The same list over byte strings, in CompareOS order. OctetString storage is wiped by its
// allocator whenever it is released, so NoClear cannot switch the wipe off.
class tOctetStrings : public TObject {
 public:
  tOctetStrings() = default;
  ~tOctetStrings() override;
  const char* ClassName() const noexcept override { return "tOctetStrings"; }

  int32_t GetCount() const noexcept { return fItems.Count(); }
  int32_t Count() const noexcept { return fItems.Count(); }
  OctetString Get(int32_t aIndex) const;
  void* GetObject(int32_t aIndex) const;
  void Put(int32_t aIndex, const OctetString& aValue);
  void PutObject(int32_t aIndex, void* aObject);
  int32_t GetCapacity() const noexcept { return fItems.Capacity(); }
  void SetCapacity(int32_t aCapacity);
  int32_t Add(const OctetString& aValue);
  int32_t AddObject(const OctetString& aValue, void* aObject);
  void Insert(int32_t aIndex, const OctetString& aValue);
  void Delete(int32_t aIndex);
  void Clear();
  void Exchange(int32_t aIndex1, int32_t aIndex2);
  int32_t IndexOf(const OctetString& aValue) const;
  bool Find(const OctetString& aValue, int32_t& aIndex) const;
  void Sort();
  void CustomSort(const std::function<int(tOctetStrings& aList, int32_t aIndex1, int32_t aIndex2)>& aCompare);
  void BeginUpdate();
  void EndUpdate();
  // Every item followed by CR LF.
  OctetString GetText() const;
  // One item per line: CR, LF or CR LF end a line, a zero byte ends the text.
  void SetTextStr(const OctetString& aText);

  bool GetSorted() const noexcept { return fSorted; }
  void SetSorted(bool aValue);
  TDuplicates GetDuplicates() const noexcept { return fDuplicates; }
  void SetDuplicates(TDuplicates aValue) noexcept { fDuplicates = aValue; }
  bool GetNoClear() const noexcept { return fNoClear; }
  void SetNoClear(bool aValue) noexcept { fNoClear = aValue; }
  TNotifyEvent OnChange, OnChanging;

 protected:
  void SetUpdateState(bool aUpdating);
  void Changed();
  void Changing();

 private:
  void Check(int32_t aIndex) const;

  detail::tSecureItems<OctetString> fItems;
  bool fSorted = false;
  TDuplicates fDuplicates = dupIgnore;
  bool fNoClear = false;
  int32_t fUpdateCount = 0;
};

// ASCII text over the octet-string list.
class tAnsiStringList : public tOctetStrings {
 public:
  const char* ClassName() const noexcept override { return "tAnsiStringList"; }
  using tOctetStrings::Add;
  int32_t Add(const AnsiString& aText);
  AnsiString GetAS(int32_t aIndex) const;
  void PutAS(int32_t aIndex, const AnsiString& aText);
  AnsiString GetCommaText() const;
  void SetCommaText(const AnsiString& aText);
  // The GetText bytes.
  void SaveToStream(TStream& aStream) const;
};

namespace secstr {
// Tie-breaker for equal keys: leaves the order of aObj1 to aObj2 in aCmpRes.
using tCompareEqualEvent = std::function<void(TObject* aSender, const OctetString& aID, IInterface* aObj1,
                                              IInterface* aObj2, int32_t& aCmpRes)>;
using tCompareEqualEvent2 = std::function<void(TObject* aSender, const UnicodeString& aString, IInterface* aObj1,
                                               IInterface* aObj2, int32_t& aCmpRes)>;
}  // namespace secstr

struct iIdentifiedInterfaceList : virtual IInterface {
  VQ_IID(iIdentifiedInterfaceList, "{E8DAE678-688E-4CE2-A34E-8EEFDF6BF387}");
  virtual int32_t GetCount() const = 0;
  virtual OctetString Get(int32_t aIndex) const = 0;
  virtual IPtr<IInterface> GetObjects(int32_t aIndex) const = 0;
  virtual void SetObjects(int32_t aIndex, const IPtr<IInterface>& aValue) = 0;
  virtual void SetSorted(bool aValue) = 0;
  virtual void SetDuplicates(TDuplicates aValue) = 0;
  virtual bool Find(const OctetString& aID, int32_t& aIndex) const = 0;
  virtual bool Find(const OctetString& aID, IInterface* aObject, int32_t& aIndex) const = 0;
  virtual int32_t IndexOf(const OctetString& aID) const = 0;
  virtual int32_t AddObject(const OctetString& aID, const IPtr<IInterface>& aObject) = 0;
  virtual void Exchange(int32_t aIndex1, int32_t aIndex2) = 0;
  virtual int32_t InsertObject(int32_t aIndex, const OctetString& aID, const IPtr<IInterface>& aObject) = 0;
};

struct iStringInterfaceList : virtual IInterface {
  VQ_IID(iStringInterfaceList, "{908A5289-58FD-489C-A202-AA8638679B3E}");
  virtual int32_t GetCount() const = 0;
  virtual UnicodeString Get(int32_t aIndex) const = 0;
  virtual IPtr<IInterface> GetObjects(int32_t aIndex) const = 0;
  virtual void SetObjects(int32_t aIndex, const IPtr<IInterface>& aValue) = 0;
  virtual UnicodeString GetCommaText() const = 0;
  virtual void SetCommaText(const UnicodeString& aValue) = 0;
  virtual void SetSorted(bool aValue) = 0;
  virtual void SetDuplicates(TDuplicates aValue) = 0;
  virtual bool Find(const UnicodeString& aString, int32_t& aIndex) const = 0;
  virtual bool Find(const UnicodeString& aString, IInterface* aObject, int32_t& aIndex) const = 0;
  virtual int32_t IndexOf(const UnicodeString& aString) const = 0;
  virtual int32_t AddObject(const UnicodeString& aString, const IPtr<IInterface>& aObject) = 0;
  virtual void Exchange(int32_t aIndex1, int32_t aIndex2) = 0;
  virtual int32_t InsertObject(int32_t aIndex, const UnicodeString& aString, const IPtr<IInterface>& aObject) = 0;
};

namespace detail {

// The logic both interface lists share: keys in the list's order, a tie-breaker for equal
// keys, the duplicates policy. Indexes outside the list raise EListError.
template <class Key, class Event>
class tKeyedInterfaces {
 public:
  struct tItem {
    Key fKey;
    IPtr<IInterface> fIntf;
  };
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  const tItem& At(int32_t aIndex) const;
  tItem& At(int32_t aIndex);
  bool Find(TObject* aSender, const Key& aKey, IInterface* aObject, bool aTieBreak, int32_t& aIndex) const;
  int32_t IndexOf(TObject* aSender, const Key& aKey) const;
  int32_t Add(TObject* aSender, const Key& aKey, const IPtr<IInterface>& aObject, const char* aDuplicateMessage);
  int32_t Insert(int32_t aIndex, const Key& aKey, const IPtr<IInterface>& aObject);
  void Delete(int32_t aIndex);
  void Exchange(int32_t a, int32_t b);
  void Sort(TObject* aSender);
  void Clear() noexcept { fItems.clear(); }

  bool fSorted = false;
  TDuplicates fDuplicates = dupIgnore;
  Event fOnCompareEqual;
  std::vector<tItem> fItems;

 private:
  int Compare(TObject* aSender, const tItem& a, const Key& aKey, IInterface* aObject, bool aTieBreak) const;
};

}  // namespace detail

// Key identifiers paired with interfaces, in CompareOS order when sorted; reference counted.
class tIdentifiedInterfaceList : public tInterfacedObject, public virtual iIdentifiedInterfaceList {
 public:
  const char* ClassName() const noexcept override { return "tIdentifiedInterfaceList"; }
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override {
    return tInterfacedObject::QueryInterface(aIID, aObj);
  }
  int32_t _AddRef() noexcept override { return tInterfacedObject::_AddRef(); }
  int32_t _Release() noexcept override { return tInterfacedObject::_Release(); }

  int32_t GetCount() const override { return fList.Count(); }
  OctetString Get(int32_t aIndex) const override { return fList.At(aIndex).fKey; }
  IPtr<IInterface> GetObjects(int32_t aIndex) const override { return fList.At(aIndex).fIntf; }
  void SetObjects(int32_t aIndex, const IPtr<IInterface>& aValue) override { fList.At(aIndex).fIntf = aValue; }
  void SetSorted(bool aValue) override { fList.fSorted = aValue; }
  void SetDuplicates(TDuplicates aValue) override { fList.fDuplicates = aValue; }
  bool Find(const OctetString& aID, int32_t& aIndex) const override;
  bool Find(const OctetString& aID, IInterface* aObject, int32_t& aIndex) const override;
  int32_t IndexOf(const OctetString& aID) const override;
  int32_t AddObject(const OctetString& aID, const IPtr<IInterface>& aObject) override;
  void Exchange(int32_t aIndex1, int32_t aIndex2) override { fList.Exchange(aIndex1, aIndex2); }
  int32_t InsertObject(int32_t aIndex, const OctetString& aID, const IPtr<IInterface>& aObject) override {
    return fList.Insert(aIndex, aID, aObject);
  }
  void Clear() { fList.Clear(); }
  void Delete(int32_t aIndex) { fList.Delete(aIndex); }
  void Sort() { fList.Sort(this); }
  void SetOnCompareEqual(secstr::tCompareEqualEvent aValue) { fList.fOnCompareEqual = std::move(aValue); }

 protected:
  tIdentifiedInterfaceList() = default;
  friend struct tConstruct;

 private:
  mutable detail::tKeyedInterfaces<OctetString, secstr::tCompareEqualEvent> fList;
};

// Names paired with interfaces, in CompareStr order when sorted; reference counted.
class tStringInterfaceList : public tInterfacedObject, public virtual iStringInterfaceList {
 public:
  const char* ClassName() const noexcept override { return "tStringInterfaceList"; }
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override {
    return tInterfacedObject::QueryInterface(aIID, aObj);
  }
  int32_t _AddRef() noexcept override { return tInterfacedObject::_AddRef(); }
  int32_t _Release() noexcept override { return tInterfacedObject::_Release(); }

  int32_t GetCount() const override { return fList.Count(); }
  UnicodeString Get(int32_t aIndex) const override { return fList.At(aIndex).fKey; }
  IPtr<IInterface> GetObjects(int32_t aIndex) const override { return fList.At(aIndex).fIntf; }
  void SetObjects(int32_t aIndex, const IPtr<IInterface>& aValue) override { fList.At(aIndex).fIntf = aValue; }
  UnicodeString GetCommaText() const override;
  void SetCommaText(const UnicodeString& aValue) override;
  void SetSorted(bool aValue) override { fList.fSorted = aValue; }
  void SetDuplicates(TDuplicates aValue) override { fList.fDuplicates = aValue; }
  bool Find(const UnicodeString& aString, int32_t& aIndex) const override;
  bool Find(const UnicodeString& aString, IInterface* aObject, int32_t& aIndex) const override;
  int32_t IndexOf(const UnicodeString& aString) const override;
  int32_t AddObject(const UnicodeString& aString, const IPtr<IInterface>& aObject) override;
  void Exchange(int32_t aIndex1, int32_t aIndex2) override { fList.Exchange(aIndex1, aIndex2); }
  int32_t InsertObject(int32_t aIndex, const UnicodeString& aString, const IPtr<IInterface>& aObject) override {
    return fList.Insert(aIndex, aString, aObject);
  }
  void Clear() { fList.Clear(); }
  void Delete(int32_t aIndex) { fList.Delete(aIndex); }
  void Sort() { fList.Sort(this); }
  void SetOnCompareEqual(secstr::tCompareEqualEvent2 aValue) { fList.fOnCompareEqual = std::move(aValue); }
  // Kept for the list's owner; the list does not interpret it.
  void SetBaseInterface(const TGUID& aValue) noexcept { fBaseInterface = aValue; }
  TGUID GetBaseInterface() const noexcept { return fBaseInterface; }

 protected:
  tStringInterfaceList() = default;
  friend struct tConstruct;

 private:
  mutable detail::tKeyedInterfaces<UnicodeString, secstr::tCompareEqualEvent2> fList;
  TGUID fBaseInterface{};
};

class tAnsiStringTree;

struct tAnsiStringTreeItem {
  AnsiString fID;
  AnsiString fData;
  tAnsiStringTree* fChildren = nullptr;  // owned, created on first request
};

class tAnsiStringTree : public TObject {
 public:
  // A plain container with no second construction phase, so it is built directly.
  tAnsiStringTree() = default;
  ~tAnsiStringTree() override;
  const char* ClassName() const noexcept override { return "tAnsiStringTree"; }

  // Binary search: True with the item's index, or False with the insertion point.
  virtual bool Find(const AnsiString& aID, int32_t& aIndex) const;
  // Inserts a new identifier at its place. An existing one with the same data (ignoring
  // case) is left alone; with other data EStringListError "Duplicates not allowed".
  int32_t Add(const AnsiString& aID, const AnsiString& aData);
  int32_t IndexOfID(const AnsiString& aID) const;
  // Empty when absent (nothing is added).
  AnsiString GetData(const AnsiString& aID) const;
  // Adds the identifier when absent.
  void PutData(const AnsiString& aID, const AnsiString& aValue);
  // Index operations raise EStringListError "List index out of bounds (%d)".
  AnsiString GetDataByIndex(int32_t aIndex) const;
  void PutDataByIndex(int32_t aIndex, const AnsiString& aValue);
  AnsiString GetID(int32_t aIndex) const;
  bool HasChildren(int32_t aIndex) const;
  tAnsiStringTree* GetChildren(int32_t aIndex);
  void Delete(int32_t aIndex);
  void Clear() noexcept;
  int32_t GetCount() const noexcept { return fCount; }
  int32_t GetCapacity() const noexcept { return fCapacity; }

  // Property-style names.
  int32_t Count() const noexcept { return fCount; }
  AnsiString ID(int32_t aIndex) const { return GetID(aIndex); }
  tAnsiStringTree* Children(int32_t aIndex) { return GetChildren(aIndex); }

 private:
  void CheckIndex(int32_t aIndex) const;
  void Grow();
  void SetCapacity(int32_t aCapacity);
  void Insert(int32_t aIndex, const AnsiString& aID, const AnsiString& aData);
  static void FreeItem(tAnsiStringTreeItem* aItem) noexcept;

  // Slots hold pointers, so items (with their std::string members) never move in memory.
  tAnsiStringTreeItem** fList = nullptr;
  int32_t fCount = 0;
  int32_t fCapacity = 0;
};

}  // namespace vq
