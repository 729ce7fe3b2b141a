// The test schema of the structure tests, mirrored in pyasn1 by test_schema.py:
//
//   Color  ::= ENUMERATED { red(0), green(1), blue(2) }
//   Inner  ::= SEQUENCE { flag BOOLEAN DEFAULT FALSE, count INTEGER, color Color OPTIONAL,
//                         nothing NULL OPTIONAL }
//   Flags  ::= SET { a [0] IMPLICIT BOOLEAN, b [1] IMPLICIT INTEGER OPTIONAL,
//                    c [2] IMPLICIT NULL OPTIONAL }
//   Record ::= SEQUENCE {
//     version INTEGER (within 8 octets), id [0] IMPLICIT INTEGER, big [1] EXPLICIT INTEGER,
//     inner Inner, list SEQUENCE SIZE (1..4) OF INTEGER, bits [2] IMPLICIT SET OF BOOLEAN OPTIONAL,
//     level INTEGER (0..255) DEFAULT 1, flags [3] EXPLICIT Flags OPTIONAL,
//     nested SEQUENCE OF Inner OPTIONAL, ...,
//     [[ 2: extra [4] IMPLICIT INTEGER, more [5] IMPLICIT BOOLEAN OPTIONAL ]] }
//
// The version group's extra is read-optional and written when set (aosOptionalWrite).
#pragma once

#include "vqASN1Base.h"
#include "vqASN1Types.h"

namespace vqschema {

using namespace vq;

class tColor : public tASN1Class<tColor, tASN1Enumerated, "tColor"> {
 public:
  // An enumerated type is described by its names and bounds, so it supplies this in place of the
  // MetaData of the structures below.
  static const tASN1EnumTypeInfo* MetaEnumTypeInfo(tASN1StructClass);
};
class tInner : public tASN1Class<tInner, tASN1CustomStruct, "tInner"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tFlags : public tASN1Class<tFlags, tASN1CustomStruct, "tFlags"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tIntList : public tASN1Class<tIntList, tASN1CustomOFStruct, "tIntList"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tBits : public tASN1Class<tBits, tASN1CustomOFStruct, "tBits"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tInnerList : public tASN1Class<tInnerList, tASN1CustomOFStruct, "tInnerList"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
class tRecord : public tASN1Class<tRecord, tASN1CustomStruct, "tRecord"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};

// Component indexes of Record.
enum : int32_t {
  // The order is that of kRecordFields, including the two entries that hold no value: rMarker is 9
  // and rGroup is 10, so extra is found at 11 and more at 12. rCount is 13, the length of the
  // table.
  rVersion, rId, rBig, rInner, rList, rBits, rLevel, rFlags, rNested, rMarker, rGroup, rExtra, rMore, rCount
};
// Positions in kInnerFields. iCount is the index of the field count, 1, not a number of entries as
// rCount is.
enum : int32_t { iFlag, iCount, iColor, iNothing };
// Positions in kFlagsFields.
enum : int32_t { fA, fB, fC };

inline constexpr tASN1TagDefinition kSequenceTag[] = {{cASN1Universal, true, 16, atkDefault, u""}};
inline constexpr tASN1TagDefinition kSetTag[] = {{cASN1Universal, true, 17, atkDefault, u""}};

// Listed by value from 0, so green, at position 1, is the name of 1.
inline constexpr std::u16string_view kColorNames[] = {u"red", u"green", u"blue"};
// The lowest and highest values, which must fit the list: 0 to 2 for three names.
inline constexpr tASN1EnumTypeInfo kColorInfo{kColorNames, 0, 2};
inline const tASN1EnumTypeInfo* tColor::MetaEnumTypeInfo(tASN1StructClass) { return &kColorInfo; }

// The default is given as text. DER leaves out a field equal to its default, so a false flag with
// count 5 and nothing else is 30 03 02 01 05, while a true flag gives 30 06 01 01 FF 02 01 05.
inline constexpr tASN1FieldDefinition kInnerFields[] = {
    {.fTagDef = {cASN1Universal, false, 1, atkDefault, u"flag"}, .fOptSpec = aosDefault, .fDefaultValue = u"false",
     .fClass = &tASN1Boolean::ClassRec},
    {.fTagDef = {cASN1Universal, false, 2, atkDefault, u"count"}, .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Universal, false, 10, atkDefault, u"color"}, .fOptSpec = aosOptional,
     .fClass = &tColor::ClassRec},
    {.fTagDef = {cASN1Universal, false, 5, atkDefault, u"nothing"}, .fOptSpec = aosOptional,
     .fClass = &tASN1Null::ClassRec},
};
inline constexpr tASN1ClassDefinition kInnerDef{
    .fMetaTypeName = u"VqTest.Inner", .fTags = kSequenceTag, .fFields = kInnerFields};
inline const tASN1ClassDefinition* tInner::MetaData(tASN1StructClass) { return &kInnerDef; }

// DER writes the components of a SET in tag order, and the table already lists them so: 80, 81,
// 82. A NULL has no contents, so c shows only by its presence, as 82 00.
inline constexpr tASN1FieldDefinition kFlagsFields[] = {
    {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"a"}, .fClass = &tASN1Boolean::ClassRec},
    {.fTagDef = {cASN1Context, false, 1, atkImplicit, u"b"}, .fOptSpec = aosOptional,
     .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Context, false, 2, atkImplicit, u"c"}, .fOptSpec = aosOptional,
     .fClass = &tASN1Null::ClassRec},
};
inline constexpr tASN1ClassDefinition kFlagsDef{
    .fMetaTypeName = u"VqTest.Flags", .fTags = kSetTag, .fFields = kFlagsFields};
inline const tASN1ClassDefinition* tFlags::MetaData(tASN1StructClass) { return &kFlagsDef; }

// One entry stands for every element of the list.
inline constexpr tASN1FieldDefinition kIntListFields[] = {
    {.fTagDef = {cASN1Universal, false, 2, atkDefault, u""}, .fClass = &tASN1SmallInteger::ClassRec}};
// arkLength makes the range a limit on the number of elements, not on their values: a list of one
// to four integers fits, while the empty list 30 00 does not.
inline constexpr tASN1ClassDefinition kIntListDef{.fMetaTypeName = u"VqTest.IntList",
                                                  .fRange = {1, 4, arkLength},
                                                  .fTags = kSequenceTag,
                                                  .fFields = kIntListFields};
inline const tASN1ClassDefinition* tIntList::MetaData(tASN1StructClass) { return &kIntListDef; }

inline constexpr tASN1FieldDefinition kBitsFields[] = {
    {.fTagDef = {cASN1Universal, false, 1, atkDefault, u""}, .fClass = &tASN1Boolean::ClassRec}};
// DER sorts the elements of a SET OF by their encodings, so FALSE (01 01 00) comes before TRUE (01
// 01 FF) in whatever order they were added.
inline constexpr tASN1ClassDefinition kBitsDef{
    .fMetaTypeName = u"VqTest.Bits", .fTags = kSetTag, .fFields = kBitsFields};
inline const tASN1ClassDefinition* tBits::MetaData(tASN1StructClass) { return &kBitsDef; }

// The element is itself a SEQUENCE, hence the constructed bit in its tag.
inline constexpr tASN1FieldDefinition kInnerListFields[] = {
    {.fTagDef = {cASN1Universal, true, 16, atkDefault, u""}, .fClass = &tInner::ClassRec}};
inline constexpr tASN1ClassDefinition kInnerListDef{
    .fMetaTypeName = u"VqTest.InnerList", .fTags = kSequenceTag, .fFields = kInnerListFields};
inline const tASN1ClassDefinition* tInnerList::MetaData(tASN1StructClass) { return &kInnerListDef; }

// inner, list and nested share tag 16, and version and level share tag 2, so position tells them
// apart and the order must stay. big is wrapped, with 5 as A1 03 02 01 05; bits is constructed
// although IMPLICIT, because the SET OF it replaces is, and starts with A2. A level of 1 is left
// out in DER, and its range limits the value, not a length. In the entry that opens the version
// group, the 2 is the group's version number, not a tag.
inline constexpr tASN1FieldDefinition kRecordFields[] = {
    {.fTagDef = {cASN1Universal, false, 2, atkDefault, u"version"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"id"}, .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Context, true, 1, atkExplicit, u"big"}, .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Universal, true, 16, atkDefault, u"inner"}, .fClass = &tInner::ClassRec},
    {.fTagDef = {cASN1Universal, true, 16, atkDefault, u"list"}, .fClass = &tIntList::ClassRec},
    {.fTagDef = {cASN1Context, true, 2, atkImplicit, u"bits"}, .fOptSpec = aosOptional, .fClass = &tBits::ClassRec},
    {.fTagDef = {cASN1Universal, false, 2, atkDefault, u"level"}, .fOptSpec = aosDefault, .fDefaultValue = u"1",
     .fRange = {0, 255, arkValue}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {cASN1Context, true, 3, atkExplicit, u"flags"}, .fOptSpec = aosOptional, .fClass = &tFlags::ClassRec},
    {.fTagDef = {cASN1Universal, true, 16, atkDefault, u"nested"}, .fOptSpec = aosOptional,
     .fClass = &tInnerList::ClassRec},
    {.fTagDef = {cASN1Universal, false, cASN1NoTag, atkUndef, u""}, .fOptSpec = aosExtensionMarker},
    {.fTagDef = {cASN1Universal, false, 2, atkVersion, u""}, .fOptSpec = aosExtensionVersionBegin},
    {.fTagDef = {cASN1Context, false, 4, atkImplicit, u"extra"}, .fOptSpec = aosOptionalWrite,
     .fClass = &tASN1LargeInteger::ClassRec},
    {.fTagDef = {cASN1Context, false, 5, atkImplicit, u"more"}, .fOptSpec = aosOptional,
     .fClass = &tASN1Boolean::ClassRec},
};
// The extension group adds no wrapper in DER: extra and more follow the other fields directly
// inside this one SEQUENCE.
inline constexpr tASN1ClassDefinition kRecordDef{
    .fMetaTypeName = u"VqTest.Record", .fTags = kSequenceTag, .fFields = kRecordFields};
inline const tASN1ClassDefinition* tRecord::MetaData(tASN1StructClass) { return &kRecordDef; }

}  // namespace vqschema
