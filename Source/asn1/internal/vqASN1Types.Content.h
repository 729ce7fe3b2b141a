// Content rules of the primitive ASN.1 types that need no value object: the INTEGER
// content codec (shortest two's complement out, lenient in), the BOOLEAN and NULL content
// checks, the text forms the value notation accepts for them, the range and SIZE checks,
// and the line formats of a structure's value notation.
//
// Errors that belong to the value classes (eASN1DataError and friends) are answered as
// verdicts here and raised by the caller; the coder-level errors (eInvalidDERData) are
// raised directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Veldrin.DSI.ArithTypes.h"
#include "rtl.h"
#include "vqMPArithTypes.h"

namespace VQ_API vq {

// ---------------------------------------------------------------------------------------
// INTEGER contents

// Octets of the shortest big-endian two's complement of aValue: 1 to 8.
int32_t Int64ContentSize(int64_t aValue) noexcept;
// Writes those aSize octets (aSize from Int64ContentSize) at aDest.
void PutInt64Content(int64_t aValue, uint8_t* aDest, int32_t aSize) noexcept;
// The shortest two's complement as a new array (at least one octet: 0 gives 00).
TBytes Int64Content(int64_t aValue);
// Reads big-endian two's complement content octets, the sign from the first octet.
// Non-minimal forms (00 7F, FF 80) are read as their value and no content as 0, as peers
// write them; more than aMaxOctets octets raise eInvalidDERData "Too large INTEGER value".
int64_t ReadIntegerContent(const uint8_t* aData, int32_t aCount, int32_t aMaxOctets);

// The content octets of a large integer: its shortest two's complement, or 00 for an
// integer without value (no content octets at all is no INTEGER).
TBytes DSIntContent(const DSI& aValue);
TBytes MPIntContent(const MPI& aValue);
// A pool integer of the content window; nil for no content octets. Non-minimal forms
// are read as their value. False when the pool refuses the window.
bool ReadDSIntContent(const IPtr<iDSIPool>& aPool, const TBytes& aBuffer, int32_t aOffset, int32_t aCount,
                      bool aLocal, DSI& aResult);
// A pool integer of two words holding aValue (sign and magnitude).
DSI DSIntFromInt64(const IPtr<iDSIPool>& aPool, int64_t aValue, bool aLocal);

// The Int64 of an integer interface: iMPInteger first, then iDSInteger.
enum tBigToInt64 : uint8_t { btiOk, btiTooLarge, btiNotSupported };
tBigToInt64 BigIntegerToInt64(IInterface* aValue, int64_t& aResult);
// The bit length of an integer interface (MSB; 0 for 0); False for another interface.
bool BigIntegerMSB(IInterface* aValue, uint32_t& aResult);

// ---------------------------------------------------------------------------------------
// Range and SIZE checks

enum tRangeVerdict : uint8_t { rvInRange, rvTooLarge, rvTooSmall };
// A value range: the bounds compared as signed 64-bit numbers.
tRangeVerdict CheckValueRange(int64_t aValue, int64_t aLow, int64_t aHigh) noexcept;
// A size range of an INTEGER, in octets, against the bit measure of the value: the
// position of the highest set bit of the magnitude (0 for 0 and 1, 7 for 128 to 255).
uint32_t MagnitudeTopBit(int64_t aValue) noexcept;
tRangeVerdict CheckOctetRange(uint64_t aMeasure, int64_t aLow, int64_t aHigh) noexcept;
// An element count of a SEQUENCE OF or SET OF against SIZE (aLow..aHigh).
tRangeVerdict CheckCountRange(int64_t aCount, int64_t aLow, int64_t aHigh) noexcept;

// ---------------------------------------------------------------------------------------
// BOOLEAN and NULL contents

// The value of BOOLEAN content: 00 False, FF True; another first octet, or no octet at
// all, raises eInvalidDERData "Not a legal BOOLEAN value". Octets after the first are not
// looked at.
bool ReadBooleanContent(const uint8_t* aData, int32_t aCount);
inline uint8_t BooleanContentOctet(bool aValue) noexcept { return aValue ? 0xFF : 0x00; }
// NULL content must be empty.
inline bool NullContentIsLegal(int32_t aCount) noexcept { return aCount == 0; }

// ---------------------------------------------------------------------------------------
// Value-notation text of the primitive types

// "true" / "false".
UnicodeString BooleanText(bool aValue);
// "true" and "false" in any letter case; False for other text.
bool ParseBooleanText(std::u16string_view aText, bool& aValue) noexcept;
// Signed decimal text as the platform's conversion reads it (blanks before, optional
// sign, decimal digits); other text or a value outside Int64 raises EConvertError
// "'%s' is not a valid integer value".
int64_t ParseInt64Text(std::u16string_view aText);
UnicodeString Int64Text(int64_t aValue);

// ---------------------------------------------------------------------------------------
// Value notation of structures

// One component line: "%s   %s\t%s" (named) or "%s   %s%s" (unnamed) with the indent, the
// identifier and the value text, with a comma after unless the index is the last one;
// aTypeName (generic structures) adds ": " and the type name's value after the type name:
// "%s   %s\t%s: %s" / "%s   %s%s: %s".
UnicodeString StructNotationLine(int32_t aIndent, const UnicodeString& aVarName, const UnicodeString& aValue,
                                 bool aMoreFollow);
UnicodeString GenericStructNotationLine(int32_t aIndent, const UnicodeString& aVarName,
                                        const UnicodeString& aTypeName, const UnicodeString& aValue,
                                        bool aMoreFollow);
// The closing line: aIndent blanks and "}".
UnicodeString StructNotationClose(int32_t aIndent);
// The lines joined as a string list's text (each followed by CR LF), then every trailing
// character below 33 cut.
UnicodeString NotationText(const TStrings& aLines);
// Cuts every trailing character whose code is below 33.
UnicodeString TrimTrailingControls(UnicodeString aText);

}  // namespace vq
