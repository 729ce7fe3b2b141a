// Module vqASN1Types, the value classes of strings, identifiers and times: BIT STRING with its
// three text forms and named-bit sets, OCTET STRING, OBJECT IDENTIFIER (named through the
// registry of vqOIDs), the character strings with their alphabets, UTCTime and
// GeneralizedTime, and the generic primitive value of any class and tag.
//
// As the other value classes: contents are decoded on first access, every edit checks that
// the value may be modified first and marks it modified last, and bad contents raise
// eASN1DataError "Could not interpret contents".
#pragma once

#include "vqASN1Base.h"

namespace VQ_API vq {

enum tBitStringTextFormat { bstfBinary, bstfHexadecimal, bstfValueSet, bstfAuto };

// BIT STRING. The content is the unused-bits octet (0 to 7) followed by the bit octets, first
// bit in the top bit. A subclass names its bits with MetaEnumTypeInfo; its values are then
// sets of named bits, written in value notation as {a,c}.
class tASN1BitString : public tASN1Class<tASN1BitString, tASN1CustomData, "tASN1BitString"> {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);
  // With named bits: a length range over the named bits; without: none.
  static tASN1RangeKind MetaRangeKind(tASN1StructClass aSelf);
  static Int64 MetaRangeLow(tASN1StructClass aSelf);
  static Int64 MetaRangeHigh(tASN1StructClass aSelf);
  // bstfValueSet with named bits, else bstfAuto (hexadecimal above 4 stored octets).
  static tBitStringTextFormat MetaDefaultTextFormat(tASN1StructClass aSelf);

  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  using tASN1Base::EditContent;
  // '...'B, '...'H, {...}, or text of the default form.
  void EditContent(const UnicodeString& aValue) override;
  // The content itself (shared, not copied).
  void EditContent(const TBytes& aValue) override;
  // A set of aSize bytes (element n in bit n mod 8 of byte n div 8) as named bits.
  void EditContent(const void* aSet, int32_t aSize);
  void EditContent(Byte aUnused, const TBytes& aValue);
  // The point's octets (the registered elliptic-curve provider's encoding) as whole octets;
  // without a provider it fails as MustGetDSIEC does.
  void EditContent(const IPtr<iECPoint>& aValue) override;
  // The bit octets decoded by the provider as a point of aC.
  bool ContentAsECPoint(IPtr<iECPoint>& aP, const IPtr<iECurve>& aC) override;
  using tASN1Base::ContentAsECPoint;
  OctetString ContentAsOctetString() override;
  // The bit octets; "Cannot convert BIT STRING with non-zero unused trailing bits to OCTET
  // STRING" when bits of the last octet are unused.
  TBytes ContentAsOctetStringBytes() override;
  TBytes ContentAsBytes() override;
  bool ContentAsSet(void* aSet, int32_t aSize) override;
  UnicodeString ContentAsString() override;
  bool UpdatePresent() override;  // no bits ruled present stays present
  using tASN1Base::ContentAsASN1Value;
  UnicodeString ContentAsASN1Value() override;
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;

  // Not empty, an unused-bits octet below 8 (and 0 without bit octets), the bit count in the
  // range.
  void CheckValue(const TBytes& aValue);
  TBytes Decode(const UnicodeString& aText);

 private:
  TBytes Value();
  TBytes fValue;
};

// OCTET STRING.
class tASN1OctetString : public tASN1Class<tASN1OctetString, tASN1CustomData, "tASN1OctetString">,
                         public virtual iASN1OctetString {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);

  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  using tASN1Base::EditContent;
  // Hexadecimal text; other characters are skipped.
  void EditContent(const UnicodeString& aValue) override;
  void EditContent(const OctetString& aValue) override;
  void EditContent(const TBytes& aValue) override;  // copied
  // The point's octets, as for BIT STRING without an unused-bits octet.
  void EditContent(const IPtr<iECPoint>& aValue) override;
  OctetString ContentAsOctetString() override;
  void ContentAsOctetString(IPtr<iSecretKey>& aOS) override;
  TBytes ContentAsBytes() override;
  UnicodeString ContentAsString() override;  // upper-case hexadecimal
  using tASN1Base::ContentAsASN1Value;
  UnicodeString ContentAsASN1Value() override;  // '...'h
  // Present exactly when not empty (an empty OPTIONAL OCTET STRING is not written).
  bool UpdatePresent() override;
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;
  Int64 GetLength() override;

  void CheckValue(const TBytes& aValue);

 private:
  TBytes Value();
  TBytes fValue;
};

// OBJECT IDENTIFIER: dotted text, arcs up to 2^64 - 1.
class tASN1ObjectIdentifier
    : public tASN1Class<tASN1ObjectIdentifier, tASN1CustomData, "tASN1ObjectIdentifier"> {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);

  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  using tASN1Base::EditContent;
  // Dotted text (first character a digit), a declaration or value notation (text with a
  // blank: parsed, and its name registered, by RegisterOID), or a registered name.
  void EditContent(const UnicodeString& aValue) override;
  void EditContent(const ObjectIdentifier& aValue) override;
  ObjectIdentifier ContentAsOID() override;
  UnicodeString ContentAsString() override;  // the registry's name text
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;

  // The text survives its round trip through content octets (an empty text of an optional
  // item passes); otherwise an assertion failure. EConvertError for arcs that are no numbers.
  void CheckValue(const ObjectIdentifier& aValue);

 private:
  ObjectIdentifier Value();
  ObjectIdentifier fValue;
};

// The character strings. Lengths count UTF-16 units.
class tASN1CustomString : public tASN1Class<tASN1CustomString, tASN1CustomData, "tASN1CustomString"> {
 public:
  // The length range, then the alphabet of the class; False (or eASN1DataError "Could not
  // interpret contents" with aRaise) when the text does not fit.
  static bool TryCheckValue(tASN1StructClass aSelf, const UnicodeString& aValue, bool aRaise);

  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  using tASN1Base::EditContent;
  void EditContent(const UnicodeString& aValue) override;
  UnicodeString ContentAsString() override;
  bool UpdatePresent() override;  // an empty string ruled present stays present
  using tASN1Base::ContentAsASN1Value;
  UnicodeString ContentAsASN1Value() override;  // between double quotes, inner quotes as they are
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;

  void CheckValue(const UnicodeString& aValue);

 private:
  UnicodeString Value();
  UnicodeString fValue;
};

#define VQ_ASN1_STRING_CLASS(Name)                                                  \
  class Name : public tASN1Class<Name, tASN1CustomString, #Name> {                \
   public:                                                                          \
    static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);      \
  }

VQ_ASN1_STRING_CLASS(tASN1UTF8String);        // 12
VQ_ASN1_STRING_CLASS(tASN1NumericString);     // 18: digits and blank
VQ_ASN1_STRING_CLASS(tASN1PrintableString);   // 19: letters, digits, blank and '()+,-./:=?
VQ_ASN1_STRING_CLASS(tASN1TeletexString);     // 20
VQ_ASN1_STRING_CLASS(tASN1VideotexString);    // 21
VQ_ASN1_STRING_CLASS(tASN1IA5String);         // 22: units up to 127
VQ_ASN1_STRING_CLASS(tASN1GraphicString);     // 25
VQ_ASN1_STRING_CLASS(tASN1VisibleString);     // 26
VQ_ASN1_STRING_CLASS(tASN1GeneralString);     // 27
VQ_ASN1_STRING_CLASS(tASN1UniversalString);   // 28
VQ_ASN1_STRING_CLASS(tASN1BMPString);         // 30
#undef VQ_ASN1_STRING_CLASS

// Times, held as UTC.
class tASN1CustomDateTime : public tASN1Class<tASN1CustomDateTime, tASN1CustomData, "tASN1CustomDateTime"> {
 public:
  using tASN1Base::EditContent;
  void EditContent(TDateTime aValue) override;
  void EditContent(const SYSTEMTIME& aValue) override;
  TDateTime ContentAsDateTime() override;
  using tASN1Base::ContentAsASN1Value;
  UnicodeString ContentAsASN1Value() override;  // ContentAsString between double quotes
  bool ContentAsSystemTime(SYSTEMTIME& aTime) override;
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override;

  // Fields that name an instant; the heirs add their own rules.
  virtual void CheckValue(const SYSTEMTIME& aValue);
  virtual void TrimValue(SYSTEMTIME& aValue);

 protected:
  SYSTEMTIME Value();

 private:
  SYSTEMTIME fValue{};
};

class tASN1UtcTime : public tASN1Class<tASN1UtcTime, tASN1CustomDateTime, "tASN1UtcTime"> {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);
  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  UnicodeString ContentAsString() override;
  void CheckValue(const SYSTEMTIME& aValue) override;  // 1950 to 2049
};

class tASN1GeneralizedTime : public tASN1Class<tASN1GeneralizedTime, tASN1CustomDateTime, "tASN1GeneralizedTime"> {
 public:
  static tASN1TagDefinition MetaTag(tASN1StructClass aSelf, int32_t aIndex);
  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  UnicodeString ContentAsString() override;
};

// GeneralizedTime as X.509 writes it: whole seconds. Edits are trimmed; read values with
// fractions fail.
class tASN1X509GeneralizedTime
    : public tASN1Class<tASN1X509GeneralizedTime, tASN1GeneralizedTime, "tASN1X509GeneralizedTime"> {
 public:
  TBytes InternalEncodedContents(tASN1DataCoder* aCoder) override;
  UnicodeString ContentAsString() override;
  void CheckValue(const SYSTEMTIME& aValue) override;
  void TrimValue(SYSTEMTIME& aValue) override;
};

// Any primitive element: the contents as an OCTET STRING, the class and tag as read.
class tASN1GenericContent : public tASN1Class<tASN1GenericContent, tASN1OctetString, "tASN1GenericContent"> {
 public:
  static UnicodeString MetaTypeName(tASN1StructClass aSelf);  // "ANY"
  static int32_t MetaTagCount(tASN1StructClass aSelf);        // 0
  static bool MetaSupportsTag(tASN1StructClass aSelf, const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers);

  Byte GetCls() override;
  bool GetConstructed() override;
  Cardinal GetTag() override;
  // "[UNIVERSAL %d]", "[APPLICATION %d]", "[%d]" or "[PRIVATE %d]".
  UnicodeString GetTypeName() override;
  void SetCls(Byte aValue) override;
  void SetTag(Cardinal aValue) override;
  // Every primitive tag; the value takes its class and number.
  bool SupportsTag(const tASN1TagDefinition& aTag, tASN1Identifiers aIdentifiers) override;
  // Present as read or once edited, also when empty: an element read without a definition
  // is written back, unlike an empty OPTIONAL OCTET STRING.
  bool UpdatePresent() override;

 private:
  std::atomic<Byte> fCls{0};
  std::atomic<Cardinal> fTag{0};
};

}  // namespace vq
