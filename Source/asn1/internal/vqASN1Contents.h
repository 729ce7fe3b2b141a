// Content octets of the universal types that are not numbers: BIT STRING with its text forms
// and named-bit sets, OBJECT IDENTIFIER, the character strings, UTCTime and GeneralizedTime.
//
// Plain functions over octets and values, so that the value classes and the coder share one
// reading of each encoding. Nothing here raises for bad contents: readers answer false (or
// nothing) and the caller raises its own error; only an OID arc that is not a decimal number
// raises EConvertError, as every dotted-text conversion of the library does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "dateutils.h"
#include "rtl.h"
#include "vqASN1Types.Strings.h"  // tBitStringTextFormat

namespace vq {
namespace contents {

// ---------------------------------------------------------------------------------------
// BIT STRING: the unused-bits octet (0 to 7), then the bit octets, first bit in the top bit.

// Faults of the bit-string text forms, each with its own message.
enum class tBitStringFault { None, Contents, UnknownFormat, IllegalBinaryCharacter, NonZeroUnusedBits };
const char* BitStringFaultMessage(tBitStringFault aFault) noexcept;

// A length range on the number of bits (inactive by default).
struct tLengthRange {
  bool Active = false;
  int64_t Low = 0, High = 0;
  bool Holds(int64_t aLength) const noexcept { return !Active || (aLength >= Low && aLength <= High); }
};

// The names of the bits of a BIT STRING type that names them: the ordinal of a name (-1 for
// none), the name of an ordinal, and one past the largest ordinal.
struct tBitNames {
  std::function<int32_t(const UnicodeString&)> Value;
  std::function<UnicodeString(int32_t)> Name;
  int32_t High = 0;
};

// Entry i is i with its eight bits in reverse order.
const std::array<uint8_t, 256>& GetBitReverseTable() noexcept;

// Not empty, an unused-bits octet below 8, no unused bits without a bit octet, and a bit
// count inside the range.
bool CheckBitString(std::span<const uint8_t> aValue, const tLengthRange& aRange) noexcept;
// Bits "0"/"1", white space skipped; the unused-bits octet counts the padding of the last
// octet. The empty text gives the single octet 00.
tBitStringFault DecodeBinary(const UnicodeString& aText, TBytes& aResult);
// Hexadecimal digits, four bits each (other characters are skipped); an odd count leaves
// four unused bits.
TBytes DecodeHexadecimal(const UnicodeString& aText);
// Names separated by commas, each taken as it stands; names that are no member set nothing.
TBytes DecodeValueSet(const UnicodeString& aText, const tBitNames& aNames);
// The value-notation forms '...'B, '...'H and {...}; other text by aDefault (nothing for
// bstfAuto, which then fails CheckBitString).
tBitStringFault Decode(const UnicodeString& aText, tBitStringTextFormat aDefault, const tBitNames* aNames,
                       TBytes& aResult);
UnicodeString EncodeBinary(std::span<const uint8_t> aValue);
UnicodeString EncodeHexadecimal(std::span<const uint8_t> aValue);
UnicodeString EncodeValueSet(std::span<const uint8_t> aValue, const tBitNames& aNames);
// '...'b, '...'h or {...}; bstfAuto is hexadecimal above 4 stored octets, else binary.
UnicodeString BitStringAsASN1Value(std::span<const uint8_t> aValue, tBitStringTextFormat aFormat,
                                   const tBitNames* aNames);
// The same without quotes, suffixes and braces; empty content gives the empty text.
UnicodeString BitStringAsString(std::span<const uint8_t> aValue, tBitStringTextFormat aFormat,
                                const tBitNames* aNames);
// aUnused and the bit octets; an empty aValue gives the single octet 00.
TBytes BitStringFromBits(uint8_t aUnused, std::span<const uint8_t> aValue);
// A set (element n in bit n mod 8 of byte n div 8) as named bits: trailing zero octets
// dropped, the low zero bits of the last octet unused; no members give the octet 00.
TBytes BitStringFromSet(const void* aSet, int32_t aSize);
// The named bits back into aSize bytes of a set; false (aSet untouched) when they do not fit.
bool BitStringToSet(std::span<const uint8_t> aValue, void* aSet, int32_t aSize);
// The bit octets; refused (NonZeroUnusedBits) when bits of the last octet are unused.
tBitStringFault BitStringOctets(std::span<const uint8_t> aValue, TBytes& aResult);
// The content octets to write: the unused bits of the last octet are cleared.
TBytes WriteBitString(std::span<const uint8_t> aValue);

// ---------------------------------------------------------------------------------------
// OBJECT IDENTIFIER contents; arcs up to 2^64 - 1 (under arc 2, the second arc too).

// False for empty contents, an unfinished last subidentifier, a subidentifier that starts
// with a 0x80 octet, or an arc above 2^64 - 1.
bool ReadObjectIdentifier(std::span<const uint8_t> aContents, ObjectIdentifier& aOID);
// The empty text gives no octets. False for fewer than two arcs, a first arc above 2 or a
// second arc of 40 or more under 0 and 1; EConvertError for an arc that is not a decimal
// number up to 2^64 - 1 ("-" included).
bool WriteObjectIdentifier(const ObjectIdentifier& aOID, TBytes& aContents);
// The text survives its round trip through content octets (EConvertError as above).
bool ObjectIdentifierRoundTrips(const ObjectIdentifier& aOID);

// ---------------------------------------------------------------------------------------
// Character strings: UTF-8 (tag 12), BMP (30), UCS-4 (28); every other tag, and any tag
// outside the universal class, one octet per character (Latin-1).

// Nothing for malformed UTF-8 (overlong forms, code points above U+10FFFF, cut sequences;
// surrogates written as three octets each are read), odd-length BMP or UCS-4 whose length
// is not a multiple of four or whose code points lie above U+10FFFF.
std::optional<UnicodeString> ReadString(std::span<const uint8_t> aContents, uint32_t aTag, bool aUniversal = true);
// Surrogate pairs become four UTF-8 octets or one UCS-4 character (a lone surrogate keeps
// its own three octets or code); nothing when a character above U+00FF meets the 8-bit rule.
std::optional<TBytes> WriteString(const UnicodeString& aValue, uint32_t aTag, bool aUniversal = true);
// The length in UTF-16 units within the range, then the alphabet of NumericString (18),
// PrintableString (19) or IA5String (22).
bool TryCheckValue(const UnicodeString& aValue, uint32_t aTag, const tLengthRange& aRange) noexcept;

// ---------------------------------------------------------------------------------------
// Times, read into UTC; the writers are the library's time texts.

// YYMMDDhhmm[ss] then Z or +hhmm/-hhmm (the offset applied); years 50-99 are 19xx.
bool ReadUtcTime(std::span<const uint8_t> aContents, SYSTEMTIME& aTime);
// YYYYMMDDhhmmss[.f...] (or ",") then Z or +hhmm/-hhmm; fractions cut to milliseconds.
bool ReadGeneralizedTime(std::span<const uint8_t> aContents, SYSTEMTIME& aTime);
// Fields in their ranges and a day the month has.
bool IsValidSystemTime(const SYSTEMTIME& aTime) noexcept;
bool CheckUtcTime(const SYSTEMTIME& aTime) noexcept;          // 1950 to 2049
bool CheckX509GeneralizedTime(const SYSTEMTIME& aTime) noexcept;  // no milliseconds
void TrimX509GeneralizedTime(SYSTEMTIME& aTime) noexcept;
TBytes WriteUtcTime(const SYSTEMTIME& aTime);
TBytes WriteGeneralizedTimeTime(const SYSTEMTIME& aTime);
TBytes WriteX509GeneralizedTimeTime(const SYSTEMTIME& aTime);

}  // namespace contents
}  // namespace vq
