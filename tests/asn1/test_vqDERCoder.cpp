// The DER coder: header and integer forms, the malformed-input table, copy-back of read
// octets (non-minimal forms included, one deep edit re-encoding only its path), laziness
// (a bad component raises only when read; a mapped INTEGER class counts decodes), read-only
// rules, the copy-or-encode test, and the collector getting every object back.
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/err.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ASN1Sweeps.h"
#include "TestSchema.h"
#include "TestSupport.h"
#include "cryptort.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"
#include "vqDERUtils.h"
#include "vqReadStrm.h"

using namespace vq;
using namespace vqschema;

namespace {

using DERCoder = vqtest::tASN1SweepTest;

// Reads the digits strictly in pairs, so blanks have to be removed first, as the tables here do,
// and an odd last digit is dropped.
TBytes FromHex(const std::string& aHex) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2) v.push_back(static_cast<uint8_t>(std::stoi(aHex.substr(i, 2), nullptr, 16)));
  return TBytes(v.data(), v.size());
}
std::string ToHex(const TBytes& aBytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < aBytes.size(); ++i) {
    s += d[aBytes[i] >> 4];
    s += d[aBytes[i] & 15];
  }
  return s;
}

// The stream is gone when this returns, so components decoded later must come from octets the
// value itself holds. The value comes back read-only; tests that edit use EditContent on a fresh
// value instead.
IPtr<iASN1Base> Load(tASN1StructClass aClass, const TBytes& aDer, int64_t* aConsumed = nullptr) {
  IPtr<iASN1Base> v = aClass->CreateValue();
  tReadStream s(aDer);
  const int64_t n = v->GetStruct()->LoadFromStream(s, fmtDER());
  if (aConsumed) *aConsumed = n;
  return v;
}

// The root's class as the coder would choose it without a definition.
IPtr<iASN1Base> LoadGeneric(const TBytes& aDer) {
  IPtr<iASN1Base> v;
  // Bit 0x20 of the first octet marks a constructed element, 0xC0 holds the class and 0x1F the low
  // tag number. For A1 that gives context class, constructed, tag 1.
  if (!aDer.empty() && (aDer[0] & 0x20)) {
    v = tASN1GenericStruct::ClassRec.CreateValue();
    // With no definition to supply them, the generic structure must be given the class and tag of
    // the octets before it loads them.
    v->SetCls(aDer[0] & 0xC0);
    v->SetTag(aDer[0] & 0x1F);
  } else {
    // Tags without a class yet: any primitive class, the failure lies in the header.
    try {
      // The second octet stands in for the length, which matters for the class chosen: an INTEGER
      // of 8 octets and one of 9 get different classes.
      v = tASN1Base::DoCreatePrimitive(aDer[0] & 0xC0, aDer[0] & 0x1F, aDer.Length() > 1 ? aDer[1] : 0);
    } catch (const eASN1NotSupported&) {
      v = tASN1Null::CreateValue();
    }
  }
  tReadStream s(aDer);
  v->GetStruct()->LoadFromStream(s, fmtDER());
  return v;
}

// Without a format the value picks its own: one read by the content coder is written back without
// its header. Pass fmtDER() to get the full element in any case.
TBytes Save(tASN1Base* aValue, tASN1DataCoderClass aFormat = nullptr) {
  TMemoryStream out;
  const Int64 n = aValue->SaveToStream(out, aFormat);
  // The count returned must match what really reached the stream, since callers use it as the
  // length written.
  EXPECT_EQ(n, out.GetSize());
  return TBytes(out.Memory(), static_cast<size_t>(out.GetSize()));
}

// The pointer returned is borrowed. The interfaces taken here are released on return, so it stays
// valid only while the structure holds the item.
tASN1Base* Item(tASN1Base* aStruct, int32_t aIndex) {
  IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(aStruct));
  return s->GetItems(aIndex)->GetStruct();
}

// Loading leaves the contents of components undecoded. Expanding the structure and then asking for
// its value notation forces them to be read, so an error put off by loading comes out here.
void ReadAll(tASN1Base* aValue) {
  aValue->ExpandFull();
  (void)aValue->ContentAsASN1Value();
}

// "<class>: <message>" of what f raises (a library exception), or "" when nothing.
std::string Raised(const std::function<void()>& f) {
  // Only the library's own Exception is turned into text. Anything else escapes and fails the
  // test.
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "";
}

// Record = { version 1, id [0] 7, big [1] { 42 }, inner { count 3, color green }, list { 1, 2 } }
const std::string kRecord = "301b" "020101" "800107" "a10302012a" "3006020103" "0a0101" "3006020101020102";
// The same read leniently: long length forms, a non-minimal INTEGER, an empty INTEGER.
const std::string kLenient = "30811c" "0202007f" "8000" "a10302012a" "3006020103" "0a0101" "30810602010102" "0102";

// ---------------------------------------------------------------------------------------
// Forms

TEST(DERHeaderOctets, PrependsInPlaceThenSpillsKeepingTheOrder) {
  // Headers are prepended outermost last; the octets read outermost first, in place and
  // once they no longer fit.
  dercoder::tDERHeaderOctets h;
  // Built with plain vector inserts, this is the reference the header buffer is compared with
  // after every step.
  std::vector<uint8_t> want;
  for (uint8_t k = 1; k <= 40; ++k) {
    // For k from 1 to 40 the three values stay in 1 to 40, 101 to 140 and 201 to 240. They fit an
    // octet and never repeat, so a misplaced or lost octet is seen.
    const uint8_t chunk[3] = {k, static_cast<uint8_t>(k + 100), static_cast<uint8_t>(k + 200)};
    h.Prepend(chunk, 3);
    want.insert(want.begin(), chunk, chunk + 3);
    // Checked after each header, so the step at which the octets outgrow their place is covered
    // wherever that happens.
    ASSERT_EQ(h.size(), want.size());
    ASSERT_EQ(std::memcmp(h.data(), want.data(), want.size()), 0) << "after " << int(k) << " headers";
  }
  // Assign replaces what was there, even after the octets have spilled: the size is 2, not 122.
  h.Assign(want.data(), 2);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(std::memcmp(h.data(), want.data(), 2), 0);
}

TEST_F(DERCoder, HeaderFormsAgreeWithLibcrypto) {
  IPtr<iASN1DataCoder> c = fmtDER()->CreateCoder();
  auto* der = static_cast<tDERCoder*>(c->GetCoder());
  // The rows sit on both sides of each change of form. Tag 30 fits the first octet and 31 is the
  // first to need octets of its own; length 127 is one octet and 128 becomes 81 80.
  struct {
    Byte Cls;
    bool Cons;
    Cardinal Tag;
    int32_t Len;
    const char* Hex;
  } fixed[] = {
      {0, false, 30, 0, "1e00"},           {0, false, 31, 0, "1f1f00"},        {cASN1Context, true, 127, 127, "bf7f7f"},
      {0, false, 128, 128, "1f81008180"},  {0, false, 16383, 256, "1fff7f820100"}, {0, false, 16384, 65535, "1f818000 82ffff"},
      {cASN1Private, false, 0xFFFFFFFEu, 65536, "df8fffffff7e 83010000"},
      {cASN1Application, true, 2097152, 16777216, "7f81808000 8401000000"},
  };
  for (const auto& f : fixed) {
    int32_t len = f.Len;
    TBytes h;
    // The length goes in as that of the contents and comes back with the header added, ready for
    // the enclosing element. For tag 128 and length 128 the header 1f81008180 has 5 octets, so 133
    // comes back.
    der->InternalEncodeHeader({f.Cls, f.Cons, f.Tag, atkDefault, {}}, len, h);
    std::string want = f.Hex;
    want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
    EXPECT_EQ(ToHex(h), want) << f.Tag;
    EXPECT_EQ(len, f.Len + h.Length());
  }
  // Random headers read back by libcrypto's parser (seed printed).
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int i = 0; i < 2000; ++i) {
    const Byte cls = static_cast<Byte>((rng() & 3) << 6);
    const bool cons = rng() & 1;
    // A third of the tags stay below 31 to exercise the short form, which a plain draw from 2^24
    // numbers would hardly ever hit.
    const Cardinal tag = rng() % 3 == 0 ? rng() % 31 : rng() % (1u << 24);
    // A third of the lengths lie below 200, around the change at 128. The others stay under 2^30,
    // so adding the header cannot overflow int32_t.
    const int32_t len = static_cast<int32_t>(rng() % 3 == 0 ? rng() % 200 : rng() % (1u << 30));
    int32_t l = len;
    TBytes h;
    der->InternalEncodeHeader({cls, cons, tag, atkDefault, {}}, l, h);
    std::vector<uint8_t> buf(h.begin(), h.end());
    const unsigned char* p = buf.data();
    long plen = 0;
    int ptag = 0, pcls = 0;
    // libcrypto checks the length against the octets that follow: say they all follow.
    ERR_clear_error();
    // The call moves p past the header it parsed, which gives the header's length below. Bit 0x80
    // of the result reports an error and V_ASN1_CONSTRUCTED the constructed form.
    const int r = ASN1_get_object(&p, &plen, &ptag, &pcls, static_cast<long>(buf.size()) + len);
    ASSERT_FALSE(r & 0x80) << ToHex(h);
    EXPECT_EQ((r & V_ASN1_CONSTRUCTED) != 0, cons);
    EXPECT_EQ(static_cast<uint32_t>(ptag), tag);
    EXPECT_EQ(pcls, cls);
    EXPECT_EQ(plen, len);
    EXPECT_EQ(p - buf.data(), h.Length());
  }
}

TEST_F(DERCoder, IntegerContents) {
  IPtr<iASN1DataCoder> c = fmtDER()->CreateCoder();
  tASN1DataCoder* der = c->GetCoder();
  // Contents are two's complement in the fewest octets. 128 needs a leading 00, since 80 alone
  // reads as -128, and -129 needs ff7f because 7f alone is positive.
  const std::pair<Int64, const char*> cases[] = {
      {0, "00"},           {127, "7f"},          {128, "0080"},       {-128, "80"},   {-129, "ff7f"},
      {255, "00ff"},       {256, "0100"},        {-1, "ff"},          {INT64_MAX, "7fffffffffffffff"},
      {INT64_MIN, "8000000000000000"},
  };
  for (const auto& [v, hex] : cases) EXPECT_EQ(ToHex(der->WriteSmallInteger(v)), hex) << v;
  // Both sides of every octet boundary: 2^(8k-1) - 1 and 2^(8k-1), -2^(8k-1) and -2^(8k-1) - 1.
  for (int k = 1; k < 8; ++k) {
    const Int64 edge = Int64{1} << (8 * k - 1);
    const std::string zeros(2 * (k - 1), '0'), ones(2 * (k - 1), 'f');
    EXPECT_EQ(ToHex(der->WriteSmallInteger(edge)), "0080" + zeros) << k;
    EXPECT_EQ(ToHex(der->WriteSmallInteger(edge - 1)), "7f" + ones) << k;
    EXPECT_EQ(ToHex(der->WriteSmallInteger(-edge)), "80" + zeros) << k;
    EXPECT_EQ(ToHex(der->WriteSmallInteger(-edge - 1)), "ff7f" + ones) << k;
  }
  // An INTEGER without a value is zero, one content octet.
  EXPECT_EQ(ToHex(der->WriteLargeInteger(IPtr<iDSInteger>())), "00");
  // Into a caller's buffer at an offset.
  TBytes buf(4);
  // The two octets ff 7f go to places 1 and 2 and those around them stay 0. The result must share
  // the caller's storage; a copy would leave buf unfilled.
  TBytes r = der->WriteSmallInteger(-129, buf, 1);
  EXPECT_TRUE(r.SameStorage(buf));
  EXPECT_EQ(ToHex(buf), "00ff7f00");
}

// ---------------------------------------------------------------------------------------
// Local schema: a triple whose third component is a BOOLEAN, version groups, bad groups.

class tTriple : public tASN1Class<tTriple, tASN1CustomStruct, "tTriple"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// Each tag definition starts with class, constructed flag and tag number. The BOOLEAN comes last,
// so the two integers before it can be read even when its contents are bad.
constexpr tASN1FieldDefinition kTripleFields[] = {
    {.fTagDef = {0, false, 2, atkDefault, u"a"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {0, false, 2, atkDefault, u"b"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {0, false, 1, atkDefault, u"c"}, .fClass = &tASN1Boolean::ClassRec}};
constexpr tASN1ClassDefinition kTripleDef{.fMetaTypeName = u"T.Triple", .fTags = kSequenceTag, .fFields = kTripleFields};
// The definition is handed out by address, so it and the field table it points to need static
// storage.
const tASN1ClassDefinition* tTriple::MetaData(tASN1StructClass) { return &kTripleDef; }

// T.Group ::= SEQUENCE { a INTEGER, [[2: b [0] IMPLICIT INTEGER, c [1] IMPLICIT INTEGER OPTIONAL ]],
//                        [[3: d [2] IMPLICIT INTEGER OPTIONAL, e [3] IMPLICIT INTEGER ]] }
class tGroup : public tASN1Class<tGroup, tASN1CustomStruct, "tGroup"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// The entries of kind atkVersion are not components: they have no class, open a version group and
// carry the version in the tag number. A group that has begun must be complete apart from its
// OPTIONAL fields, and c may not appear when b is absent.
constexpr tASN1FieldDefinition kGroupFields[] = {
    {.fTagDef = {0, false, 2, atkDefault, u"a"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {0, false, 2, atkVersion, u""}, .fOptSpec = aosExtensionVersionBegin},
    {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"b"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {cASN1Context, false, 1, atkImplicit, u"c"}, .fOptSpec = aosOptional, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {0, false, 3, atkVersion, u""}, .fOptSpec = aosExtensionVersionBegin},
    {.fTagDef = {cASN1Context, false, 2, atkImplicit, u"d"}, .fOptSpec = aosOptional, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {cASN1Context, false, 3, atkImplicit, u"e"}, .fClass = &tASN1SmallInteger::ClassRec}};
constexpr tASN1ClassDefinition kGroupDef{.fMetaTypeName = u"T.Group", .fTags = kSequenceTag, .fFields = kGroupFields};
const tASN1ClassDefinition* tGroup::MetaData(tASN1StructClass) { return &kGroupDef; }

class tBadKind : public tASN1Class<tBadKind, tASN1CustomStruct, "tBadKind"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// The group marker has the kind atkDefault instead of atkVersion, which the coder must report.
constexpr tASN1FieldDefinition kBadKindFields[] = {
    {.fTagDef = {0, false, 2, atkDefault, u"a"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {0, false, 2, atkDefault, u""}, .fOptSpec = aosExtensionVersionBegin}};
constexpr tASN1ClassDefinition kBadKindDef{.fMetaTypeName = u"T.BadKind", .fTags = kSequenceTag, .fFields = kBadKindFields};
const tASN1ClassDefinition* tBadKind::MetaData(tASN1StructClass) { return &kBadKindDef; }

class tBadVersion : public tASN1Class<tBadVersion, tASN1CustomStruct, "tBadVersion"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// The versions go from 3 down to 2. They have to rise, so the second marker is the one refused.
constexpr tASN1FieldDefinition kBadVersionFields[] = {
    {.fTagDef = {0, false, 3, atkVersion, u""}, .fOptSpec = aosExtensionVersionBegin},
    {.fTagDef = {0, false, 2, atkVersion, u""}, .fOptSpec = aosExtensionVersionBegin}};
constexpr tASN1ClassDefinition kBadVersionDef{.fMetaTypeName = u"T.BadVersion", .fTags = kSequenceTag, .fFields = kBadVersionFields};
const tASN1ClassDefinition* tBadVersion::MetaData(tASN1StructClass) { return &kBadVersionDef; }

class tVersionOne : public tASN1Class<tVersionOne, tASN1CustomStruct, "tVersionOne"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// Version 1 is refused even as the first group; the accepted definition above starts at 2.
constexpr tASN1FieldDefinition kVersionOneFields[] = {
    {.fTagDef = {0, false, 1, atkVersion, u""}, .fOptSpec = aosExtensionVersionBegin}};
constexpr tASN1ClassDefinition kVersionOneDef{.fMetaTypeName = u"T.VersionOne", .fTags = kSequenceTag, .fFields = kVersionOneFields};
const tASN1ClassDefinition* tVersionOne::MetaData(tASN1StructClass) { return &kVersionOneDef; }

// Wraps an empty SEQUENCE aLevels times, so the result has aLevels + 1 of them: Nested(0) is 3000
// and Nested(1) is 30023000.
std::string Nested(int aLevels) {
  TBytes inner = FromHex("3000");
  for (int i = 0; i < aLevels; ++i) {
    IPtr<iASN1DataCoder> c = fmtDER()->CreateCoder();
    // The encoder adds the header to this variable, so it is set from the current contents on each
    // round.
    int32_t len = inner.Length();
    TBytes h;
    static_cast<tDERCoder*>(c->GetCoder())->InternalEncodeHeader({0, true, 16, atkDefault, {}}, len, h);
    TBytes both(h.size() + inner.size());
    std::memcpy(both.data(), h.data(), h.size());
    std::memcpy(both.data() + h.size(), inner.data(), inner.size());
    inner = std::move(both);
  }
  return ToHex(inner);
}

// ---------------------------------------------------------------------------------------
// The malformed table: where each input fails (on loading or on reading everything) and
// with what; nothing outside the buffer is touched (ASan).

struct tBad {
  const char* Name;
  tASN1StructClass Class;  // nil: read without a definition
  std::string Hex;
  // True when loading itself must raise; false when loading must succeed and only reading the
  // components raises.
  bool OnLoad;
  std::string Error;
};

TEST_F(DERCoder, MalformedTable) {
  // Eight empty NULL elements take 16 octets and push the next header to offset 16. There 16 +
  // 0x7FFFFFF0 makes 0x80000000, one more than int32_t can hold, so a sum of offset and length
  // cannot be relied on to catch it.
  const std::string sixteen = "05000500050005000500050005000500";
  // The root is read from the stream and nested elements from the buffer, so the same defect is
  // listed for both and may be reported differently: five length octets give eASN1DataError on the
  // stream and eInvalidTag in the buffer. A length of 80000000 is negative as int32_t and gets the
  // message for an indefinite one.
  const std::vector<tBad> table = {
      {"indefinite root", nullptr, "30800000", true, "eASN1DataError: Unsupported encoding: Indefinite lengths not allowed in DER"},
      {"indefinite nested", nullptr, "300430800000", true, "eASN1DataError: Indefinite length inside length specified data"},
      {"negative length nested", nullptr, "3006048480000000", true, "eASN1DataError: Indefinite length inside length specified data"},
      {"negative length root", nullptr, "048480000000", true, "eASN1DataError: Unsupported encoding: Indefinite lengths not allowed in DER"},
      {"five length octets, stream", nullptr, "04850100000000", true, "eASN1DataError: Too large field: ~2^40 octets"},
      {"five length octets, buffer", nullptr, "300704850100000000", true, "eInvalidTag: Too large field\r\n~2^40 octets - 04 85"},
      {"84 7F FF FF F0 at offset 16", nullptr, "3015" + sixteen + "04847ffffff0", true, "eASN1DataError: Reading beyond end of data"},
      {"element past its window", nullptr, "3003020505", true, "eASN1DataError: Reading beyond end of data"},
      {"six-octet tag, buffer", nullptr, "30071f9080808000 00", true, "eInvalidTag: Too large tag number - 1F 90 80 80 80 00"},
      {"six-octet tag, stream", nullptr, "1f908080801000", true, "eInvalidTag: Too large tag number - 1F 90 80 80 80 10"},
      {"partial header ending a structure", nullptr, "30040201001f", true, "eASN1DataError: Reading beyond end of data"},
      {"stream declares 2 GiB", nullptr, "04847fffffff0001", true, "EReadError: Stream read error"},
      {"stream ends in the header", nullptr, "3082", true, "EReadError: Stream read error"},
      {"nesting 129", nullptr, Nested(129), true, "eASN1DataError: Nesting too deep in tASN1GenericStruct"},
      {"nested longer than its explicit window", &tRecord::ClassRec,
       "301b" "020101" "800107" "a103020501" "3006020103" "0a0101" "3006020101020102", false,
       "eASN1DataError: Reading beyond end of data"},
      {"negative length under the extension marker", &tRecord::ClassRec,
       "3022" "020101" "800107" "a10302012a" "3006020103" "0a0101" "3006020101020102" "9f1f8480000000", true,
       "eASN1DataError: Indefinite length inside length specified data"},
      {"BOOLEAN 01", &tTriple::ClassRec, "3009020101020102010101", false, "eInvalidDERData: Not a legal BOOLEAN value"},
      {"BOOLEAN empty", &tTriple::ClassRec, "30080201010201020100", false, "eInvalidDERData: Not a legal BOOLEAN value"},
      {"NULL with content", &tInner::ClassRec, "3006020103" "050100", false, "eASN1DataError: Could not interpret contents"},
      {"missing mandatory field", &tInner::ClassRec, "30030a0101", true, "eASN1DataError: Field count missing from VqTest.Inner"},
      {"unexpected extension field", &tGroup::ClassRec, "3006020101810102", true,
       "eASN1DataError: Unexpected extension field c in T.Group"},
      {"group field missing", &tGroup::ClassRec, "3009020101800101820103", true, "eASN1DataError: Field e missing from T.Group"},
      {"version-group kind", &tBadKind::ClassRec, "3003020101", true,
       "eASN1DataError: Illegal TagKind of ExtensionVersionBegin in T.BadKind"},
      {"version-group order", &tBadVersion::ClassRec, "3000", true,
       "eASN1DataError: Illegal version number 2 of ExtensionVersionBegin in T.BadVersion"},
      {"version 1", &tVersionOne::ClassRec, "3000", true,
       "eASN1DataError: Illegal version number 1 of ExtensionVersionBegin in T.VersionOne"},
      {"SEQUENCE OF above its SIZE", &tRecord::ClassRec,
       "3024" "020101" "800107" "a10302012a" "3006020103" "0a0101" "300f020101020102020103020104020105", false,
       "eASN1DataError: Range error in VqTest.IntList"},
      {"SEQUENCE OF below its SIZE", &tRecord::ClassRec, "3015" "020101" "800107" "a10302012a" "3006020103" "0a0101" "3000", false,
       "eASN1DataError: Range error in VqTest.IntList"},
  };
  for (const tBad& b : table) {
    SCOPED_TRACE(b.Name);
    std::string hex = b.Hex;
    // Some rows have blanks for the reader's sake, and FromHex would take one for a digit of a
    // pair.
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    const TBytes der = FromHex(hex);
    // Declared outside the lambda so that a value that loads is still there for the reads below.
    IPtr<iASN1Base> v;
    const std::string onLoad = Raised([&] { v = b.Class ? Load(b.Class, der) : LoadGeneric(der); });
    if (b.OnLoad) {
      EXPECT_EQ(onLoad, b.Error);
      // The load has raised, so v was never assigned and there is nothing to read.
      continue;
    }
    // ASSERT and not EXPECT, since the reads below need the value.
    ASSERT_EQ(onLoad, "");
    EXPECT_EQ(Raised([&] { ReadAll(v->GetStruct()); }), b.Error);
    // The value that failed stays unread: asking again fails the same way.
    EXPECT_EQ(Raised([&] { ReadAll(v->GetStruct()); }), b.Error);
  }
}

TEST_F(DERCoder, AcceptedEdges) {
  // Nesting 128 levels below the root reads, is written back and rebuilt.
  IPtr<iASN1Base> deep = LoadGeneric(FromHex(Nested(128)));
  ReadAll(deep->GetStruct());
  // This pins the nesting limit from the accepted side; one level more is refused in the malformed
  // table.
  EXPECT_EQ(ToHex(Save(deep->GetStruct())), Nested(128));
  // A BOOLEAN of two octets keeps the first one's reading.
  IPtr<iASN1Base> t = Load(&tTriple::ClassRec, FromHex("300a0201010201020102ff00"));
  EXPECT_TRUE(Item(t->GetStruct(), 2)->ContentAsBoolean());
  // Octets after the last known component are accepted and copied back.
  const TBytes trailing = FromHex("300a0201030a01010400" "0500");
  IPtr<iASN1Base> inner = Load(&tInner::ClassRec, trailing);
  ReadAll(inner->GetStruct());
  // Two elements, 0400 and 0500, follow the color. Neither has an item to hold it, so they can
  // only return by copying the octets read.
  EXPECT_EQ(Save(inner->GetStruct()), trailing);
  // The largest tag number reads.
  IPtr<iASN1Base> big = LoadGeneric(FromHex("3007" "bf8fffffff7e00"));
  // The five tag octets 8f ff ff ff 7e carry seven bits each, which add up to 0xFFFFFFFE.
  EXPECT_EQ(Item(big->GetStruct(), 0)->GetTag(), 0xFFFFFFFEu);
}

TEST_F(DERCoder, EveryCutOfARecordFailsCleanly) {
  const TBytes der = FromHex(kRecord);
  // The loop ends before the full size, so at least one octet is missing on each round. Round 0
  // tries an empty stream.
  for (size_t k = 0; k < der.size(); ++k) {
    SCOPED_TRACE(k);
    // Cut on the stream.
    TBytes cut(der.data(), k);
    IPtr<iASN1Base> v;
    // The root announces 27 content octets and the stream holds fewer, so the failure has to come
    // from reading the stream.
    EXPECT_NE(Raised([&] {
                IPtr<iASN1Base> r = tRecord::CreateValue();
                tReadStream s(cut);
                r->GetStruct()->LoadFromStream(s, fmtDER());
                ReadAll(r->GetStruct());
              }),
              "");
    // Cut inside the buffer: the root's length says what is left.
    if (k < 2) continue;
    // The root's own two octets are left out and written anew below with the shorter length. The
    // outer element is then consistent, and the error must come from its components.
    TBytes inner(k - 2);
    if (!inner.empty()) std::memcpy(inner.data(), der.data() + 2, inner.size());
    TBytes wrapped(inner.size() + 2);
    wrapped[0] = 0x30;
    // One length octet is enough, since at most 26 octets are wrapped and the short form goes up
    // to 127.
    wrapped[1] = static_cast<uint8_t>(inner.size());
    if (!inner.empty()) std::memcpy(wrapped.data() + 2, inner.data(), inner.size());
    const std::string r = Raised([&] {
      IPtr<iASN1Base> x = Load(&tRecord::ClassRec, wrapped);
      ReadAll(x->GetStruct());
    });
    // A cut between components can still be a whole Record (lists are the last component).
    if (k != der.size()) {
      // A cut that falls exactly between two components must raise as well. With k = 21 everything
      // up to Inner is whole and only the list is gone.
      EXPECT_NE(r, "") << ToHex(wrapped);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Copy-back

TEST_F(DERCoder, UnchangedSaveIsByteIdentical) {
  for (const std::string& hex : {kRecord, kLenient}) {
    SCOPED_TRACE(hex);
    const TBytes der = FromHex(hex);
    int64_t consumed = 0;
    IPtr<iASN1Base> v = Load(&tRecord::ClassRec, der, &consumed);
    // The consumed count covers the root's header as well as its contents.
    EXPECT_EQ(consumed, der.Length());
    EXPECT_EQ(Save(v->GetStruct()), der);  // before anything was read
    ReadAll(v->GetStruct());
    EXPECT_EQ(Save(v->GetStruct()), der);  // after everything was read
    // Naming the format the value was read with must not force a new encoding: the lenient octets
    // would come out shorter.
    EXPECT_EQ(Save(v->GetStruct(), fmtDER()), der);
  }
  IPtr<iASN1Base> v = Load(&tRecord::ClassRec, FromHex(kLenient));
  tASN1Base* r = v->GetStruct();
  // The contents 00 7f have a needless leading zero and still read as 127.
  EXPECT_EQ(Item(r, rVersion)->ContentAsInt64(), 127);
  // The element 80 00 has no content octets at all and reads as 0.
  EXPECT_EQ(Item(r, rId)->ContentAsInt64(), 0);
  EXPECT_EQ(Item(r, rLevel)->ContentAsInt64(), 1);  // the DEFAULT, filled in
}

TEST_F(DERCoder, OneDeepEditReencodesOnlyItsPath) {
  const TBytes der = FromHex(kLenient);
  IPtr<iASN1Base> v = tRecord::CreateValue();
  // EditContent takes the same octets as Load but leaves the value writable, which the edit below
  // needs.
  v->GetStruct()->EditContent(der);  // read, writable
  tASN1Base* count = Item(Item(v->GetStruct(), rInner), iCount);
  // The change has to reach Inner and the root, or they would copy their old octets and the 5
  // would be lost on saving.
  count->EditContent(5);
  const std::string out = ToHex(Save(v->GetStruct(), fmtDER()));
  // The root and Inner are written anew (short length forms); the components beside the
  // path keep their read octets, non-minimal ones included.
  EXPECT_EQ(out, "301c" "0202007f" "8000" "a10302012a" "3006020105" "0a0101" "308106020101020102");
}

TEST_F(DERCoder, ReadOnlyEditsFailFirst) {
  const TBytes der = FromHex(kLenient);
  IPtr<iASN1Base> v = Load(&tRecord::ClassRec, der);
  tASN1Base* version = Item(v->GetStruct(), rVersion);
  // Each way of changing a value has to refuse before it touches anything: the flag checked next
  // is still false, and the final save gives the octets that were read.
  EXPECT_EQ(Raised([&] { version->SetModified(true); }),
            "eASN1Error: Attempt to modify ReadOnly instance of tASN1SmallInteger");
  EXPECT_FALSE(version->GetModified());
  EXPECT_EQ(Raised([&] { version->MarkModified(true); }),
            "eASN1Error: Attempt to modify ReadOnly instance of tASN1SmallInteger");
  EXPECT_EQ(Raised([&] { version->EditContent(9); }), "eASN1Error: Attempt to modify ReadOnly instance of tASN1SmallInteger");
  // The message names the class of the instance that was asked, here the root and not a component.
  EXPECT_EQ(Raised([&] { v->GetStruct()->EditContent(der); }), "eASN1Error: Attempt to modify ReadOnly instance of tRecord");
  EXPECT_EQ(Save(v->GetStruct()), der);
  // Made writable and marked, a value never read is encoded from its real contents.
  version->SetReadOnly(false);
  version->MarkModified(true);
  // The interface is held here so that the item stays alive through both calls.
  IPtr<iASN1Base> id = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(v->GetStruct()))->GetItems(rId);
  id->GetStruct()->SetReadOnly(false);
  id->GetStruct()->MarkModified(true);
  // The root is made writable as well, since it takes part in the new encoding of its components.
  v->GetStruct()->SetReadOnly(false);
  // The two marked values come out in their shortest form: 0202007f becomes 02017f, and the empty
  // id becomes 800100. The list was not marked and keeps its long length form.
  EXPECT_EQ(ToHex(Save(v->GetStruct())), "301c" "02017f" "800100" "a10302012a" "3006020103" "0a0101" "308106020101020102");
}

TEST_F(DERCoder, ReadingIntoAUsedValueDropsWhatItHad) {
  IPtr<iASN1Base> v = tRecord::CreateValue();
  v->GetStruct()->EditContent(FromHex(kRecord));
  // Reading the count first makes sure that Inner already has decoded items, the ones that must
  // not survive the next edit.
  EXPECT_EQ(Item(Item(v->GetStruct(), rInner), iCount)->ContentAsInt64(), 3);
  // Inner read anew from other octets: the old items go, the parent writes the new ones.
  tASN1Base* inner = Item(v->GetStruct(), rInner);
  inner->EditContent(FromHex("3006020109" "0a0102"));
  EXPECT_EQ(Item(inner, iCount)->ContentAsInt64(), 9);
  // Only Inner was edited, but the root must count as modified too, or saving would copy its old
  // octets.
  EXPECT_TRUE(v->GetStruct()->GetModified());
  EXPECT_EQ(ToHex(Save(v->GetStruct())), "301b" "020101" "800107" "a10302012a" "3006020109" "0a0102" "3006020101020102");
  // Copying contents from another value.
  IPtr<iASN1Base> other = Load(&tInner::ClassRec, FromHex("3006020104" "0a0100"));
  // The source is read-only and the target writable; the copy must leave Inner editable content of
  // its own and make the root write it.
  inner->CopyContents(other.get());
  // A 9 here would be an item left over from the earlier edit.
  EXPECT_EQ(Item(inner, iCount)->ContentAsInt64(), 4);
  EXPECT_EQ(ToHex(Save(v->GetStruct())), "301b" "020101" "800107" "a10302012a" "3006020104" "0a0100" "3006020101020102");
}

TEST_F(DERCoder, CopyOrEncodeTest) {
  IPtr<iASN1Base> v = tRecord::CreateValue();
  v->GetStruct()->EditContent(FromHex(kRecord));
  tASN1Base* inner = Item(v->GetStruct(), rInner);
  IPtr<iASN1DataCoder> second = fmtDER()->CreateCoder();
  IPtr<iASN1DataCoder> content = fmtDERContent()->CreateCoder();
  int32_t o = -1, l = -1;
  tASN1DataCoder* reader = nullptr;
  // Asks whether the octets read for Inner can be copied as they are and, if so, where they lie
  // and which coder holds them. The coder asked is a new one, so the reader returned is the root's
  // and not itself.
  ASSERT_TRUE(second->GetCoder()->EnsureGetOffsetLengthAndCoder(inner, o, l, reader));
  EXPECT_EQ(reader, v->GetStruct()->ReadingCoder());
  // Three components of 3, 3 and 5 octets come first, then the two header octets of Inner: 11 + 2
  // = 13.
  EXPECT_EQ(o, 13);  // the contents of Inner in the root's content octets
  EXPECT_EQ(l, 6);
  // Any DER coder may copy; the content coder is one.
  EXPECT_TRUE(reader->ClassType()->FormatIsEnsured(content->GetCoder()));
  // Changing one leaf makes the octets of Inner and of the root out of date, so the answer must
  // turn to false for both.
  Item(inner, iColor)->EditContent(u"blue");
  EXPECT_FALSE(second->GetCoder()->EnsureGetOffsetLengthAndCoder(inner, o, l, reader));
  EXPECT_FALSE(second->GetCoder()->EnsureGetOffsetLengthAndCoder(v->GetStruct(), o, l, reader));
  // A value without meta tags has one tag, its own.
  IPtr<iASN1Base> g = LoadGeneric(FromHex("a1020500"));
  EXPECT_EQ(second->GetCoder()->GetTagCount(g->GetStruct()), 1);
  tASN1TagDefinition t;
  bool skip = true;
  second->GetCoder()->GetTagDefinition(g->GetStruct(), 0, t, skip);
  EXPECT_EQ(t.fCls, cASN1Context);
  EXPECT_TRUE(t.fConstructed);
  // The octet A1 gives all three parts: class 80, constructed, tag 1.
  EXPECT_EQ(t.fTag, 1u);
  EXPECT_FALSE(skip);
}

TEST_F(DERCoder, CopyStreamedContentsAndContentCoder) {
  IPtr<iASN1Base> src = Load(&tRecord::ClassRec, FromHex(kLenient));
  IPtr<iASN1Base> dst = tRecord::CreateValue();
  fmtDER()->CopyStreamedContents(src, dst);
  // The target was created writable. Taking over read octets makes it read-only, as loading does.
  EXPECT_TRUE(dst->GetStruct()->GetReadOnly());
  // The long length forms are still there, so the octets were copied and not encoded again.
  EXPECT_EQ(Save(dst->GetStruct()), FromHex(kLenient));
  EXPECT_TRUE(dst->GetStruct()->Compare(src));
  // Contents without the outer header, read and written by the content coder.
  const TBytes contents = FromHex("0201030a0101");
  IPtr<iASN1Base> c = tInner::CreateValue();
  tReadStream s(contents);
  // There is no header to give a length, so the contents run to the end of the stream, all 6
  // octets.
  EXPECT_EQ(c->GetStruct()->LoadFromStream(s, fmtDERContent()), 6);
  EXPECT_EQ(Item(c->GetStruct(), iCount)->ContentAsInt64(), 3);
  // With no format named, the value is written the way it was read, again without a header.
  EXPECT_EQ(Save(c->GetStruct()), contents);
  EXPECT_EQ(ToHex(Save(c->GetStruct(), fmtDER())), "3006" "0201030a0101");
  // The octets are valid DER, but a constructed SEQUENCE cannot be read into a BOOLEAN, and the
  // message names the coder that tried.
  EXPECT_EQ(Raised([&] { Load(&tASN1Boolean::ClassRec, FromHex("3000")); }),
            "eASN1DataError: Unable to read BOOLEAN using coder tDERCoder");
}

// ---------------------------------------------------------------------------------------
// Laziness

// An INTEGER class that counts its decodes, mapped over the framework's INTEGER.
std::atomic<int32_t> gDecodes{0};
class tCountingInteger : public tASN1Class<tCountingInteger, tASN1LargeInteger, "tCountingInteger"> {
 public:
  // Counts first and then lets the base class decode, so the value behaves like a normal INTEGER.
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override {
    ++gDecodes;
    tASN1LargeInteger::DoEnsureContentsRead(aCoder, aOffset, aLength);
  }
};
class tManyIntegers : public tASN1Class<tManyIntegers, tASN1CustomOFStruct, "tManyIntegers"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// The element class is the one that gets mapped, not the counting class itself, so the elements
// show which class the mapping picks.
constexpr tASN1FieldDefinition kManyFields[] = {
    {.fTagDef = {0, false, 2, atkDefault, u""}, .fClass = &tASN1CustomInteger::ClassRec}};
constexpr tASN1ClassDefinition kManyDef{.fMetaTypeName = u"T.Many", .fTags = kSequenceTag, .fFields = kManyFields};
const tASN1ClassDefinition* tManyIntegers::MetaData(tASN1StructClass) { return &kManyDef; }

TEST_F(DERCoder, BadComponentRaisesOnlyWhenRead) {
  IPtr<iASN1Base> t = Load(&tTriple::ClassRec, FromHex("3009020101020102010101"));
  EXPECT_EQ(Item(t->GetStruct(), 0)->ContentAsInt64(), 1);
  EXPECT_EQ(Item(t->GetStruct(), 1)->ContentAsInt64(), 2);
  // DER knows only 00 and ff for a BOOLEAN, so 01 is refused, but not before this component is
  // asked for.
  EXPECT_EQ(Raised([&] { Item(t->GetStruct(), 2)->ContentAsBoolean(); }), "eInvalidDERData: Not a legal BOOLEAN value");
  // The failed read must leave the octets alone: the structure is still written back exactly as it
  // came.
  EXPECT_EQ(Save(t->GetStruct()), FromHex("3009020101020102010101"));
}

TEST_F(DERCoder, MappedIntegerCountsDecodesOfOneElement) {
  // The mapping is shared by the whole program, so the former class is kept here and registered
  // again at the end. Otherwise later tests would get counting integers.
  tASN1StructClass before = tASN1CustomInteger::ClassRec.GetActualClass();
  tCountingInteger::ClassRec.RegisterAsMappedClass(true);
  EXPECT_EQ(tASN1CustomInteger::ClassRec.GetActualClass(), &tCountingInteger::ClassRec);
  constexpr int32_t n = 100000;
  // The contents take 300000 octets, or 0x0493E0, so the length is 83 followed by 04 93 e0.
  std::vector<uint8_t> der = {0x30, 0x83, static_cast<uint8_t>((3 * n) >> 16), static_cast<uint8_t>((3 * n) >> 8),
                              static_cast<uint8_t>(3 * n)};
  // Values stay below 100, so each fits one content octet without a sign octet and each element
  // takes exactly three octets.
  for (int32_t i = 0; i < n; ++i) der.insert(der.end(), {0x02, 0x01, static_cast<uint8_t>(i % 100)});
  // Reset just before loading, so the counts below include any decode done by the load itself.
  gDecodes = 0;
  {
    IPtr<iASN1Base> v = Load(&tManyIntegers::ClassRec, TBytes(der.data(), der.size()));
    IPtr<iASN1Base> first = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(v->GetStruct()))->GetItems(0);
    EXPECT_STREQ(first->GetStruct()->ClassName(), "tCountingInteger");
    EXPECT_EQ(first->GetStruct()->ContentAsInt64(), 0);
    // One decode for the one element read, out of 100000; loading and fetching the item add none.
    EXPECT_EQ(gDecodes.load(), 1);
    EXPECT_EQ(Save(v->GetStruct()), TBytes(der.data(), der.size()));
    EXPECT_EQ(gDecodes.load(), 1);  // copied, not decoded
  }
  // The loaded values went out of scope with the block above, so no counting integer from this
  // test is left when the mapping changes back.
  before->RegisterAsMappedClass(true);
  EXPECT_EQ(tASN1CustomInteger::ClassRec.GetActualClass(), before);
}

TEST_F(DERCoder, LargeIntegersReadAndWritten) {
  // More than 8 octets: a large integer without a definition; 8: a small one.
  IPtr<iASN1Base> g = LoadGeneric(FromHex("3015" "0209010000000000000000" "02087fffffffffffffff"));
  // The class follows from the content length: 9 octets here and 8 in the next element.
  EXPECT_STREQ(Item(g->GetStruct(), 0)->ClassName(), "tASN1LargeInteger");
  EXPECT_STREQ(Item(g->GetStruct(), 1)->ClassName(), "tASN1SmallInteger");
  // The contents 01 and eight zero octets are 2^64, one more than 64 bits can hold, so the text
  // form works where ContentAsInt64 below has to raise.
  EXPECT_EQ(Item(g->GetStruct(), 0)->ContentAsString(), u"18446744073709551616");
  EXPECT_EQ(Item(g->GetStruct(), 1)->ContentAsInt64(), INT64_MAX);
  EXPECT_EQ(Raised([&] { Item(g->GetStruct(), 0)->ContentAsInt64(); }), "eASN1DataError: Value is too large for transform");
  // Value notation of a generic structure.
  EXPECT_EQ(g->GetStruct()->ContentAsASN1Value(),
            u"{\r\n   INTEGER: 18446744073709551616,\r\n   INTEGER (SIZE(0..8)): 9223372036854775807\r\n}");
}

TEST_F(DERCoder, StartUpMakesDERTheDefaultCoder) {
  // Holds before any coder was made by this test, so it comes from start-up alone.
  EXPECT_EQ(tASN1DataCoder::DefaultCoderClass(), fmtDER());
  EXPECT_STREQ(fmtDER()->ClassName(), "tDERCoder");
  EXPECT_EQ(fmtDERContent()->fParent, fmtDER());
  RestartModulesFrom("vqDERCoder");
  // Starting the module again has to register the default again, to the same class as before.
  EXPECT_EQ(tASN1DataCoder::DefaultCoderClass(), fmtDER());
  IPtr<iASN1DataCoder> c = tASN1DataCoder::DefaultCoder();
  EXPECT_EQ(c->GetCoder()->ClassType(), fmtDER());
}

TEST_F(DERCoder, PrimitivesWithoutADefinition) {
  // The length is part of the choice only where the rows differ by it: tag 2 gives the small class
  // with 8 octets and the large one with 9.
  struct {
    Byte Cls;
    Cardinal Tag;
    int32_t Length;
    const char* Class;
  } cases[] = {{0, 1, 1, "tASN1Boolean"},          {0, 2, 8, "tASN1SmallInteger"},
               {0, 2, 9, "tASN1LargeInteger"},     {0, 3, 1, "tASN1BitString"},
               {0, 4, 1, "tASN1OctetString"},      {0, 5, 0, "tASN1Null"},
               {0, 6, 3, "tASN1ObjectIdentifier"}, {0, 10, 1, "tASN1Enumerated"},
               {0, 12, 1, "tASN1UTF8String"},      {0, 19, 1, "tASN1PrintableString"},
               {0, 22, 1, "tASN1IA5String"},       {0, 23, 13, "tASN1UtcTime"},
               {0, 24, 15, "tASN1GeneralizedTime"}, {0, 30, 2, "tASN1BMPString"}};
  for (const auto& c : cases) {
    IPtr<iASN1Base> v = tASN1Base::DoCreatePrimitive(c.Cls, c.Tag, c.Length);
    EXPECT_STREQ(v->GetStruct()->ClassName(), c.Class) << c.Tag;
  }
  // Every other element is generic contents that keep the class and tag read.
  for (auto [cls, tag] : {std::pair<Byte, Cardinal>{cASN1Context, 4}, {0, 18}, {cASN1Private, 77}}) {
    IPtr<iASN1Base> v = tASN1Base::DoCreatePrimitive(cls, tag, 1);
    // The class bits count as well as the number: context tag 4 is not an OCTET STRING although
    // universal tag 4 is. Universal tag 18 has no class of its own here and is kept as generic
    // contents.
    EXPECT_STREQ(v->GetStruct()->ClassName(), "tASN1GenericContent") << tag;
    EXPECT_EQ(v->GetCls(), cls);
    EXPECT_EQ(v->GetTag(), tag);
  }
}

}  // namespace
