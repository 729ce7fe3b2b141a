// Stand-alone DER header objects: reading from buffers and streams with and without checks,
// writing, type names, counting, and agreement with libcrypto's header parser.
#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "vqDERUtils.DERHeader.h"

using namespace vq;

namespace {

TBytes B(std::initializer_list<uint8_t> a) { return TBytes(a); }

std::string Msg(const std::exception& e) { return e.what(); }

// A header whose stream form accepts a constructed encoding for a primitive one.
class tLenientHeader : public tBaseDERHeader {
 public:
  bool CheckAllowConstructed() override { return true; }

 protected:
  // Protected, so code outside the class family cannot construct one directly; the friend
  // declaration below gives vq::tConstruct access to it.
  tLenientHeader() = default;
  friend struct vq::tConstruct;
};

// The expected outcome of one read. Length -1 stands for the indefinite form (length octet 0x80).
// Consumed is how far the position must move, on failure as well as on success; the class, form
// and tag are compared only when Ok is true.
struct tHeaderRead {
  bool Ok;
  uint8_t Cls;
  bool Constructed;
  uint32_t Tag;
  int64_t Length;
  int32_t Consumed;
};

}  // namespace

TEST(DERHeader, RegisteredAsMappedClass) {
  // The class registry finds the base class by name and returns the address of its own ClassRec.
  // The interfaced class is not registered, so its lookup gives nullptr.
  EXPECT_EQ(FindMappedClass(u"tBaseDERHeader"), &tBaseDERHeader::ClassRec);
  EXPECT_EQ(FindMappedClass(u"tInterfacedDERHeader"), nullptr);
}

TEST(DERHeader, ReadsFromBuffer) {
  struct tCase {
    std::vector<uint8_t> In;
    tHeaderRead Want;
  };
  // In 30 81 80 the first octet gives class 0, the constructed bit 0x20 and tag 16; 81 announces
  // one length octet, 0x80 = 128, so three octets are consumed. In the 5F row the seven-bit groups
  // 0F 7F 7F 7F 7E join to 0xFFFFFFFE, the largest tag number the reader accepts. The failing rows
  // end inside the length, inside the tag, before the length, and before anything.
  const tCase cases[] = {
      {{0x30, 0x81, 0x80}, {true, 0x00, true, 16, 128, 3}},
      {{0x30, 0x80}, {true, 0x00, true, 16, -1, 2}},
      {{0x1F, 0x81, 0x00, 0x05}, {true, 0x00, false, 128, 5, 4}},
      {{0xA3, 0x00}, {true, 0x80, true, 3, 0, 2}},
      {{0x5F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7E, 0x01}, {true, 0x40, false, 0xFFFFFFFE, 1, 7}},
      {{0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, {true, 0x00, false, 4, 0xFFFFFFFFll, 6}},
      {{0x04, 0x82, 0x01}, {false, 0x00, false, 4, 0, 3}},
      {{0x1F, 0x81}, {false, 0, false, 0, 0, 2}},
      {{0x04}, {false, 0, false, 4, 0, 1}},
      {{}, {false, 0, false, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    TBytes buf(c.In.data(), c.In.size());
    IPtr<tBaseDERHeader> h(New<tBaseDERHeader>());
    int32_t pos = 0, count = buf.Length();
    const bool ok = h->ReadHeaderFromBuf(buf, pos, count);
    const std::string what = vqtest::VectorToHex(c.In);
    EXPECT_EQ(ok, c.Want.Ok) << what;
    EXPECT_EQ(pos, c.Want.Consumed) << what;
    // Position and count move together, so their sum stays the buffer length even after a failed
    // read.
    EXPECT_EQ(count, buf.Length() - c.Want.Consumed) << what;
    // Each failing row has Length 0, so this also checks that an incomplete header leaves a fresh
    // object with length 0.
    if (ok || c.Want.Length == 0) {
      EXPECT_EQ(h->Length(), c.Want.Length) << what;
    }
    if (ok) {
      EXPECT_EQ(h->Cls(), c.Want.Cls) << what;
      EXPECT_EQ(h->Constructed(), c.Want.Constructed) << what;
      EXPECT_EQ(h->Tag(), c.Want.Tag) << what;
      EXPECT_FALSE(h->Modified());
    }
  }
}

TEST(DERHeader, BufferErrors) {
  struct tCase {
    std::vector<uint8_t> In;
    uint8_t Cls;
    bool Constructed;
    uint32_t Tag;
    bool Check;
    const char* Message;
  };
  // The exponent in the size message is eight times the announced octet count: 0x85 gives 5 * 8 =
  // 40, 0xFF gives 127 * 8 = 1016. With Check on, a wrong tag number is quoted beside the expected
  // one, while a wrong form or class gives the short text. In the last three rows 90 80 80 80 00
  // would be 2^32 and 8F FF FF FF 7F would be 0xFFFFFFFF, which is cAnyTag; the hex text stops at
  // the octet where the read gave up.
  const tCase cases[] = {
      {{0x02, 0x85, 0x01, 0x02, 0x03, 0x04, 0x05}, 0, false, cAnyTag, false, "Too large field: v\r\n~2^40 octets - 02 85"},
      {{0x02, 0xFF}, 0, false, cAnyTag, false, "Too large field: v\r\n~2^1016 octets - 02 FF"},
      {{0x04, 0x00}, 0, false, 2, true, "Wrong format: v\r\nTag: 4 - 2 expected"},
      {{0x1F, 0x81, 0x00, 0x00}, 0, false, 127, true, "Wrong format: v\r\nTag: 128 - 127 expected"},
      {{0x24, 0x00}, 0, false, 4, true, "Wrong format: v"},
      {{0x84, 0x00}, 0, false, 4, true, "Wrong format: v"},
      // Tag numbers that would wrap or read as "any".
      {{0x1F, 0x90, 0x80, 0x80, 0x80, 0x00, 0x00}, 0, false, cAnyTag, false, "Too large tag number - 1F 90 80 80 80 00"},
      {{0x1F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, 0, false, cAnyTag, false, "Too large tag number - 1F 8F FF FF FF 7F"},
      {{0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0, false, cAnyTag, false, "Too large tag number - 1F FF FF FF FF FF"},
  };
  for (const auto& c : cases) {
    TBytes buf(c.In.data(), c.In.size());
    IPtr<tBaseDERHeader> h(tBaseDERHeader::CreateTag(c.Cls, c.Constructed, c.Tag, c.Check, u"v"));
    int32_t pos = 0, count = buf.Length();
    try {
      h->ReadHeaderFromBuf(buf, pos, count);
      ADD_FAILURE() << "no error for " << vqtest::VectorToHex(c.In);
    } catch (const eInvalidTag& e) {
      EXPECT_EQ(Msg(e), c.Message);
      EXPECT_STREQ(e.ClassName(), "eInvalidTag");
    }
  }
  // A window outside the array is refused before anything is read.
  TBytes buf = B({0x04, 0x00});
  IPtr<tBaseDERHeader> h(New<tBaseDERHeader>());
  // The array holds two octets. The windows run past its end, start before it, have a negative
  // count, and start beyond it with nothing to read; even that empty one is refused.
  for (auto [p, n] : {std::pair{0, 3}, {-1, 1}, {1, -1}, {3, 0}}) {
    int32_t pos = p, count = n;
    EXPECT_THROW(h->ReadHeaderFromBuf(buf, pos, count), ERangeError);
    EXPECT_EQ(pos, p);
  }
}

TEST(DERHeader, StreamForm) {
  // Raw octets kept, the same fields as the buffer form.
  {
    TMemoryStream s;
    const uint8_t in[] = {0x30, 0x82, 0x01, 0x00, 0xAA};
    s.WriteBuffer(in, sizeof in);
    // The write leaves the position at the end, and the header is read from the current position,
    // so the stream has to be rewound first.
    s.SetPosition(0);
    IPtr<tBaseDERHeader> h(New<tBaseDERHeader>());
    ASSERT_TRUE(h->ReadHeaderFromStream(s));
    EXPECT_EQ(h->Length(), 256);
    EXPECT_EQ(h->Header(), B({0x30, 0x82, 0x01, 0x00}));
    // Only the four header octets are taken; the content octet AA is left for the next reader.
    EXPECT_EQ(s.GetPosition(), 4);
    // Any change drops them.
    h->SetLength(5);
    EXPECT_TRUE(h->Header().empty());
    EXPECT_TRUE(h->Modified());
  }
  // Tag octets may lead with any number of $80: all of them are kept.
  {
    std::vector<uint8_t> in{0x1F};
    in.insert(in.end(), 30, 0x80);
    in.insert(in.end(), {0x05, 0x00});
    TMemoryStream s;
    s.WriteBuffer(in.data(), int64_t(in.size()));
    s.SetPosition(0);
    IPtr<tBaseDERHeader> h(New<tBaseDERHeader>());
    ASSERT_TRUE(h->ReadHeaderFromStream(s));
    // Each leading 0x80 adds seven zero bits, so thirty of them still leave the value 5. The limit
    // on tag numbers therefore depends on the value and not on the count of octets.
    EXPECT_EQ(h->Tag(), 5u);
    EXPECT_EQ(h->Header(), TBytes(in.data(), in.size()));
  }
  // More than four length octets: the silent abort without the hex text.
  {
    TMemoryStream s;
    const uint8_t in[] = {0x02, 0x85, 1, 2, 3, 4, 5};
    s.WriteBuffer(in, sizeof in);
    s.SetPosition(0);
    IPtr<tBaseDERHeader> h(tBaseDERHeader::CreateTag(0, false, cAnyTag, false, u"n"));
    try {
      h->ReadHeaderFromStream(s);
      FAIL();
    } catch (const EAbort& e) {
      EXPECT_EQ(Msg(e), "Too large field: n\r\n~2^40 octets");
      // The exact class matters: the buffer form raises eInvalidTag for the same octets, the
      // stream form a plain EAbort.
      EXPECT_STREQ(e.ClassName(), "EAbort");
    }
  }
  // Short long-form length: false, length 0, the octets read kept; ends inside the tag:
  // false and nothing stored; nothing at all: an empty octet list.
  {
    TMemoryStream s;
    const uint8_t in[] = {0x04, 0x82, 0x01};
    s.WriteBuffer(in, sizeof in);
    s.SetPosition(0);
    IPtr<tBaseDERHeader> h(New<tBaseDERHeader>());
    EXPECT_FALSE(h->ReadHeaderFromStream(s));
    EXPECT_EQ(h->Length(), 0);
    EXPECT_EQ(h->Header(), B({0x04, 0x82, 0x01}));
  }
  {
    TMemoryStream s;
    // Both octets ask for another tag octet, so the tag is never complete and the values set
    // beforehand must survive.
    const uint8_t in[] = {0x3F, 0x81};
    s.WriteBuffer(in, sizeof in);
    s.SetPosition(0);
    IPtr<tBaseDERHeader> h(tBaseDERHeader::CreateTag(0x80, false, 7, false, u""));
    h->SetLength(9);
    EXPECT_FALSE(h->ReadHeaderFromStream(s));
    EXPECT_EQ(h->Tag(), 7u);
    EXPECT_EQ(h->Cls(), 0x80);
    EXPECT_EQ(h->Length(), 9);
  }
  {
    TMemoryStream s;
    IPtr<tBaseDERHeader> h(New<tBaseDERHeader>());
    // Changing the length marks the header as modified, so the last check of this block can tell
    // that the failed read cleared the mark.
    h->SetLength(3);
    EXPECT_FALSE(h->ReadHeaderFromStream(s));
    EXPECT_FALSE(h->Modified());  // the empty octet list was handed over
  }
  // Constructed accepted where the class allows it, refused by the base class.
  {
    const uint8_t in[] = {0x24, 0x80};
    TMemoryStream s;
    s.WriteBuffer(in, sizeof in);
    s.SetPosition(0);
    tOwned<tBaseDERHeader> strict(tBaseDERHeader::CreateTag(0, false, 4, true, u"x"));
    EXPECT_THROW(strict->ReadHeaderFromStream(s), eInvalidTag);
    // The refused read has already moved the stream; the second header must see the same two
    // octets.
    s.SetPosition(0);
    IPtr<tLenientHeader> lenient(New<tLenientHeader>());
    lenient->SetTypeName(u"OCTET STRING");  // checking on
    lenient->SetTag(4);
    ASSERT_TRUE(lenient->CheckType());
    ASSERT_TRUE(lenient->ReadHeaderFromStream(s));
    // The form is taken from the octets, 0x24 being 0x20 | 4, and the indefinite length is
    // reported as -1.
    EXPECT_TRUE(lenient->Constructed());
    EXPECT_EQ(lenient->Length(), -1);
    // The buffer form has no such exception.
    TBytes buf = B({0x24, 0x80});
    int32_t pos = 0, count = 2;
    IPtr<tLenientHeader> other(New<tLenientHeader>());
    other->SetTypeName(u"OCTET STRING");
    other->SetTag(4);
    EXPECT_THROW(other->ReadHeaderFromBuf(buf, pos, count), eInvalidTag);
  }
}

TEST(DERHeader, Writes) {
  struct tCase {
    uint8_t Cls;
    bool Constructed;
    uint32_t Tag;
    int64_t Length;
    std::vector<uint8_t> Want;
  };
  // Tag 30 still fits the first octet (0x80 | 30 = 0x9E), while 31 needs the 1F form. Tag 200 is 1
  // * 128 + 72, hence 81 48. Length 127 takes one octet, 128 becomes 81 80, and 300 is 0x012C,
  // hence 82 01 2C. The writer goes further than the reader: 2^32 is written with five length
  // octets, which a read refuses. The longest row is 1 + 5 + 9 = 15 octets.
  const tCase cases[] = {
      {0x00, false, 31, 300, {0x1F, 0x1F, 0x82, 0x01, 0x2C}},
      {0x00, false, 200, 0, {0x1F, 0x81, 0x48, 0x00}},
      {0x00, false, 4, int64_t{1} << 32, {0x04, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {0x00, true, 16, -1, {0x30, 0x80}},
      {0x80, true, 0, 127, {0xA0, 0x7F}},
      {0x80, false, 30, 128, {0x9E, 0x81, 0x80}},
      {0xC0, true, 0x3FFF, 1, {0xFF, 0xFF, 0x7F, 0x01}},
      {0x40, false, 0x4000, 1, {0x5F, 0x81, 0x80, 0x00, 0x01}},
      {0x00, false, 1u << 28, 1, {0x1F, 0x81, 0x80, 0x80, 0x80, 0x00, 0x01}},
      {0x00, false, cAnyTag, INT64_MAX,
       {0x1F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    IPtr<tBaseDERHeader> h(tBaseDERHeader::CreateTag(c.Cls, c.Constructed, c.Tag, false, u""));
    h->SetLength(c.Length);
    TBytes buf(20);
    // Starting at 1 shows that the given position is honoured; the 19 octets left are enough for
    // the longest row.
    int32_t pos = 1, count = 19;
    h->WriteHeaderToBuf(buf, pos, count);
    EXPECT_EQ(pos, 1 + static_cast<int32_t>(c.Want.size()));
    EXPECT_EQ(count, 19 - static_cast<int32_t>(c.Want.size()));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 1, buf.begin() + pos), c.Want);
    TMemoryStream s;
    h->WriteHeaderToStream(s);
    EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + s.GetSize()), c.Want);
  }
  // No room: the range error, nothing written.
  IPtr<tBaseDERHeader> h(tBaseDERHeader::CreateTag(0, false, 31, false, u""));
  // Tag 31 with length 300 takes five octets, as in the first row above, one more than the count
  // of 4 allows.
  h->SetLength(300);
  TBytes buf(8);
  int32_t pos = 4, count = 4;
  EXPECT_THROW(h->WriteHeaderToBuf(buf, pos, count), ERangeError);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(buf, TBytes(8));
  pos = 4, count = 5;  // the window leaves the array
  // Five octets would hold the header, but 4 + 5 = 9 passes the end of the eight-octet array.
  EXPECT_THROW(h->WriteHeaderToBuf(buf, pos, count), ERangeError);
  EXPECT_EQ(buf, TBytes(8));
}

TEST(DERHeader, TypeNames) {
  struct tCase {
    uint8_t Cls;
    uint32_t Tag;
    const char16_t* Want;
  };
  // In class 0 a tag known to the table gives its type name and an unlisted one, such as 11 or 31,
  // gives [UNIVERSAL n]. Context tags carry no class word. cAnyTag reads as ANY in class 0 alone;
  // in class 0x80 it is printed as the number 4294967295.
  const tCase cases[] = {
      {0x80, 3, u"[3]"},         {0x00, 12, u"UTF8STRING"},     {0x00, cAnyTag, u"ANY"},
      {0x00, 30, u"BMPString"},  {0x00, 31, u"[UNIVERSAL 31]"}, {0x40, 5, u"[APPLICATION 5]"},
      {0xC0, 0, u"[PRIVATE 0]"}, {0x00, 11, u"[UNIVERSAL 11]"}, {0x80, cAnyTag, u"[4294967295]"},
  };
  for (const auto& c : cases) {
    IPtr<iDERHeader> h = tInterfacedDERHeader::CreateInitialize();
    h->SetCls(c.Cls);
    h->SetTag(c.Tag);
    EXPECT_EQ(h->GetTypeName(), c.Want);
  }
  IPtr<iDERHeader> h = tInterfacedDERHeader::CreateInitialize();
  h->SetTypeName(u"Certificate");
  EXPECT_EQ(h->GetTypeName(), u"Certificate");
  // Setting a name turns checking on and setting an empty one turns it off, so SetTypeName changes
  // more than the text.
  EXPECT_TRUE(h->GetCheckType());
  h->SetTypeName(u"");
  EXPECT_FALSE(h->GetCheckType());
  EXPECT_EQ(h->GetQualifiedTypeName(), u"tInterfacedDERHeader");
}

TEST(DERHeader, SettersAssignAndCounting) {
  // Compared as a difference, since headers made elsewhere may be counted too.
  const int32_t before = DERHeaderInstanceCount();
  {
    IPtr<iDERHeader> a = tInterfacedDERHeader::CreateInitialize();
    EXPECT_EQ(DERHeaderInstanceCount(), before + 1);
    IPtr<iDERHeader> b = a;
    // There is still one object here: copying the pointer raises the count, so it follows
    // references and not objects.
    EXPECT_EQ(DERHeaderInstanceCount(), before + 2);
    // A class value may use only the top two bits; 0x81 also has the lowest bit set.
    EXPECT_THROW(a->SetCls(0x81), eInvalidTag);
    a->SetCls(0xC0);
    a->SetConstructed(true);
    a->SetTag(77);
    a->SetLength(9);
    a->SetVarName(u"name");
    IPtr<iDERHeader> c = tInterfacedDERHeader::CreateInitialize();
    c->Assign(a->GetInstance(), nullptr);
    EXPECT_EQ(c->GetCls(), 0xC0);
    EXPECT_TRUE(c->GetConstructed());
    EXPECT_EQ(c->GetTag(), 77u);
    EXPECT_EQ(c->GetLength(), 9);
    EXPECT_EQ(c->GetVarName(), u"name");
    // The copied header counts as modified.
    EXPECT_TRUE(static_cast<tBaseDERHeader*>(c->GetInstance())->Modified());
    // The query reaches the header interface from the mapped-object one.
    IPtr<iBaseInterface> base(c.get());
    EXPECT_TRUE(Supports<iDERHeader>(base));
  }
  EXPECT_EQ(DERHeaderInstanceCount(), before);
  // A referenced header is not freed by Free: the invalid-pointer error.
  tBaseDERHeader* raw = New<tBaseDERHeader>();
  raw->_AddRef();
  // The failed Free must leave the object alive, because its reference is given back right after.
  EXPECT_THROW(Free(raw), EInvalidPointer);
  raw->_Release();
}

TEST(DERHeader, HeaderFromBufOutValues) {
  TBytes buf = B({0xA1, 0x03, 0x02, 0x01, 0x05});
  // Class, form and tag go both ways: with checking on they bring in what is expected, and after a
  // good read they hold what was found.
  int32_t pos = 0, count = 5;
  uint8_t cls = 0;
  bool cons = false;
  uint32_t tag = cAnyTag;
  int64_t len = 99;
  ASSERT_TRUE(DERHeaderFromBuf(buf, pos, count, cls, cons, tag, len, u"x", false));
  EXPECT_EQ(cls, 0x80);
  EXPECT_TRUE(cons);
  EXPECT_EQ(tag, 1u);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(pos, 2);
  // Expected INTEGER, checked: matches.
  cls = 0, cons = false, tag = 2;
  // The position is still 2 from the first call, so this reads the inner header 02 01.
  ASSERT_TRUE(DERHeaderFromBuf(buf, pos, count, cls, cons, tag, len, u"x", true));
  EXPECT_EQ(len, 1);
  // Short: length 0, the others as they were.
  TBytes shortBuf = B({0x04, 0x81});
  pos = 0, count = 2, cls = 0x40, tag = 9, len = 7;
  // 81 announces one length octet that is not there.
  EXPECT_FALSE(DERHeaderFromBuf(shortBuf, pos, count, cls, cons, tag, len, u"x", false));
  EXPECT_EQ(len, 0);
  EXPECT_EQ(cls, 0x40);
  EXPECT_EQ(tag, 9u);
  // The temporary goes on every path, the error one included.
  const int32_t live = InstanceCount();
  TBytes bad = B({0x04, 0x00});
  pos = 0, count = 2, cls = 0, cons = false, tag = 2;
  EXPECT_THROW(DERHeaderFromBuf(bad, pos, count, cls, cons, tag, len, u"x", true), eInvalidTag);
  EXPECT_EQ(InstanceCount(), live);
}

// Random byte strings, read with and without checks: the buffer and the stream forms agree,
// or both fail.
TEST(DERHeader, BufferAndStreamAgreeOnRandomInput) {
  // Printed with the failures, so that a failing run can be repeated.
  const uint64_t seed = vqtest::TestSeed();
  std::mt19937_64 rng(seed);
  int agreed = 0;
  for (int n = 0; n < 100000; ++n) {
    const size_t len = rng() % 10;
    std::vector<uint8_t> in(len);
    for (auto& b : in) {
      // The low two bits choose the kind of octet and the bits from 8 up supply its value: a
      // quarter are 0x1F with random top three bits, a quarter are 0x80 to 0x87, and half are
      // arbitrary.
      const uint64_t r = rng();
      // Lean towards the interesting octets: high tags, long forms, continuation bits.
      b = (r & 3) == 0 ? uint8_t(0x1F | (r >> 8 & 0xE0)) : (r & 3) == 1 ? uint8_t(0x80 | (r >> 8 & 7)) : uint8_t(r >> 8);
    }
    TBytes buf(in.data(), in.size());
    // Every other string is read expecting a class, form and tag of a few.
    const bool check = n & 1;
    // Gives one of 00, 40, 80 and C0, the four class values SetCls can take.
    const uint8_t ecls = uint8_t((rng() & 3) << 6);
    const bool econs = rng() & 1;
    const uint32_t etag = uint32_t(rng() % 32);
    // Each form gets its own header with the same expectations, since a read changes the object.
    auto make = [&] {
      return check ? IPtr<tBaseDERHeader>(tBaseDERHeader::CreateTag(ecls, econs, etag, true, u"e"))
                   : IPtr<tBaseDERHeader>(New<tBaseDERHeader>());
    };
    IPtr<tBaseDERHeader> a = make(), b = make();
    int32_t pos = 0, count = buf.Length();
    bool okA = false, okB = false;
    try {
      okA = a->ReadHeaderFromBuf(buf, pos, count);
    } catch (const EAbort&) {
    }
    TMemoryStream s;
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (len) s.WriteBuffer(in.data(), len);
    s.SetPosition(0);
    try {
      okB = b->ReadHeaderFromStream(s);
    } catch (const EAbort&) {
    }
    // A false result and an exception both count as failure here, because the two forms do not
    // raise the same class for an oversized length.
    ASSERT_EQ(okA, okB) << "seed " << seed << " input " << vqtest::VectorToHex(in);
    if (okA) {
      ASSERT_EQ(a->Cls(), b->Cls());
      ASSERT_EQ(a->Constructed(), b->Constructed());
      ASSERT_EQ(a->Tag(), b->Tag());
      ASSERT_EQ(a->Length(), b->Length());
      ASSERT_EQ(pos, s.GetPosition()) << "seed " << seed;
      ASSERT_EQ(TBytes(in.data(), static_cast<size_t>(pos)), b->Header());
      ++agreed;
    }
  }
  // Guards against a run in which nearly all inputs fail and the field comparisons are hardly
  // reached.
  EXPECT_GT(agreed, 10000) << "seed " << seed;
}

// Written headers read back, and libcrypto's parser sees the same header and content lengths.
TEST(DERHeader, WrittenHeadersMatchLibcrypto) {
  const uint64_t seed = vqtest::TestSeed();
  std::mt19937_64 rng(seed);
  for (int n = 0; n < 20000; ++n) {
    const uint8_t cls = uint8_t((rng() & 3) << 6);
    const bool cons = rng() & 1;
    // Drawing the bit count first spreads the tags over the short and long encodings; plain random
    // numbers would nearly all be large. At most 24 bits are used, so the tag fits the int that
    // libcrypto returns.
    const int tagBits = int(rng() % 25);
    const uint32_t tag = uint32_t(rng() & ((uint64_t{1} << tagBits) - 1));
    // Up to 31 bits, so at most four length octets are written and the header can be read back.
    const int lenBits = int(rng() % 32);
    const int64_t length = int64_t(rng() & ((uint64_t{1} << lenBits) - 1));
    IPtr<tBaseDERHeader> w(tBaseDERHeader::CreateTag(cls, cons, tag, false, u""));
    w->SetLength(length);
    TBytes buf(cMaxDERHeaderSize);
    int32_t pos = 0, count = buf.Length();
    w->WriteHeaderToBuf(buf, pos, count);
    const int32_t hl = pos;
    IPtr<tBaseDERHeader> r(New<tBaseDERHeader>());
    // The count is cut to the octets written, so the read has to finish exactly at the end of the
    // header.
    pos = 0, count = hl;
    ASSERT_TRUE(r->ReadHeaderFromBuf(buf, pos, count)) << "seed " << seed;
    ASSERT_EQ(pos, hl);
    ASSERT_EQ(r->Cls(), cls);
    ASSERT_EQ(r->Constructed(), cons);
    ASSERT_EQ(r->Tag(), tag);
    ASSERT_EQ(r->Length(), length);
    // A copy of the pointer, because ASN1_get_object moves it past the header; the distance moved
    // is compared with hl below.
    const unsigned char* p = buf.data();
    long olen = 0;
    int otag = 0, oclass = 0;
    // The size passed covers the content as well, although the buffer holds the header alone. The
    // parser sets bit 0x80 in its result when the content length exceeds what remains, and it does
    // not read the content itself.
    const int ret = ASN1_get_object(&p, &olen, &otag, &oclass, long(hl) + long(length));
    ASSERT_EQ(ret & 0x80, 0) << "seed " << seed << " tag " << tag << " length " << length;
    ASSERT_EQ(p - buf.data(), hl);
    ASSERT_EQ(olen, length);
    ASSERT_EQ(otag, int(tag));
    ASSERT_EQ(oclass, cls);
    ASSERT_EQ((ret & V_ASN1_CONSTRUCTED) != 0, cons);
  }
}
