// The CHOICE test schema, mirrored in pyasn1 by choice_schema.py:
//
//   Value  ::= CHOICE { num [0] IMPLICIT INTEGER, text [1] IMPLICIT OCTET STRING }
//   Time   ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
//   Nested ::= CHOICE { flag BOOLEAN, value Value }            -- a CHOICE in a CHOICE
//   Ext    ::= CHOICE { a [0] IMPLICIT INTEGER, ... }
//   Holder ::= SEQUENCE {
//     id INTEGER, value Value, when Time, nested Nested,
//     ex [2] EXPLICIT Value, im [3] IMPLICIT Value,            -- IMPLICIT on a CHOICE is EXPLICIT
//     opt Time OPTIONAL, any ANY OPTIONAL }                    -- ANY: the generic CHOICE
//
//   ALGORITHM ::= TYPE-IDENTIFIER
//   Algorithms ALGORITHM ::= { {INTEGER IDENTIFIED BY 1.2.3.1} | {OCTET STRING IDENTIFIED BY
//                              1.2.3.2} | {Inner IDENTIFIED BY 1.2.3.3}, ... }  -- catch-all last
//   Strict     ALGORITHM ::= { {INTEGER IDENTIFIED BY 1.2.3.1} | {OCTET STRING IDENTIFIED BY 1.2.3.2} }
//   AlgId       ::= SEQUENCE { algorithm ALGORITHM.&id({Algorithms}),
//                              parameters ALGORITHM.&Type({Algorithms}{@algorithm}) OPTIONAL }
//   StrictAlgId ::= the same over Strict
//   Attribute   ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ALGORITHM.&Type({Strict}{@type}) }
//   Inner       ::= SEQUENCE { a INTEGER, b BOOLEAN }
#pragma once

#include "vqASN1Base.h"
#include "vqASN1Types.h"
#include "vqASN1Types.Strings.h"

namespace vqchoice {

using namespace vq;

// Universal 16 with the constructed bit: the identifier octet is 0x20 + 16 = 0x30.
inline constexpr tASN1TagDefinition kSeqTag[] = {{cASN1Universal, true, 16, atkDefault, u""}};
// The same for SET and SET OF: 0x20 + 17 = 0x31.
inline constexpr tASN1TagDefinition kSetTag[] = {{cASN1Universal, true, 17, atkDefault, u""}};

// ----- CHOICE types

class tValue : public tASN1Class<tValue, tASN1CustomChoice, "tValue"> {
 public:
  // Only declared here: the body returns a definition whose field table names the ClassRec of
  // other classes, so it follows once that table exists. The other structures below do the same.
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tTime : public tASN1Class<tTime, tASN1CustomChoice, "tTime"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tNested : public tASN1Class<tNested, tASN1CustomChoice, "tNested"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tExt : public tASN1Class<tExt, tASN1CustomChoice, "tExt"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tHolder : public tASN1Class<tHolder, tASN1CustomStruct, "tHolder"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// Positions in kHolderFields, in the same order; hCount is 8, the number of entries. A field added
// or moved there must be added or moved here too.
enum : int32_t { hId, hValue, hWhen, hNested, hEx, hIm, hOpt, hAny, hCount };

// IMPLICIT puts the context tag in place of the type's own, and both types are primitive, so the
// first octet is 0x80 for num and 0x81 for text. A num of 5 is 80 01 05, without the INTEGER's 02.
inline constexpr tASN1FieldDefinition kValueAlts[] = {
    {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"num"}, .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Context, false, 1, atkImplicit, u"text"}, .fClass = &tASN1OctetString::ClassRec},
};
// No fTags: a CHOICE has no tag of its own, and the first octet of the chosen alternative is the
// first octet of the value.
inline constexpr tASN1ClassDefinition kValueDef{.fMetaTypeName = u"VqChoice.Value", .fFields = kValueAlts};
// The pointer stays valid for the whole run, since kValueDef is an inline constant with static
// storage and one address in all translation units.
inline const tASN1ClassDefinition* tValue::MetaData(tASN1StructClass) { return &kValueDef; }

// The alternatives keep their universal tags, 0x17 for utcTime and 0x18 for generalTime, and the
// tag alone tells them apart.
inline constexpr tASN1FieldDefinition kTimeAlts[] = {
    {.fTagDef = {cASN1Universal, false, 23, atkDefault, u"utcTime"}, .fClass = &tASN1UtcTime::ClassRec},
    {.fTagDef = {cASN1Universal, false, 24, atkDefault, u"generalTime"}, .fClass = &tASN1GeneralizedTime::ClassRec},
};
inline constexpr tASN1ClassDefinition kTimeDef{.fMetaTypeName = u"VqChoice.Time", .fFields = kTimeAlts};
inline const tASN1ClassDefinition* tTime::MetaData(tASN1StructClass) { return &kTimeDef; }

// The value alternative has cASN1NoTag because the inner CHOICE brings no tag. Its own
// alternatives decide: 01 selects flag, while 80 or 81 selects value and then num or text inside
// it. The tags of both levels must therefore stay distinct.
inline constexpr tASN1FieldDefinition kNestedAlts[] = {
    {.fTagDef = {cASN1Universal, false, 1, atkDefault, u"flag"}, .fClass = &tASN1Boolean::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"value"}, .fClass = &tValue::ClassRec},
};
inline constexpr tASN1ClassDefinition kNestedDef{.fMetaTypeName = u"VqChoice.Nested", .fFields = kNestedAlts};
inline const tASN1ClassDefinition* tNested::MetaData(tASN1StructClass) { return &kNestedDef; }

// The marker has no class and holds no value, but it takes index 1 in the table. It shows where a
// later version of the type may add alternatives.
inline constexpr tASN1FieldDefinition kExtAlts[] = {
    {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"a"}, .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"..."}, .fOptSpec = aosExtensionMarker},
};
inline constexpr tASN1ClassDefinition kExtDef{.fMetaTypeName = u"VqChoice.Ext", .fFields = kExtAlts};
inline const tASN1ClassDefinition* tExt::MetaData(tASN1StructClass) { return &kExtDef; }

// ex and im differ in their tag kind but both carry the constructed bit: a CHOICE has no tag for
// IMPLICIT to replace, so the context tag wraps the value in both. With num 5, ex is A2 03 80 01
// 05 and im is A3 03 80 01 05. The last two fields are both optional and untagged; with opt
// absent, a time placed in any has the same octets as a present opt.
inline constexpr tASN1FieldDefinition kHolderFields[] = {
    {.fTagDef = {cASN1Universal, false, 2, atkDefault, u"id"}, .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"value"}, .fClass = &tValue::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"when"}, .fClass = &tTime::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"nested"}, .fClass = &tNested::ClassRec},
    {.fTagDef = {cASN1Context, true, 2, atkExplicit, u"ex"}, .fClass = &tValue::ClassRec},
    {.fTagDef = {cASN1Context, true, 3, atkImplicit, u"im"}, .fClass = &tValue::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"opt"}, .fOptSpec = aosOptional,
     .fClass = &tTime::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"any"}, .fOptSpec = aosOptional,
     .fClass = &tASN1GenericChoice::ClassRec},
};
// Unlike the CHOICE definitions, a SEQUENCE has a tag of its own, so fTags is set and the fields
// are wrapped in it.
inline constexpr tASN1ClassDefinition kHolderDef{
    .fMetaTypeName = u"VqChoice.Holder", .fTags = kSeqTag, .fFields = kHolderFields};
inline const tASN1ClassDefinition* tHolder::MetaData(tASN1StructClass) { return &kHolderDef; }

// ----- open types through TYPE-IDENTIFIER tables

class tInner : public tASN1Class<tInner, tASN1CustomStruct, "tInner"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// With a = 5 and b TRUE the structure is 30 06 02 01 05 01 01 FF: two fields of three octets each.
inline constexpr tASN1FieldDefinition kInnerFields[] = {
    {.fTagDef = {cASN1Universal, false, 2, atkDefault, u"a"}, .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Universal, false, 1, atkDefault, u"b"}, .fClass = &tASN1Boolean::ClassRec},
};
inline constexpr tASN1ClassDefinition kInnerDef{.fMetaTypeName = u"VqChoice.Inner", .fTags = kSeqTag,
                                                .fFields = kInnerFields};
inline const tASN1ClassDefinition* tInner::MetaData(tASN1StructClass) { return &kInnerDef; }

// The known types, in the tables' order (the open types' alternatives too).
inline constexpr tASN1FieldDefinition kAlgorithmTypes[] = {
    {.fTagDef = {cASN1Universal, false, 2, atkDefault, u"int"}, .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Universal, false, 4, atkDefault, u"octets"}, .fClass = &tASN1OctetString::ClassRec},
    {.fTagDef = {cASN1Universal, true, 16, atkDefault, u"inner"}, .fClass = &tInner::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"..."}, .fOptSpec = aosExtensionMarker},
};
// Takes the whole table, marker included, so the set stays open to types it does not list.
inline constexpr tASN1ClassDefinition kAlgorithmsDef{.fMetaTypeName = u"VqChoice.Algorithms", .fFields = kAlgorithmTypes};
// A view of the first two entries, int and octets, without inner and the marker, so the set is
// closed. It shares storage with kAlgorithmTypes: an entry inserted before index 2 changes Strict
// as well.
inline constexpr tASN1ClassDefinition kStrictDef{.fMetaTypeName = u"VqChoice.Strict",
                                                 .fFields = std::span(kAlgorithmTypes, 2)};
inline constexpr const char* kAlgorithmIds[] = {"1.2.3.1", "1.2.3.2", "1.2.3.3", ""};

class tAlgorithms : public tASN1InformationObjectClassT<tAlgorithms, tASN1TypeIdentifier, "tAlgorithms"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1InformationObjectClass) { return &kAlgorithmsDef; }
  // aIndex goes straight into the array, so it must be 0 to 3, a position in kAlgorithmsDef.
  static ObjectIdentifier MetaId(tASN1InformationObjectClass, int32_t aIndex) { return kAlgorithmIds[aIndex]; }
};
class tStrict : public tASN1InformationObjectClassT<tStrict, tASN1TypeIdentifier, "tStrict"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1InformationObjectClass) { return &kStrictDef; }
  // The longer identifier array serves here too, because kStrictDef is a prefix of the same type
  // table: indexes 0 and 1 mean the same in both sets.
  static ObjectIdentifier MetaId(tASN1InformationObjectClass, int32_t aIndex) { return kAlgorithmIds[aIndex]; }
};
// Same types and identifiers as tStrict, but on the SET OF base: one identifier here governs each
// element of a set, not a single value.
class tStrictSet : public tASN1InformationObjectClassT<tStrictSet, tASN1SetOfTypeIdentifier, "tStrictSet"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1InformationObjectClass) { return &kStrictDef; }
  static ObjectIdentifier MetaId(tASN1InformationObjectClass, int32_t aIndex) { return kAlgorithmIds[aIndex]; }
};

// The open types: their alternatives are the tables' known types.
class tParameters : public tASN1Class<tParameters, tASN1CustomInstance, "tParameters"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kAlgorithmsDef; }
};
class tStrictParameters : public tASN1Class<tStrictParameters, tASN1CustomInstance, "tStrictParameters"> {
 public:
  // Must be the definition of the object set named beside this class in the field tables, here
  // tStrict and tStrictSet, which both return kStrictDef.
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kStrictDef; }
};

class tAlgId : public tASN1Class<tAlgId, tASN1CustomStruct, "tAlgId"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tStrictAlgId : public tASN1Class<tStrictAlgId, tASN1CustomStruct, "tStrictAlgId"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
inline constexpr tASN1FieldDefinition kAlgIdFields[] = {
    {.fTagDef = {cASN1Universal, false, 6, atkDefault, u"algorithm"}, .fInformationObject = &tAlgorithms::ClassRec,
     .fInformationObjectField = u"&Id", .fClass = &tASN1ObjectIdentifier::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"parameters"}, .fOptSpec = aosOptional,
     .fInformationObject = &tAlgorithms::ClassRec, .fInformationObjectField = u"&Type",
     .fClass = &tParameters::ClassRec},
};
inline constexpr tASN1ClassDefinition kAlgIdDef{.fMetaTypeName = u"VqChoice.AlgId", .fTags = kSeqTag,
                                                .fFields = kAlgIdFields};
inline const tASN1ClassDefinition* tAlgId::MetaData(tASN1StructClass) { return &kAlgIdDef; }
// Differs from kAlgIdFields only in the object set and the open type's class. These two go
// together: a class over the other definition would offer alternatives the set has no object for.
inline constexpr tASN1FieldDefinition kStrictAlgIdFields[] = {
    {.fTagDef = {cASN1Universal, false, 6, atkDefault, u"algorithm"}, .fInformationObject = &tStrict::ClassRec,
     .fInformationObjectField = u"&Id", .fClass = &tASN1ObjectIdentifier::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u"parameters"}, .fOptSpec = aosOptional,
     .fInformationObject = &tStrict::ClassRec, .fInformationObjectField = u"&Type",
     .fClass = &tStrictParameters::ClassRec},
};
inline constexpr tASN1ClassDefinition kStrictAlgIdDef{.fMetaTypeName = u"VqChoice.StrictAlgId", .fTags = kSeqTag,
                                                      .fFields = kStrictAlgIdFields};
inline const tASN1ClassDefinition* tStrictAlgId::MetaData(tASN1StructClass) { return &kStrictAlgIdDef; }

// SET OF open types under one identifier.
class tValues : public tASN1Class<tValues, tASN1CustomOFStruct, "tValues"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tAttribute : public tASN1Class<tAttribute, tASN1CustomStruct, "tAttribute"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// The single entry describes every element. It has no tag, since the type depends on the
// identifier, which lies outside this list in the enclosing Attribute; the object set here must be
// the one kAttributeFields names.
inline constexpr tASN1FieldDefinition kValuesFields[] = {
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u""}, .fInformationObject = &tStrictSet::ClassRec,
     .fInformationObjectField = u"&Type", .fClass = &tStrictParameters::ClassRec},
};
// Only the SET OF itself has a fixed tag, 0x31; the element tags come from the type selected.
inline constexpr tASN1ClassDefinition kValuesDef{.fMetaTypeName = u"VqChoice.Values", .fTags = kSetTag,
                                                 .fFields = kValuesFields};
inline const tASN1ClassDefinition* tValues::MetaData(tASN1StructClass) { return &kValuesDef; }
inline constexpr tASN1FieldDefinition kAttributeFields[] = {
    {.fTagDef = {cASN1Universal, false, 6, atkDefault, u"type"}, .fInformationObject = &tStrictSet::ClassRec,
     .fInformationObjectField = u"&Id", .fClass = &tASN1ObjectIdentifier::ClassRec},
    // Names the object without a field: the SET OF shares the structure's context.
    {.fTagDef = {cASN1Universal, true, 17, atkDefault, u"values"}, .fInformationObject = &tStrictSet::ClassRec,
     .fClass = &tValues::ClassRec},
};
inline constexpr tASN1ClassDefinition kAttributeDef{.fMetaTypeName = u"VqChoice.Attribute", .fTags = kSeqTag,
                                                    .fFields = kAttributeFields};
inline const tASN1ClassDefinition* tAttribute::MetaData(tASN1StructClass) { return &kAttributeDef; }

}  // namespace vqchoice
