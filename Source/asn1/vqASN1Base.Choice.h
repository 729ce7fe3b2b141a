// Module vqASN1Base, CHOICE values and open types: tASN1CustomChoice (a CHOICE whose
// alternatives are the components of its class's meta-description), tASN1GenericChoice (a
// CHOICE of any value) and tASN1CustomInstance (an open type, whose alternative another
// component, the identifier, decides through an information object).
//
//   class tTime : public tASN1Class<tTime, tASN1CustomChoice, "tTime"> {
//    public:
//     static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kTimeDef; }
//   };
//   inline constexpr tASN1FieldDefinition kTimeAlternatives[] = {
//       {.fTagDef = {0, false, 23, atkDefault, u"utcTime"}, .fClass = &tASN1UtcTime::ClassRec},
//       {.fTagDef = {0, false, 24, atkDefault, u"generalTime"}, .fClass = &tASN1GeneralizedTime::ClassRec}};
//   inline constexpr tASN1ClassDefinition kTimeDef{.fMetaTypeName = u"X.Time", .fFields = kTimeAlternatives};
//
// An untagged CHOICE stands in a structure with a component tag of kind atkUndef; a tagged
// one with its tag (an IMPLICIT tag on a CHOICE is written and read as EXPLICIT, X.680
// 31.2.7). The selected alternative's value hangs on the CHOICE's parent.
#pragma once

#include "vqASN1Base.Meta.h"
#include "vqASN1Base.Value.h"
#include "vqASN1Base.Coder.h"
#include "vqASN1Base.Struct.h"

namespace VQ_API vq {

// Traced form in which information objects hold an open type.
struct iASN1CustomInstanceField : virtual iGCField {
  VQ_IID(iASN1CustomInstanceField, "{3DD4ED3C-AA4D-4D59-A1AB-4EC42B0E9C29}");
  virtual tASN1Base* GetStruct() = 0;
};

class tASN1CustomChoice : public tASN1Class<tASN1CustomChoice, tASN1Base, "tASN1CustomChoice"> {
  GC_FIELDS(tASN1CustomChoice, tASN1Base, GC_FIELD(fData), GC_FIELD(fSubstitutionOwner))

 public:
  // ----- class functions (of the meta-description's alternatives)
  static int32_t MetaChoiceCount(tASN1StructClass aSelf);
  static tASN1FieldDefinition MetaChoiceDefinition(tASN1StructClass aSelf, int32_t aIndex);
  static const tASN1FieldDefinition* MetaChoiceDefinitionPtr(tASN1StructClass aSelf, int32_t aIndex);
  static bool MetaSupportsTag(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers);
  // Whether a tag read at the extension-marker alternative aIndex belongs to no other one.
  static bool TagIsExtension(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, int32_t aIndex,
                             Cardinal aVersion);
  // Whether the class has a tag of its own (one of kind other than atkUndef).
  static bool HasOwnTags(tASN1StructClass aSelf);

  // ----- new virtual operations
  // The selected alternative's value, created on first access (alternative 0 when nothing
  // is selected).
  virtual IPtr<iASN1Base> GetData();
  virtual void SelectChoice(int32_t aIndex);
  virtual bool TrySelectChoice(Byte aCls, bool aConstructed, Cardinal aTag);

  // ----- properties
  IPtr<iASN1Base> Data() { return GetData(); }
  UnicodeString GetChoiceTypeName();
  // Both locate the alternative first when the value was read and not yet located.
  int32_t GetChoiceIndex() {
    EnsureLocated();
    return fSelected ? fChoiceIndex.load() : -1;
  }
  int32_t ChoiceIndex() { return GetChoiceIndex(); }
  bool Selected() {
    EnsureLocated();
    return fSelected;
  }
  // aReading: a selection made while reading records the index only.
  void SetChoiceIndex(int32_t aIndex, bool aReading = false);
  // Asked by a structure for a component of rule aosOptionalRead: whether the data is to be
  // left out by the selected alternative's rule.
  bool IsOptionalWrite();
  void SetClassSubstitutionMethod(tASN1ClassSubstitutionProc aProc);
  // The substitution a parent structure passes down: its bound ClassSubstitution (aOwner)
  // or its callback.
  void SetSubstitution(tASN1ClassSubstitutionProc aProc, tASN1Base* aOwner);
  // Where the alternative was found when read.
  const tASN1FieldOffset& ChoiceOffset() const noexcept { return fOffset; }
  // The data's object when it exists (no creation), else nil.
  tASN1Base* ExistingData() const noexcept;

  // ----- overrides
  void ReadFromCoder(tASN1DataCoder* aCoder) override;
  IPtr<iASN1Base> FindSelectedItem(int32_t aChoiceIndex) override;
  IPtr<iASN1Base> SelectAsAddedField(int32_t aChoiceIndex) override;
  bool GetModified() override;
  Byte GetCls() override;
  bool GetConstructed() override;
  Cardinal GetTag() override;
  void RemoveCoder() override;
  bool SupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) override;
  using tASN1Base::EditContent;
  void EditContent(const UnicodeString& aValue) override;
  void EditContent(TDateTime aValue) override;
  void EditContent(Int64 aValue) override;
  TDateTime ContentAsDateTime() override;
  Integer ContentAsInteger() override;
  ObjectIdentifier ContentAsOID() override;
  bool ContentAsSet(void* aSet, int32_t aSize) override;
  UnicodeString ContentAsString() override;
  UnicodeString ContentAsASN1Value() override;
  UnicodeString ContentAsASN1Value(int32_t aIndent) override;
  bool Compare(const IPtr<iASN1Base>& aValue) override;
  bool UpdatePresent() override;
  void ExpandFull() override;

 protected:
  void DropContents() override;
  // Reads the tags and locates the alternative when that is still owed.
  void EnsureLocated();
  // The index's alternative (eASN1NotSupported outside the list).
  const tASN1FieldDefinition& Alternative(int32_t aIndex) const;
  // Stores a new data value (under the exclusive hold).
  void StoreData(tASN1Base* aValue);
  // The alternative that matches aTag (by tag for tagged ones, else by class), or -1.
  int32_t MatchingAlternative(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) const;

  tGCRef<iASN1BaseField> fData;
  tASN1FieldOffset fOffset;
  // Written under the exclusive hold, read without it (threads share read trees).
  std::atomic<int32_t> fChoiceIndex{0};
  std::atomic<bool> fSelected{false};
  // Published last when reading: the alternative is located (the read state alone says
  // only that the tags were read).
  std::atomic<bool> fLocated{false};
  // Selected by the root tag before the coder placed this value (see ReadFromCoder).
  bool fSelectedByTag = false;
  tASN1ClassSubstitutionProc fClassSubstitutionMethod;
  // The structure whose ClassSubstitution this CHOICE uses; held strongly, so that it
  // outlives the CHOICE's data.
  tGCRef<iASN1BaseField> fSubstitutionOwner;
  bool HasSubstitution() const noexcept { return bool(fClassSubstitutionMethod) || !fSubstitutionOwner.IsNil(); }
  void CallSubstitution(const tASN1FieldDefinition& aDefinition, tASN1StructClass& aClass);
  // Hands this CHOICE's substitution to a new data value (a structure or a CHOICE).
  void PassSubstitution(tASN1Base* aValue);
};

// A CHOICE of any value: a primitive element becomes alternative 0 ("primitive", generic
// contents), a constructed one alternative 1 ("constructed", a generic structure).
class tASN1GenericChoice : public tASN1Class<tASN1GenericChoice, tASN1CustomChoice, "tASN1GenericChoice"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass aSelf);
};

// Its constant definition, type name "vq-PKIX-Cert.Time".
extern const tASN1ClassDefinition cASN1GenericChoiceDefinition;

// An open type (the &Type of an information object). Its alternatives are the known types
// of the table that governs it, in the table's order: its class answers a definition with
// the same components (usually the table's own).
namespace detail {
// Answers both open-type interfaces' GetStruct through one virtual of the open type.
class tASN1InstanceInterfaces : public virtual iASN1CustomInstance, public virtual iASN1CustomInstanceField {
 public:
  tASN1Base* GetStruct() override { return InstanceObject(); }

 protected:
  virtual tASN1Base* InstanceObject() = 0;
  ~tASN1InstanceInterfaces() = default;
};
}  // namespace detail

class tASN1CustomInstance : public tASN1Class<tASN1CustomInstance, tASN1CustomChoice, "tASN1CustomInstance">,
                            public detail::tASN1InstanceInterfaces {
 public:
  using tASN1Base::GetStruct;
  // Any element: which type it holds is the identifier's affair (an unknown one raises when
  // the data is asked for).
  static bool MetaSupportsTag(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers);
  void ReadFromCoder(tASN1DataCoder* aCoder) override;
  IPtr<iASN1Base> GetData() override;
  void SelectChoice(int32_t aIndex) override;

 protected:
  tASN1Base* InstanceObject() override { return this; }
};

}  // namespace vq
