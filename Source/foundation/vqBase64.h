// Base64 (RFC 4648: the standard alphabet with "=" padding) and armored text blocks: a
// begin line with its label centred between dashes, optional header lines, Base64 body
// lines of fixed length and an end line.
//
// Text forms: a UnicodeString goes through 7-bit ASCII (a character outside it becomes
// "?"), an AnsiString or TBytes is taken byte for byte; results go back the same way.
#pragma once

#include "rtl.h"
#include "streams.h"

namespace VQ_API vq {

// ---------------------------------------------------------------------------------------
// Encoding: one line, no breaks.

// Writes the groups of four characters that fit aRoom (4 * ceil(count / 3) for all of
// them); the number of characters written.
int32_t BufToMIME64(const void* aBuf, int32_t aCount, void* aOut, int32_t aRoom);
TBytes BufToMIME64(const void* aBuf, int32_t aCount);
TBytes StrToMIME64(const OctetString& aStr);
TBytes StrToMIME64(const TBytes& aStr);
UnicodeString BufToMIME64Str(const void* aBuf, int32_t aCount);
UnicodeString BufToMIME64StrW(const void* aBuf, int32_t aCount);
AnsiString BufToMIME64StrA(const void* aBuf, int32_t aCount);
UnicodeString StrToMIME64Str(const OctetString& aStr);
UnicodeString StrToMIME64Str(const TBytes& aStr);
UnicodeString StrToMIME64StrW(const OctetString& aStr);
UnicodeString StrToMIME64StrW(const TBytes& aStr);
AnsiString StrToMIME64StrA(const OctetString& aStr);
AnsiString StrToMIME64StrA(const TBytes& aStr);
// (length + 2) div 3 * 4.
int32_t MIME64LengthFromStr64(const OctetString& aStr);

// ---------------------------------------------------------------------------------------
// Decoding: every byte outside the 64 characters is skipped ("=" and line breaks too);
// three or two characters left at the end give two or one more bytes.

// aOut must hold StrLengthFromMIME64 of the text (3 * (characters div 4) + 2 always do).
int32_t MIME64ToBuf(const void* aText, int32_t aLength, void* aOut);
int32_t MIME64ToBuf(const TBytes& aText, void* aOut);
int32_t MIME64ToBuf(const AnsiString& aText, void* aOut);
int32_t MIME64ToBuf(const UnicodeString& aText, void* aOut);
OctetString MIME64ToStr(const TBytes& aText);
OctetString MIME64ToStr(const AnsiString& aText);
OctetString MIME64ToStr(const UnicodeString& aText);
// The number of bytes the text decodes to.
int32_t StrLengthFromMIME64(const TBytes& aText);
int32_t StrLengthFromMIME64(const AnsiString& aText);
int32_t StrLengthFromMIME64(const UnicodeString& aText);

// ---------------------------------------------------------------------------------------
// Delimited and armored text

// aBegin CR LF body CR LF aEnd, the body broken after every 76 characters; the delimiters
// are taken as complete lines.
TBytes StrToMIME64(const TBytes& aBegin, const TBytes& aEnd, const OctetString& aData);
AnsiString StrToMIME64(const AnsiString& aBegin, const AnsiString& aEnd, const OctetString& aData);
UnicodeString StrToMIME64(const UnicodeString& aBegin, const UnicodeString& aEnd, const OctetString& aData);
// Decodes what lies between the first aBegin and the next aEnd; empty when either is
// missing or empty.
OctetString MIME64ToStr(const TBytes& aBegin, const TBytes& aEnd, const TBytes& aText);
OctetString MIME64ToStr(const AnsiString& aBegin, const AnsiString& aEnd, const AnsiString& aText);
OctetString MIME64ToStr(const UnicodeString& aBegin, const UnicodeString& aEnd, const UnicodeString& aText);
// Finds the dashed begin line, skips header tokens, decodes the body up to the dashed end
// line and returns both lines; empty (lines untouched) when a line is missing.
OctetString MIME64ToStrEx(TBytes& aBegin, TBytes& aEnd, const TBytes& aText);
OctetString MIME64ToStrEx(AnsiString& aBegin, AnsiString& aEnd, const AnsiString& aText);
OctetString MIME64ToStrEx(UnicodeString& aBegin, UnicodeString& aEnd, const UnicodeString& aText);

// Writes an armored block of line length aLineLength (4 to 79; 76 to 79 give 76-character
// body lines): begin line, header, body, end line, each line ended by CR LF. A label that
// does not fit the line raises "Invalid delimiter"; another line length "Invalid line length".
void StreamToMIME64(const TBytes& aBegin, const TBytes& aEnd, const TBytes& aHeader, TStream& aIn, TStream& aOut,
                    int32_t aLineLength);
void StreamToMIME64(const AnsiString& aBegin, const AnsiString& aEnd, const AnsiString& aHeader, TStream& aIn,
                    TStream& aOut, int32_t aLineLength);
void StreamToMIME64(const UnicodeString& aBegin, const UnicodeString& aEnd, const UnicodeString& aHeader, TStream& aIn,
                    TStream& aOut, int32_t aLineLength);
// Reads one armored block line by line (CR LF, LF or CR line ends), writing the body bytes
// to aOut as each line is decoded. False for a missing or malformed begin line, a header
// line above 76 characters, a stream that ends before the body or a malformed end line.
bool MIME64ToStreamEx(TStream& aIn, TStream& aOut, TBytes& aBegin, TBytes& aEnd, TBytes& aHeader);
bool MIME64ToStreamEx(TStream& aIn, TStream& aOut, AnsiString& aBegin, AnsiString& aEnd, AnsiString& aHeader);
bool MIME64ToStreamEx(TStream& aIn, TStream& aOut, UnicodeString& aBegin, UnicodeString& aEnd, UnicodeString& aHeader);

// Module start-up and shut-down (the table in cryptort.cpp).
void vqBase64_Initialize();
void vqBase64_Finalize();

}  // namespace vq
