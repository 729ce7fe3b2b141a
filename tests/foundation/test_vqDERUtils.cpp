// Byte-string toolkit: construction, joining, searching, ordering, hexadecimal and ASCII
// text, moves, stream routines, interlocked steps, and the window checks.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vqDERUtils.h"

using namespace vq;

namespace {

OctetString OS(std::string_view s) { return OctetString(s); }
TBytes B(std::string_view s) { return TBytes(s.data(), s.size()); }

// A stream that hands out at most a few bytes per Read, as pipes and sockets do.
class tTrickleStream : public TMemoryStream {
 public:
  int64_t Read(void* aBuffer, int64_t aCount) override { return TMemoryStream::Read(aBuffer, std::min<int64_t>(aCount, 3)); }
};

TMemoryStream* MemStream(std::string_view aContent, TMemoryStream* s = new TMemoryStream) {
  s->Write(aContent.data(), static_cast<int64_t>(aContent.size()));
  s->SetPosition(0);
  return s;
}

}  // namespace

TEST(DERUtilsConstruct, ValuesAndEmpty) {
  EXPECT_EQ(ZeroBytes(3), (TBytes{0, 0, 0}));
  EXPECT_TRUE(ZeroBytes(0).empty());
  EXPECT_EQ(BytesOfConst(2, 0xA5), (TBytes{0xA5, 0xA5}));
  EXPECT_EQ(ZeroOctets(2), (OctetString{0, 0}));
  EXPECT_EQ(OctetsOfConst(3, 'x'), OS("xxx"));
  EXPECT_EQ(ComposeBytes({1, 2, 0xFF}), (TBytes{1, 2, 0xFF}));
  EXPECT_EQ(ByteConstToOS({0x41, 0x42}), OS("AB"));
  EXPECT_EQ(AnsiStringToOS(std::string("a\0b", 3)), OctetString("a\0b", 3));
  EXPECT_EQ(BytesToOS(B("xyz")), OS("xyz"));
  EXPECT_EQ(OSToBytes(OS("xyz")), B("xyz"));
  EXPECT_EQ(CopyUntypedToBytes("abc", 2), B("ab"));
  EXPECT_EQ(CopyUntypedToOS("abc", 3), OS("abc"));
  EXPECT_EQ(CopyUntypedToOS(nullptr, 0).data(), nullptr);  // empty has no storage
  EXPECT_TRUE(cEmptyOS.empty());
  EXPECT_EQ(AsPtr(cEmptyOS), nullptr);
  EXPECT_EQ(HexDigitsA, "0123456789ABCDEF");
  EXPECT_EQ(HexDigitsW, u"0123456789ABCDEF");
  // Negative counts are refused rather than taken as huge sizes.
  EXPECT_THROW(ZeroBytes(-1), ERangeError);
  EXPECT_THROW(BytesOfConst(-1, 0), ERangeError);
  EXPECT_THROW(ZeroOctets(-1), ERangeError);
  EXPECT_THROW(OctetsOfConst(-5, 1), ERangeError);
  EXPECT_THROW(CopyUntypedToBytes("a", -1), ERangeError);
  EXPECT_THROW(CopyUntypedToOS("a", -1), ERangeError);
}

TEST(DERUtilsRawAccess, LengthReferenceAndPositions) {
  OctetString s = OS("abc");
  EXPECT_EQ(LengthOS(s), 3);
  SetLengthOS(s, 5);
  EXPECT_EQ(LengthOS(s), 5);
  EXPECT_EQ(s[0], 'a');
  SetLengthOS(s, 2);
  EXPECT_EQ(s, OS("ab"));
  SetLengthOS(s, 0);
  EXPECT_EQ(AsPtr(s), nullptr);
  EXPECT_THROW(SetLengthOS(s, -1), ERangeError);

  OctetString t = OS("xyz");
  UniqueOctetString(t);
  EXPECT_EQ(GetReference(t, 1), AsPtr(t));  // 1-based
  *GetReference(t, 3) = 'Z';
  EXPECT_EQ(t, OS("xyZ"));
  EXPECT_THROW(GetReference(t, 0), ERangeError);
  EXPECT_THROW(GetReference(t, 4), ERangeError);
  EXPECT_THROW(GetReference(cEmptyOS, 1), ERangeError);
}

TEST(DERUtilsJoin, AppendInsertDeleteReplace) {
  OctetString s = OS("ab");
  AppendOS(s, OS("cd"));
  AppendOS(s, cEmptyOS);
  AppendOS(s, 'e');
  EXPECT_EQ(s, OS("abcde"));
  AppendOS(s, s);  // self-append
  EXPECT_EQ(s, OS("abcdeabcde"));
  EXPECT_EQ(AppendOS({OS("x"), cEmptyOS, OS("yz")}), OS("xyz"));
  std::vector<OctetString> parts{OS("1"), OS("23")};
  EXPECT_EQ(AppendOS(parts), OS("123"));
  EXPECT_TRUE(AppendOS({cEmptyOS, cEmptyOS}).empty());

  TBytes a = B("ab"), b = B("c");
  EXPECT_EQ(AppendBytes({a, TBytes(), b, ZeroBytes(1)}), TBytes({'a', 'b', 'c', 0}));
  std::vector<TBytes> arr;
  arr.push_back(B("q"));
  arr.push_back(B("rs"));
  EXPECT_EQ(AppendBytes(arr), B("qrs"));
  EXPECT_EQ(AppendUntypedToBytes(a, "XY", 2), B("abXY"));
  EXPECT_EQ(AppendUntypedToBytes(a, nullptr, 0), a);
  EXPECT_EQ(B("ab"), a);  // the source is not changed
  EXPECT_THROW(AppendUntypedToBytes(a, "X", -1), ERangeError);

  struct { int32_t index; const char* result; } ins[] = {{0, "XYabc"}, {1, "aXYbc"}, {3, "abcXY"}};
  for (auto& c : ins) EXPECT_EQ(InsertBytes(B("XY"), B("abc"), c.index), B(c.result)) << c.index;
  EXPECT_EQ(InsertBytes(B("XY"), TBytes(), 0), B("XY"));
  EXPECT_THROW(InsertBytes(B("XY"), B("abc"), 4), ERangeError);
  EXPECT_THROW(InsertBytes(B("XY"), B("abc"), -1), ERangeError);

  struct { int32_t pos, count; const char* result; } del[] = {
      {1, 1, "bcde"}, {2, 2, "ade"}, {4, 10, "abc"}, {5, 1, "abcd"},
      {0, 1, "abcde"}, {6, 1, "abcde"}, {2, 0, "abcde"}, {2, -3, "abcde"}};
  for (auto& c : del) {
    OctetString v = OS("abcde");
    DeleteOS(v, c.pos, c.count);
    EXPECT_EQ(v, OS(c.result)) << c.pos << "," << c.count;
  }

  struct { const char *in, *old, *nu, *out; } rep[] = {
      {"aXbXc", "X", "--", "a--b--c"}, {"aXbXc", "", "--", "aXbXc"}, {"", "X", "-", ""},
      {"aaaa", "aa", "b", "bb"},  // left to right, no overlaps
      {"aaa", "aa", "b", "ba"},   {"XaX", "X", "", "a"}, {"abc", "abc", "Z", "Z"}, {"abc", "x", "y", "abc"}};
  for (auto& c : rep) EXPECT_EQ(OctetStringReplace(OS(c.in), OS(c.old), OS(c.nu)), OS(c.out)) << c.in << "/" << c.old;
}

TEST(DERUtilsSearch, PositionsAndEquality) {
  // OctetString positions are 1-based with 0 for absent; TBytes indexes 0-based with -1.
  EXPECT_EQ(PosOS(OS("cd"), OS("abcdcd")), 3);
  EXPECT_EQ(PosOS(OS("a"), OS("abc")), 1);
  EXPECT_EQ(PosOS(OS("x"), OS("abc")), 0);
  EXPECT_EQ(PosOS(cEmptyOS, OS("abc")), 0);
  EXPECT_EQ(PosOS(OS("abcd"), OS("abc")), 0);
  EXPECT_EQ(PosOS('c', OS("abcc")), 3);
  EXPECT_EQ(PosOS('z', OS("abc")), 0);
  EXPECT_EQ(PosBytes(B("cd"), B("abcdcd")), 2);
  EXPECT_EQ(PosBytes(B("a"), B("abc")), 0);
  EXPECT_EQ(PosBytes(TBytes(), B("abc")), -1);
  EXPECT_EQ(PosBytes(B("abcd"), B("abc")), -1);
  EXPECT_EQ(PosBytes(B("x"), B("abc")), -1);
  EXPECT_EQ(PosBytes(uint8_t('c'), B("abc")), 2);
  EXPECT_EQ(PosBytes(uint8_t('z'), B("abc")), -1);
  EXPECT_EQ(PosBytes(uint8_t(0), TBytes()), -1);

  EXPECT_TRUE(SameOctetString(cEmptyOS, OctetString()));
  EXPECT_TRUE(SameOctetString(OS("ab"), OS("ab")));
  EXPECT_FALSE(SameOctetString(OS("ab"), OS("abc")));
  EXPECT_FALSE(SameOctetString(OS("ab"), OS("aB")));
  EXPECT_TRUE(SameObjectIdentifier("1.2.840", "1.2.840"));
  EXPECT_FALSE(SameObjectIdentifier("1.2.840", "1.2.84"));
}

TEST(DERUtilsCompare, OrderWithEmptyLast) {
  struct { const char *a, *b; int sign; } cases[] = {
      {"", "", 0}, {"", "A", 1}, {"A", "", -1}, {"A", "AB", -1}, {"B", "AB", 1},
      {"AB", "AB", 0}, {"\x01", "\xFF", -1}, {"\xFF", "\x01", 1}, {"ABC", "AB", 1}};
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (auto& c : cases) {
    EXPECT_EQ(sign(CompareOS(OS(c.a), OS(c.b))), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(CompareBytes(B(c.a), B(c.b))), c.sign) << c.a << " vs " << c.b;
  }
  // The value is the difference itself: bytes unsigned, then lengths.
  EXPECT_EQ(CompareOS(OS("\xFF"), OS("\x01")), 0xFE);
  EXPECT_EQ(CompareBytes(B("A"), B("ABC")), -2);
  TBytes x = B("same");
  TBytes y = x.Share();
  EXPECT_EQ(CompareBytes(x, y), 0);
}

TEST(DERUtilsCompare, WindowsAndClear) {
  TBytes a = B("xxabcx"), b = B("abc");
  EXPECT_TRUE(CompareBytes("abc", a, 2, 3));
  EXPECT_FALSE(CompareBytes("abd", a, 2, 3));
  EXPECT_TRUE(CompareBytes(a, 2, b, 0, 3));
  EXPECT_FALSE(CompareBytes(a, 1, b, 0, 3));
  EXPECT_TRUE(CompareBytes(a, 6, b, 3, 0));  // empty windows at the ends
  EXPECT_TRUE(CompareBytes(nullptr, TBytes(), 0, 0));

  struct { int32_t off, count; } bad[] = {{-1, 1}, {0, -1}, {4, 3}, {7, 0}, {0x7FFFFFFF, 2}};
  for (auto& w : bad) {
    EXPECT_THROW(CompareBytes("abcdefgh", a, w.off, w.count), ERangeError) << w.off << "," << w.count;
    EXPECT_THROW(CompareBytes(a, w.off, a, 0, w.count), ERangeError);
    EXPECT_THROW(CompareBytes(a, 0, a, w.off, w.count), ERangeError);
    EXPECT_THROW(ClearBytes(a, w.off, w.count), ERangeError);
  }
  EXPECT_EQ(a, B("xxabcx"));

  TBytes shared = a.Share();
  ClearBytes(a, 1, 3);
  EXPECT_EQ(shared, TBytes({'x', 0, 0, 0, 'c', 'x'}));  // every holder sees the write
  ClearBytes(a, 6, 0);
}

TEST(DERUtilsHex, Output) {
  TBytes b = ComposeBytes({0x01, 0xAB});
  EXPECT_EQ(BytesToHex(b, false), u"01 AB");
  EXPECT_EQ(BytesToHex(b, true), u"01AB");
  EXPECT_EQ(BytesToHexW(b, false), u"01 AB");
  EXPECT_EQ(BytesToHexA(b, false), "01 AB");
  EXPECT_EQ(BytesToHexOS(b, true), OS("01AB"));
  EXPECT_EQ(BytesToHex(TBytes(), false), u"");
  EXPECT_EQ(BytesToHexA(ComposeBytes({0xFE}), false), "FE");

  TBytes w = ComposeBytes({0x00, 0x10, 0x2F, 0xC3});
  EXPECT_EQ(BytesToHex(w, 1, 2, false), u"10 2F");
  EXPECT_EQ(BytesToHexW(w, 1, 3, true), u"102FC3");
  EXPECT_EQ(BytesToHexA(w, 3, 1, false), "C3");
  EXPECT_EQ(BytesToHexOS(w, 0, 2, false), OS("00 10"));
  EXPECT_EQ(BytesToHex(w, 4, 0, false), u"");
  EXPECT_THROW(BytesToHex(w, 3, 2, false), ERangeError);
  EXPECT_THROW(BytesToHexA(w, -1, 1, true), ERangeError);
  EXPECT_THROW(BytesToHexW(w, 0, -1, true), ERangeError);
  EXPECT_THROW(BytesToHexOS(w, 5, 0, true), ERangeError);

  OctetString s = ByteConstToOS({0x01, 0xAB, 0x5C});
  struct { bool noSpaces; const char16_t* sep; const char16_t* out; } cases[] = {
      {false, u":", u"01:AB:5C"}, {false, u", ", u"01, AB, 5C"}, {false, u"", u"01AB5C"},
      {false, u" ", u"01 AB 5C"}, {true, u":", u"01AB5C"}};
  for (auto& c : cases) {
    EXPECT_EQ(OSToHex(s, c.noSpaces, c.sep), c.out);
    EXPECT_EQ(OSToHexW(s, c.noSpaces, c.sep), c.out);
    EXPECT_EQ(OSToHexA(s, c.noSpaces, ToUtf8(c.sep)), ToUtf8(c.out));
    EXPECT_EQ(OSToHexOS(s, c.noSpaces, c.sep), OctetString(std::string_view(ToUtf8(c.out))));
  }
  EXPECT_EQ(OSToHex(cEmptyOS, false, u":"), u"");
  EXPECT_EQ(OSToHex(ByteConstToOS({0xAB}), false, u", "), u"AB");
  // The UTF-8 form encodes a non-ASCII separator.
  EXPECT_EQ(OSToHexOS(ByteConstToOS({1, 2}), false, u"\u00B7"), OS("01\xC2\xB7" "02"));
}

TEST(DERUtilsHex, Input) {
  struct { const char* text; std::vector<uint8_t> bytes; } cases[] = {
      {"0a:1B c", {0x0A, 0x1B, 0x0C}},
      {"xyz", {}},
      {"", {}},
      {"A", {0x0A}},
      {"0x1F", {0x01, 0x0F}},  // the x is skipped, its 0 is a digit; F is a lone last digit
      {"de ad\r\nbe-EF", {0xDE, 0xAD, 0xBE, 0xEF}},
      {"1 2 3", {0x12, 0x03}},
      {"g1h2", {0x12}}};
  for (auto& c : cases) {
    TBytes want(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(HexToOS(std::string(c.text)), BytesToOS(want)) << c.text;
    EXPECT_EQ(HexToOS(W(c.text)), BytesToOS(want)) << c.text;
    EXPECT_EQ(HexToBytes(std::string(c.text)), want) << c.text;
    EXPECT_EQ(HexToBytes(W(c.text)), want) << c.text;
  }
  // Characters beyond ASCII are never digits (U+FF10 is a full-width zero).
  EXPECT_EQ(HexToBytes(UnicodeString(u"\uFF10A\u00E9B")), ComposeBytes({0xAB}));
  EXPECT_EQ(HexToOS(UnicodeString(u"\uFF10A\u00E9B")), ByteConstToOS({0xAB}));
  EXPECT_TRUE(HexToOS(std::string("xyz")).empty());
}

TEST(DERUtilsAscii, BothDirections) {
  EXPECT_EQ(ASCIIToOS(UnicodeString(u"Az~")), OS("Az~"));
  EXPECT_EQ(ASCIIToOS(UnicodeString(u"a\u00E9b\U0001F600c")), OS("a?b?c"));  // one '?' per character
  EXPECT_EQ(ASCIIToOS(std::string("a\xE9")), OS("a\xE9"));                    // bytes unchanged
  EXPECT_EQ(ASCIIToBytes(UnicodeString(u"\u20ACx")), B("?x"));
  EXPECT_EQ(ASCIIToBytes(std::string("\xFFx")), B("\xFFx"));
  EXPECT_EQ(OSToASCII(OS("ok\x80\xFF")), u"ok??");
  EXPECT_EQ(BytesToASCII(B("\x7F\x80")), u"\x7F?");
  EXPECT_EQ(OSToASCIIA(OS("\x80z")), "\x80z");
  EXPECT_EQ(BytesToASCIIA(B("\x80z")), "\x80z");
  EXPECT_TRUE(ASCIIToBytes(UnicodeString()).empty());
  EXPECT_EQ(BytesToASCII(TBytes()), u"");
}

TEST(DERUtilsMove, SharedStorageOverlapAndChecks) {
  TBytes a = B("0123456789");
  TBytes view = a.Share();
  MoveBytes(a, 0, a, 2, 5);  // overlapping, as memmove
  EXPECT_EQ(view, B("0101234789"));
  TBytes d = ZeroBytes(4);
  MoveBytes(a, 8, d, 1, 2);
  EXPECT_EQ(d, TBytes({0, '8', '9', 0}));
  char out[4] = {};
  MoveBytesToUntyped(a, 2, out, 3);
  EXPECT_EQ(std::string(out, 3), "012");
  MoveUntypedToBytes("XY", 2, a, 8);
  EXPECT_EQ(view, B("01012347XY"));
  MoveBytes(a, 10, d, 4, 0);

  EXPECT_THROW(MoveBytes(a, 9, d, 0, 2), ERangeError);
  EXPECT_THROW(MoveBytes(a, 0, d, 3, 2), ERangeError);
  EXPECT_THROW(MoveBytes(a, -1, d, 0, 1), ERangeError);
  EXPECT_THROW(MoveBytes(a, 0, d, 0, -1), ERangeError);
  EXPECT_THROW(MoveBytesToUntyped(a, 8, out, 3), ERangeError);
  EXPECT_THROW(MoveUntypedToBytes("abc", 3, d, 2), ERangeError);
  EXPECT_THROW(MoveUntypedToBytes("abc", 1, TBytes(), 0), ERangeError);
  EXPECT_EQ(d, TBytes({0, '8', '9', 0}));
}

TEST(DERUtilsStream, Reads) {
  tOwned<TMemoryStream> s(MemStream("abcdefghij"));
  TBytes into = BytesOfConst(6, '.');
  EXPECT_EQ(ReadBytesFromStream(*s, into, 1, 3), 3);
  EXPECT_EQ(into, B(".abc.."));
  EXPECT_THROW(ReadBytesFromStream(*s, into, 4, 3), ERangeError);
  EXPECT_THROW(ReadBytesFromStream(*s, into, -1, 1), ERangeError);
  EXPECT_THROW(ReadBytesFromStream(*s, into, 0, -1), ERangeError);
  EXPECT_EQ(s->GetPosition(), 3);  // nothing was read by the refused calls

  s->SetPosition(6);  // 4 bytes left
  TBytes r;
  EXPECT_EQ(ReadBytesFromStream(*s, r, 10), 4);
  EXPECT_EQ(r, B("ghij"));
  EXPECT_EQ(ReadBytesFromStream(*s, r, 5), 0);
  EXPECT_TRUE(r.empty());
  EXPECT_THROW(ReadBytesFromStream(*s, r, -1), ERangeError);

  s->SetPosition(7);
  TBytes held = ZeroBytes(5);
  TBytes other = held.Share();
  EXPECT_EQ(ReadBytesFromStream(*s, held), 3);  // up to its length, shortened to what came
  EXPECT_EQ(held, B("hij"));
  EXPECT_EQ(other.Length(), 5);

  s->SetPosition(8);
  TBytes whole = ReadBytesFromStream(*s);  // from position 0, the stream's size
  EXPECT_EQ(whole, B("abcdefghij"));
  tOwned<TMemoryStream> empty(new TMemoryStream);
  EXPECT_TRUE(ReadBytesFromStream(*empty).empty());

  // A stream that answers short reads: the single Read is taken as it comes, but the
  // whole-stream read keeps its full size.
  tOwned<TMemoryStream> trickle(MemStream("abcdefgh", new tTrickleStream));
  TBytes part;
  EXPECT_EQ(ReadBytesFromStream(*trickle, part, 8), 3);
  EXPECT_EQ(part, B("abc"));
  TBytes full = ReadBytesFromStream(*trickle);
  EXPECT_EQ(full, TBytes({'a', 'b', 'c', 0, 0, 0, 0, 0}));
}

TEST(DERUtilsStream, BlockReadsAndWrites) {
  tOwned<TMemoryStream> s(MemStream("abcdefghij"));
  s->SetPosition(6);
  TBytes r;
  EXPECT_THROW(ReadBytesFromStreamBlock(*s, r, 10), EReadError);
  s->SetPosition(6);
  EXPECT_EQ(ReadBytesFromStreamBlock(*s, r, 4), 4);
  EXPECT_EQ(r, B("ghij"));
  EXPECT_EQ(ReadBytesFromStreamBlock(*s, r, 0), 0);
  EXPECT_TRUE(r.empty());

  tOwned<TMemoryStream> t(MemStream("abcdefgh", new tTrickleStream));  // ReadBuffer loops
  TBytes fill = ZeroBytes(7);
  TBytes alias = fill.Share();
  EXPECT_EQ(ReadBytesFromStreamBlock(*t, fill), 7);
  EXPECT_EQ(alias, B("abcdefg"));
  EXPECT_THROW(ReadBytesFromStreamBlock(*t, fill), EReadError);

  tOwned<TMemoryStream> w(new TMemoryStream);
  TBytes src = B("0123456789");
  EXPECT_EQ(WriteBytesToStream(src, 2, 3, *w), 3);
  EXPECT_EQ(WriteBytesToStream(src, *w), 10);
  EXPECT_EQ(WriteBytesToStream(TBytes(), *w), 0);
  EXPECT_EQ(WriteBytesToStream(src, 10, 0, *w), 0);
  EXPECT_THROW(WriteBytesToStream(src, 8, 3, *w), ERangeError);
  EXPECT_THROW(WriteBytesToStream(src, -2, 1, *w), ERangeError);
  EXPECT_EQ(ReadBytesFromStream(*w), B("2340123456789"));
}

TEST(DERUtilsInterlocked, StepsAndThreads) {
  int32_t v = 1;
  EXPECT_EQ(InterlockedDecrement(v), 0);
  EXPECT_EQ(InterlockedDecrement(v), -1);
  EXPECT_EQ(InterlockedIncrement(v), 0);
  int64_t big = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(big), 0x80000000LL);
  EXPECT_EQ(InterlockedDecrement(big), 0x7FFFFFFFLL);

  int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        InterlockedIncrement(counter);
        if (i & 1) InterlockedDecrement(counter);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 10000);
}

TEST(DERUtilsSafeBytes, SharesAndCopies) {
  TBytes b = B("abc");
  tSafeBytes s = b;  // shares
  s.GetData()[0] = 'X';
  EXPECT_EQ(b, B("Xbc"));
  TBytes back = s;  // shares
  EXPECT_TRUE(back.SameStorage(b));
  tSafeBytes copy = s;
  EXPECT_TRUE(copy.GetData().SameStorage(b));

  OctetString os = OS("xyz");
  tSafeBytes fromOS = os;  // copies
  fromOS.GetData()[0] = 'Q';
  EXPECT_EQ(os, OS("xyz"));
  EXPECT_EQ(fromOS.Length(), 3);
  fromOS.SetLength(5);
  EXPECT_EQ(fromOS.GetData(), TBytes({'Q', 'y', 'z', 0, 0}));
  fromOS.SetLength(1);
  EXPECT_EQ(fromOS.GetData(), B("Q"));
  EXPECT_THROW(fromOS.SetLength(-1), ERangeError);
}
