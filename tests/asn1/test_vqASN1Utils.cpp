// The ASN.1 notation tokenizer: token kinds, the keyword tables, strings, comments and
// directives, lines and columns, syntax classes, and scans that stay inside the text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "vqASN1Utils.h"

using namespace vq;

namespace {

// Kind and text are compared together, so one EXPECT_EQ over a whole vector checks the order, the
// count and the content of the tokens at once.
struct tTok {
  tTokenKind Kind;
  std::u16string Text;
  bool operator==(const tTok&) const = default;
};

// GoogleTest finds this by argument lookup when a comparison fails, and prints the token as kind
// name and text. Kind indexes TokenNames directly, so that table needs an entry for each kind that
// can turn up here.
std::ostream& operator<<(std::ostream& os, const tTok& t) {
  return os << "{" << ToUtf8(TokenNames[t.Kind]) << ", \"" << ToUtf8(t.Text) << "\"}";
}

// Every kind but the references, so that names stay names.
const tTokenKinds kNoRefs =
    tTokenKinds::FromBits(tTokenKinds::All().Bits() & ~tTokenKinds{tkValueReference, tkClassReference, tkTypeReference}.Bits());

// Every token up to the end.
std::vector<tTok> Tokens(const std::u16string& aText, tTokenKinds aAllowed = kNoRefs) {
  tASN1Parser p(aText);
  std::vector<tTok> r;
  // The bound turns a parser that stops advancing into a failed comparison instead of an endless
  // loop. The texts read here give far fewer than 10000 tokens.
  for (int guard = 0; guard < 10000; ++guard) {
    p.ParseNextToken(aAllowed, "");
    if (p.TokenKind() == tkNULL) break;
    // A quoted token is recorded through Name(), without its quotes, and the others as they stand
    // in the source. The price is that a quoted "z" and a bare z give equal entries, so a test
    // that cares about quoting has to ask the parser itself.
    r.push_back({p.TokenKind(), p.InQuote() ? p.Name() : std::u16string(p.TokenText())});
  }
  return r;
}

// Reads one token with every kind allowed, the references included, where Tokens leaves the
// references out by default.
tTok First(const std::u16string& aText, tTokenKinds aAllowed = tTokenKinds::All()) {
  tASN1Parser p(aText);
  p.ParseNextToken(aAllowed, "x");
  return {p.TokenKind(), p.InQuote() ? p.Name() : std::u16string(p.TokenText())};
}

}  // namespace

TEST(ASN1Tables, KindsAndTablesInOrder) {
  // The tables are indexed by kind, so a kind added or removed shifts the entries behind it. The
  // count is pinned to make such a change show up here first.
  EXPECT_EQ(cTokenKindCount, 60);
  EXPECT_EQ(ReservedWords[tkNULL], u"");
  // A kind without one fixed spelling has an empty reserved word, but still has a description in
  // TokenNames for messages: tkUniversalTypeName gives "" here and "Universal Type" there.
  EXPECT_EQ(ReservedWords[tkUniversalTypeName], u"");
  EXPECT_EQ(ReservedWords[tkUniversal], u"UNIVERSAL");
  EXPECT_EQ(ReservedWords[tkIdentifiedBy], u"IDENTIFIED BY");
  EXPECT_EQ(ReservedWords[tkAssignment], u"::=");
  EXPECT_EQ(ReservedWords[tkVersionEnd], u"]]");
  EXPECT_EQ(ReservedWords[tkComment], u"");
  EXPECT_EQ(TokenNames[tkNULL], u"NULL");
  EXPECT_EQ(TokenNames[tkClassReference], u"Object class reference");
  EXPECT_EQ(TokenNames[tkUniversalTypeName], u"Universal Type");
  EXPECT_EQ(TokenNames[tkExtensionMarker], u"...");
  EXPECT_EQ(TokenNames[tkComment], u"Comment");
  EXPECT_EQ(TokenNames[tkUnknown], u"Unknown");
  // Over this range both tables hold the same text, which also requires the enumerators from
  // tkUniversal to tkVersionEnd to stay in table order. Kinds outside the range may differ, as
  // tkUniversalTypeName does.
  for (int k = tkUniversal; k <= tkVersionEnd; ++k) EXPECT_EQ(ReservedWords[k], TokenNames[k]) << k;
  // The index is the universal tag number: 12 is the UTF-8 string and 30 the BMPString. Number 29
  // holds a bracketed tag text in place of a type name.
  EXPECT_EQ(UniversalTypes[0], u"EOC");
  EXPECT_EQ(UniversalTypes[12], u"UTF8STRING");
  EXPECT_EQ(UniversalTypes[29], u"[UNIVERSAL 29]");
  EXPECT_EQ(UniversalTypes[30], u"BMPString");
}

// One keyword or word and what it reads as (all kinds allowed).
struct tWordCase {
  const char16_t* Text;
  tTokenKind Kind;
  // Compared only for tkUniversalTypeName, tkClass and tkMethod. The 0 in the other rows is a
  // filler, while the 0 of EOC is a real expectation.
  uint32_t Universal;
};

TEST(ASN1Parser, KeywordsAndUniversalTypes) {
  // The rows pin how letter case counts: "apPLICATION" is still the keyword, "sequence" and
  // "Boolean" are plain names, and both spellings of the UTF-8 string give 12. INDEX shows that a
  // keyword has to match the whole word, since it starts with IN and stays a name.
  const tWordCase cases[] = {
      {u"BIT STRING", tkUniversalTypeName, 3}, {u"BIT\r\n  STRING", tkUniversalTypeName, 3},
      {u"OCTET STRING", tkUniversalTypeName, 4}, {u"OBJECT IDENTIFIER", tkUniversalTypeName, 6},
      {u"OBJECT", tkUniversalTypeName, 6}, {u"OBJECT-DESCRIPTOR", tkUniversalTypeName, 7},
      {u"CONTEXT SPECIFIC", tkContext, 0}, {u"IDENTIFIED BY", tkIdentifiedBy, 0},
      {u"VideotexString", tkUniversalTypeName, 21}, {u"VisibleString", tkUniversalTypeName, 26},
      {u"ISO64String", tkUniversalTypeName, 26}, {u"INOUT", tkInOutPar, 0}, {u"INDEX", tkName, 0},
      {u"IN", tkInPar, 0}, {u"apPLICATION", tkApplication, 0}, {u"any", tkUniversalTypeName, 0xFFFFFFFF},
      {u"sequence", tkName, 0}, {u"SEQUENCE", tkUniversalTypeName, 16}, {u"SET", tkUniversalTypeName, 17},
      {u"CLASS", tkClass, 16}, {u"METHOD", tkMethod, 16}, {u"UTF8STRING", tkUniversalTypeName, 12},
      {u"UTF8String", tkUniversalTypeName, 12}, {u"T61String", tkUniversalTypeName, 20},
      {u"EOC", tkUniversalTypeName, 0}, {u"TYPE-IDENTIFIER", tkTypeIdentifier, 0},
      {u"HELLO", tkName, 0}, {u"Boolean", tkName, 0}, {u"BOOLEAN", tkUniversalTypeName, 1},
      {u"EXTENSIBILITY", tkExtensibility, 0}, {u"IMPLIED", tkImplied, 0}, {u"END", tkEnd, 0},
  };
  for (const auto& c : cases) {
    tASN1Parser p(c.Text);
    // The reference kinds are left out because words such as HELLO or Boolean could otherwise be
    // read as references instead of tkName.
    p.ParseNextToken(kNoRefs, "");
    EXPECT_EQ(p.TokenKind(), c.Kind) << ToUtf8(c.Text);
    // CLASS and METHOD have kinds of their own but also carry a universal type, 16, the same as
    // SEQUENCE.
    if (c.Kind == tkUniversalTypeName || c.Kind == tkClass || c.Kind == tkMethod) {
      EXPECT_EQ(p.UniversalType(), c.Universal) << ToUtf8(c.Text);
    }
  }
}

TEST(ASN1Parser, TwoWordLookAheadPutsTheParserBack) {
  // BIT, a line break and foo: two names, and the second line counted once.
  tASN1Parser p(u"BIT\nfoo");
  // BIT alone does not settle the token, since STRING may follow, so the parser has to read on
  // over the line break. It finds foo and must restore both the position and the line count.
  p.ParseNextToken(kNoRefs, "");
  EXPECT_EQ(p.TokenKind(), tkName);
  EXPECT_EQ(p.TokenText(), u"BIT");
  EXPECT_EQ(p.SourceLine(), 1);
  // Position 3 is just behind BIT, before the line break, so the next call passes that break
  // again.
  EXPECT_EQ(p.GetPosition(), 3);
  // With all kinds allowed foo may come back as a reference, so only its text and place are
  // checked.
  p.ParseNextToken(tTokenKinds::All(), "");
  EXPECT_EQ(p.TokenText(), u"foo");
  EXPECT_EQ(p.SourceLine(), 2);
  EXPECT_EQ(p.GetColumn(), 1);
  // Across a line break the two words are one token and the line stays counted.
  tASN1Parser q(u"BIT\nSTRING x");
  q.ParseNextToken(tTokenKinds::All(), "");
  // The token text is the source as written, line break included, not the table's spelling with
  // one blank.
  EXPECT_EQ(q.TokenText(), u"BIT\nSTRING");
  EXPECT_EQ(q.SourceLine(), 2);
}

TEST(ASN1Parser, Strings) {
  {
    tASN1Parser p(u"'A5'h");
    p.ParseNextToken(tTokenKinds::All(), "");
    EXPECT_EQ(p.TokenKind(), tkName);
    EXPECT_EQ(p.StringKind(), skHex);
    // The literal is the text between the quotes; the suffix only sets the string kind.
    EXPECT_EQ(p.GetLiteral(), u"A5");
    p.ParseNextToken(tTokenKinds::All(), "");
    EXPECT_EQ(p.TokenKind(), tkNULL);  // the h belongs to the string
  }
  {
    tASN1Parser p(u"'A5'H");
    p.ParseNextToken(tTokenKinds::All(), "");
    // The suffix is case-sensitive: an upper-case H leaves a plain single-quoted string and is
    // then read as a token of its own.
    EXPECT_EQ(p.StringKind(), skSingleQuote);
    p.ParseNextToken(tTokenKinds::All(), "");
    EXPECT_EQ(p.TokenText(), u"H");
    // Reading a token that is not a string clears the literal, so the earlier A5 cannot be taken
    // for part of H.
    EXPECT_EQ(p.GetLiteral(), u"");
  }
  {
    tASN1Parser p(u"'0101'b");
    p.ParseNextToken(tTokenKinds::All(), "");
    EXPECT_EQ(p.StringKind(), skBin);
    EXPECT_EQ(p.GetLiteral(), u"0101");
  }
  // Four double quotes: one string holding two.
  EXPECT_EQ(Tokens(u"\"\"\"\""), (std::vector<tTok>{{tkName, u"\"\""}}));
  // A doubled quote does not end the string, and it is not folded into one either: both characters
  // stay in the name.
  EXPECT_EQ(Tokens(u"\"a\"\"b\" x"), (std::vector<tTok>{{tkName, u"a\"\"b"}, {tkName, u"x"}}));
  // Unterminated strings end with the text.
  EXPECT_EQ(Tokens(u"\"abc"), (std::vector<tTok>{{tkName, u"abc"}}));
  // A line break also ends a string. What follows is read as ordinary text, so the closing quote
  // ends up inside the token cd'.
  EXPECT_EQ(Tokens(u"'ab\ncd'"), (std::vector<tTok>{{tkName, u"ab"}, {tkName, u"cd'"}}));
}

TEST(ASN1Parser, AssignmentOnlyWhenAllowed) {
  EXPECT_EQ(First(u"::="), (tTok{tkAssignment, u"::="}));
  tASN1Parser p(u"::=");
  try {
    // Neither tkAssignment nor tkNULL is in the set, so the call has to raise.
    p.ParseNextToken({tkName, tkTypeReference}, "Type expected");
    FAIL() << "no error";
  } catch (const asn1utils::eASN1Error& e) {
    EXPECT_STREQ(e.what(), "Type expected\r\nUnknown found\r\nLine 1, Col 0");
  }
  // Refused without an error when tkNULL is allowed.
  tASN1Parser q(u"::=");
  q.ParseNextToken({tkNULL, tkName}, "");
  EXPECT_EQ(q.TokenKind(), tkUnknown);
}

TEST(ASN1Parser, ReferencesByAllowedSet) {
  struct tCase {
    const char16_t* Text;
    tTokenKinds Allowed;
    bool Accepted;
    // Checked for refused words too: it is the kind the word was taken for, and the one the error
    // message names.
    tTokenKind Kind;
  };
  // FOO fits both a class and a type reference. With both allowed the class reference wins, and
  // with only the type allowed it is a type. Foo has lower-case letters and so can only be a type.
  // Quoted text, digits and a_b fall back to tkName, which is refused unless the set contains it.
  const tCase cases[] = {
      {u"Foo-Bar", {tkTypeReference}, true, tkTypeReference},
      {u"FOO", {tkTypeReference}, true, tkTypeReference},
      {u"foo", {tkTypeReference}, false, tkValueReference},
      {u"12", {tkTypeReference}, false, tkName},
      {u"foo", {tkValueReference, tkTypeReference}, true, tkValueReference},
      {u"FOO", {tkClassReference, tkTypeReference}, true, tkClassReference},
      {u"Foo", {tkClassReference, tkTypeReference}, true, tkTypeReference},
      {u"Foo", {tkName}, true, tkName},
      {u"a_b", {tkValueReference}, false, tkName},
      {u"\"Foo\"", {tkTypeReference}, false, tkName},
      {u"\"Foo\"", {tkName}, true, tkName},
  };
  for (const auto& c : cases) {
    tASN1Parser p(c.Text);
    bool accepted = true;
    try {
      p.ParseNextToken(c.Allowed, "Reference expected");
    } catch (const asn1utils::eASN1Error& e) {
      accepted = false;
      // FirstMessageLine joins the caller's text and the kind found with a comma and leaves out
      // the line and column, so the rows need no position.
      EXPECT_EQ(e.FirstMessageLine(), "Reference expected, " + ToUtf8(TokenNames[c.Kind]) + " found") << ToUtf8(c.Text);
      EXPECT_EQ(e.Line(), 1);
    }
    EXPECT_EQ(accepted, c.Accepted) << ToUtf8(c.Text);
    // The parser keeps the kind after raising, so a caller that catches the error can still see
    // what was there.
    EXPECT_EQ(p.TokenKind(), c.Kind) << ToUtf8(c.Text);
  }
}

TEST(ASN1Parser, ModuleName) {
  tASN1Parser p(u"asn.1 module.X DEFINITIONS");
  p.ParseNextToken({tkModuleName}, "");
  EXPECT_EQ(p.TokenKind(), tkModuleName);
  // A module name may contain a blank and a dot, as in "asn.1 module", yet here it ends before
  // ".X".
  EXPECT_EQ(p.Name(), u"asn.1 module");
  EXPECT_TRUE(p.ModuleNameFound());
  // A quoted module name is a name too: its contents are marked as one.
  const std::u16string quoted = u"\"My Module\"";
  // 0xEE is a filler that differs from the classes expected below, so a character the parser never
  // marked stays visible.
  std::vector<uint8_t> syntax(quoted.size(), 0xEE);
  tASN1Parser s(quoted, syntax);
  s.ParseNextToken({tkModuleName}, "");
  EXPECT_EQ(s.Name(), u"My Module");
  // The opening quote gets 5 and the nine characters of the name get 3. The closing quote still
  // has the filler after this one call.
  EXPECT_EQ(syntax, (std::vector<uint8_t>{5, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0xEE}));
  tASN1Parser q(u"PKIX1 DEFINITIONS");
  q.ParseNextToken({tkModuleName}, "");
  EXPECT_EQ(q.Name(), u"PKIX1");
  // The name must stop before the keyword. If it ran on over the blank, DEFINITIONS would be lost
  // to this call.
  q.ParseNextToken(tTokenKinds::All(), "");
  EXPECT_EQ(q.TokenKind(), tkDefinitions);
}

TEST(ASN1Parser, CommentsAndColumns) {
  // A comment at the very start is skipped; a--b is one token; a comment closed by "--".
  EXPECT_EQ(Tokens(u"-- lead\nX"), (std::vector<tTok>{{tkName, u"X"}}));
  EXPECT_EQ(Tokens(u"a--b"), (std::vector<tTok>{{tkName, u"a--b"}}));
  EXPECT_EQ(Tokens(u"a -- c -- b"), (std::vector<tTok>{{tkName, u"a"}, {tkName, u"b"}}));
  // A "--" right after a closing "--" is not a comment: it starts a token.
  EXPECT_EQ(Tokens(u"a -- c ----x"), (std::vector<tTok>{{tkName, u"a"}, {tkName, u"--x"}}));
  // An unterminated comment ends with the text.
  EXPECT_EQ(Tokens(u"a -- tail"), (std::vector<tTok>{{tkName, u"a"}}));
  tASN1Parser p(u"A\n B");
  p.ParseNextToken(tTokenKinds::All(), "");
  // The first line counts its columns from 0, so A at the very start is in column 0.
  EXPECT_EQ(p.GetColumn(), 0);
  p.ParseNextToken(tTokenKinds::All(), "");
  EXPECT_EQ(p.GetColumn(), 2);  // from 1 on later lines
  EXPECT_EQ(p.SourceLine(), 2);
}

TEST(ASN1Parser, DirectiveHook) {
  // The hook holds this vector by reference and serves three parsers, so it is cleared between the
  // blocks that check it.
  std::vector<std::u16string> seen;
  auto hook = [&](TObject*, const UnicodeString& d) { seen.push_back(d); };
  {
    tASN1Parser p(u"--#pragma foo\n-- plain\nM DEFINITIONS");
    p.SetOnPreProc(hook);
    p.ParseNextToken({tkModuleName}, "");
    // The hook gets the text behind "--#" without the line end. The plain comment on the next line
    // is not reported.
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"pragma foo"}));
  }
  seen.clear();
  {
    // After the module name the same comment is ordinary.
    tASN1Parser p(u"M --#pragma foo\nDEFINITIONS");
    p.SetOnPreProc(hook);
    p.ParseNextToken({tkModuleName}, "");
    p.ParseNextToken(tTokenKinds::All(), "");
    EXPECT_TRUE(seen.empty());
  }
  {
    // A directive inside a two-word look-ahead that is put back reaches the hook once.
    tASN1Parser p(u"BIT --#d1 --\n  foo");
    p.SetOnPreProc(hook);
    // The search for STRING passes over the directive, finds foo and goes back. The second call
    // then walks over the same directive again, which must not report it twice.
    p.ParseNextToken(tTokenKinds::All(), "");
    p.ParseNextToken(tTokenKinds::All(), "");
    // A closing "--" is handed over as part of the directive's text.
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"d1 --"}));
  }
}

TEST(ASN1Parser, SymbolsAndModuleText) {
  const std::u16string text =
      u"M DEFINITIONS IMPLICIT TAGS ::= BEGIN\n"
      u"-- a comment\n"
      u"T ::= SEQUENCE { a [0] INTEGER (1..10), b CHOICE { c BOOLEAN, ... }, [[ d OCTET STRING ]] }\n"
      u"C ::= TYPE-IDENTIFIER\n"
      u"v C.&id ::= { 1 2 | 3; }\n"
      u"END";
  // The longer symbol has to win: "..." is not read as ".." and ".", and "[[" is not two tags. In
  // "1..10" the dots end the number, and "C.&id" splits into four tokens. Numbers are read as
  // tkName.
  const std::vector<tTok> want = {
      {tkName, u"M"}, {tkDefinitions, u"DEFINITIONS"}, {tkImplicit, u"IMPLICIT"}, {tkTags, u"TAGS"},
      {tkAssignment, u"::="}, {tkBegin, u"BEGIN"},
      {tkName, u"T"}, {tkAssignment, u"::="}, {tkUniversalTypeName, u"SEQUENCE"}, {tkBeginDecl, u"{"},
      {tkName, u"a"}, {tkBeginTag, u"["}, {tkName, u"0"}, {tkEndTag, u"]"}, {tkUniversalTypeName, u"INTEGER"},
      {tkLeftPar, u"("}, {tkName, u"1"}, {tkRangeSeparator, u".."}, {tkName, u"10"}, {tkRightPar, u")"},
      {tkComma, u","}, {tkName, u"b"}, {tkChoice, u"CHOICE"}, {tkBeginDecl, u"{"}, {tkName, u"c"},
      {tkUniversalTypeName, u"BOOLEAN"}, {tkComma, u","}, {tkExtensionMarker, u"..."}, {tkEndDecl, u"}"},
      {tkComma, u","}, {tkVersionBegin, u"[["}, {tkName, u"d"}, {tkUniversalTypeName, u"OCTET STRING"},
      {tkVersionEnd, u"]]"}, {tkEndDecl, u"}"},
      {tkName, u"C"}, {tkAssignment, u"::="}, {tkTypeIdentifier, u"TYPE-IDENTIFIER"},
      {tkName, u"v"}, {tkName, u"C"}, {tkDot, u"."}, {tkEt, u"&"}, {tkName, u"id"}, {tkAssignment, u"::="},
      {tkBeginDecl, u"{"}, {tkName, u"1"}, {tkName, u"2"}, {tkPipe, u"|"}, {tkName, u"3"},
      {tkSemiColon, u";"}, {tkEndDecl, u"}"}, {tkEnd, u"END"},
  };
  EXPECT_EQ(Tokens(text), want);
}

TEST(ASN1Parser, ExplicitTagsAndClasses) {
  const std::u16string text =
      u"X ::= [APPLICATION 3] EXPLICIT SEQUENCE OF SET { x [PRIVATE 1] IA5String OPTIONAL DEFAULT \"z\" }\n"
      u"CL ::= CLASS { &id UNIQUE } WITH SYNTAX { IDENTIFIED BY &id }";
  // IDENTIFIED BY is one token inside the syntax block as well, while UNIQUE, WITH and SYNTAX have
  // no kind of their own and stay names. The default value "z" appears without its quotes.
  const std::vector<tTok> want = {
      {tkName, u"X"}, {tkAssignment, u"::="}, {tkBeginTag, u"["}, {tkApplication, u"APPLICATION"},
      {tkName, u"3"}, {tkEndTag, u"]"}, {tkExplicit, u"EXPLICIT"}, {tkUniversalTypeName, u"SEQUENCE"},
      {tkOf, u"OF"}, {tkUniversalTypeName, u"SET"}, {tkBeginDecl, u"{"}, {tkName, u"x"}, {tkBeginTag, u"["},
      {tkPrivate, u"PRIVATE"}, {tkName, u"1"}, {tkEndTag, u"]"}, {tkUniversalTypeName, u"IA5String"},
      {tkOptional, u"OPTIONAL"}, {tkDefault, u"DEFAULT"}, {tkName, u"z"}, {tkEndDecl, u"}"},
      {tkName, u"CL"}, {tkAssignment, u"::="}, {tkClass, u"CLASS"}, {tkBeginDecl, u"{"}, {tkEt, u"&"},
      {tkName, u"id"}, {tkName, u"UNIQUE"}, {tkEndDecl, u"}"}, {tkName, u"WITH"}, {tkName, u"SYNTAX"},
      {tkBeginDecl, u"{"}, {tkIdentifiedBy, u"IDENTIFIED BY"}, {tkEt, u"&"}, {tkName, u"id"}, {tkEndDecl, u"}"},
  };
  EXPECT_EQ(Tokens(text), want);
}

TEST(ASN1Parser, SyntaxClassesOfOneLine) {
  const std::u16string line = u"a ::= BIT  STRING -- c\n";
  std::vector<uint8_t> syntax(line.size(), 0xEE);
  tASN1Parser p(line, syntax);
  p.Tokenize();
  std::string classes;
  for (uint8_t s : syntax) classes += s == 0xEE ? '?' : char('0' + s);
  // There is one digit for each character. The two blanks inside "BIT  STRING" belong to the token
  // and get 2 like its letters, while blanks between tokens and the line end get 0.
  EXPECT_EQ(classes, "30444022222222222011110");
  // Strings, numbers, directives.
  const std::u16string l2 = u"--#x\n\"s\" 12 0x1F 1a";
  std::vector<uint8_t> s2(l2.size(), 0xEE);
  tASN1Parser q(l2, s2);
  while (true) {
    q.ParseNextToken(tTokenKinds::All(), "");
    if (q.TokenKind() == tkNULL) break;
  }
  std::string c2;
  // Classes from 10 up are written as letters, so the directive's class 11 shows as b and the
  // string keeps one character per position.
  for (uint8_t s : s2) c2 += s == 0xEE ? '?' : char(s < 10 ? '0' + s : 'a' + s - 10);
  // The three kinds of digits are told apart: 12 gets 6, 0x1F gets 9, and 1a counts as a name with
  // 3. Both quotes of "s" are marked 5 like the letter between them.
  EXPECT_EQ(c2, "bbbb055506609999033");
}

TEST(ASN1Parser, CallerSpanAndErrors) {
  const std::u16string t = u"abc";
  std::vector<uint8_t> wrong(2);
  // A span that is given must cover the text; two entries for three characters are refused by the
  // constructor, before any scan could write past the end.
  EXPECT_THROW(tASN1Parser(t, wrong), ERangeError);
  // An empty span is accepted although the text has three characters: it means that no classes are
  // wanted.
  tASN1Parser p(std::u16string_view(t), {});
  // The line is 0 until the first token is read, then counts from 1.
  EXPECT_EQ(p.SourceLine(), 0);
  p.Tokenize();
  EXPECT_EQ(p.GetPosition(), 3);
  asn1utils::eASN1Error e("first\r\nsecond", 4, 7);
  EXPECT_STREQ(e.what(), "first\r\nsecond\r\nLine 7, Col 4");
  EXPECT_EQ(e.FirstMessageLine(), "first, second");
  EXPECT_EQ(e.Column(), 4);
  EXPECT_STREQ(e.ClassName(), "eASN1Error");
}

// Unterminated scans on a buffer that ends exactly where the text does: the sanitizers see
// any read past it (the buffer is a heap copy of exactly that many characters).
TEST(ASN1Parser, ScansStopAtTheTextsEnd) {
  const std::u16string texts[] = {u"'abc", u"-- comment", u"name", u"   ", u"\"x", u"a -- b", u"BIT ",
                                  u"OBJECT", u"::", u"..", u"[", u"'a'", u"--#d", u"x --"};
  for (const auto& t : texts) {
    // A std::u16string keeps a terminator behind its text, which would hide a read one character
    // too far. This buffer has none.
    std::unique_ptr<char16_t[]> buf(new char16_t[t.size()]);
    std::copy(t.begin(), t.end(), buf.get());
    std::unique_ptr<uint8_t[]> syn(new uint8_t[t.size()]);
    tASN1Parser p(std::u16string_view(buf.get(), t.size()), std::span<uint8_t>(syn.get(), t.size()));
    // A hook is set so that the texts with "--#" also run the code that cuts out the directive.
    p.SetOnPreProc([](TObject*, const UnicodeString&) {});
    p.Tokenize();
    EXPECT_LE(p.GetPosition(), static_cast<int32_t>(t.size()));
  }
  const uint64_t seed = vqtest::TestSeed();
  std::mt19937_64 rng(seed);
  // The letters are those that start or end strings, comments, symbols and the keywords made of
  // two words. The array size counts the written \0 and the terminator, so zero characters are
  // drawn as well.
  const char16_t alphabet[] = u"ab'\"-#.:[]{}() \n\r\tBITSRNG0x=|&;\0";
  for (int n = 0; n < 3000; ++n) {
    const size_t len = rng() % 24;
    // At least one element is allocated, but the view below still has length 0, so empty text is
    // tried too.
    std::unique_ptr<char16_t[]> buf(new char16_t[len ? len : 1]);
    for (size_t i = 0; i < len; ++i) buf[i] = alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])];
    std::unique_ptr<uint8_t[]> syn(new uint8_t[len ? len : 1]);
    tASN1Parser p(std::u16string_view(buf.get(), len), std::span<uint8_t>(syn.get(), len));
    for (int k = 0; k < 100; ++k) {
      // Random kinds cover many allowed sets. tkNULL is always added because without it a refused
      // token raises, which would end the test.
      p.ParseNextToken(tTokenKinds::FromBits(rng()) + tTokenKinds{tkNULL}, "");
      ASSERT_LE(p.GetPosition(), static_cast<int32_t>(len)) << "seed " << seed;
      if (p.TokenKind() == tkNULL) break;
    }
  }
}
