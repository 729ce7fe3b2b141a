// Module vqASN1Base, the structures: tASN1AbstractStruct, tASN1CustomStruct,
// tASN1CustomOFStruct, tASN1GenericStruct and the primitive base tASN1CustomData.
//
// A SEQUENCE or SET derives from tASN1CustomStruct, a SEQUENCE OF or SET OF from
// tASN1CustomOFStruct, and declares its meta-description:
//
//   class tPoint : public tASN1Class<tPoint, tASN1CustomStruct, "tPoint"> {
//    public:
//     static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kPointDef; }
//   };
//
// Components are located when the structure is first asked for them and created one by
// one on access, each under the structure's exclusive lock (a re-check there makes
// concurrent readers of one shared tree safe); primitives decode their contents on first
// access the same way.
#pragma once

#include <functional>
#include <vector>

#include "vqASN1Base.Meta.h"
#include "vqASN1Base.Value.h"
#include "vqASN1Base.Coder.h"

namespace VQ_API vq {

// Called before a component object is created; may replace the class in aFieldClass.
using tASN1ClassSubstitutionProc =
    std::function<void(tASN1StructClass aParentClass, const tASN1FieldDefinition& aFieldDefinition,
                       tASN1StructClass& aFieldClass)>;

using tASN1BaseArray = std::vector<tGCRef<iASN1BaseField>>;

namespace detail {
// Answers both structure interfaces' GetStruct through one virtual of the structure.
class tASN1StructInterfaces : public virtual iASN1CustomStruct, public virtual iASN1CustomStructField {
 public:
  tASN1Base* GetStruct() override { return StructObject(); }

 protected:
  virtual tASN1Base* StructObject() = 0;
  ~tASN1StructInterfaces() = default;
};
}  // namespace detail

// What every constructed value shares: items, the constructed flag, value notation and
// comparison item by item.
class tASN1AbstractStruct : public tASN1Class<tASN1AbstractStruct, tASN1Base, "tASN1AbstractStruct">,
                            public detail::tASN1StructInterfaces {
 public:
  using tASN1Base::GetStruct;

  // ----- new virtual operations
  IPtr<iASN1Base> GetItems(int32_t aIndex) override = 0;
  int32_t GetItemCount() override = 0;
  virtual void Delete(int32_t aIndex) = 0;
  // Value notation: "{", a line per present item, aIndent blanks and "}".
  virtual void ContentAsStrings(TStrings& aStrings, int32_t aIndent);
  virtual void UpdatePresentItems() {}
  int32_t ItemCount() { return GetItemCount(); }

  // ----- overrides
  IPtr<iASN1Base> FindSelectedItem(int32_t aChoiceIndex) override;
  bool GetConstructed() override { return true; }
  void SetConstructed(bool aValue) override;
  using tASN1Base::EditContent;
  // Reads the octets as a complete encoding of this structure (tags included); the
  // structure drops what it held and counts as modified.
  void EditContent(const TBytes& aValue) override;
  UnicodeString ContentAsString() override;
  using tASN1Base::ContentAsASN1Value;
  UnicodeString ContentAsASN1Value(int32_t aIndent) override;
  bool Compare(const IPtr<iASN1Base>& aValue) override;
  bool UpdatePresent() override;
  void ExpandFull() override;

 protected:
  tASN1Base* StructObject() override { return this; }
  // The per-item line of ContentAsStrings.
  virtual UnicodeString ItemNotationLine(tASN1Base* aItem, int32_t aIndent, bool aMoreFollow);
  // Whether an item of aItems (this structure's) was modified. Walks them under the shared
  // hold, unless no change was noted since the last walk that found none (see
  // tASN1Base::NoteModification).
  bool ItemsModified(const tASN1BaseArray& aItems);
  // After aItem was placed among the items: a modified one is a change of this structure.
  static void NoteItemPlaced(tASN1Base* aItem);

 private:
  // The modification count at which ItemsModified last found no item modified.
  std::atomic<uint64_t> fUnmodifiedAt{0};
};

// A SEQUENCE or SET whose components come from its class's meta-description.
class tASN1CustomStruct : public tASN1Class<tASN1CustomStruct, tASN1AbstractStruct, "tASN1CustomStruct"> {
  GC_FIELDS(tASN1CustomStruct, tASN1AbstractStruct, GC_FIELD(fItems), GC_FIELD(fSubstitutionOwner))

 public:
  // ClassSubstitution is overridden by heirs that substitute component classes; the class
  // record says whether one does (MetaDefinesClassSubstitution).
  using tClassSubstitutionBase = tASN1CustomStruct;

  // ----- class functions
  static int32_t MetaFieldCount(tASN1StructClass aSelf);
  static tASN1FieldDefinition MetaFieldDefinition(tASN1StructClass aSelf, int32_t aIndex);
  static const tASN1FieldDefinition* MetaFieldDefinitionPtr(tASN1StructClass aSelf, int32_t aIndex);
  // Whether the tag read at the extension marker aIndex belongs to none of the components
  // that may follow it (up to the next mandatory one).
  static bool TagIsExtension(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, int32_t aIndex,
                             Cardinal aVersion);

  // ----- virtual operations
  bool MetaDefinesClassSubstitution() const noexcept { return ClassType()->fMetaDefinesClassSubstitution; }
  virtual void ClassSubstitution(tASN1StructClass aParentClass, const tASN1FieldDefinition& aFieldDefinition,
                                 tASN1StructClass& aFieldClass);
  virtual IPtr<iASN1Base> GetOrCreateItem(int32_t aIndex);

  void ReadFromCoder(tASN1DataCoder* aCoder) override;
  IPtr<iASN1Base> SelectAsAddedField(int32_t aChoiceIndex) override;
  bool GetModified() override;
  Byte GetCls() override;
  Cardinal GetTag() override;
  void RemoveCoder() override;
  bool UpdatePresent() override;
  IPtr<iASN1Base> GetItems(int32_t aIndex) override;
  int32_t GetItemCount() override;
  void Delete(int32_t aIndex) override;
  void UpdatePresentItems() override;

  // ----- static operations
  void EnsureItems();
  tASN1Base* GetItemsObj(int32_t aIndex);
  // The substitution callback of a root (the parent sets its items' own).
  void SetClassSubstitutionMethod(tASN1ClassSubstitutionProc aProc);
  bool HasClassSubstitutionMethod() const noexcept { return bool(fClassSubstitutionProc) || !fSubstitutionOwner.IsNil(); }
  // Where the components were found (for the coder and tests).
  const tASN1FieldOffsets& FieldOffsets() const noexcept { return fOffsets; }

  // The items as they stand, read under one shared hold of the structure (nil where an item
  // is not created yet, none while locating is owed): walks over every item take the hold
  // once instead of once per item. The items stay reachable through the structure, which
  // the caller holds; an item created later is asked for through GetItems.
  class tItemSnapshot {
   public:
    explicit tItemSnapshot(tASN1CustomStruct* aStruct);
    tItemSnapshot(const tItemSnapshot&) = delete;
    tItemSnapshot& operator=(const tItemSnapshot&) = delete;
    size_t Count() const noexcept { return fCount; }
    tASN1Base* At(size_t aIndex) const {
      iASN1BaseField* p = aIndex < fCount ? Field(aIndex) : nullptr;
      return p ? p->GetStruct() : nullptr;
    }
    // Starts reading the items that a walk now at aIndex meets next. A long SEQUENCE OF
    // lies beyond the caches, and a walk that calls each item in turn waits for each. (A
    // short one has nothing that far ahead: no call for it.)
    void Prefetch(size_t aIndex) const {
      if (aIndex + cValueAhead < fCount) PrefetchAhead(aIndex);
    }

   private:
    // How far ahead the field's target (where GetStruct reads) and then the value are asked for.
    static constexpr size_t cFieldAhead = 24, cValueAhead = 12;
    void PrefetchAhead(size_t aIndex) const;
    iASN1BaseField* Field(size_t aIndex) const noexcept { return aIndex < cInline ? fInline[aIndex] : fMore[aIndex - cInline]; }
    // The field pointers only: the walk that uses an item enters it, so that taking the
    // snapshot does not read every item once more.
    static constexpr size_t cInline = 16;
    iASN1BaseField* fInline[cInline];
    std::vector<iASN1BaseField*> fMore;
    size_t fCount = 0;
  };

 protected:
  void DropContents() override;
  // Calls the substitution this structure was given: its owner's ClassSubstitution, or
  // the callback.
  void CallSubstitutionMethod(tASN1StructClass aParentClass, const tASN1FieldDefinition& aFieldDefinition,
                              tASN1StructClass& aFieldClass);
  // Creates the item for definition aDef at aIndex (steps shared with the OF form); under
  // this structure's kCreate hold.
  IPtr<iASN1Base> NewItem(const tASN1FieldDefinition& aDef);
  // Whether locating the components is still owed.
  bool LocatingOwed() const noexcept;
  // The item at aIndex when it exists, under the shared hold; nil otherwise.
  IPtr<iASN1Base> ExistingItem(int32_t aIndex);
  // Items present for writing: a CHOICE's data (defined with the CHOICE values).
  static void MarkChoiceDataPresent(tASN1Base* aItem);
  static bool IsChoiceItem(tASN1Base* aItem);
  // The presence rule of one component (aComponent) or element (False) before writing.
  void ApplyPresenceRule(tASN1Base* aItem, const tASN1FieldDefinition& aDef, bool aItemPresent, bool aComponent);
  static bool ChoiceIsOptionalWrite(tASN1Base* aItem);
  // Class substitution handed to a CHOICE item, and from a CHOICE to a structure (defined
  // with the CHOICE values).
  void PassSubstitutionToChoice(tASN1Base* aItem);
  friend class tASN1CustomChoice;
  static void InheritSubstitution(tASN1Base* aItem, const tASN1ClassSubstitutionProc& aProc, tASN1Base* aOwner);

  tASN1BaseArray fItems;
  tASN1FieldOffsets fOffsets;
  tASN1ClassSubstitutionProc fClassSubstitutionProc;
  // The structure whose ClassSubstitution this one's items use; held strongly, so that it
  // outlives every item it substitutes for.
  tGCRef<iASN1BaseField> fSubstitutionOwner;
};

// A SEQUENCE OF or SET OF: component 0 of the definition describes every element.
class tASN1CustomOFStruct : public tASN1Class<tASN1CustomOFStruct, tASN1CustomStruct, "tASN1CustomOFStruct"> {
 public:
  virtual IPtr<iASN1Base> AddField(int32_t aChoiceIndex = -1);
  virtual IPtr<iASN1Base> FindAddSelectedItem(int32_t aChoiceIndex);

  void ReadFromCoder(tASN1DataCoder* aCoder) override;
  IPtr<iASN1Base> FindSelectedItem(int32_t aChoiceIndex) override;
  IPtr<iASN1Base> SelectAsAddedField(int32_t aChoiceIndex) override;
  int32_t GetItemCount() override;
  void Delete(int32_t aIndex) override;
  void UpdatePresentItems() override;
  IPtr<iASN1Base> GetOrCreateItem(int32_t aIndex) override;
  // Creates every located element, last to first.
  void DoReadFull();

 protected:
  // GetOrCreateItem's work, the exclusive hold taken and the elements located.
  IPtr<iASN1Base> CreateElementLocked(int32_t aIndex, const tASN1FieldDefinition& aDef);
};

// A constructed value read without a definition (any tag); read at once.
class tASN1GenericStruct : public tASN1Class<tASN1GenericStruct, tASN1AbstractStruct, "tASN1GenericStruct"> {
  GC_FIELDS(tASN1GenericStruct, tASN1AbstractStruct, GC_FIELD(fItems))

 public:
  static IPtr<iASN1Base> MetaCreatePrimitive(tASN1StructClass aSelf, Byte aCls, Cardinal aTag, int32_t aLength);
  // Any constructed tag.
  static bool MetaSupportsTag(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers);

  void ReadFromCoder(tASN1DataCoder* aCoder) override;
  Byte GetCls() override { return fCls; }
  Cardinal GetTag() override { return fTag; }
  UnicodeString GetTypeName() override;
  void SetCls(Byte aValue) override { fCls = aValue; }
  void SetTag(Cardinal aValue) override { fTag = aValue; }
  void RemoveCoder() override;
  bool SupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) override;
  IPtr<iASN1Base> GetItems(int32_t aIndex) override;
  int32_t GetItemCount() override;
  void Delete(int32_t aIndex) override;
  void ContentAsStrings(TStrings& aStrings, int32_t aIndent) override;
  // Counts as modified when its own flag is set or an item was modified (an edit below a
  // generic structure is written, not lost under the copied octets).
  bool GetModified() override;

 protected:
  void DropContents() override;
  UnicodeString ItemNotationLine(tASN1Base* aItem, int32_t aIndent, bool aMoreFollow) override;

  tASN1BaseArray fItems;
  Byte fCls = cASN1Universal;
  Cardinal fTag = 16;
};

// The base of the primitive types: contents decoded on first access.
class tASN1CustomData : public tASN1Class<tASN1CustomData, tASN1Base, "tASN1CustomData"> {
 public:
  // ----- class functions
  static UnicodeString MetaTypeName(tASN1StructClass aSelf);
  static int32_t MetaTagCount(tASN1StructClass aSelf);
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);
  static const tASN1EnumTypeInfo* MetaEnumTypeInfo(tASN1StructClass aSelf);
  static UnicodeString MetaEncodeEnumName(tASN1StructClass aSelf, const UnicodeString& aName);
  static UnicodeString MetaDecodeEnumName(tASN1StructClass aSelf, const UnicodeString& aName);
  static int32_t MetaEnumValue(tASN1StructClass aSelf, const UnicodeString& aName);
  static UnicodeString MetaEnumName(tASN1StructClass aSelf, int32_t aValue);

  // Decodes the contents at aOffset/aLength through the coder's ReadContent.
  virtual void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) = 0;

  void ReadFromCoder(tASN1DataCoder* aCoder) override;
  Byte GetCls() override;
  bool GetConstructed() override;
  Cardinal GetTag() override;
  void SetCls(Byte aValue) override;
  void SetConstructed(bool aValue) override;
  void SetTag(Cardinal aValue) override;

  // Decodes the contents first: without the coder they could not be read any more.
  void RemoveCoder() override;

  // Every content access calls it first: decodes the contents once, under the value's
  // exclusive lock.
  void EnsureContentsRead();

  // Set by the parent's presence pass: a DEFAULT component equal to its default is left
  // out, whatever the value's own rule says when the coder asks it again.
  void SetRuledAbsent(bool aValue) noexcept { fRuledAbsent = aValue; }
  bool RuledAbsent() const noexcept { return fRuledAbsent; }

 protected:
  // An edit replaced the contents: a later access must not decode the old octets over it.
  void ContentsReplaced() noexcept;

 private:
  bool fRuledAbsent = false;
};

// The item of an extension marker without a class of its own: the run of additions that a
// structure's definition does not list, held as the octets it was read from (no header of
// its own), so that it is written back also when the structure is encoded again.
class tASN1ExtensionAdditions
    : public tASN1Class<tASN1ExtensionAdditions, tASN1CustomData, "tASN1ExtensionAdditions"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
  static UnicodeString MetaTypeName(tASN1StructClass);
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;
  // The octets read, also once a rebuild has marked the value modified.
  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  UnicodeString ContentAsString() override { return {}; }
  using tASN1Base::ContentAsASN1Value;
  UnicodeString ContentAsASN1Value() override { return u"..."; }
  // Present exactly when additions were read.
  bool UpdatePresent() override { return GetPresent(); }

 private:
  TBytes fOctets;
};

}  // namespace vq
