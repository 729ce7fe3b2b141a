// Module vqASN1Utils: a tokenizer for ASN.1 module text (assignments, tags, keywords,
// strings, numbers, comments) with per-character syntax classes for colouring one editor
// line and a hook for directive comments ("--#..."); the tables of reserved words, token
// names and universal type names.
//
// Text is UTF-16; positions are character positions in the text the parser was given.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "rtl.h"

namespace VQ_API vq {

enum tTokenKind : uint8_t {
  tkNULL, tkModuleName, tkTypeReference, tkValueReference, tkClassReference, tkName,
  tkUniversalTypeName, tkUniversal, tkContext, tkApplication, tkPrivate, tkExplicit,
  tkImplicit, tkAutomatic, tkOf, tkEncapsulates, tkChoice, tkTypeIdentifier, tkClass,
  tkIdentifiedBy, tkMethod, tkInPar, tkOutPar, tkInOutPar, tkResult, tkDefault, tkOptional,
  tkSize, tkExtends, tkReplaces, tkExports, tkImports, tkFrom, tkTags, tkDefinitions, tkAll,
  tkAs, tkAssignment, tkExtensibility, tkImplied, tkBegin, tkEnd, tkBeginDecl, tkEndDecl,
  tkBeginTag, tkEndTag, tkLeftPar, tkRightPar, tkComma, tkEqual, tkEt, tkDot, tkPipe,
  tkSemiColon, tkRangeSeparator, tkExtensionMarker, tkVersionBegin, tkVersionEnd, tkComment,
  tkUnknown,
};
inline constexpr int cTokenKindCount = tkUnknown + 1;

// A set of token kinds.
class tTokenKinds {
 public:
  constexpr tTokenKinds() noexcept = default;
  constexpr tTokenKinds(std::initializer_list<tTokenKind> aKinds) noexcept {
    for (tTokenKind k : aKinds) fBits |= Bit(k);
  }
  static constexpr tTokenKinds All() noexcept {
    tTokenKinds r;
    r.fBits = (uint64_t{1} << cTokenKindCount) - 1;
    return r;
  }
  constexpr bool Contains(tTokenKind k) const noexcept { return (fBits & Bit(k)) != 0; }
  constexpr bool Empty() const noexcept { return fBits == 0; }
  constexpr tTokenKinds operator+(tTokenKinds o) const noexcept { return FromBits(fBits | o.fBits); }
  constexpr tTokenKinds operator*(tTokenKinds o) const noexcept { return FromBits(fBits & o.fBits); }
  constexpr bool operator==(const tTokenKinds&) const noexcept = default;
  constexpr uint64_t Bits() const noexcept { return fBits; }
  static constexpr tTokenKinds FromBits(uint64_t aBits) noexcept {
    tTokenKinds r;
    r.fBits = aBits & All().fBits;
    return r;
  }

 private:
  static constexpr uint64_t Bit(tTokenKind k) noexcept { return uint64_t{1} << k; }
  uint64_t fBits = 0;
};

// The reserved word of each kind; empty for the first seven kinds, tkComment and tkUnknown.
extern const std::u16string_view ReservedWords[cTokenKindCount];
// The display name of each kind: the reserved word, or a description.
extern const std::u16string_view TokenNames[cTokenKindCount];
// The display names of the universal types by tag number 0 to 30.
inline constexpr int cUniversalTypeCount = 31;
extern const std::u16string_view UniversalTypes[cUniversalTypeCount];

enum tStringKind : uint8_t {
  skChar,         // "..."
  skBin,          // '...'b
  skHex,          // '...'h
  skSingleQuote,  // '...' followed by neither
};

// Syntax classes, one byte per character of the text.
enum : uint8_t {
  cSyntaxBlank = 0, cSyntaxComment = 1, cSyntaxKeyword = 2, cSyntaxName = 3, cSyntaxSymbol = 4,
  cSyntaxString = 5, cSyntaxNumber = 6, cSyntaxHexNumber = 9, cSyntaxDirective = 11,
};

// Called with the text of a directive comment (after its "#").
using tPreProcEvent = std::function<void(TObject* aSender, const UnicodeString& aDirective)>;

namespace asn1utils {

// A tokenizer error with the line and column of the refused token.
class eASN1Error : public Exception {
 public:
  // "<message>\r\nLine <line>, Col <column>".
  eASN1Error(const std::string& aMessage, int32_t aColumn, int32_t aLine);
  const char* ClassName() const noexcept override { return "eASN1Error"; }
  int32_t Line() const noexcept { return fLine; }
  int32_t Column() const noexcept { return fColumn; }
  // The message with every CR LF turned into ", ".
  const std::string& FirstMessageLine() const noexcept { return fFirstMessageLine; }

 private:
  int32_t fLine;
  int32_t fColumn;
  std::string fFirstMessageLine;
};

}  // namespace asn1utils

class tASN1Parser : public TObject {
 public:
  // Works on its own copy of aDecl; line 1, no syntax output.
  explicit tASN1Parser(const UnicodeString& aDecl);
  // Works on the caller's text, which must outlive the parser; line 0. aSyntax is empty
  // (no output) or as long as aLine, and receives one syntax class per character.
  // A syntax span of another length raises ERangeError.
  tASN1Parser(std::u16string_view aLine, std::span<uint8_t> aSyntax);
  const char* ClassName() const noexcept override { return "tASN1Parser"; }

  // Reads the next token and checks its kind against aAllowed. A refused token raises
  // eASN1Error "<aErrorMessage>\r\n<kind name> found" unless aAllowed holds tkNULL.
  void ParseNextToken(const tTokenKinds& aAllowed, const std::string& aErrorMessage);
  // Reads tokens of any kind until the scan reaches the end, #0, a line feed or a carriage
  // return: the syntax classes of one line.
  void Tokenize();
  void SkipBlanks();
  void SkipToken();

  // Keyword recognisers by first letter; each may turn the current name into a keyword.
  void ParseA();
  void ParseB();
  void ParseC();
  void ParseD();
  void ParseE();
  void ParseF();
  void ParseG();
  void ParseI();
  void ParseM();
  void ParseN();
  void ParseO();
  void ParseP();
  void ParseR();
  void ParseS();
  void ParseT();
  void ParseU();
  void ParseV();

  // Characters from the line's start marker to the token's start: from 0 on the first line,
  // from 1 on later lines (the marker is the line feed).
  int32_t GetColumn() const noexcept { return static_cast<int32_t>(fToken - fLineStart); }
  // Characters from the text's start to the scan position.
  int32_t GetPosition() const noexcept { return static_cast<int32_t>(fNext - fStart); }
  // The contents of the last token when it was a quoted string, else empty.
  UnicodeString GetLiteral() const { return fInQuote ? fName : UnicodeString(); }
  void SetOnPreProc(tPreProcEvent aEvent) { fOnPreProc = std::move(aEvent); }
  // Raises eASN1Error with the current column and line.
  [[noreturn]] void Error(const std::string& aMessage) const;

  tTokenKind TokenKind() const noexcept { return fTokenKind; }
  uint32_t UniversalType() const noexcept { return fUniversalType; }
  const UnicodeString& Name() const noexcept { return fName; }
  bool InQuote() const noexcept { return fInQuote; }
  tStringKind StringKind() const noexcept { return fStringKind; }
  int32_t SourceLine() const noexcept { return fSourceLine; }
  bool ModuleNameFound() const noexcept { return fModuleNameFound; }
  // The current token's characters (a string's contents without its quotes).
  std::u16string_view TokenText() const noexcept { return fText.substr(fToken, fNext - fToken); }
  int32_t TokenStart() const noexcept { return static_cast<int32_t>(fToken); }

 private:
  struct tState;
  tState Save() const;
  void Restore(const tState& aState);
  void Mark(size_t aFrom, size_t aTo, uint8_t aClass) noexcept;
  char16_t At(size_t i) const noexcept { return i < fEnd ? fText[i] : u'\0'; }
  bool Is(std::u16string_view aWord, bool aIgnoreCase = false) const noexcept;
  bool SetKeyword(std::u16string_view aWord, tTokenKind aKind, bool aIgnoreCase = false);
  bool SetUniversal(std::u16string_view aWord, uint32_t aType, bool aIgnoreCase = false);
  bool SetTwoWords(std::u16string_view aFirst, std::u16string_view aSecond, tTokenKind aKind, uint32_t aType);
  void SkipComment();

  UnicodeString fDecl;      // own copy of the text (first constructor)
  std::u16string_view fText;
  size_t fStart = 0;        // the text's start
  size_t fToken = 0;        // the current token's start
  size_t fNext = 0;         // the current token's end, where scanning resumes
  size_t fEnd = 0;          // the text's end
  size_t fLineStart = 0;    // the line's start marker
  int32_t fSourceLine = 0;
  tTokenKind fTokenKind = tkNULL;
  uint32_t fUniversalType = 0;
  UnicodeString fName;
  bool fInQuote = false;
  tStringKind fStringKind = skChar;
  std::span<uint8_t> fSyntax;  // empty: no output wanted
  bool fModuleNameFound = false;
  tPreProcEvent fOnPreProc;
  size_t fDirectivesSeen = 0;  // directives before this position reached the hook already
};

}  // namespace vq
