// Byte-string toolkit: making, joining, searching and comparing byte strings, hexadecimal
// text, ASCII conversions, moves to and from raw memory, stream reads and writes, and the
// interlocked counter steps.
//
// Positions: OctetString routines count from 1; TBytes routines count from 0 and answer -1
// for "absent". Windows (offset, count) and indexes given with TBytes or OctetString values
// are checked: one that leaves the array, or a negative count, raises ERangeError. Raw
// pointers cannot be checked; their counts are trusted.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "rtl.h"
#include "streams.h"

namespace VQ_API vq {

// ---------------------------------------------------------------------------------------
// Constants

extern const OctetString cEmptyOS;
inline constexpr std::string_view HexDigitsA = "0123456789ABCDEF";
inline constexpr std::u16string_view HexDigitsW = u"0123456789ABCDEF";

// ---------------------------------------------------------------------------------------
// Construction and copying. A negative count raises ERangeError.

TBytes ZeroBytes(int32_t aCount);
TBytes BytesOfConst(int32_t aCount, uint8_t aValue);
OctetString ZeroOctets(int32_t aCount);
OctetString OctetsOfConst(int32_t aCount, uint8_t aValue);
TBytes ComposeBytes(std::initializer_list<uint8_t> aBytes);
TBytes ComposeBytes(std::span<const uint8_t> aBytes);
OctetString ByteConstToOS(std::initializer_list<uint8_t> aBytes);
OctetString ByteConstToOS(std::span<const uint8_t> aBytes);
OctetString AnsiStringToOS(const AnsiString& aValue);
OctetString BytesToOS(const TBytes& aValue);
TBytes OSToBytes(const OctetString& aValue);
TBytes CopyUntypedToBytes(const void* aBuf, int32_t aCount);
OctetString CopyUntypedToOS(const void* aBuf, int32_t aCount);

// ---------------------------------------------------------------------------------------
// Length and raw access

inline int32_t LengthOS(const OctetString& aValue) noexcept { return aValue.Length(); }
// Bytes added at the end are zero (callers must not rely on their value).
void SetLengthOS(OctetString& aValue, int32_t aLength);
// OctetString has value semantics, so its storage is never shared: nothing to separate.
inline void UniqueOctetString(OctetString&) noexcept {}
// First byte; null for the empty string.
inline uint8_t* AsPtr(OctetString& aValue) noexcept { return aValue.data(); }
inline const uint8_t* AsPtr(const OctetString& aValue) noexcept { return aValue.data(); }
// The byte at the 1-based aPos (1 <= aPos <= length, else ERangeError).
uint8_t* GetReference(OctetString& aValue, int32_t aPos);
const uint8_t* GetReference(const OctetString& aValue, int32_t aPos);

// ---------------------------------------------------------------------------------------
// Joining, inserting, deleting, replacing

void AppendOS(OctetString& aValue, const OctetString& aSuffix);
void AppendOS(OctetString& aValue, char aChar);
// Concatenation in order; TBytes and OctetString values both convert to the byte views.
OctetString AppendOS(std::initializer_list<std::span<const uint8_t>> aParts);
OctetString AppendOS(std::span<const OctetString> aParts);
TBytes AppendBytes(std::initializer_list<std::span<const uint8_t>> aParts);
TBytes AppendBytes(std::span<const TBytes> aParts);
TBytes AppendUntypedToBytes(const TBytes& aValue, const void* aBuf, int32_t aCount);
// aIndex in 0 .. length(aTarget), else ERangeError.
TBytes InsertBytes(const TBytes& aInserted, const TBytes& aTarget, int32_t aIndex);
// Removes up to aCount bytes from the 1-based aPos; a position outside the string or a
// count <= 0 removes nothing.
void DeleteOS(OctetString& aValue, int32_t aPos, int32_t aCount);
OctetString OctetStringReplace(const OctetString& aValue, const OctetString& aOld, const OctetString& aNew);

// ---------------------------------------------------------------------------------------
// Searching and comparing

// 1-based position, 0 when absent (an empty pattern is never found).
int32_t PosOS(const OctetString& aPattern, const OctetString& aValue) noexcept;
int32_t PosOS(char aChar, const OctetString& aValue) noexcept;
// 0-based index, -1 when absent, for an empty pattern or one longer than the array.
int32_t PosBytes(const TBytes& aPattern, const TBytes& aValue) noexcept;
int32_t PosBytes(uint8_t aByte, const TBytes& aValue) noexcept;
bool SameOctetString(const OctetString& a, const OctetString& b) noexcept;
bool SameObjectIdentifier(const ObjectIdentifier& a, const ObjectIdentifier& b) noexcept;
// Window equality; the windows are checked (ERangeError).
bool CompareBytes(const void* aPtr, const TBytes& aBytes, int32_t aOffset, int32_t aCount);
bool CompareBytes(const TBytes& a, int32_t aOffsetA, const TBytes& b, int32_t aOffsetB, int32_t aCount);
// Order: 0 for the same storage; an empty operand sorts after every non-empty one;
// else the first differing byte (a - b), else the length difference.
int32_t CompareBytes(const TBytes& a, const TBytes& b) noexcept;
int32_t CompareOS(const OctetString& a, const OctetString& b) noexcept;
// Zeroes the window in the (possibly shared) storage.
void ClearBytes(const TBytes& aBytes, int32_t aOffset, int32_t aCount);

// ---------------------------------------------------------------------------------------
// Hexadecimal text: upper case; without aNoSpaces, pairs are separated by one space
// (BytesToHex family) or by the separator (OSToHex family).

UnicodeString BytesToHex(const TBytes& aBytes, bool aNoSpaces);
UnicodeString BytesToHex(const TBytes& aBytes, int32_t aOffset, int32_t aCount, bool aNoSpaces);
UnicodeString BytesToHexW(const TBytes& aBytes, bool aNoSpaces);
UnicodeString BytesToHexW(const TBytes& aBytes, int32_t aOffset, int32_t aCount, bool aNoSpaces);
AnsiString BytesToHexA(const TBytes& aBytes, bool aNoSpaces);
AnsiString BytesToHexA(const TBytes& aBytes, int32_t aOffset, int32_t aCount, bool aNoSpaces);
OctetString BytesToHexOS(const TBytes& aBytes, bool aNoSpaces);
OctetString BytesToHexOS(const TBytes& aBytes, int32_t aOffset, int32_t aCount, bool aNoSpaces);
UnicodeString OSToHex(const OctetString& aValue, bool aNoSpaces, const UnicodeString& aSeparator);
UnicodeString OSToHexW(const OctetString& aValue, bool aNoSpaces, const UnicodeString& aSeparator);
AnsiString OSToHexA(const OctetString& aValue, bool aNoSpaces, const AnsiString& aSeparator);
// The OSToHex text as UTF-8.
OctetString OSToHexOS(const OctetString& aValue, bool aNoSpaces, const UnicodeString& aSeparator);
// Every character that is not a hexadecimal digit (either case) is skipped; a lone final
// digit gives one last byte of that value.
OctetString HexToOS(const AnsiString& aHex);
OctetString HexToOS(const UnicodeString& aHex);
TBytes HexToBytes(const AnsiString& aHex);
TBytes HexToBytes(const UnicodeString& aHex);

// ---------------------------------------------------------------------------------------
// ASCII conversions. Encoding turns a UTF-16 character outside 7-bit ASCII into '?';
// decoding turns a byte above 0x7F into '?'. The AnsiString forms copy bytes unchanged.

OctetString ASCIIToOS(const UnicodeString& aText);
OctetString ASCIIToOS(const AnsiString& aText);
UnicodeString OSToASCII(const OctetString& aValue);
AnsiString OSToASCIIA(const OctetString& aValue);
TBytes ASCIIToBytes(const UnicodeString& aText);
TBytes ASCIIToBytes(const AnsiString& aText);
UnicodeString BytesToASCII(const TBytes& aBytes);
AnsiString BytesToASCIIA(const TBytes& aBytes);

// ---------------------------------------------------------------------------------------
// Moves into existing (possibly shared) storage; overlapping windows behave as memmove.
// The TBytes windows are checked (ERangeError); the raw buffers are trusted.

void MoveBytes(const TBytes& aSrc, int32_t aSrcOffset, const TBytes& aDst, int32_t aDstOffset, int32_t aCount);
void MoveBytesToUntyped(const TBytes& aSrc, int32_t aSrcOffset, void* aDst, int32_t aCount);
void MoveUntypedToBytes(const void* aSrc, int32_t aCount, const TBytes& aDst, int32_t aDstOffset);

// ---------------------------------------------------------------------------------------
// Streams

// Up to aCount bytes into the existing array at aOffset; the number read.
int32_t ReadBytesFromStream(TStream& aStream, const TBytes& aBytes, int32_t aOffset, int32_t aCount);
// A new zeroed array of aCount bytes, shortened to the number read; that number.
int32_t ReadBytesFromStream(TStream& aStream, TBytes& aBytes, int32_t aCount);
// Up to the array's length, shortened to the number read; that number.
int32_t ReadBytesFromStream(TStream& aStream, TBytes& aBytes);
// From position 0, an array of the stream's size (not shortened after a short read).
TBytes ReadBytesFromStream(TStream& aStream);
// Fills completely or lets the stream's read error escape.
int32_t ReadBytesFromStreamBlock(TStream& aStream, TBytes& aBytes, int32_t aCount);
int32_t ReadBytesFromStreamBlock(TStream& aStream, const TBytes& aBytes);
int32_t WriteBytesToStream(const TBytes& aBytes, int32_t aOffset, int32_t aCount, TStream& aStream);
int32_t WriteBytesToStream(const TBytes& aBytes, TStream& aStream);

// ---------------------------------------------------------------------------------------
// Interlocked counter steps: one locked read-modify-write (full barrier); the new value.

inline int32_t InterlockedIncrement(int32_t& aValue) noexcept {
  return std::atomic_ref<int32_t>(aValue).fetch_add(1, std::memory_order_seq_cst) + 1;
}
inline int32_t InterlockedDecrement(int32_t& aValue) noexcept {
  return std::atomic_ref<int32_t>(aValue).fetch_sub(1, std::memory_order_seq_cst) - 1;
}
inline int64_t InterlockedIncrement(int64_t& aValue) noexcept {
  return std::atomic_ref<int64_t>(aValue).fetch_add(1, std::memory_order_seq_cst) + 1;
}
inline int64_t InterlockedDecrement(int64_t& aValue) noexcept {
  return std::atomic_ref<int64_t>(aValue).fetch_sub(1, std::memory_order_seq_cst) - 1;
}

// ---------------------------------------------------------------------------------------
// tSafeBytes: a byte array that converts from TBytes (shared), from OctetString (copied)
// and back to TBytes (shared). Copies share the array, so that a routine that fills one
// fills what its caller holds.

using tSafeByteArray = TBytes;

struct tSafeBytes {
  tSafeBytes() noexcept = default;
  tSafeBytes(const TBytes& aBytes) noexcept : fData(aBytes.Share()) {}
  tSafeBytes(TBytes&& aBytes) noexcept : fData(std::move(aBytes)) {}
  tSafeBytes(const OctetString& aValue) : fData(aValue.data(), aValue.size()) {}
  tSafeBytes(const tSafeBytes& o) noexcept : fData(o.fData.Share()) {}
  tSafeBytes(tSafeBytes&&) noexcept = default;
  tSafeBytes& operator=(const tSafeBytes& o) noexcept {
    fData = o.fData.Share();
    return *this;
  }
  tSafeBytes& operator=(tSafeBytes&&) noexcept = default;

  operator TBytes() const noexcept { return fData.Share(); }
  int32_t Length() const noexcept { return fData.Length(); }
  // Keeps the leading bytes; a negative length raises ERangeError.
  void SetLength(int32_t aLength);
  tSafeByteArray& GetData() noexcept { return fData; }
  const tSafeByteArray& GetData() const noexcept { return fData; }

  tSafeByteArray fData;
};

}  // namespace vq

// The text, time, identifier and REAL conversions of the same module.
#include "vqDERUtils.Text.h"
