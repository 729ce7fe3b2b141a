// Module vqASN1Types: the concrete ASN.1 value classes of one primitive element. BOOLEAN,
// the INTEGER family (small within 8 octets, large of any size, named by an enumeration)
// with ENUMERATED, and NULL. Contents are decoded on first access; every edit checks
// that the value may be modified first and marks it modified last.
//
// Integer values are checked against the value's range (the component's when it has one,
// else the class's): a value range compares the value, a SIZE range its octets.
#pragma once

#include "Veldrin.DSI.ArithTypes.h"
#include "vqASN1Base.h"
#include "vqMPArithTypes.h"
// The string, time, identifier and generic types are part of this module.
#include "vqASN1Types.Strings.h"

namespace VQ_API vq {

class tASN1Boolean : public tASN1Class<tASN1Boolean, tASN1CustomData, "tASN1Boolean"> {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);

  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  using tASN1Base::EditContent;
  // "true" or "false" in any letter case; other text raises "Could not interpret contents".
  void EditContent(const UnicodeString& aValue) override;
  // Marks the value modified only when it changes.
  void EditContent(bool aValue) override;
  bool ContentAsBoolean() override;
  UnicodeString ContentAsString() override;
  // Present when set or read (an OPTIONAL BOOLEAN never set is not written).
  bool UpdatePresent() override;
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;

 private:
  bool fValue = false;
};

// The INTEGER family.
class tASN1CustomInteger : public tASN1Class<tASN1CustomInteger, tASN1CustomData, "tASN1CustomInteger">,
                           public virtual iASN1Integer {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);
  // The plain signed 32-bit integer: names of values are their decimal text.
  static const tASN1EnumTypeInfo* MetaEnumTypeInfo(tASN1StructClass aSelf);

  Int64 ContentAsInt64() override;
  // The low 32 bits of ContentAsInt64, without a range check.
  Cardinal ContentAsCardinal() override;
  Integer ContentAsInteger() override;
  void ContentAsMPInt(const IPtr<iMPInteger>& X) override;
  IPtr<iMPInteger> ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) override;
  IPtr<iDSInteger> ContentAsDSInt(bool aLocal) override;
  // The DER INTEGER content octets of the value.
  TBytes ContentAsBytes() override;
  OctetString ContentAsOctetString() override;
  void ContentAsOctetString(IPtr<iSecretKey>& aOS) override;
  bool UpdatePresent() override;
  using tASN1Base::EditContent;
  void EditContent(Int64 aValue) override;
  void EditContent(const IPtr<iMPInteger>& aValue) override;
  void EditContent(const IPtr<iDSInteger>& aValue) override;

  // Range checks: eASN1DataError "Value is too large for transform" / "... too small ...".
  void CheckValue(Int64 aValue);
  void CheckValue(const IPtr<iMPInteger>& aValue);
  void CheckValue(const IPtr<iDSInteger>& aValue);

 protected:
  void CheckBigValue(IInterface* aValue);
  // The contents octets of the value, from the pool integer (or the legacy one).
  TBytes ContentOctets();
};

// An INTEGER of at most 8 octets.
class tASN1SmallInteger : public tASN1Class<tASN1SmallInteger, tASN1CustomInteger, "tASN1SmallInteger"> {
 public:
  // Made by the thousand as elements: a constructor of its own, so that the object is not
  // zero-filled before it runs (every field here and in the bases has its initializer).
  // Both are defined beside the class's vtable, where the compiler can fold the vptr stores
  // of the virtual interface bases (see the definitions).
  tASN1SmallInteger() noexcept;
  ~tASN1SmallInteger() override;

  static UnicodeString MetaTypeName(tASN1StructClass aSelf);
  static tASN1RangeKind MetaRangeKind(tASN1StructClass aSelf);
  static Int64 MetaRangeLow(tASN1StructClass aSelf);
  static Int64 MetaRangeHigh(tASN1StructClass aSelf);

  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  using tASN1CustomInteger::EditContent;
  void EditContent(const UnicodeString& aValue) override;  // signed decimal
  void EditContent(const TBytes& aValue) override;         // two's complement octets
  void EditContent(Int64 aValue) override;
  void EditContent(const IPtr<iMPInteger>& aValue) override;
  Int64 ContentAsInt64() override;
  IPtr<iMPInteger> ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) override;
  using tASN1CustomInteger::ContentAsMPInt;
  IPtr<iDSInteger> ContentAsDSInt(bool aLocal) override;
  UnicodeString ContentAsString() override;
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;

  // For the structure creating this value, before any other thread can reach it: decodes
  // the contents now when that cannot fail and nothing can observe it (this exact class,
  // no range of the field's own, no tag of its own to read, at most 8 octets, read by this
  // library's own DER coders). Anything else is left to the lazy read, so that an error
  // surfaces where it would otherwise.
  void ReadWhileUnpublished();

 private:
  Int64 fValue = 0;
};

// An INTEGER of any size: a pool integer (or a legacy one without a pool), or no value.
class tASN1LargeInteger : public tASN1Class<tASN1LargeInteger, tASN1CustomInteger, "tASN1LargeInteger"> {
 public:
  // An integer without value is written as 0 (02 01 00), never as empty content.
  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  using tASN1CustomInteger::EditContent;
  void EditContent(const UnicodeString& aValue) override;
  void EditContent(const TBytes& aValue) override;
  void EditContent(Int64 aValue) override;
  void EditContent(const IPtr<iMPInteger>& aValue) override;
  void EditContent(const IPtr<iDSInteger>& aValue) override;
  Int64 ContentAsInt64() override;
  IPtr<iMPInteger> ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) override;
  using tASN1CustomInteger::ContentAsMPInt;
  IPtr<iDSInteger> ContentAsDSInt(bool aLocal) override;
  UnicodeString ContentAsString() override;
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;

 private:
  // A copy of the reference, read under the shared lock.
  IPtr<IInterface> Value();
  IPtr<IInterface> fValue;  // iDSInteger, or iMPInteger without a pool; nil: no value
};

// An INTEGER whose values are named by an enumeration (MetaEnumTypeInfo of the heir).
class tASN1NamedInteger : public tASN1Class<tASN1NamedInteger, tASN1CustomInteger, "tASN1NamedInteger"> {
 public:
  static tASN1RangeKind MetaRangeKind(tASN1StructClass aSelf);
  static Int64 MetaRangeLow(tASN1StructClass aSelf);
  static Int64 MetaRangeHigh(tASN1StructClass aSelf);

  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  using tASN1CustomInteger::EditContent;
  // A name of the enumeration (decimal text for the plain integer type).
  void EditContent(const UnicodeString& aValue) override;
  void EditContent(Int64 aValue) override;
  void EditContent(const IPtr<iMPInteger>& aValue) override;
  Int64 ContentAsInt64() override;
  IPtr<iMPInteger> ContentAsMPInt(const IPtr<iBasicMPArith>& aPool) override;
  using tASN1CustomInteger::ContentAsMPInt;
  UnicodeString ContentAsString() override;
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;

 private:
  Integer fValue = 0;
};

class tASN1Enumerated : public tASN1Class<tASN1Enumerated, tASN1NamedInteger, "tASN1Enumerated"> {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);
};

class tASN1Null : public tASN1Class<tASN1Null, tASN1CustomData, "tASN1Null"> {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);

  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  UnicodeString ContentAsString() override;  // empty
  using tASN1Base::ContentAsASN1Value;
  UnicodeString ContentAsASN1Value() override;  // "NULL"
  // Present when set present or read (an OPTIONAL NULL can be written).
  bool UpdatePresent() override;
  // Content octets raise "Could not interpret contents" on first access.
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;
};

// Module start-up: the classes are mapped under their type names (once per process; the
// mappings stay in place at shut-down).
void vqASN1Types_Initialize();
void vqASN1Types_Finalize();

}  // namespace vq
