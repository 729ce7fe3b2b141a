// Base64 and armored text: the plain routines, delimited text, armored blocks in memory and
// on streams, and Python's base64 as oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "TestSupport.h"
#include "cpu.h"
#include "vqBase64.h"
#include "vqDERUtils.h"

using namespace vq;

namespace {

OctetString OS(std::string_view s) { return OctetString(s); }
TBytes B(std::string_view s) { return TBytes(s.data(), s.size()); }
std::string Str(const TBytes& b) { return std::string(b.begin(), b.end()); }

TMemoryStream* Mem(std::string_view s) {
  auto* m = new TMemoryStream;
  m->Write(s.data(), static_cast<int64_t>(s.size()));
  m->SetPosition(0);
  return m;
}
std::string Content(TMemoryStream& m) { return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize())); }

// Hands out at most a few bytes per Read, as pipes do.
class tTrickle : public TMemoryStream {
 public:
  int64_t Read(void* aBuffer, int64_t aCount) override { return TMemoryStream::Read(aBuffer, std::min<int64_t>(aCount, 5)); }
};

std::string Armor(const std::string& aBegin, const std::string& aEnd, const std::string& aHeader, std::string_view aData,
                  int32_t aLineLength) {
  tOwned<TMemoryStream> in(Mem(aData));
  tOwned<TMemoryStream> out(new TMemoryStream);
  StreamToMIME64(aBegin, aEnd, aHeader, *in, *out, aLineLength);
  return Content(*out);
}

struct tUnarmored {
  bool ok;
  std::string data, begin, end, header;
};
tUnarmored Unarmor(std::string_view aText, TMemoryStream* aIn = nullptr) {
  tOwned<TMemoryStream> in(aIn ? aIn : new TMemoryStream);
  in->Write(aText.data(), static_cast<int64_t>(aText.size()));
  in->SetPosition(0);
  tOwned<TMemoryStream> out(new TMemoryStream);
  tUnarmored r;
  r.ok = MIME64ToStreamEx(*in, *out, r.begin, r.end, r.header);
  r.data = Content(*out);
  return r;
}

std::string Random(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace

TEST(Base64, Examples) {
  EXPECT_EQ(BufToMIME64StrA("abc", 3), "YWJj");
  EXPECT_EQ(BufToMIME64StrA("ab", 2), "YWI=");
  EXPECT_EQ(BufToMIME64StrA("a", 1), "YQ==");
  EXPECT_EQ(BufToMIME64StrA("", 0), "");
  EXPECT_EQ(StrToMIME64Str(OS("abc")), u"YWJj");
  EXPECT_EQ(StrToMIME64StrW(B("ab")), u"YWI=");
  EXPECT_EQ(Str(StrToMIME64(OS("a"))), "YQ==");
  EXPECT_TRUE(BufToMIME64("", 0).empty());
  EXPECT_EQ(MIME64LengthFromStr64(OS("abcd")), 8);
  EXPECT_EQ(MIME64LengthFromStr64(OS("")), 0);

  EXPECT_EQ(MIME64ToStr(AnsiString("YW\r\nJj")), OS("abc"));
  EXPECT_EQ(MIME64ToStr(AnsiString("YQ")), OS("a"));
  EXPECT_EQ(MIME64ToStr(AnsiString("Y")), OS(""));
  EXPECT_EQ(MIME64ToStr(UnicodeString(u"Y\u00E9WJj")), OS("abc"));  // the non-ASCII character becomes "?", skipped
  EXPECT_EQ(MIME64ToStr(B("YQ==YWI=")), OS("a\x06\x16"));  // decoding does not stop at "="; the lone I is dropped
  EXPECT_TRUE(MIME64ToStr(AnsiString("")).empty());
  EXPECT_EQ(StrLengthFromMIME64(AnsiString("YWI=")), 2);
  EXPECT_EQ(StrLengthFromMIME64(AnsiString("YWJj")), 3);
  EXPECT_EQ(StrLengthFromMIME64(UnicodeString(u"Y")), 0);
}

TEST(Base64, DecodeAllocatesWhatItWrites) {
  // Text whose alphabet characters outnumber what its length suggests after skipping.
  for (const char* text : {"YWJj", "YWJjZA", "YWJjZGU", "Y W J j Z G U", "====YWJj====", "YWJjZGVm\n"}) {
    OctetString r = MIME64ToStr(AnsiString(text));
    EXPECT_EQ(r.Length(), StrLengthFromMIME64(AnsiString(text))) << text;
    uint8_t buf[16] = {};
    EXPECT_EQ(MIME64ToBuf(AnsiString(text), buf), r.Length());
    EXPECT_EQ(OctetString(buf, r.size()), r);
  }
}

TEST(Base64, EncodeHonoursItsRoom) {
  const char* data = "abcdefghijklmnopqrstuvwxyz";  // 26 bytes, 36 characters
  char out[40];
  for (int room = 0; room <= 40; ++room) {
    std::memset(out, '#', sizeof out);
    int32_t n = BufToMIME64(data, 26, out, room);
    EXPECT_EQ(n, std::min(room / 4 * 4, 36)) << room;
    for (int i = n; i < 40; ++i) ASSERT_EQ(out[i], '#') << room;
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), BufToMIME64StrA(data, 26).substr(0, static_cast<size_t>(n)));
  }
  EXPECT_THROW(BufToMIME64(data, -1, out, 40), ERangeError);
}

TEST(Base64, AgainstPythonEveryLengthModThree) {
  uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  std::vector<std::string> data;
  for (size_t n = 0; n < 200; ++n) data.push_back(Random(rng, n < 100 ? n : rng() % 5000));
  char path[] = "/tmp/vqb64XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream f(path);
    for (const auto& d : data) f << vqtest::VectorToHex({reinterpret_cast<const uint8_t*>(d.data()), d.size()}) << "\n";
  }
  std::string cmd = std::string("python3 -c \"import base64,sys\nfor l in open(sys.argv[1]): "
                                "print(base64.b64encode(bytes.fromhex(l.strip())).decode())\" ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string line;
  size_t i = 0;
  for (int c; (c = fgetc(p)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    ASSERT_LT(i, data.size());
    EXPECT_EQ(BufToMIME64StrA(data[i].data(), static_cast<int32_t>(data[i].size())), line) << i;
    EXPECT_EQ(MIME64ToStr(line), OS(data[i])) << i;
    line.clear();
    ++i;
  }
  pclose(p);
  unlink(path);
  EXPECT_EQ(i, data.size());
}

TEST(Base64, PortableAndProcessorPathsAgree) {
  uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 300; ++i) {
    std::string data = Random(rng, rng() % 300);
    AnsiString fast = BufToMIME64StrA(data.data(), static_cast<int32_t>(data.size()));
    // Every byte value as text, clean runs and broken ones.
    std::string noisy = Random(rng, rng() % 300);
    std::string clean = fast + (rng() & 1 ? "\r\n" : "") + fast;
    OctetString fastNoisy = MIME64ToStr(noisy), fastClean = MIME64ToStr(clean);
    ForcePortable(true);
    EXPECT_EQ(BufToMIME64StrA(data.data(), static_cast<int32_t>(data.size())), fast);
    EXPECT_EQ(MIME64ToStr(noisy), fastNoisy);
    EXPECT_EQ(MIME64ToStr(clean), fastClean);
    ForcePortable(false);
    EXPECT_EQ(MIME64ToStr(fast), OS(data));
  }
}

TEST(Base64, Delimited) {
  OctetString data = OctetsOfConst(57, 'x');  // exactly 76 characters
  AnsiString t = StrToMIME64(AnsiString("-----BEGIN-----"), AnsiString("-----END-----"), data);
  EXPECT_EQ(t, "-----BEGIN-----\r\n" + BufToMIME64StrA(data.data(), 57) + "\r\n\r\n-----END-----");
  EXPECT_EQ(MIME64ToStr(AnsiString("-----BEGIN-----"), AnsiString("-----END-----"), t), data);
  UnicodeString w = StrToMIME64(UnicodeString(u"<b>"), UnicodeString(u"</b>"), OS("abc"));
  EXPECT_EQ(w, u"<b>\r\nYWJj\r\n</b>");
  EXPECT_EQ(MIME64ToStr(UnicodeString(u"<b>"), UnicodeString(u"</b>"), w), OS("abc"));
  EXPECT_EQ(Str(StrToMIME64(B("["), B("]"), OS("ab"))), "[\r\nYWI=\r\n]");
  EXPECT_TRUE(MIME64ToStr(AnsiString("<x>"), AnsiString("</x>"), AnsiString("<b>YWJj</b>")).empty());
  EXPECT_TRUE(MIME64ToStr(AnsiString("<b>"), AnsiString("</x>"), AnsiString("<b>YWJj</b>")).empty());
  EXPECT_TRUE(MIME64ToStr(AnsiString(""), AnsiString("</b>"), AnsiString("<b>YWJj</b>")).empty());
  // The end delimiter is searched after the begin delimiter.
  EXPECT_EQ(MIME64ToStr(AnsiString("B"), AnsiString("E"), AnsiString("E B YWJj E")), OS("abc"));
}

TEST(Base64, ArmoredFromMemory) {
  AnsiString b = "untouched", e = "untouched";
  AnsiString text = "junk -----BEGIN RSA PRIVATE KEY-----\r\nProc-Type: 4,ENCRYPTED\r\n"
                    "DEK-Info: DES-EDE3-CBC,0123\r\n\r\nYWJj\r\nZGVm\r\n-----END RSA PRIVATE KEY-----\r\n";
  EXPECT_EQ(MIME64ToStrEx(b, e, text), OS("abcdef"));
  EXPECT_EQ(b, "-----BEGIN RSA PRIVATE KEY-----");
  EXPECT_EQ(e, "-----END RSA PRIVATE KEY-----");
  b = e = "untouched";
  EXPECT_TRUE(MIME64ToStrEx(b, e, AnsiString("no dashes")).empty());
  EXPECT_EQ(b, "untouched");
  EXPECT_TRUE(MIME64ToStrEx(b, e, AnsiString("-----BEGIN-----\nYWJj\n")).empty());  // no end line
  EXPECT_EQ(b, "-----BEGIN-----");
  EXPECT_EQ(e, "untouched");
  UnicodeString wb, we;
  EXPECT_EQ(MIME64ToStrEx(wb, we, UnicodeString(u"-----B-----\nYWJj\n-----E-----")), OS("abc"));
  EXPECT_EQ(we, u"-----E-----");
  TBytes bb, be;
  EXPECT_EQ(MIME64ToStrEx(bb, be, B("--B--\nYQ==\n--E--")), OS("a"));
  EXPECT_EQ(Str(be), "--E--");
}

TEST(Base64, ArmorWriting) {
  std::string t = Armor("BEGIN TEST", "END TEST", "", "", 64);
  EXPECT_EQ(t, std::string(27, '-') + "BEGIN TEST" + std::string(27, '-') + "\r\n" + std::string(28, '-') + "END TEST" +
                   std::string(28, '-') + "\r\n");
  std::string l63(63, 'L'), l64(64, 'L'), l65(65, 'L');
  EXPECT_EQ(Armor(l63, "-e-", "", "", 64), l63 + "-\r\n-e-\r\n");
  EXPECT_EQ(Armor(l64, "-e-", "", "", 64), l64 + "\r\n-e-\r\n");
  try {
    Armor(l65, "-e-", "", "", 64);
    FAIL();
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "Invalid delimiter");
  }
  EXPECT_EQ(Armor(l65 + "-", "-e-", "", "", 64), l65 + "-\r\n-e-\r\n");  // a label ending with a dash is a whole line

  std::mt19937_64 rng(7);
  std::string data = Random(rng, 100);
  std::string body = Armor("-b-", "-e-", "", data, 64);
  std::string enc = BufToMIME64StrA(data.data(), 100);
  EXPECT_EQ(body, "-b-\r\n" + enc.substr(0, 64) + "\r\n" + enc.substr(64, 64) + "\r\n" + enc.substr(128) + "\r\n-e-\r\n");
  EXPECT_EQ(enc.size() - 128, 8u);
  // Headers: written with CR LF unless they end with LF.
  EXPECT_EQ(Armor("-b-", "-e-", "H: 1", "a", 64), "-b-\r\nH: 1\r\nYQ==\r\n-e-\r\n");
  EXPECT_EQ(Armor("-b-", "-e-", "H: 1\n", "a", 64), "-b-\r\nH: 1\nYQ==\r\n-e-\r\n");
  // An exact multiple of the chunk ends with an empty read that writes nothing.
  EXPECT_EQ(Armor("-b-", "-e-", "", std::string(48, 'z'), 64), "-b-\r\n" + BufToMIME64StrA(std::string(48, 'z').data(), 48) + "\r\n-e-\r\n");
}

TEST(Base64, ArmorLineLengths) {
  struct Case {
    int32_t L;
    size_t chars;  // body characters per line, 0 for a refused length
  } cases[] = {{3, 0}, {4, 4}, {5, 4}, {64, 64}, {72, 72}, {76, 76}, {77, 76}, {79, 76}, {80, 0}, {0, 0}, {-4, 0}};
  std::string data(200, 'q');
  for (const auto& c : cases) {
    if (c.chars == 0) {
      EXPECT_THROW(Armor("B", "E", "", data, c.L), Exception) << c.L;
      continue;
    }
    std::string t = Armor("B", "E", "", data, c.L);
    size_t first = t.find("\r\n") + 2;
    EXPECT_EQ(t.find("\r\n", first) - first, c.chars) << c.L;
    EXPECT_EQ(t.find("B"), static_cast<size_t>(c.L - 1) / 2) << c.L;
  }
  // A source that trickles still fills every line.
  tOwned<tTrickle> in(new tTrickle);
  in->Write(data.data(), 200);
  in->SetPosition(0);
  tOwned<TMemoryStream> out(new TMemoryStream);
  StreamToMIME64(AnsiString("-b-"), AnsiString("-e-"), AnsiString(""), *in, *out, 76);
  EXPECT_EQ(Content(*out), Armor("-b-", "-e-", "", data, 76));
}

TEST(Base64, ArmorRoundTrips) {
  uint64_t seed = vqtest::TestSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  const char* headers[] = {"", "Proc-Type: 4,ENCRYPTED\r\nDEK-Info: AES-128-CBC,00FF\r\n",
                           "Comment: wrapped,\r\n\tcontinued line\r\n"};
  for (int32_t L : {20, 64, 72, 76, 77, 78, 79}) {
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(47), size_t(48), size_t(57), size_t(1000)}) {
      for (const char* h : headers) {
        std::string data = Random(rng, n);
        std::string t = Armor("BEGIN TEST BLOCK", "END TEST BLOCK", h, data, L);
        for (bool lfOnly : {false, true}) {
          std::string text = t;
          if (lfOnly) {
            std::string s;
            for (char c : text)
              if (c != '\r') s.push_back(c);
            text = s;
          }
          tUnarmored r = Unarmor(text);
          SCOPED_TRACE(testing::Message() << "L " << L << " n " << n << " lf " << lfOnly << " header " << h);
          const size_t chars = std::min<size_t>(static_cast<size_t>(L / 4 * 4), 76);
          if (n == 0) {
            // No body line: the end line is taken for a header and the stream ends first.
            EXPECT_FALSE(r.ok);
            continue;
          }
          if (n > chars / 4 * 3 && chars != 64 && chars != 72 && chars != 76) {
            // The reader knows lines of 64, 72 and 76 characters: it takes a first line of
            // another length as the last one and then finds no end line.
            EXPECT_FALSE(r.ok);
            continue;
          }
          ASSERT_TRUE(r.ok);
          EXPECT_EQ(r.data, data);
          EXPECT_EQ(r.begin.find("BEGIN TEST BLOCK"), static_cast<size_t>(L - 16) / 2);
          EXPECT_NE(r.end.find("END TEST BLOCK"), std::string::npos);
          std::string hh = h;
          if (lfOnly) {
            std::string s;
            for (char c : hh)
              if (c != '\r') s.push_back(c);
            hh = s;
          }
          EXPECT_EQ(r.header, hh);
        }
      }
    }
  }
}

TEST(Base64, ArmorReaderRefusals) {
  EXPECT_FALSE(Unarmor("").ok);
  EXPECT_FALSE(Unarmor("\r\n\r\n").ok);
  EXPECT_FALSE(Unarmor("BEGIN\r\nYWJj\r\n-----E-----\r\n").ok);      // no dashes
  EXPECT_FALSE(Unarmor("-----B-----\r\n").ok);                     // ends before the body
  EXPECT_FALSE(Unarmor("-----B-----\r\nH: x\r\n").ok);
  EXPECT_FALSE(Unarmor("-----B-----\r\nYWJj\r\nE\r\n").ok);          // malformed end line
  EXPECT_FALSE(Unarmor("-----B-----\r\nYWJj\r\n").ok);
  EXPECT_FALSE(Unarmor("-----B-----\r\nH: " + std::string(80, 'h') + "\r\nYWJj\r\n-----E-----\r\n").ok);
  EXPECT_FALSE(Unarmor(std::string(100, '-') + "\r\nYWJj\r\n-----E-----\r\n").ok);
  tUnarmored r = Unarmor("\r\n\n-----B-----\rYWJj\r-----E-----");  // CR-only lines, leading empty lines
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.data, "abc");
  EXPECT_EQ(r.end, "-----E-----");
  // The bytes after the block stay in the stream.
  tOwned<TMemoryStream> in(Mem("-----B-----\r\nYWJj\r\n-----E-----\r\nafter"));
  tOwned<TMemoryStream> out(new TMemoryStream);
  AnsiString b, e, h;
  ASSERT_TRUE(MIME64ToStreamEx(*in, *out, b, e, h));
  char rest[8] = {};
  EXPECT_EQ(in->Read(rest, 8), 5);
  EXPECT_STREQ(rest, "after");
  // Trickling source, UnicodeString and TBytes forms.
  tUnarmored t = Unarmor(Armor("-b-", "--e--", "", std::string(500, 'k'), 64), new tTrickle);
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.data, std::string(500, 'k'));
  tOwned<TMemoryStream> win(Mem("-----B-----\nYWJj\n-----E-----\n")), wout(new TMemoryStream);
  UnicodeString wb, we, wh;
  ASSERT_TRUE(MIME64ToStreamEx(*win, *wout, wb, we, wh));
  EXPECT_EQ(we, u"-----E-----");
}
