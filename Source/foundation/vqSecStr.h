// Sorted tree of 8-bit (identifier, data) pairs: every level is kept in ascending
// case-insensitive identifier order without duplicates, and each item may own a child tree.
#pragma once

#include "rtl.h"

namespace VQ_API vq {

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
