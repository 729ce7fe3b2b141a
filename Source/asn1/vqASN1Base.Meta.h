// Module vqASN1Base, the meta-descriptions: constant records that describe an ASN.1 type
// (name, tags innermost first, constraint, named values, components), the class records
// through which the class functions of the value classes are reached, and the CRTP helper
// that declares a value class with its record.
//
// Class functions are plain functions taking the class record they are asked on (aSelf),
// stored as function pointers in one constinit record per class. A class overrides one by
// declaring a static function of the same name and signature; the helper picks, for each
// slot, the nearest declaration (C++ name lookup), so an heir that declares nothing answers
// its parent's function, called with its own record.
//
//   class tPoint : public tASN1Class<tPoint, tASN1CustomStruct, "tPoint"> {
//    public:
//     static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kPointDef; }
//   };
//   inline constexpr tASN1TagDefinition kPointTags[] = {{0, true, 16}};
//   inline constexpr tASN1FieldDefinition kPointFields[] = {
//       {.fTagDef = {0, false, 2, atkDefault, u"x"}, .fClass = &tASN1LargeInteger::ClassRec}, ...};
//   inline constexpr tASN1ClassDefinition kPointDef{u"Geo.Point", {}, nullptr, kPointTags, kPointFields};
//
// Meta-descriptions hold views of constant text and spans over constant arrays, and name
// component classes by the address of their constinit record, so recursive and cross-file
// types need no start-up order.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "rtl.h"
#include "vqGC.h"

namespace VQ_API vq {

// The exceptions of the ASN.1 values: misuse, an operation a class does not implement,
// contents and reading errors. (The tokenizer's error of the same name is
// asn1utils::eASN1Error.)
VQ_EXCEPTION_CLASS(eASN1Error, Exception);
VQ_EXCEPTION_CLASS(eASN1NotSupported, eASN1Error);
VQ_EXCEPTION_CLASS(eASN1DataError, eASN1Error);

struct iASN1Base;
class tASN1Base;
class tASN1AbstractStruct;
class tASN1CustomStruct;
class tASN1CustomOFStruct;
class tASN1GenericStruct;
class tASN1CustomData;
class tASN1CustomChoice;
class tASN1CustomInstance;
class tASN1InformationObject;
class tASN1InformationObjectContext;
class tASN1DataCoder;

struct tASN1BaseMeta;
using tASN1StructClass = const tASN1BaseMeta*;
struct tASN1DataCoderMeta;
using tASN1DataCoderClass = const tASN1DataCoderMeta*;
// The class records of the information objects (built with CHOICE and open types).
struct tASN1InformationObjectMeta;
using tASN1InformationObjectClass = const tASN1InformationObjectMeta*;

// ---------------------------------------------------------------------------------------
// The records of a meta-description

enum tASN1TagKind : uint8_t {
  atkDefault,    // no tag of the field's own: the value carries its type's tags
  atkImplicit,   // replaces the outermost tag of the value's type
  atkExplicit,   // written around the complete encoding of the value
  atkUndef,      // no fixed tag: the component's class decides (MetaSupportsTag)
  atkVersion,    // start of an extension addition group; fTag is its version
  atkAutomatic,  // automatic tagging, on an extension marker
};

enum tASN1RangeKind : uint8_t { arkNone, arkValue, arkLength };

enum tASN1OptSpec : uint8_t {
  aosStatic,                 // mandatory
  aosOptional,               // OPTIONAL
  aosDefault,                // DEFAULT fDefaultValue
  aosOptionalRead,           // may be missing when read; present in a value built here
  aosOptionalWrite,          // may be missing when read; written by its own presence
  aosExtensionVersionBegin,  // not a component: the start of a version group
  aosExtensionMarker,        // "..."
};

// No fixed tag number (entries of kind atkUndef).
inline constexpr Cardinal cASN1NoTag = 0xFFFFFFFFu;

// Identifier class bits as they stand in the identifier octet.
inline constexpr Byte cASN1Universal = 0x00, cASN1Application = 0x40, cASN1Context = 0x80, cASN1Private = 0xC0;

struct tASN1TagDefinition {
  Byte fCls = 0;
  bool fConstructed = false;
  Cardinal fTag = 0;
  tASN1TagKind fTagKind = atkDefault;
  std::u16string_view fVarName{};  // the component identifier this tag introduces
};
using pASN1TagDefinition = const tASN1TagDefinition*;

struct tASN1RangeDefinition {
  Int64 fRangeLow = 0;
  Int64 fRangeHigh = 2147483647;
  tASN1RangeKind fKind = arkNone;
};
using pASN1RangeDefinition = const tASN1RangeDefinition*;

// The named numbers of an INTEGER or ENUMERATED, or the named bits of a BIT STRING: ordinal
// n is named fNames[n]; fMin..fMax is the ordinal range. The plain integer type has no
// names (values are their decimal text) and the full signed 32-bit range.
struct tASN1EnumTypeInfo {
  std::span<const std::u16string_view> fNames{};
  Int64 fMin = INT32_MIN;
  Int64 fMax = INT32_MAX;
};
inline constexpr tASN1EnumTypeInfo cASN1IntegerTypeInfo{};

struct tASN1FieldDefinition {
  tASN1TagDefinition fTagDef{};
  tASN1OptSpec fOptSpec = aosStatic;
  std::u16string_view fDefaultValue{};  // value notation; aosDefault only
  tASN1InformationObjectClass fInformationObject = nullptr;
  std::u16string_view fInformationObjectField{};  // "&Id" or "&Type"
  tASN1RangeDefinition fRange{};                  // replaces the class's when not arkNone
  tASN1StructClass fClass = nullptr;              // nil in a CHOICE alternative: any value
};
using pASN1FieldDefinition = const tASN1FieldDefinition*;

struct tASN1ClassDefinition {
  std::u16string_view fMetaTypeName;
  tASN1RangeDefinition fRange{};
  const tASN1EnumTypeInfo* fEnumTypeInfo = nullptr;
  std::span<const tASN1TagDefinition> fTags{};      // innermost first
  std::span<const tASN1FieldDefinition> fFields{};  // components, alternatives or the element
  constexpr int32_t TagCount() const noexcept { return static_cast<int32_t>(fTags.size()); }
  constexpr int32_t FieldCount() const noexcept { return static_cast<int32_t>(fFields.size()); }
};
using pASN1ClassDefinition = const tASN1ClassDefinition*;

// The end-of-contents component (closing octets of indefinite lengths).
extern const tASN1FieldDefinition cASN1EOCField;

// Values passed through tag matching unread (the library always passes none).
using tASN1Identifiers = std::span<tASN1Base* const>;

// ---------------------------------------------------------------------------------------
// The class record of a value class ("class of tASN1Base")

struct tASN1BaseMeta {
  const char* fClassName;
  tASN1StructClass fParent;  // nil for tASN1Base
  tASN1Base* (*fCreate)(tGCCreateAcquiredMode);  // nil for an abstract class

  // Class functions of every value class.
  const tASN1ClassDefinition* (*fMetaData)(tASN1StructClass);
  UnicodeString (*fMetaTypeName)(tASN1StructClass);
  int32_t (*fMetaTagCount)(tASN1StructClass);
  tASN1TagDefinition (*fMetaTag)(tASN1StructClass, int32_t);
  tASN1RangeKind (*fMetaRangeKind)(tASN1StructClass);
  Int64 (*fMetaRangeLow)(tASN1StructClass);
  Int64 (*fMetaRangeHigh)(tASN1StructClass);
  bool (*fMetaSupportsTag)(tASN1StructClass, const tASN1TagDefinition&, tASN1Identifiers);
  IPtr<iASN1Base> (*fMetaCreateIfMatch)(tASN1StructClass, const tASN1TagDefinition&, tASN1Identifiers);
  // Structures (nil for other classes).
  int32_t (*fMetaFieldCount)(tASN1StructClass);
  tASN1FieldDefinition (*fMetaFieldDefinition)(tASN1StructClass, int32_t);
  const tASN1FieldDefinition* (*fMetaFieldDefinitionPtr)(tASN1StructClass, int32_t);
  // Whether the class overrides ClassSubstitution (decided at compile time).
  bool fMetaDefinesClassSubstitution;
  // Generic structures (nil for other classes).
  IPtr<iASN1Base> (*fMetaCreatePrimitive)(tASN1StructClass, Byte, Cardinal, int32_t);
  // Primitive values (nil for other classes).
  const tASN1EnumTypeInfo* (*fMetaEnumTypeInfo)(tASN1StructClass);
  UnicodeString (*fMetaEncodeEnumName)(tASN1StructClass, const UnicodeString&);
  UnicodeString (*fMetaDecodeEnumName)(tASN1StructClass, const UnicodeString&);
  int32_t (*fMetaEnumValue)(tASN1StructClass, const UnicodeString&);
  UnicodeString (*fMetaEnumName)(tASN1StructClass, int32_t);

  // The mapping cell: nil is the placeholder (not mapped), else the class to create.
  mutable std::atomic<tASN1StructClass> fMappedClass{nullptr};

  // Calls of the class functions on this class.
  const char* ClassName() const noexcept { return fClassName; }
  const tASN1ClassDefinition* MetaData() const { return fMetaData(this); }
  UnicodeString MetaTypeName() const { return fMetaTypeName(this); }
  int32_t MetaTagCount() const { return fMetaTagCount(this); }
  tASN1TagDefinition MetaTag(int32_t aIndex) const { return fMetaTag(this, aIndex); }
  tASN1RangeKind MetaRangeKind() const { return fMetaRangeKind(this); }
  Int64 MetaRangeLow() const { return fMetaRangeLow(this); }
  Int64 MetaRangeHigh() const { return fMetaRangeHigh(this); }
  bool MetaSupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIds = {}) const {
    return fMetaSupportsTag(this, aTag, aIds);
  }
  IPtr<iASN1Base> MetaCreateIfMatch(const tASN1TagDefinition& aTag, tASN1Identifiers aIds = {}) const;
  // Structures only (eASN1NotSupported for other classes).
  int32_t MetaFieldCount() const;
  tASN1FieldDefinition MetaFieldDefinition(int32_t aIndex) const;
  const tASN1FieldDefinition* MetaFieldDefinitionPtr(int32_t aIndex) const;
  IPtr<iASN1Base> MetaCreatePrimitive(Byte aCls, Cardinal aTag, int32_t aLength) const;
  // Primitive values only.
  const tASN1EnumTypeInfo* MetaEnumTypeInfo() const;
  UnicodeString MetaEncodeEnumName(const UnicodeString& aName) const;
  UnicodeString MetaDecodeEnumName(const UnicodeString& aName) const;
  int32_t MetaEnumValue(const UnicodeString& aName) const;
  UnicodeString MetaEnumName(int32_t aValue) const;

  // The class test: this class is aBase or derives from it (inline: the coders and the
  // structures ask it several times per item).
  bool InheritsFrom(tASN1StructClass aBase) const noexcept {
    for (const tASN1BaseMeta* c = this; c; c = c->fParent)
      if (c == aBase) return true;
    return false;
  }
  bool IsAbstract() const noexcept { return fCreate == nullptr; }
  // A new instance of exactly this class (EAbstractError for an abstract class).
  tASN1Base* Create(tGCCreateAcquiredMode aMode) const;
  // The same, handed to a counted reference at once (gcamFirstAssignment).
  IPtr<iASN1Base> CreateValue() const;

  // Mapped classes. Registration makes every creation of the matching framework class
  // (the highest ancestor with the same type name) produce this class.
  void RegisterAsMappedClass(bool aOverride) const;
  void UnregisterMappedClass() const;
  tASN1StructClass GetActualClass() const noexcept;
  const std::atomic<tASN1StructClass>* GetPlaceHolderVMTAddress() const noexcept { return &fMappedClass; }
  tASN1StructClass ASN1ClassType() const noexcept { return this; }
};

// A class name as a template argument.
template <size_t N>
struct tASN1ClassName {
  char fText[N]{};
  constexpr tASN1ClassName(const char (&aText)[N]) noexcept {
    for (size_t i = 0; i < N; ++i) fText[i] = aText[i];
  }
};

namespace detail {

template <class M>
struct tMemberClassOf;
template <class C, class F>
struct tMemberClassOf<F C::*> {
  using type = C;
};

// The nearest declaration of a class function, or nil when the class has none.
#define VQ_ASN1_CLASS_FN(Self, Name, Type)                                \
  []() consteval -> Type {                                                \
    if constexpr (requires { static_cast<Type>(&Self::Name); })           \
      return static_cast<Type>(&Self::Name);                              \
    else                                                                  \
      return nullptr;                                                     \
  }()

template <class Self>
tASN1Base* ASN1CreateInstance(tGCCreateAcquiredMode aMode) {
  return GCNew<Self>(aMode);
}

template <class Self>
consteval bool ASN1DefinesClassSubstitution() {
  if constexpr (requires { typename Self::tClassSubstitutionBase; &Self::ClassSubstitution; })
    return !std::is_same_v<typename tMemberClassOf<decltype(&Self::ClassSubstitution)>::type,
                           typename Self::tClassSubstitutionBase>;
  else
    return false;
}

// The record of class Self with parent record aParent.
template <class Self>
consteval tASN1BaseMeta MakeASN1Meta(const char* aName, tASN1StructClass aParent) {
  using S = tASN1StructClass;
  using TN = tASN1TagDefinition;
  return tASN1BaseMeta{
      .fClassName = aName,
      .fParent = aParent,
      .fCreate = []() consteval -> tASN1Base* (*)(tGCCreateAcquiredMode) {
        if constexpr (std::is_abstract_v<Self>)
          return nullptr;
        else
          return &ASN1CreateInstance<Self>;
      }(),
      .fMetaData = VQ_ASN1_CLASS_FN(Self, MetaData, const tASN1ClassDefinition* (*)(S)),
      .fMetaTypeName = VQ_ASN1_CLASS_FN(Self, MetaTypeName, UnicodeString(*)(S)),
      .fMetaTagCount = VQ_ASN1_CLASS_FN(Self, MetaTagCount, int32_t(*)(S)),
      .fMetaTag = VQ_ASN1_CLASS_FN(Self, MetaTag, TN(*)(S, int32_t)),
      .fMetaRangeKind = VQ_ASN1_CLASS_FN(Self, MetaRangeKind, tASN1RangeKind(*)(S)),
      .fMetaRangeLow = VQ_ASN1_CLASS_FN(Self, MetaRangeLow, Int64(*)(S)),
      .fMetaRangeHigh = VQ_ASN1_CLASS_FN(Self, MetaRangeHigh, Int64(*)(S)),
      .fMetaSupportsTag = VQ_ASN1_CLASS_FN(Self, MetaSupportsTag, bool (*)(S, const TN&, tASN1Identifiers)),
      .fMetaCreateIfMatch = VQ_ASN1_CLASS_FN(Self, MetaCreateIfMatch, IPtr<iASN1Base>(*)(S, const TN&, tASN1Identifiers)),
      .fMetaFieldCount = VQ_ASN1_CLASS_FN(Self, MetaFieldCount, int32_t(*)(S)),
      .fMetaFieldDefinition = VQ_ASN1_CLASS_FN(Self, MetaFieldDefinition, tASN1FieldDefinition(*)(S, int32_t)),
      .fMetaFieldDefinitionPtr = VQ_ASN1_CLASS_FN(Self, MetaFieldDefinitionPtr, const tASN1FieldDefinition* (*)(S, int32_t)),
      .fMetaDefinesClassSubstitution = ASN1DefinesClassSubstitution<Self>(),
      .fMetaCreatePrimitive = VQ_ASN1_CLASS_FN(Self, MetaCreatePrimitive, IPtr<iASN1Base>(*)(S, Byte, Cardinal, int32_t)),
      .fMetaEnumTypeInfo = VQ_ASN1_CLASS_FN(Self, MetaEnumTypeInfo, const tASN1EnumTypeInfo* (*)(S)),
      .fMetaEncodeEnumName = VQ_ASN1_CLASS_FN(Self, MetaEncodeEnumName, UnicodeString(*)(S, const UnicodeString&)),
      .fMetaDecodeEnumName = VQ_ASN1_CLASS_FN(Self, MetaDecodeEnumName, UnicodeString(*)(S, const UnicodeString&)),
      .fMetaEnumValue = VQ_ASN1_CLASS_FN(Self, MetaEnumValue, int32_t(*)(S, const UnicodeString&)),
      .fMetaEnumName = VQ_ASN1_CLASS_FN(Self, MetaEnumName, UnicodeString(*)(S, int32_t)),
  };
}

}  // namespace detail

// The CRTP helper of every value class below tASN1Base: declares the class record
// (ClassRec, constinit), ClassType(), ClassName() and the collector's class record (no
// traced fields of its own; a class with traced fields writes GC_FIELDS itself, naming the
// class it derives from as parent). Self's constructors must be reachable by GCNew: public,
// or protected with GC_FIELDS in Self.
template <class Self, class Parent, tASN1ClassName Name>
class tASN1Class : public Parent {
 public:
  using GCSelf = Self;
  static std::span<const tGCFieldInfo> GCOwnFields() noexcept { return {}; }
  static tGCClass GCClassOf() noexcept {
    static const tGCClassRec r{Name.fText, Parent::GCClassOf(), &tASN1Class::GCOwnFields, true};
    return &r;
  }
  tGCClass GCClassInfo() const noexcept override { return Self::GCClassOf(); }

  static constinit const tASN1BaseMeta ClassRec;
  tASN1StructClass ClassType() const noexcept override { return &ClassRec; }
  const char* ClassName() const noexcept override { return Name.fText; }

  // A new instance of exactly this class; see the collector's holding rules.
  static Self* Create(tGCCreateAcquiredMode aMode) { return GCNew<Self>(aMode); }
  // A new instance in a counted reference.
  static IPtr<iASN1Base> CreateValue() { return IPtr<iASN1Base>(GCNew<Self>(gcamFirstAssignment)); }
};

template <class Self, class Parent, tASN1ClassName Name>
constinit const tASN1BaseMeta tASN1Class<Self, Parent, Name>::ClassRec =
    detail::MakeASN1Meta<Self>(Name.fText, &Parent::ClassRec);

}  // namespace vq
