// Conversions applied to the contents of DER values: UTF-8 and BMPString text, UTCTime and
// GeneralizedTime, object identifiers between dotted text and content octets, ASN.1 REAL,
// a whitespace trim for printable strings, and the shared converter reaching them through
// interfaces.
//
// Windows (offset, count) are checked like the rest of the module: one that leaves its
// array, or a negative count, raises ERangeError.
#pragma once

#include "dateutils.h"
#include "rtl.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eInvalidDERData, Exception);

enum tOIDPrefix { opNone, opOIDTag, opOIDandSEQUENCETag };

// ---------------------------------------------------------------------------------------
// Text

// One UTF-16 unit per one-, two- or three-octet sequence, a surrogate pair per four-octet
// sequence; overlong forms are read. A missing or wrong continuation octet, a lead octet of
// 80-BF or F5-FF, or a code point above U+10FFFF gives the empty text. The text ends at its
// first zero unit.
UnicodeString Utf8ToUnicode(const OctetString& aStr);
UnicodeString Utf8ToUnicode(const TBytes& aBytes, int32_t aOffset, int32_t aCount);
// Unit by unit up to the first zero: a surrogate half is written as its own three-octet
// sequence (stored names and digests depend on this form).
OctetString UnicodeToUtf8(const UnicodeString& aStr);
TBytes UnicodeToUtf8Bytes(const UnicodeString& aStr);
// Big-endian UCS-2: each complete pair of the first aLen bytes (aLen <= length, else
// ERangeError); an odd last byte is ignored; zero characters stay.
UnicodeString BMPToUnicode(const OctetString& aStr, int32_t aLen);
UnicodeString BMPToUnicode(const TBytes& aBytes, int32_t aOffset, int32_t aCount);
// Two bytes per unit before the first zero unit.
OctetString UnicodeToBMP(const UnicodeString& aStr);
// Trims characters up to the space at both ends and folds inner runs of spaces to one.
UnicodeString TrimPrintable(const UnicodeString& aStr);

// ---------------------------------------------------------------------------------------
// Time texts, taken as UTC as written. A parse writes its out-argument only on success;
// the TDateTime forms let EConvertError escape for a date that does not exist.

bool UTCTimeToSystemTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, SYSTEMTIME& aTime);
bool UTCTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime);
bool GeneralizedTimeToSystemTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, SYSTEMTIME& aTime);
bool GeneralizedTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime);
bool X509GeneralizedTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime);
// YYMMDDHHMMSSZ (13 bytes; 2050 and later read back as 1950 and later).
OctetString SystemTimeToUTCTime(const SYSTEMTIME& aTime);
OctetString DateTimeToUTCTime(TDateTime aTime);
// YYYYMMDDHHMMSSZ (15 bytes).
OctetString SystemTimeToX509GeneralizedTime(const SYSTEMTIME& aTime);
OctetString DateTimeToX509GeneralizedTime(TDateTime aTime);
// YYYYMMDDHHMMSS[.fff without trailing zeros]Z (15 to 19 bytes).
OctetString SystemTimeToGeneralizedTime(const SYSTEMTIME& aTime);
OctetString DateTimeToGeneralizedTime(TDateTime aTime);

// ---------------------------------------------------------------------------------------
// Object identifiers and REAL

// The arc at the 1-based aStartPos, which moves past it. A position outside the text is an
// assertion failure; an arc that is not a decimal number of at most 2^63 - 1 raises
// EConvertError.
int64_t ExtractSubIden(const ObjectIdentifier& aOID, int32_t& aStartPos);
// X.690 content octets, optionally behind the OBJECT IDENTIFIER header and a SEQUENCE
// header (definite lengths, long form from 128 octets). A first arc above 2 or a second arc
// of 40 or more under 0 and 1 is an assertion failure.
TBytes OIDToBytes(const ObjectIdentifier& aOID, tOIDPrefix aPrefix);
// Dotted text of content octets; the empty text for truncated octets or an arc above
// 2^63 - 1 (the dotted side could not read it back).
ObjectIdentifier InterpretBERToOID(const TBytes& aBytes, int32_t aOffset, int32_t aCount);
ObjectIdentifier InterpretBERToOID(const TBytes& aBytes);
// X.690 REAL contents (binary, and the infinities); eInvalidDERData for other forms.
Extended InterpretBERtoReal(const TBytes& aBytes, int32_t aOffset, int32_t aCount);
// The DER form: base 2, scale 0, odd mantissa; zero is empty; NaN is the octet 42.
TBytes InterpretRealToBER(Extended aValue);

// ---------------------------------------------------------------------------------------
// The shared converter

struct iDERString : virtual IInterface {
  VQ_IID(iDERString, "{52B5D46E-CE42-40D3-B6CB-53EFA8F7701C}");
  virtual OctetString BytesToOS(const TBytes& aBuf) = 0;
  virtual TBytes OSToBytes(const OctetString& aOS) = 0;
  virtual AnsiString OSToHex(const OctetString& aOSStr, bool aNoSpaces) = 0;
  virtual OctetString HexToOS(const AnsiString& aHexStr) = 0;
  virtual UnicodeString BytesToHex(const TBytes& aOSStr, int32_t aOffset, int32_t aCount, bool aNoSpaces) = 0;
  virtual UnicodeString BytesToHex(const TBytes& aOSStr, bool aNoSpaces) = 0;
  virtual TBytes HexToBytes(const AnsiString& aHexStr) = 0;
  virtual int64_t ExtractSubIden(const ObjectIdentifier& aOID, int32_t& aStartPos) = 0;
  virtual TBytes OIDToBytes(const ObjectIdentifier& aOID, tOIDPrefix aPrefix) = 0;
  virtual UnicodeString Utf8ToUnicode(const OctetString& aStr) = 0;
  virtual OctetString UnicodeToUtf8(const UnicodeString& aStr) = 0;
  virtual UnicodeString BMPToUnicode(const OctetString& aStr, int32_t aLen) = 0;
  virtual OctetString UnicodeToBMP(const UnicodeString& aStr) = 0;
  virtual UnicodeString TrimPrintable(const UnicodeString& aStr) = 0;
};

struct iDERDateTime : virtual IInterface {
  VQ_IID(iDERDateTime, "{04D5D996-7670-42AE-9DF3-EC1D70DF2FAF}");
  virtual bool UTCTimeToSystemTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, SYSTEMTIME& aTime) = 0;
  virtual bool UTCTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime) = 0;
  virtual bool X509GeneralizedTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime) = 0;
  virtual bool GeneralizedTimeToSystemTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, SYSTEMTIME& aTime) = 0;
  virtual bool GeneralizedTimeToDateTime(const TBytes& aStr, int32_t aOffset, int32_t aCount, TDateTime& aTime) = 0;
  virtual OctetString SystemTimeToUTCTime(const SYSTEMTIME& aTime) = 0;
  virtual OctetString DateTimeToUTCTime(TDateTime aTime) = 0;
  virtual OctetString SystemTimeToX509GeneralizedTime(const SYSTEMTIME& aTime) = 0;
  virtual OctetString DateTimeToX509GeneralizedTime(TDateTime aTime) = 0;
  virtual OctetString SystemTimeToGeneralizedTime(const SYSTEMTIME& aTime) = 0;
  virtual OctetString DateTimeToGeneralizedTime(TDateTime aTime) = 0;
};

// The one converter of the process, created by the first call (under a lock) and released
// by the module's shut-down.
IPtr<iDERString> StringConverter();
IPtr<iDERDateTime> DateTimeConverter();

// Module start-up and shut-down (the table in cryptort.cpp).
void vqDERUtils_Initialize();
void vqDERUtils_Finalize();

}  // namespace vq
