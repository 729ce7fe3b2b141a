/*
 * Splits ASN.1 module text into tokens and can give each scanned character a colouring class. A
 * call of ParseNextToken steps over blanks and comments, finds where the token ends, classifies it
 * by its first character and checks the kind against the set the caller allows. The recognisers by
 * first letter start from a plain name and change its kind when the whole word matches. Calls
 * depend on each other: scanning resumes at fNext, and the string state of one token tells the
 * next call to step over the closing quote. The name tables are indexed by token kind or universal
 * tag number.
 */
#include "vqASN1Utils.h"

namespace vq {

// Indexed by tTokenKind, so the entries must stay in the order of the enumeration. The recognisers
// below spell their words themselves: changing an entry here does not change what the tokenizer
// accepts.
const std::u16string_view ReservedWords[cTokenKindCount] = {
    u"", u"", u"", u"", u"", u"", u"",
    u"UNIVERSAL", u"CONTEXT SPECIFIC", u"APPLICATION", u"PRIVATE", u"EXPLICIT", u"IMPLICIT",
    u"AUTOMATIC", u"OF", u"ENCAPSULATES", u"CHOICE", u"TYPE-IDENTIFIER", u"CLASS", u"IDENTIFIED BY",
    u"METHOD", u"IN", u"OUT", u"INOUT", u"RESULT", u"DEFAULT", u"OPTIONAL", u"SIZE", u"EXTENDS",
    u"REPLACES", u"EXPORTS", u"IMPORTS", u"FROM", u"TAGS", u"DEFINITIONS", u"ALL", u"AS", u"::=",
    u"EXTENSIBILITY", u"IMPLIED", u"BEGIN", u"END", u"{", u"}", u"[", u"]", u"(", u")", u",", u"=",
    u"&", u".", u"|", u";", u"..", u"...", u"[[", u"]]",
    u"", u"",
};

// Indexed by tTokenKind as well; ParseNextToken takes the "<kind name> found" part of its error
// from here, so a shifted entry would name the wrong kind.
const std::u16string_view TokenNames[cTokenKindCount] = {
    u"NULL", u"Module name", u"Type reference", u"Value reference", u"Object class reference",
    u"Name", u"Universal Type",
    u"UNIVERSAL", u"CONTEXT SPECIFIC", u"APPLICATION", u"PRIVATE", u"EXPLICIT", u"IMPLICIT",
    u"AUTOMATIC", u"OF", u"ENCAPSULATES", u"CHOICE", u"TYPE-IDENTIFIER", u"CLASS", u"IDENTIFIED BY",
    u"METHOD", u"IN", u"OUT", u"INOUT", u"RESULT", u"DEFAULT", u"OPTIONAL", u"SIZE", u"EXTENDS",
    u"REPLACES", u"EXPORTS", u"IMPORTS", u"FROM", u"TAGS", u"DEFINITIONS", u"ALL", u"AS", u"::=",
    u"EXTENSIBILITY", u"IMPLIED", u"BEGIN", u"END", u"{", u"}", u"[", u"]", u"(", u")", u",", u"=",
    u"&", u".", u"|", u";", u"..", u"...", u"[[", u"]]",
    u"Comment", u"Unknown",
};

// The index is the tag number, and the bracketed entries hold the places of numbers without a name
// here: without the one for 11, UTF8STRING would no longer stand at 12.
const std::u16string_view UniversalTypes[cUniversalTypeCount] = {
    u"EOC", u"BOOLEAN", u"INTEGER", u"BIT STRING", u"OCTET STRING", u"NULL", u"OBJECT",
    u"OBJECT-DESCRIPTOR", u"EXTERNAL", u"REAL", u"ENUMERATED", u"[UNIVERSAL 11]", u"UTF8STRING",
    u"[UNIVERSAL 13]", u"[UNIVERSAL 14]", u"[UNIVERSAL 15]", u"SEQUENCE", u"SET", u"NumericString",
    u"PrintableString", u"TeletexString", u"VideotexString", u"IA5String", u"UTCTime",
    u"GeneralizedTime", u"GraphicString", u"VisibleString", u"GeneralString", u"UniversalString",
    u"[UNIVERSAL 29]", u"BMPString",
};

namespace asn1utils {

namespace {
std::string ReplaceLineBreaks(const std::string& aText) {
  std::string r;
  for (size_t i = 0; i < aText.size(); ++i) {
    // Only the pair CR LF is replaced, "a\r\nb" becoming "a, b"; a lone CR or LF is copied as it
    // is.
    if (aText[i] == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') {
      r += ", ";
      ++i;
    } else {
      r += aText[i];
    }
  }
  return r;
}
}  // namespace

// The position is added to the exception text only; fFirstMessageLine is built from the bare
// message and holds no line or column.
eASN1Error::eASN1Error(const std::string& aMessage, int32_t aColumn, int32_t aLine)
    : Exception(Format("%s\r\nLine %d, Col %d", aMessage, aLine, aColumn)),
      fLine(aLine), fColumn(aColumn), fFirstMessageLine(ReplaceLineBreaks(aMessage)) {}

}  // namespace asn1utils

namespace {

// Takes in the control characters from 1 up to the space. #0 is left out because it ends the text.
constexpr bool IsBlank(char16_t c) noexcept { return c >= 1 && c <= u' '; }
// These characters end a word even without a blank before them, and each is a token of its own
// until ParseNextToken joins a following one to it.
constexpr bool IsSingle(char16_t c) noexcept {
  return c == u'&' || c == u'(' || c == u')' || c == u',' || c == u'.' || c == u';' || c == u'=' ||
         c == u'[' || c == u']' || c == u'{' || c == u'}';
}
constexpr bool IsUpper(char16_t c) noexcept { return c >= u'A' && c <= u'Z'; }
constexpr bool IsLower(char16_t c) noexcept { return c >= u'a' && c <= u'z'; }
constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
constexpr char16_t UpCase(char16_t c) noexcept { return IsLower(c) ? char16_t(c - 32) : c; }

// Case is folded for the letters A to Z only; other characters must be equal in both modes.
bool SameChars(std::u16string_view a, std::u16string_view b, bool aIgnoreCase) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (aIgnoreCase ? UpCase(a[i]) != UpCase(b[i]) : a[i] != b[i]) return false;
  return true;
}

}  // namespace

// What a look-ahead moves and must put back. The string fields belong to it because SkipBlanks
// uses them to step over a closing quote; fDirectivesSeen is left out on purpose, so that a second
// scan does not report a directive again.
struct tASN1Parser::tState {
  size_t Token, Next, LineStart;
  int32_t SourceLine;
  bool InQuote;
  tStringKind StringKind;
};

tASN1Parser::tASN1Parser(const UnicodeString& aDecl) : fDecl(aDecl) {
  // The view points into the parser's own copy, so fDecl must not change after this.
  fText = fDecl;
  fEnd = fText.size();
  fSourceLine = 1;
}

tASN1Parser::tASN1Parser(std::u16string_view aLine, std::span<uint8_t> aSyntax) : fText(aLine) {
  // Equal lengths let a text position serve directly as an index into the syntax output.
  if (!aSyntax.empty() && aSyntax.size() != aLine.size()) throw ERangeError();
  fEnd = fText.size();
  fSyntax = aSyntax;
  fSourceLine = 0;
}

// Classes the half-open range from aFrom to aTo, and does nothing when no output is wanted, so
// callers need no check. A later call overwrites an earlier one, which lets text scanned by a
// look-ahead be classed again.
void tASN1Parser::Mark(size_t aFrom, size_t aTo, uint8_t aClass) noexcept {
  if (fSyntax.empty()) return;
  if (aTo > fSyntax.size()) aTo = fSyntax.size();
  for (size_t i = aFrom; i < aTo; ++i) fSyntax[i] = aClass;
}

tASN1Parser::tState tASN1Parser::Save() const {
  return {fToken, fNext, fLineStart, fSourceLine, fInQuote, fStringKind};
}

void tASN1Parser::Restore(const tState& s) {
  fToken = s.Token;
  fNext = s.Next;
  fLineStart = s.LineStart;
  fSourceLine = s.SourceLine;
  fInQuote = s.InQuote;
  fStringKind = s.StringKind;
}

void tASN1Parser::Error(const std::string& aMessage) const {
  // The column is that of fToken; for a quoted string this is the first character after the
  // opening quote.
  throw asn1utils::eASN1Error(aMessage, GetColumn(), fSourceLine);
}

// A comment from its "--" at fToken to its closing "--" or the line feed (or the text's end).
void tASN1Parser::SkipComment() {
  const bool classify = !fSyntax.empty() || bool(fOnPreProc);
  // "--#" opens a directive only until a module name has been read; after that it is an ordinary
  // comment.
  const bool directive = classify && !fModuleNameFound && At(fToken + 2) == u'#';
  const uint8_t cls = directive ? cSyntaxDirective : cSyntaxComment;
  const size_t begin = fToken;
  size_t i = fToken + (directive ? 3 : 2);
  const size_t textStart = i;
  size_t textEnd = fEnd;
  while (i < fEnd) {
    // The line feed is not consumed: SkipBlanks must still see it to count the line and move the
    // line's start.
    if (fText[i] == u'\n') {
      textEnd = i;
      break;
    }
    if (fText[i] == u'-' && i + 1 < fEnd && fText[i + 1] == u'-') {
      i += 2;
      textEnd = i;
      break;
    }
    ++i;
  }
  if (i > fEnd) i = fEnd;
  if (textEnd > fEnd) textEnd = fEnd;
  if (classify) Mark(begin, i, cls);
  fToken = i;
  // A look-ahead that is put back scans the same directive again: it reaches the hook once.
  if (directive && fOnPreProc && begin >= fDirectivesSeen) {
    // Set before the hook runs. A directive at position 10 stores 11, so a second scan from 10
    // fails the test above, while one that begins further on passes.
    fDirectivesSeen = begin + 1;
    fOnPreProc(this, UnicodeString(fText.substr(textStart, textEnd - textStart)));
  }
}

void tASN1Parser::SkipBlanks() {
  fToken = fNext;
  // The previous token ended before its closing quote, so the quote is stepped over here, with the
  // suffix letter of a '...'b or '...'h string. If the string ended without a closing quote,
  // nothing is skipped.
  if (fInQuote && fToken < fEnd) {
    const char16_t quote = fStringKind == skChar ? u'"' : u'\'';
    if (fText[fToken] == quote) {
      Mark(fToken, fToken + 1, cSyntaxString);
      ++fToken;
      if ((fStringKind == skBin || fStringKind == skHex) && fToken < fEnd) {
        Mark(fToken, fToken + 1, cSyntaxString);
        ++fToken;
      }
    }
  }
  // "--" opens a comment only at the start of the text or after a blank. Within a word, as in
  // "a--b", it stays part of the word.
  bool afterBlank = false;
  for (;;) {
    while (fToken < fEnd && IsBlank(fText[fToken])) {
      Mark(fToken, fToken + 1, cSyntaxBlank);
      if (fText[fToken] == u'\n') {
        ++fSourceLine;
        fLineStart = fToken;
      }
      ++fToken;
      afterBlank = true;
    }
    const bool comment = fToken + 1 < fEnd && fText[fToken] == u'-' && fText[fToken + 1] == u'-' &&
                         (fToken == fStart || afterBlank);
    if (!comment) return;
    SkipComment();
    afterBlank = false;
  }
}

// Sets fNext to the end of the token that starts at fToken, so SkipBlanks must have run before.
// For a string fToken moves past the opening quote and fNext stops at the closing one, which keeps
// both out of TokenText.
void tASN1Parser::SkipToken() {
  fInQuote = false;
  size_t i = fToken;
  if (i >= fEnd) {
    fNext = fEnd;
    return;
  }
  const char16_t c = fText[i];
  if (c == u'"') {
    fInQuote = true;
    fStringKind = skChar;
    Mark(i, i + 1, cSyntaxString);
    fToken = ++i;
    while (i < fEnd && fText[i] != u'\0') {
      if (fText[i] == u'"') {
        // A doubled quote is part of the contents and does not end the string. Both characters
        // stay in the text: "a""b" gives a""b.
        if (i + 1 < fEnd && fText[i + 1] == u'"') {
          i += 2;
          continue;
        }
        break;
      }
      ++i;
    }
    fNext = i;
  } else if (c == u'\'') {
    fInQuote = true;
    Mark(i, i + 1, cSyntaxString);
    fToken = ++i;
    while (i < fEnd && fText[i] != u'\'' && fText[i] != u'\0' && fText[i] != u'\n' && fText[i] != u'\r') ++i;
    fNext = i;
    fStringKind = skSingleQuote;
    // The suffix letter only decides the kind here; it stays outside the token, and the next
    // SkipBlanks steps over it.
    if (i < fEnd && fText[i] == u'\'') {
      if (At(i + 1) == u'b') fStringKind = skBin;
      else if (At(i + 1) == u'h') fStringKind = skHex;
    }
  } else if (IsSingle(c)) {
    fNext = i + 1;
  } else {
    while (i < fEnd && fText[i] > u' ' && !IsSingle(fText[i])) ++i;
    // The loop stops before "=", which is a token of its own, so "::" has to take it in. With
    // "::=" at position 5 the loop ends at 7 and the token at 8.
    if (i - fToken == 2 && fText[fToken] == u':' && fText[fToken + 1] == u':' && At(i) == u'=') ++i;
    fNext = i;
  }
}

// Compares the whole token, never a prefix, so the order of words such as IN and INOUT in a
// recogniser does not matter.
bool tASN1Parser::Is(std::u16string_view aWord, bool aIgnoreCase) const noexcept {
  return SameChars(TokenText(), aWord, aIgnoreCase);
}

// Leaves the kind alone on a mismatch and returns true on a match, so that a chain of || stops at
// the first word found.
bool tASN1Parser::SetKeyword(std::u16string_view aWord, tTokenKind aKind, bool aIgnoreCase) {
  if (!Is(aWord, aIgnoreCase)) return false;
  fTokenKind = aKind;
  return true;
}

bool tASN1Parser::SetUniversal(std::u16string_view aWord, uint32_t aType, bool aIgnoreCase) {
  if (!SetKeyword(aWord, tkUniversalTypeName, aIgnoreCase)) return false;
  fUniversalType = aType;
  return true;
}

// A keyword of two words: the token grows over the second word when it follows; otherwise
// the parser goes back to where it stood after the first.
bool tASN1Parser::SetTwoWords(std::u16string_view aFirst, std::u16string_view aSecond, tTokenKind aKind,
                              uint32_t aType) {
  if (!Is(aFirst)) return false;
  const tState s = Save();
  SkipBlanks();
  SkipToken();
  // A quoted second word does not count: BIT "STRING" remains a name followed by a string.
  const bool found = !fInQuote && Is(aSecond);
  if (found) {
    // fNext stays behind the second word, so the token covers both words and whatever blanks or
    // comments stand between them.
    fToken = s.Token;
    fTokenKind = aKind;
    fUniversalType = aType;
  } else {
    Restore(s);
  }
  return found;
}

void tASN1Parser::ParseA() {
  // The words of this letter match in any case, so "any" is ANY; the other recognisers require the
  // exact spelling. The type number given to ANY lies outside UniversalTypes and must not be used
  // as an index into it.
  SetKeyword(u"APPLICATION", tkApplication, true) || SetKeyword(u"ALL", tkAll, true) ||
      SetKeyword(u"AS", tkAs, true) || SetKeyword(u"AUTOMATIC", tkAutomatic, true) ||
      SetUniversal(u"ANY", 0xFFFFFFFFu, true);
}

void tASN1Parser::ParseB() {
  // A failed two-word match puts the scan position back, so the comparisons after it still see the
  // first word. BIT without STRING ends up as a name.
  SetTwoWords(u"BIT", u"STRING", tkUniversalTypeName, 3) || SetUniversal(u"BOOLEAN", 1) ||
      SetUniversal(u"BMPString", 30) || SetKeyword(u"BEGIN", tkBegin);
}

void tASN1Parser::ParseC() {
  // CLASS also gets universal type 16, the number SEQUENCE has; the comma expression does this and
  // keeps the chain true.
  SetTwoWords(u"CONTEXT", u"SPECIFIC", tkContext, 0) || SetKeyword(u"CHOICE", tkChoice) ||
      (SetKeyword(u"CLASS", tkClass) && (fUniversalType = 16, true));
}

void tASN1Parser::ParseD() { SetKeyword(u"DEFAULT", tkDefault) || SetKeyword(u"DEFINITIONS", tkDefinitions); }

void tASN1Parser::ParseE() {
  // EOC has universal type 0, which is also the value for tokens without a type; the token kind
  // tells them apart.
  SetKeyword(u"ENCAPSULATES", tkEncapsulates) || SetKeyword(u"END", tkEnd) ||
      SetKeyword(u"EXPLICIT", tkExplicit) || SetKeyword(u"EXPORTS", tkExports) ||
      SetKeyword(u"EXTENDS", tkExtends) || SetKeyword(u"EXTENSIBILITY", tkExtensibility) ||
      SetUniversal(u"EXTERNAL", 8) || SetUniversal(u"ENUMERATED", 10) || SetUniversal(u"EOC", 0);
}

void tASN1Parser::ParseF() { SetKeyword(u"FROM", tkFrom); }

void tASN1Parser::ParseG() {
  SetUniversal(u"GeneralizedTime", 24) || SetUniversal(u"GraphicString", 25) ||
      SetUniversal(u"GeneralString", 27);
}

void tASN1Parser::ParseI() {
  // ISO64String shares number 26 with VisibleString, so UniversalTypes shows it under the latter
  // name.
  SetTwoWords(u"IDENTIFIED", u"BY", tkIdentifiedBy, 0) || SetKeyword(u"IMPORTS", tkImports) ||
      SetKeyword(u"IMPLICIT", tkImplicit) || SetKeyword(u"IN", tkInPar) || SetKeyword(u"INOUT", tkInOutPar) ||
      SetKeyword(u"IMPLIED", tkImplied) || SetUniversal(u"INTEGER", 2) || SetUniversal(u"IA5String", 22) ||
      SetUniversal(u"ISO64String", 26);
}

void tASN1Parser::ParseM() {
  if (SetKeyword(u"METHOD", tkMethod)) fUniversalType = 16;
}

void tASN1Parser::ParseN() { SetUniversal(u"NULL", 5) || SetUniversal(u"NumericString", 18); }

void tASN1Parser::ParseO() {
  // OBJECT-DESCRIPTOR does not enter this branch: a hyphen does not end a word, so it arrives as
  // one token and is matched further down.
  if (Is(u"OBJECT")) {
    // OBJECT alone names the same type.
    if (!SetTwoWords(u"OBJECT", u"IDENTIFIER", tkUniversalTypeName, 6)) {
      fTokenKind = tkUniversalTypeName;
      fUniversalType = 6;
    }
    return;
  }
  SetTwoWords(u"OCTET", u"STRING", tkUniversalTypeName, 4) || SetUniversal(u"OBJECT-DESCRIPTOR", 7) ||
      SetKeyword(u"OPTIONAL", tkOptional) || SetKeyword(u"OF", tkOf) || SetKeyword(u"OUT", tkOutPar);
}

void tASN1Parser::ParseP() { SetKeyword(u"PRIVATE", tkPrivate) || SetUniversal(u"PrintableString", 19); }

void tASN1Parser::ParseR() {
  SetUniversal(u"REAL", 9) || SetKeyword(u"REPLACES", tkReplaces) || SetKeyword(u"RESULT", tkResult);
}

void tASN1Parser::ParseS() {
  SetUniversal(u"SEQUENCE", 16) || SetUniversal(u"SET", 17) || SetKeyword(u"SIZE", tkSize);
}

void tASN1Parser::ParseT() {
  SetKeyword(u"TYPE-IDENTIFIER", tkTypeIdentifier) || SetKeyword(u"TAGS", tkTags) ||
      SetUniversal(u"TeletexString", 20) || SetUniversal(u"T61String", 20);
}

void tASN1Parser::ParseU() {
  // Both spellings are accepted and give the same number, 12.
  SetUniversal(u"UTF8STRING", 12) || SetUniversal(u"UTF8String", 12) || SetUniversal(u"UTCTime", 23) ||
      SetUniversal(u"UniversalString", 28) || SetKeyword(u"UNIVERSAL", tkUniversal);
}

void tASN1Parser::ParseV() { SetUniversal(u"VisibleString", 26) || SetUniversal(u"VideotexString", 21); }

void tASN1Parser::ParseNextToken(const tTokenKinds& aAllowed, const std::string& aErrorMessage) {
  SkipBlanks();
  SkipToken();
  bool accepted = false;
  // Cleared for each token, since the recognisers set it only for some words and the previous
  // token's type would otherwise remain.
  fUniversalType = 0;
  // A #0 ends the text as its end does; without this a caller reading up to tkNULL would
  // stand still on it.
  if (!fInQuote && (fToken >= fEnd || fText[fToken] == u'\0')) {
    // The scan position stays at the end mark, so further calls give tkNULL again. An empty string
    // "" does not come here, because the test excludes quoted tokens.
    fNext = fToken;
    fTokenKind = tkNULL;
    accepted = aAllowed.Contains(tkNULL);
  } else {
    bool isName = false;
    // A string is reported as tkName and never as a keyword, even when its contents spell one;
    // InQuote tells it from a bare name.
    if (fInQuote) {
      fTokenKind = tkName;
      isName = true;
    } else {
      const char16_t c = fText[fToken];
      bool symbol = true;
      switch (c) {
        case u'&': fTokenKind = tkEt; break;
        case u'(': fTokenKind = tkLeftPar; break;
        case u')': fTokenKind = tkRightPar; break;
        case u',': fTokenKind = tkComma; break;
        case u';': fTokenKind = tkSemiColon; break;
        case u'=': fTokenKind = tkEqual; break;
        case u'{': fTokenKind = tkBeginDecl; break;
        case u'}': fTokenKind = tkEndDecl; break;
        case u'|': fTokenKind = tkPipe; break;
        case u'.':
          fTokenKind = tkDot;
          // The longest form wins: "1..5" gives a name, a range separator and a name, while "..."
          // is the extension marker. The dots must touch each other.
          if (At(fNext) == u'.') {
            ++fNext;
            fTokenKind = tkRangeSeparator;
            if (At(fNext) == u'.') {
              ++fNext;
              fTokenKind = tkExtensionMarker;
            }
          }
          break;
        case u'[':
          fTokenKind = tkBeginTag;
          if (At(fNext) == u'[') {
            ++fNext;
            fTokenKind = tkVersionBegin;
          }
          break;
        case u']':
          fTokenKind = tkEndTag;
          if (At(fNext) == u']') {
            ++fNext;
            fTokenKind = tkVersionEnd;
          }
          break;
        case u':':
          // Only an allowed "::=" is a token of its own; any other ':' token is refused.
          fTokenKind = Is(u"::=") && aAllowed.Contains(tkAssignment) ? tkAssignment : tkUnknown;
          break;
        default:
          symbol = false;
      }
      if (symbol) {
        Mark(fToken, fNext, cSyntaxSymbol);
        accepted = aAllowed.Contains(fTokenKind);
      } else {
        // The recognisers change this only on a match, so tkName afterwards means the word is no
        // keyword.
        fTokenKind = tkName;
        switch (UpCase(c)) {
          case u'A': ParseA(); break;
          case u'B': ParseB(); break;
          case u'C': ParseC(); break;
          case u'D': ParseD(); break;
          case u'E': ParseE(); break;
          case u'F': ParseF(); break;
          case u'G': ParseG(); break;
          case u'I': ParseI(); break;
          case u'M': ParseM(); break;
          case u'N': ParseN(); break;
          case u'O': ParseO(); break;
          case u'P': ParseP(); break;
          case u'R': ParseR(); break;
          case u'S': ParseS(); break;
          case u'T': ParseT(); break;
          case u'U': ParseU(); break;
          case u'V': ParseV(); break;
          default: break;
        }
        if (fTokenKind == tkName) {
          isName = true;
        } else {
          Mark(fToken, fNext, cSyntaxKeyword);
          accepted = aAllowed.Contains(fTokenKind);
        }
      }
    }
    if (isName) {
      // A module name is read only when it is the sole kind allowed; together with other kinds it
      // is never recognised.
      if (aAllowed == tTokenKinds{tkModuleName}) {
        // The dot ends the word after "ASN", so the token is widened to the 12 characters of
        // "ASN.1 MODULE", in any letter case and with exactly one space.
        if (!fInQuote && At(fNext) == u'.' && fEnd - fToken >= 12 &&
            SameChars(fText.substr(fToken, 12), u"ASN.1 MODULE", true))
          fNext = fToken + 12;
        fName = UnicodeString(TokenText());
        fTokenKind = tkModuleName;
        fModuleNameFound = true;
        accepted = true;
        Mark(fToken, fNext, cSyntaxName);
      } else {
        const std::u16string_view t = TokenText();
        fName = UnicodeString(t);
        if (fInQuote) {
          Mark(fToken, fNext, cSyntaxString);
          accepted = aAllowed.Contains(tkName);
        } else {
          bool ident = !t.empty() && (IsUpper(t[0]) || IsLower(t[0]));
          bool hasLower = false;
          for (char16_t ch : t) {
            if (!(IsUpper(ch) || IsLower(ch) || IsDigit(ch) || ch == u'-')) ident = false;
            if (IsLower(ch)) hasLower = true;
          }
          // Collects what the spelling permits: "version" can be a value reference, "Version" a
          // type reference, and "ALG1", having no lower-case letter, a type or a class reference.
          // Each can also be a plain name.
          tTokenKinds may{tkName};
          if (ident && IsUpper(t[0])) may = may + tTokenKinds{tkTypeReference} + (hasLower ? tTokenKinds{} : tTokenKinds{tkClassReference});
          if (ident && IsLower(t[0])) may = may + tTokenKinds{tkValueReference};
          // The order decides when several kinds are both possible and allowed: "ALG1" becomes a
          // class reference before a type reference. If none of the three is allowed the kind
          // stays tkName.
          for (tTokenKind k : {tkValueReference, tkClassReference, tkTypeReference})
            if (may.Contains(k) && aAllowed.Contains(k)) {
              fTokenKind = k;
              break;
            }
          accepted = !(may * aAllowed).Empty();
          if (!accepted)
            // The error names what the name could have been.
            for (tTokenKind k : {tkValueReference, tkClassReference, tkTypeReference})
              if (may.Contains(k)) {
                fTokenKind = k;
                break;
              }
          // Affects the colouring only; a number is still a tkName token. "12" is classed as a
          // number and "1a" as a name, while the "0x" prefix alone is enough for a hexadecimal
          // number.
          uint8_t cls = cSyntaxName;
          if (IsDigit(t[0])) {
            if (t.size() >= 2 && t[0] == u'0' && t[1] == u'x') {
              cls = cSyntaxHexNumber;
            } else {
              bool number = true;
              for (char16_t ch : t) number = number && IsDigit(ch);
              if (number) cls = cSyntaxNumber;
            }
          }
          Mark(fToken, fNext, cls);
        }
      }
    }
  }
  // With tkNULL in the allowed set a refused token raises nothing, so such a caller has to look at
  // TokenKind itself.
  if (!accepted && !aAllowed.Contains(tkNULL))
    Error(Format("%s\r\n%s found", aErrorMessage, UnicodeString(TokenNames[fTokenKind])));
  if (fTokenKind == tkEnd && (accepted || aAllowed.Contains(tkNULL))) ++fSourceLine;
}

void tASN1Parser::Tokenize() {
  // The full set contains tkNULL, so no token is refused and the empty message is not used. It
  // also never equals the set of a module name alone, so directives keep their own class
  // throughout the line.
  while (fNext < fEnd && fText[fNext] != u'\0' && fText[fNext] != u'\n' && fText[fNext] != u'\r')
    ParseNextToken(tTokenKinds::All(), "");
}

}  // namespace vq
