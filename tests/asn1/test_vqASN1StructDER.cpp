// Structures and primitives read and written through the DER coder: the test schema
// against pyasn1 both ways (seed printed), copy-back of unchanged and non-minimal octets,
// a deep edit that re-encodes only its path, lazy reading (a bad third field, a mapped
// INTEGER subclass counting decodes), the INTEGER family against Python integers,
// malformed contents and structures, read-only rules, reading into a used value, and
// threads reading one loaded tree beside sweeps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ASN1Sweeps.h"
#include "TestSchema.h"
#include "TestSupport.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"

using namespace vq;
using namespace vqschema;
using json = nlohmann::json;
using vqtest::RaisedMessage;

namespace {

TBytes H(std::string_view aHex) {
  std::string hex;
  for (char c : aHex)
    if (c != ' ') hex += c;
  const std::vector<uint8_t> v = vqtest::HexToVector(hex);
  return TBytes(v.data(), v.size());
}
std::string Hex(const TBytes& b) { return vqtest::VectorToHex(std::span<const uint8_t>(b.data(), b.size())); }

// The DER length octets of n.
std::string DerLength(size_t n) {
  char buf[32];
  if (n < 128) std::snprintf(buf, sizeof buf, "%02zx", n);
  else if (n < 256) std::snprintf(buf, sizeof buf, "81%02zx", n);
  else if (n < 65536) std::snprintf(buf, sizeof buf, "82%04zx", n);
  else std::snprintf(buf, sizeof buf, "83%06zx", n);
  return buf;
}
std::string TLV(const std::string& aTag, const std::string& aContentHex) {
  return aTag + DerLength(aContentHex.size() / 2) + aContentHex;
}

IPtr<iASN1Base> Load(tASN1StructClass aClass, const TBytes& aDer, Int64* aConsumed = nullptr) {
  IPtr<iASN1Base> v = aClass->CreateValue();
  tReadStream s(aDer);
  const Int64 n = v->GetStruct()->LoadFromStream(s, fmtDER());
  if (aConsumed) *aConsumed = n;
  return v;
}
TBytes Save(const IPtr<iASN1Base>& aValue, tASN1DataCoderClass aFormat = nullptr) {
  TMemoryStream m;
  aValue->GetStruct()->SaveToStream(m, aFormat ? aFormat : fmtDER());
  return TBytes(m.Memory(), static_cast<size_t>(m.GetSize()));
}
TBytes SaveWithReadingCoder(const IPtr<iASN1Base>& aValue) {
  TMemoryStream m;
  aValue->GetStruct()->SaveToStream(m, nullptr);
  return TBytes(m.Memory(), static_cast<size_t>(m.GetSize()));
}

tASN1Base* Item(const IPtr<iASN1Base>& aStruct, int32_t aIndex) {
  IPtr<iASN1Base> i = dynamic_cast<tASN1AbstractStruct*>(aStruct->GetStruct())->GetItems(aIndex);
  return i ? i->GetStruct() : nullptr;
}
IPtr<iASN1Base> ItemRef(const IPtr<iASN1Base>& aStruct, int32_t aIndex) {
  return dynamic_cast<tASN1AbstractStruct*>(aStruct->GetStruct())->GetItems(aIndex);
}
int32_t Count(const IPtr<iASN1Base>& aStruct) {
  return dynamic_cast<tASN1AbstractStruct*>(aStruct->GetStruct())->GetItemCount();
}
tASN1CustomOFStruct* OF(const IPtr<iASN1Base>& v) { return dynamic_cast<tASN1CustomOFStruct*>(v->GetStruct()); }

std::string Utf8(const UnicodeString& s) { return ToUtf8(s); }

std::string RunPython(const std::string& aArgs, const std::string& aInput = {}) {
  const std::string in = vqtest::PrivateTempDir() + "vq_schema_in.txt";
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(aInput.data(), 1, aInput.size(), f);
    std::fclose(f);
  }
  const std::string cmd = std::string("python3 ") + VQ_TEST_SCHEMA + " " + aArgs + " < " + in;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) {
    ADD_FAILURE() << "popen " << cmd;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd << " (python3 with pyasn1 is needed)";
  return out;
}

std::vector<json> JsonLines(const std::string& aText) {
  std::vector<json> r;
  std::istringstream in(aText);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) r.push_back(json::parse(line));
  return r;
}

// ----- field-by-field checks of a Record read here against pyasn1's values

void CheckInner(const IPtr<iASN1Base>& aInner, const json& j) {
  EXPECT_EQ(Item(aInner, iFlag)->ContentAsBoolean(), j["flag"].get<bool>());
  EXPECT_EQ(Utf8(Item(aInner, iCount)->ContentAsString()), j["count"].get<std::string>());
  if (j["color"].is_null()) {
    EXPECT_FALSE(Item(aInner, iColor)->GetPresent());
  } else {
    EXPECT_TRUE(Item(aInner, iColor)->GetPresent());
    EXPECT_EQ(Item(aInner, iColor)->ContentAsInt64(), j["color"].get<int>());
  }
  EXPECT_EQ(Item(aInner, iNothing)->GetPresent(), j["nothing"].get<bool>());
  if (j["nothing"].get<bool>()) {
    EXPECT_EQ(Item(aInner, iNothing)->ContentAsASN1Value(), u"NULL");
  }
}

void CheckRecord(const IPtr<iASN1Base>& r, const json& j) {
  EXPECT_EQ(Utf8(Item(r, rVersion)->ContentAsString()), j["version"].get<std::string>());
  EXPECT_EQ(std::to_string(Item(r, rVersion)->ContentAsInt64()), j["version"].get<std::string>());
  EXPECT_EQ(Utf8(Item(r, rId)->ContentAsString()), j["id"].get<std::string>());
  EXPECT_EQ(Utf8(Item(r, rBig)->ContentAsString()), j["big"].get<std::string>());
  CheckInner(ItemRef(r, rInner), j["inner"]);
  IPtr<iASN1Base> list = ItemRef(r, rList);
  ASSERT_EQ(Count(list), static_cast<int32_t>(j["list"].size()));
  for (size_t i = 0; i < j["list"].size(); ++i)
    EXPECT_EQ(Utf8(Item(list, int32_t(i))->ContentAsString()), j["list"][i].get<std::string>());
  IPtr<iASN1Base> bits = ItemRef(r, rBits);
  if (j["bits"].is_null()) {
    EXPECT_FALSE(bits->GetStruct()->GetPresent());
  } else {
    EXPECT_TRUE(bits->GetStruct()->GetPresent());
    ASSERT_EQ(Count(bits), static_cast<int32_t>(j["bits"].size()));
    for (size_t i = 0; i < j["bits"].size(); ++i)
      EXPECT_EQ(Item(bits, int32_t(i))->ContentAsBoolean(), j["bits"][i].get<bool>());
  }
  EXPECT_EQ(Item(r, rLevel)->ContentAsInt64(), j["level"].get<int>());
  EXPECT_EQ(Item(r, rLevel)->GetPresent(), j["level"].get<int>() != 1);
  IPtr<iASN1Base> flags = ItemRef(r, rFlags);
  if (j["flags"].is_null()) {
    EXPECT_FALSE(flags->GetStruct()->GetPresent());
  } else {
    const json& f = j["flags"];
    EXPECT_TRUE(flags->GetStruct()->GetPresent());
    EXPECT_EQ(Item(flags, fA)->ContentAsBoolean(), f["a"].get<bool>());
    EXPECT_EQ(Item(flags, fB)->GetPresent(), !f["b"].is_null());
    if (!f["b"].is_null()) {
      EXPECT_EQ(Utf8(Item(flags, fB)->ContentAsString()), f["b"].get<std::string>());
    }
    EXPECT_EQ(Item(flags, fC)->GetPresent(), f["c"].get<bool>());
  }
  IPtr<iASN1Base> nested = ItemRef(r, rNested);
  if (j["nested"].is_null()) {
    EXPECT_FALSE(nested->GetStruct()->GetPresent());
  } else {
    ASSERT_EQ(Count(nested), static_cast<int32_t>(j["nested"].size()));
    for (size_t i = 0; i < j["nested"].size(); ++i) CheckInner(ItemRef(nested, int32_t(i)), j["nested"][i]);
  }
  EXPECT_EQ(Item(r, rExtra)->GetPresent(), !j["extra"].is_null());
  if (!j["extra"].is_null()) {
    EXPECT_EQ(Utf8(Item(r, rExtra)->ContentAsString()), j["extra"].get<std::string>());
  }
  EXPECT_EQ(Item(r, rMore)->GetPresent(), !j["more"].is_null());
  if (!j["more"].is_null()) {
    EXPECT_EQ(Item(r, rMore)->ContentAsBoolean(), j["more"].get<bool>());
  }
}

// ----- building a Record from pyasn1's values

void BuildInner(const IPtr<iASN1Base>& aInner, const json& j) {
  Item(aInner, iFlag)->EditContent(j["flag"].get<bool>());
  Item(aInner, iCount)->EditContent(ToUnicode(j["count"].get<std::string>()));
  if (!j["color"].is_null()) Item(aInner, iColor)->EditContent(Int64{j["color"].get<int>()});
  if (j["nothing"].get<bool>()) Item(aInner, iNothing)->SetPresent(true);
}

IPtr<iASN1Base> BuildRecord(const json& j) {
  IPtr<iASN1Base> r = tRecord::CreateValue();
  Item(r, rVersion)->EditContent(ToUnicode(j["version"].get<std::string>()));
  Item(r, rId)->EditContent(ToUnicode(j["id"].get<std::string>()));
  Item(r, rBig)->EditContent(ToUnicode(j["big"].get<std::string>()));
  BuildInner(ItemRef(r, rInner), j["inner"]);
  IPtr<iASN1Base> list = ItemRef(r, rList);
  for (const auto& v : j["list"]) OF(list)->AddField()->GetStruct()->EditContent(ToUnicode(v.get<std::string>()));
  if (!j["bits"].is_null()) {
    IPtr<iASN1Base> bits = ItemRef(r, rBits);
    bits->GetStruct()->SetPresent(true);
    for (const auto& v : j["bits"]) OF(bits)->AddField()->GetStruct()->EditContent(v.get<bool>());
  }
  Item(r, rLevel)->EditContent(Int64{j["level"].get<int>()});
  if (!j["flags"].is_null()) {
    const json& f = j["flags"];
    IPtr<iASN1Base> flags = ItemRef(r, rFlags);
    flags->GetStruct()->SetPresent(true);
    Item(flags, fA)->EditContent(f["a"].get<bool>());
    if (!f["b"].is_null()) Item(flags, fB)->EditContent(ToUnicode(f["b"].get<std::string>()));
    if (f["c"].get<bool>()) Item(flags, fC)->SetPresent(true);
  }
  if (!j["nested"].is_null()) {
    IPtr<iASN1Base> nested = ItemRef(r, rNested);
    nested->GetStruct()->SetPresent(true);
    for (const auto& v : j["nested"]) BuildInner(OF(nested)->AddField(), v);
  }
  if (!j["extra"].is_null()) Item(r, rExtra)->EditContent(ToUnicode(j["extra"].get<std::string>()));
  if (!j["more"].is_null()) {
    Item(r, rMore)->EditContent(j["more"].get<bool>());
    Item(r, rMore)->SetPresent(true);
  }
  return r;
}

using ASN1DER = vqtest::tASN1SweepTest;

// An INTEGER narrowed by its class to one octet: the class's own SIZE is checked on reading.
class tOneOctetInt : public tASN1Class<tOneOctetInt, tASN1SmallInteger, "tOneOctetInt"> {
 public:
  static Int64 MetaRangeHigh(tASN1StructClass) { return 1; }
};

}  // namespace

// pyasn1's DER reads here to pyasn1's values field by field and re-saves byte-identical;
// the same values built here give pyasn1's octets, which pyasn1 reads and re-encodes
// unchanged.
TEST_F(ASN1DER, SchemaAgainstPyasn1) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  const std::vector<json> samples = JsonLines(RunPython("gen " + std::to_string(seed) + " 300"));
  ASSERT_EQ(samples.size(), 300u);
  std::string ours;
  int nonMinimal = 0;
  for (size_t k = 0; k < samples.size(); ++k) {
    SCOPED_TRACE(k);
    const TBytes der = H(samples[k]["der"].get<std::string>());
    Int64 consumed = 0;
    IPtr<iASN1Base> r = Load(&tRecord::ClassRec, der, &consumed);
    EXPECT_EQ(consumed, der.Length());
    EXPECT_EQ(Hex(SaveWithReadingCoder(r)), Hex(der));  // before any access
    CheckRecord(r, samples[k]["value"]);
    EXPECT_EQ(Hex(SaveWithReadingCoder(r)), Hex(der));  // after reading everything
    IPtr<iASN1Base> built = BuildRecord(samples[k]["value"]);
    const TBytes mine = Save(built);
    if (Hex(mine) != Hex(der)) {
      // pyasn1 writes -2^(8k-1) with a redundant FF octet (FF 80 for -128); ours is the
      // shortest form and must read back to the same values.
      ++nonMinimal;
      EXPECT_LT(mine.size(), der.size());
      CheckRecord(Load(&tRecord::ClassRec, mine), samples[k]["value"]);
    }
    ours += Hex(mine) + "\n";
  }
  EXPECT_LT(nonMinimal, 30);
  const std::vector<json> back = JsonLines(RunPython("reencode", ours));
  ASSERT_EQ(back.size(), samples.size());
  for (size_t k = 0; k < samples.size(); ++k) {
    EXPECT_EQ(back[k]["der"], samples[k]["der"]) << k;
    EXPECT_EQ(back[k]["value"], samples[k]["value"]) << k;
  }
}

// Accepted non-minimal forms are copied back unchanged: long-form lengths, a redundant
// sign octet, an empty INTEGER; reading them changes nothing.
TEST_F(ASN1DER, NonMinimalFormsCopiedBack) {
  // Inner { count 127 as 00 7F with a long-form length, color 1, nothing } in a long form.
  const TBytes der = H("30810a" "0281 02 007f" "0a0101" "0500");
  IPtr<iASN1Base> inner = Load(&tInner::ClassRec, der);
  EXPECT_EQ(Hex(SaveWithReadingCoder(inner)), Hex(der));
  EXPECT_EQ(Item(inner, iCount)->ContentAsInt64(), 127);
  EXPECT_EQ(Item(inner, iColor)->ContentAsString(), u"green");
  EXPECT_FALSE(Item(inner, iFlag)->ContentAsBoolean());  // DEFAULT, absent
  EXPECT_FALSE(Item(inner, iFlag)->GetPresent());
  EXPECT_EQ(Hex(SaveWithReadingCoder(inner)), Hex(der));
  EXPECT_EQ(Hex(Save(inner)), Hex(der));  // a second DER coder copies too
  // An empty INTEGER reads as 0 and is copied back as it stands.
  const TBytes empty = H("3002" "0200");
  IPtr<iASN1Base> e = Load(&tInner::ClassRec, empty);
  EXPECT_EQ(Item(e, iCount)->ContentAsString(), u"0");
  EXPECT_EQ(Hex(SaveWithReadingCoder(e)), Hex(empty));
  // Once edited, the path is encoded again in the shortest forms.
  IPtr<iASN1Base> inner2 = Load(&tInner::ClassRec, der);
  inner2->GetStruct()->SetReadOnly(false);
  Item(inner2, iCount)->EditContent(127);
  EXPECT_EQ(Hex(Save(inner2)), "3008" "02017f" "0a0101" "0500");
}

// One deep edit re-encodes only its path: the unchanged siblings (here in non-minimal forms
// an encoder would never write: a redundant INTEGER octet, long-form lengths) are copied
// from the input with their headers; only the path's headers are written anew.
TEST_F(ASN1DER, DeepEditReencodesOnlyItsPath) {
  const std::string version = "020200" "05";                 // 5 with a redundant octet
  const std::string id = "80810107";                         // [0] 7, long-form length
  const std::string big = TLV("a1", "020101");
  const std::string inner0 = TLV("30", "020101");
  const std::string list = "308103020102";                   // long-form length
  const std::string innerA = TLV("30", "0201ff");
  const std::string innerB = TLV("30", "0101ff" "020109");   // flag TRUE, count 9
  const std::string nested = TLV("30", innerA + innerB);
  const TBytes der = H(TLV("30", version + id + big + inner0 + list + nested));
  IPtr<iASN1Base> r = Load(&tRecord::ClassRec, der);
  EXPECT_EQ(Hex(SaveWithReadingCoder(r)), Hex(der));
  r->GetStruct()->SetReadOnly(false);
  IPtr<iASN1Base> b = ItemRef(ItemRef(r, rNested), 1);
  EXPECT_TRUE(Item(b, iFlag)->ContentAsBoolean());
  Item(b, iCount)->EditContent(300);
  const std::string innerB2 = TLV("30", "0101ff" "0202012c");
  EXPECT_EQ(Hex(SaveWithReadingCoder(r)), TLV("30", version + id + big + inner0 + list + TLV("30", innerA + innerB2)));
  EXPECT_TRUE(r->GetStruct()->GetModified());
  EXPECT_FALSE(Item(r, rList)->GetModified());
}

// A structure whose third field is BOOLEAN 01 loads, answers its other fields and raises
// only when that field is read; the field stays unread and raises again.
class tLazy : public tASN1Class<tLazy, tASN1CustomStruct, "tLazy"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1FieldDefinition kLazyFields[] = {
    {.fTagDef = {0, false, 2, atkDefault, u"a"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {0, false, 2, atkDefault, u"b"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {0, false, 1, atkDefault, u"c"}, .fClass = &tASN1Boolean::ClassRec},
    {.fTagDef = {0, false, 5, atkDefault, u"d"}, .fOptSpec = aosOptional, .fClass = &tASN1Null::ClassRec},
};
constexpr tASN1ClassDefinition kLazyDef{.fMetaTypeName = u"T.Lazy", .fTags = kSequenceTag, .fFields = kLazyFields};
const tASN1ClassDefinition* tLazy::MetaData(tASN1StructClass) { return &kLazyDef; }

TEST_F(ASN1DER, LazyReadingRaisesOnlyWhenTheFieldIsRead) {
  const TBytes der = H("3009" "020101" "020102" "010101");
  IPtr<iASN1Base> v = Load(&tLazy::ClassRec, der);
  EXPECT_EQ(Item(v, 0)->ContentAsInt64(), 1);
  EXPECT_EQ(Item(v, 1)->ContentAsInt64(), 2);
  EXPECT_EQ(RaisedMessage([&] { Item(v, 2)->ContentAsBoolean(); }), "Not a legal BOOLEAN value");
  EXPECT_EQ(RaisedMessage([&] { Item(v, 2)->ContentAsString(); }), "Not a legal BOOLEAN value");
  EXPECT_EQ(Hex(SaveWithReadingCoder(v)), Hex(der));
  // BOOLEAN contents: empty refused; two octets read by the first; NULL content refused on
  // first access, not on loading.
  const struct {
    const char* fDer;
    const char* fError;
  } rows[] = {
      {"3008" "020101" "020102" "0100", "Not a legal BOOLEAN value"},
      {"300a" "020101" "020102" "0102ff00", nullptr},
      {"300c" "020101" "020102" "0101ff" "050100", "Could not interpret contents"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fDer);
    const TBytes d = H(row.fDer);
    IPtr<iASN1Base> x = Load(&tLazy::ClassRec, d);
    const std::string got = RaisedMessage([&] {
      Item(x, 2)->ContentAsBoolean();
      Item(x, 3)->ContentAsASN1Value();
    });
    EXPECT_EQ(got, row.fError ? row.fError : "");
    EXPECT_EQ(Hex(SaveWithReadingCoder(x)), Hex(d));
  }
}

// A subclass mapped over "INTEGER" is created wherever the INTEGER family is named, and
// counts its decodes: element 0 of a 10^5-element SEQUENCE OF decodes one element.
std::atomic<int> gDecodes{0};
class tCountingInteger : public tASN1Class<tCountingInteger, tASN1LargeInteger, "tCountingInteger"> {
 public:
  void DoEnsureContentsRead(tASN1DataCoder* aCoder, int32_t aOffset, int32_t aLength) override {
    ++gDecodes;
    tASN1LargeInteger::DoEnsureContentsRead(aCoder, aOffset, aLength);
  }
};
class tManyIntegers : public tASN1Class<tManyIntegers, tASN1CustomOFStruct, "tManyIntegers"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1FieldDefinition kManyFields[] = {
    {.fTagDef = {0, false, 2, atkDefault, u""}, .fClass = &tASN1CustomInteger::ClassRec}};
constexpr tASN1ClassDefinition kManyDef{.fMetaTypeName = u"T.Many", .fTags = kSequenceTag, .fFields = kManyFields};
const tASN1ClassDefinition* tManyIntegers::MetaData(tASN1StructClass) { return &kManyDef; }

TEST_F(ASN1DER, MappedIntegerCountsLazyDecodes) {
  EXPECT_EQ(RaisedMessage([] { tCountingInteger::ClassRec.RegisterAsMappedClass(false); }),
            "MetaType INTEGER already mapped as tASN1LargeInteger");
  tCountingInteger::ClassRec.RegisterAsMappedClass(true);
  EXPECT_EQ(tASN1CustomInteger::ClassRec.GetActualClass(), &tCountingInteger::ClassRec);
  std::string body;
  body.reserve(600000);
  for (int i = 0; i < 100000; ++i) body += "020105";
  const TBytes der = H(TLV("30", body));
  gDecodes = 0;
  {
    IPtr<iASN1Base> v = Load(&tManyIntegers::ClassRec, der);
    IPtr<iASN1Base> e0 = OF(v)->GetItems(0);
    EXPECT_STREQ(e0->GetStruct()->ClassName(), "tCountingInteger");
    EXPECT_EQ(e0->GetStruct()->ContentAsInt64(), 5);
    EXPECT_EQ(gDecodes.load(), 1);
    EXPECT_EQ(Hex(SaveWithReadingCoder(v)).size(), der.size() * 2);
    EXPECT_EQ(gDecodes.load(), 1);
    EXPECT_EQ(Count(v), 100000);  // every element object, none decoded
    EXPECT_EQ(gDecodes.load(), 1);
  }
  // Unregistering writes the class itself into the cell; the large integer takes it back.
  tCountingInteger::ClassRec.UnregisterMappedClass();
  EXPECT_EQ(tASN1CustomInteger::ClassRec.GetActualClass(), &tASN1CustomInteger::ClassRec);
  tASN1LargeInteger::ClassRec.RegisterAsMappedClass(true);
  EXPECT_EQ(tASN1CustomInteger::ClassRec.GetActualClass(), &tASN1LargeInteger::ClassRec);
}

// Elements of a SEQUENCE OF small INTEGERs are decoded as they are created where that
// cannot fail (no tag of the element's own to read, no range of the field's own); what
// would raise still raises only when that element is read, and again on each access, and
// an unchanged save copies the octets read.
template <tASN1TagKind Kind, Byte Cls, Cardinal Tag, tASN1RangeKind Range>
class tSmallOf : public tASN1Class<tSmallOf<Kind, Cls, Tag, Range>, tASN1CustomOFStruct, "tSmallOf"> {
 public:
  static constexpr tASN1FieldDefinition kFields[] = {{.fTagDef = {Cls, Kind == atkExplicit, Tag, Kind, u""},
                                                      .fRange = {0, 1, Range},
                                                      .fClass = &tASN1SmallInteger::ClassRec}};
  static constexpr tASN1ClassDefinition kDef{.fMetaTypeName = u"T.SmallOf", .fTags = kSequenceTag, .fFields = kFields};
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kDef; }
};
using tPlainOf = tSmallOf<atkDefault, cASN1Universal, 2, arkNone>;
using tImplicitOf = tSmallOf<atkImplicit, cASN1Context, 0, arkNone>;
using tExplicitOf = tSmallOf<atkExplicit, cASN1Context, 1, arkNone>;
using tRangedOf = tSmallOf<atkDefault, cASN1Universal, 2, arkLength>;  // SIZE(0..1) on the field

TEST_F(ASN1DER, SequenceOfSmallIntegersDecodesAtCreationErrorsStayLazy) {
  const std::string tooLong = "00ffffffffffffffff";  // nine octets
  const struct {
    tASN1StructClass fClass;
    std::vector<std::string> fElements;  // DER of each element
    std::vector<std::string> fWant;      // decimal value, or the message raised on reading
    bool fReadAtCreation;                // the valid elements are decoded once created
  } rows[] = {
      {&tPlainOf::ClassRec,
       {"020105", TLV("02", tooLong), "0200", "020180", "02087fffffffffffffff", "02088000000000000000"},
       {"5", "Too large INTEGER value", "0", "-128", "9223372036854775807", "-9223372036854775808"},
       true},
      {&tImplicitOf::ClassRec, {"800105", TLV("80", tooLong), "8001ff"}, {"5", "Too large INTEGER value", "-1"}, true},
      {&tExplicitOf::ClassRec,
       {"a103020107", TLV("a1", TLV("02", tooLong)), "a1030401ff", "a1020200"},
       {"7", "Too large INTEGER value", "Unexpected tag in tASN1SmallInteger", "0"},
       false},
      {&tRangedOf::ClassRec, {"02017f", "02020200"}, {"127", "Value is too large for transform"}, false},
  };
  for (const auto& row : rows) {
    std::string body;
    for (const auto& e : row.fElements) body += e;
    const TBytes der = H(TLV("30", body));
    SCOPED_TRACE(Hex(der));
    IPtr<iASN1Base> v = Load(row.fClass, der);
    ASSERT_EQ(Count(v), static_cast<int32_t>(row.fWant.size()));
    for (size_t i = 0; i < row.fWant.size(); ++i) {
      SCOPED_TRACE(i);
      tASN1Base* e = Item(v, static_cast<int32_t>(i));
      const bool valid = !row.fWant[i].empty() && (std::isdigit(static_cast<unsigned char>(row.fWant[i][0])) || row.fWant[i][0] == '-');
      EXPECT_EQ(e->ReadTagState() == rtsContent, valid && row.fReadAtCreation);
      for (int pass = 0; pass < 2; ++pass) {
        std::string got;
        const std::string raised = RaisedMessage([&] { got = std::to_string(e->ContentAsInt64()); });
        EXPECT_EQ(raised.empty() ? got : raised, row.fWant[i]);
      }
      EXPECT_FALSE(e->GetModified());
    }
    EXPECT_EQ(Hex(SaveWithReadingCoder(v)), Hex(der));
  }
}

// The INTEGER family against Python integers: written as Python's shortest two's
// complement, read back equal; too long contents refused by the small and named forms.
TEST_F(ASN1DER, IntegerFamilyAgainstPython) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  const std::string cmd = std::string("python3 ") + VQ_INT_ORACLE + " " + std::to_string(seed) + " 10000";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << cmd;
  std::istringstream in(out);
  std::string dec, hex;
  int rows = 0;
  while (in >> dec >> hex) {
    ++rows;
    SCOPED_TRACE(dec);
    const std::string der = TLV("02", hex);
    const size_t octets = hex.size() / 2;
    // Large: from decimal text and back.
    IPtr<iASN1Base> l = tASN1LargeInteger::CreateValue();
    l->GetStruct()->EditContent(ToUnicode(dec));
    EXPECT_EQ(Hex(Save(l)), der);
    IPtr<iASN1Base> lr = Load(&tASN1LargeInteger::ClassRec, H(der));
    EXPECT_EQ(Utf8(lr->GetStruct()->ContentAsString()), dec);
    EXPECT_EQ(Hex(lr->GetStruct()->ContentAsBytes()), hex);
    // Small: within 8 octets; longer contents are refused (a primitive root is decoded as
    // it is loaded).
    if (octets <= 8) {
      IPtr<iASN1Base> sr = Load(&tASN1SmallInteger::ClassRec, H(der));
      EXPECT_EQ(std::to_string(sr->GetStruct()->ContentAsInt64()), dec);
      IPtr<iASN1Base> s = tASN1SmallInteger::CreateValue();
      s->GetStruct()->EditContent(ToUnicode(dec));
      EXPECT_EQ(Hex(Save(s)), der);
    } else {
      EXPECT_EQ(RaisedMessage([&] { Load(&tASN1SmallInteger::ClassRec, H(der)); }), "Too large INTEGER value");
      IPtr<iASN1Base> s = tASN1SmallInteger::CreateValue();
      EXPECT_THROW(s->GetStruct()->EditContent(ToUnicode(dec)), EConvertError);
    }
    // Named: 32 bits.
    if (octets <= 4) {
      IPtr<iASN1Base> nr = Load(&tASN1NamedInteger::ClassRec, H(der));
      EXPECT_EQ(Utf8(nr->GetStruct()->ContentAsString()), dec);
      IPtr<iASN1Base> nn = tASN1NamedInteger::CreateValue();
      nn->GetStruct()->EditContent(ToUnicode(dec));
      EXPECT_EQ(Hex(Save(nn)), der);
    } else {
      EXPECT_EQ(RaisedMessage([&] { Load(&tASN1NamedInteger::ClassRec, H(der)); }), "Too large INTEGER value");
    }
    if (rows % 1000 == 0) tGCManager::Sweep(tGCManager::GetDefault());
  }
  EXPECT_GE(rows, 10000);
  // A large integer without value is written as 0, not as empty content.
  EXPECT_EQ(Hex(Save(tASN1LargeInteger::CreateValue())), "020100");
}

TEST_F(ASN1DER, StructureErrors) {
  // A missing mandatory component: a root locates its components as it is loaded, a
  // component when it is first asked; trailing octets after the last known component are
  // accepted and copied back.
  EXPECT_EQ(RaisedMessage([&] { Load(&tInner::ClassRec, H("3003" "0a0101")); }), "Field count missing from VqTest.Inner");
  IPtr<iASN1Base> late =
      Load(&tRecord::ClassRec, H(TLV("30", "020101" "800101" + TLV("a1", "020101") + "3003" "0a0101" "3003020101")));
  EXPECT_EQ(RaisedMessage([&] { Item(ItemRef(late, rInner), iCount); }), "Field count missing from VqTest.Inner");
  EXPECT_EQ(RaisedMessage([&] { Item(ItemRef(late, rInner), iCount); }), "Field count missing from VqTest.Inner");
  EXPECT_EQ(Item(late, rVersion)->ContentAsInt64(), 1);
  const TBytes trailing = H("3008" "020105" "0500" "040100");
  IPtr<iASN1Base> t = Load(&tInner::ClassRec, trailing);
  EXPECT_EQ(Item(t, iCount)->ContentAsInt64(), 5);
  EXPECT_EQ(Hex(SaveWithReadingCoder(t)), Hex(trailing));
  // SIZE (1..4) of a SEQUENCE OF: five elements and none are refused when read (a root as
  // it is loaded, a component when it is first asked, and again on the next access).
  EXPECT_EQ(RaisedMessage([] { Load(&tIntList::ClassRec, H("300f" "020101020102020103020104020105")); }),
            "Range error in VqTest.IntList");
  EXPECT_EQ(RaisedMessage([] { Load(&tIntList::ClassRec, H("3000")); }), "Range error in VqTest.IntList");
  IPtr<iASN1Base> four = Load(&tIntList::ClassRec, H("300c" "020101020102020103020104"));
  EXPECT_EQ(Count(four), 4);
  const std::string head = "020101" "800101" + TLV("a1", "020101") + TLV("30", "020101");
  IPtr<iASN1Base> five = Load(&tRecord::ClassRec, H(TLV("30", head + TLV("30", "020101020102020103020104020105"))));
  EXPECT_EQ(RaisedMessage([&] { Count(ItemRef(five, rList)); }), "Range error in VqTest.IntList");
  EXPECT_EQ(RaisedMessage([&] { Count(ItemRef(five, rList)); }), "Range error in VqTest.IntList");
  IPtr<iASN1Base> zero = Load(&tRecord::ClassRec, H(TLV("30", head + "3000")));
  EXPECT_EQ(RaisedMessage([&] { Count(ItemRef(zero, rList)); }), "Range error in VqTest.IntList");
  // A component range on reading: level 256 is outside (0..255).
  const std::string base = "020101" "800101" + TLV("a1", "020101") + TLV("30", "020101") + TLV("30", "020101");
  IPtr<iASN1Base> lv = Load(&tRecord::ClassRec, H(TLV("30", base + "02020100")));
  EXPECT_EQ(RaisedMessage([&] { Item(lv, rLevel)->ContentAsInt64(); }), "Value is too large for transform");
  // A class's own SIZE on reading: 512 is outside SIZE(0..1), 127 inside.
  EXPECT_EQ(RaisedMessage([] { Load(&tOneOctetInt::ClassRec, H("02020200"))->GetStruct()->ContentAsInt64(); }),
            "Value is too large for transform");
  EXPECT_EQ(Load(&tOneOctetInt::ClassRec, H("02017f"))->GetStruct()->ContentAsInt64(), 127);
  EXPECT_EQ(Load(&tASN1SmallInteger::ClassRec, H("0208" "8000000000000000"))->GetStruct()->ContentAsInt64(), INT64_MIN);
  // The root's type must fit.
  EXPECT_EQ(RaisedMessage([] { Load(&tInner::ClassRec, H("3103020105")); }),
            "Unable to read VqTest.Inner using coder tDERCoder");
}

// Values below a root loaded from a stream are read-only; edits fail before any change.
TEST_F(ASN1DER, ReadOnlyRules) {
  const TBytes der = H("3006" "020105" "0a0102");
  IPtr<iASN1Base> inner = Load(&tInner::ClassRec, der);
  EXPECT_TRUE(inner->GetStruct()->GetReadOnly());
  EXPECT_TRUE(Item(inner, iCount)->GetReadOnly());
  EXPECT_EQ(RaisedMessage([&] { Item(inner, iCount)->EditContent(6); }),
            "Attempt to modify ReadOnly instance of tASN1LargeInteger");
  EXPECT_EQ(Item(inner, iCount)->ContentAsInt64(), 5);
  EXPECT_FALSE(inner->GetStruct()->GetModified());
  EXPECT_THROW(Item(inner, iColor)->EditContent(u"red"), eASN1Error);
  EXPECT_THROW(dynamic_cast<tASN1AbstractStruct*>(inner->GetStruct())->Delete(iCount), eASN1Error);
  EXPECT_EQ(Hex(SaveWithReadingCoder(inner)), Hex(der));
  // The absent DEFAULT component answers its default and stays writable.
  EXPECT_FALSE(Item(inner, iFlag)->GetReadOnly());
  IPtr<iASN1Base> list = Load(&tIntList::ClassRec, H("3003020101"));
  EXPECT_EQ(RaisedMessage([&] { OF(list)->AddField(); }), "Cannot AddField on ReadOnly instance of tIntList");
  EXPECT_EQ(Count(list), 1);
}

// Bytes read into a used structure: the old items are dropped and the parent is written
// from its items, so the edit is not lost under the old octets.
TEST_F(ASN1DER, ReadingIntoAUsedStructure) {
  const TBytes der = H(TLV("30", "020101" "800101" + TLV("a1", "020101") + TLV("30", "020101") + TLV("30", "020101")));
  IPtr<iASN1Base> ro = Load(&tRecord::ClassRec, der);
  EXPECT_THROW(ItemRef(ro, rInner)->GetStruct()->EditContent(H("3003020107")), eASN1Error);
  EXPECT_EQ(Item(ItemRef(ro, rInner), iCount)->ContentAsInt64(), 1);
  IPtr<iASN1Base> r = Load(&tRecord::ClassRec, der);
  r->GetStruct()->SetReadOnly(false);
  IPtr<iASN1Base> inner = ItemRef(r, rInner);
  EXPECT_EQ(Item(inner, iCount)->ContentAsInt64(), 1);
  inner->GetStruct()->EditContent(H("3006" "020107" "0a0100"));
  EXPECT_EQ(Item(inner, iCount)->ContentAsInt64(), 7);
  EXPECT_EQ(Item(inner, iColor)->ContentAsString(), u"red");
  EXPECT_FALSE(inner->GetStruct()->GetReadOnly());
  EXPECT_TRUE(r->GetStruct()->GetModified());
  const TBytes out = SaveWithReadingCoder(r);
  IPtr<iASN1Base> again = Load(&tRecord::ClassRec, out);
  EXPECT_EQ(Item(ItemRef(again, rInner), iCount)->ContentAsInt64(), 7);
  EXPECT_EQ(Item(ItemRef(again, rInner), iColor)->ContentAsInt64(), 0);
}

// Two structures compare item by item; of different classes, by their DER.
TEST_F(ASN1DER, CompareStructures) {
  IPtr<iASN1Base> a = tInner::CreateValue(), b = tInner::CreateValue();
  Item(a, iCount)->EditContent(5);
  Item(b, iCount)->EditContent(5);
  EXPECT_TRUE(a->GetStruct()->Compare(b));
  Item(b, iColor)->EditContent(1);
  b->GetStruct()->UpdatePresent();  // presence is decided before comparing
  EXPECT_FALSE(a->GetStruct()->Compare(b));
  Item(a, iColor)->EditContent(1);
  a->GetStruct()->UpdatePresent();
  EXPECT_TRUE(a->GetStruct()->Compare(b));
  IPtr<iASN1Base> read = Load(&tInner::ClassRec, Save(a));
  EXPECT_TRUE(read->GetStruct()->Compare(a));
  Item(a, iCount)->EditContent(6);
  EXPECT_FALSE(a->GetStruct()->Compare(b));
  IPtr<iASN1Base> g = Load(&tASN1GenericStruct::ClassRec, Save(b));
  EXPECT_TRUE(g->GetStruct()->Compare(b));  // another class: compared by DER
}

// Eight threads read one loaded tree while another sweeps.
TEST_F(ASN1DER, ThreadsReadOneTreeBesideSweeps) {
  const std::vector<json> samples = JsonLines(RunPython("gen 7 20"));
  ASSERT_EQ(samples.size(), 20u);
  std::vector<IPtr<iASN1Base>> roots;
  for (const auto& s : samples) roots.push_back(Load(&tRecord::ClassRec, H(s["der"].get<std::string>())));
  std::atomic<bool> stop{false};
  std::thread sweeper([&] {
    while (!stop) tGCManager::Sweep(tGCManager::GetDefault());
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  std::vector<UnicodeString> want(roots.size());
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (size_t k = 0; k < roots.size(); ++k) {
          const size_t i = (k + static_cast<size_t>(t)) % roots.size();
          const UnicodeString text = roots[i]->GetStruct()->ContentAsString();
          if (text.empty()) ++bad;
        }
      }
    });
  }
  for (auto& th : readers) th.join();
  stop = true;
  sweeper.join();
  EXPECT_EQ(bad.load(), 0);
  for (size_t k = 0; k < roots.size(); ++k) {
    CheckRecord(roots[k], samples[k]["value"]);
    EXPECT_EQ(Hex(SaveWithReadingCoder(roots[k])), samples[k]["der"].get<std::string>());
  }
}

// Version groups: the group start's kind and number are checked; a group whose mandatory
// component is missing makes a later component of it unexpected.
class tVersioned : public tASN1Class<tVersioned, tASN1CustomStruct, "tVersioned"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1FieldDefinition kVersionedFields[] = {
    {.fTagDef = {0, false, 2, atkDefault, u"a"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {0, false, 2, atkVersion, u""}, .fOptSpec = aosExtensionVersionBegin},
    {.fTagDef = {cASN1Context, false, 0, atkImplicit, u"b"}, .fClass = &tASN1SmallInteger::ClassRec},
    {.fTagDef = {cASN1Context, false, 1, atkImplicit, u"c"}, .fOptSpec = aosOptional,
     .fClass = &tASN1Boolean::ClassRec},
};
constexpr tASN1ClassDefinition kVersionedDef{
    .fMetaTypeName = u"T.Versioned", .fTags = kSequenceTag, .fFields = kVersionedFields};
const tASN1ClassDefinition* tVersioned::MetaData(tASN1StructClass) { return &kVersionedDef; }

template <tASN1TagKind Kind, Cardinal Version>
class tBadGroup : public tASN1Class<tBadGroup<Kind, Version>, tASN1CustomStruct, "tBadGroup"> {
 public:
  static constexpr tASN1FieldDefinition kFields[] = {
      {.fTagDef = {0, false, 2, atkDefault, u"a"}, .fClass = &tASN1SmallInteger::ClassRec},
      {.fTagDef = {0, false, Version, Kind, u""}, .fOptSpec = aosExtensionVersionBegin}};
  static constexpr tASN1ClassDefinition kDef{.fMetaTypeName = u"T.BadGroup", .fTags = kSequenceTag, .fFields = kFields};
  static const tASN1ClassDefinition* MetaData(tASN1StructClass) { return &kDef; }
};

TEST_F(ASN1DER, VersionGroups) {
  IPtr<iASN1Base> full = Load(&tVersioned::ClassRec, H("3009" "020101" "800102" "8101ff"));
  EXPECT_EQ(Item(full, 2)->ContentAsInt64(), 2);
  EXPECT_TRUE(Item(full, 3)->ContentAsBoolean());
  IPtr<iASN1Base> old = Load(&tVersioned::ClassRec, H("3003" "020101"));  // an older peer: no group
  EXPECT_FALSE(Item(old, 2)->GetPresent());
  EXPECT_EQ(RaisedMessage([] { Load(&tVersioned::ClassRec, H("3006" "020101" "8101ff")); }),
            "Unexpected extension field c in T.Versioned");
  EXPECT_EQ(RaisedMessage([] { Load(&tBadGroup<atkDefault, 2>::ClassRec, H("3003020101")); }),
            "Illegal TagKind of ExtensionVersionBegin in T.BadGroup");
  EXPECT_EQ(RaisedMessage([] { Load(&tBadGroup<atkVersion, 1>::ClassRec, H("3003020101")); }),
            "Illegal version number 1 of ExtensionVersionBegin in T.BadGroup");
}

// Unknown additions after the extension marker are accepted and copied back unchanged,
// also when the structure around them is encoded again.
TEST_F(ASN1DER, ExtensionAdditionsCopiedBack) {
  const std::string head = "020101" "800101" + TLV("a1", "020101") + TLV("30", "020101") + TLV("30", "020101");
  const std::string additions = "8701aa" "a803020105";
  const TBytes der = H(TLV("30", head + additions + "840107"));
  IPtr<iASN1Base> r = Load(&tRecord::ClassRec, der);
  EXPECT_EQ(Item(r, rExtra)->ContentAsInt64(), 7);
  EXPECT_TRUE(Item(r, rMarker)->GetPresent());
  EXPECT_EQ(Hex(SaveWithReadingCoder(r)), Hex(der));
  IPtr<iASN1Base> w = Load(&tRecord::ClassRec, der);
  w->GetStruct()->SetReadOnly(false);
  Item(w, rVersion)->EditContent(2);
  EXPECT_EQ(Hex(SaveWithReadingCoder(w)), TLV("30", "020102" + head.substr(6) + additions + "840107"));
  EXPECT_NE(w->GetStruct()->ContentAsString().find(u"   ...,"), UnicodeString::npos);
  // Without additions the marker holds nothing and writes nothing.
  IPtr<iASN1Base> plain = Load(&tRecord::ClassRec, H(TLV("30", head)));
  EXPECT_FALSE(Item(plain, rMarker)->GetPresent());
}

// Additions marked modified (as a rebuild marks every value) have no window left to copy:
// they write the octets they were read from, and the rebuilt tree reloads equal.
TEST_F(ASN1DER, ExtensionAdditionsMarkedModifiedAreWritten) {
  const std::string head = "020101" "800101" + TLV("a1", "020101") + TLV("30", "020101") + TLV("30", "020101");
  const std::string additions = "8701aa" "a803020105" "0000";
  const TBytes der = H(TLV("30", head + additions));
  IPtr<iASN1Base> r = Load(&tRecord::ClassRec, der);
  r->GetStruct()->ExpandFull();
  r->GetStruct()->SetReadOnly(false);
  tASN1Base* marker = Item(r, rMarker);
  marker->SetReadOnly(false);
  marker->MarkModified(true);
  EXPECT_EQ(Hex(marker->EncodedContents(tASN1DataCoder::DefaultCoder()->GetCoder(), false)), additions);
  EXPECT_EQ(Hex(SaveWithReadingCoder(r)), Hex(der));
  r->GetStruct()->MarkModified(true);
  const TBytes rebuilt = Save(r);
  EXPECT_EQ(Hex(rebuilt), Hex(der));
  IPtr<iASN1Base> back = Load(&tRecord::ClassRec, rebuilt);
  EXPECT_TRUE(Item(back, rMarker)->GetPresent());
  EXPECT_TRUE(back->GetStruct()->Compare(r));
}

// Generic reading refuses more than 128 levels below the root.
TEST_F(ASN1DER, GenericNestingLimit) {
  auto nested = [](int aLevels) {
    std::string h = "0500";
    for (int i = 0; i < aLevels; ++i) h = TLV("30", h);
    return H(h);
  };
  IPtr<iASN1Base> ok = Load(&tASN1GenericStruct::ClassRec, nested(129));  // root + 128 below
  EXPECT_EQ(Count(ok), 1);
  EXPECT_EQ(RaisedMessage([&] { Load(&tASN1GenericStruct::ClassRec, nested(130)); }),
            "Nesting too deep in tASN1GenericStruct");
}

// A value marked modified before its contents were decoded writes its value, not 0: every
// primitive decodes its contents before it encodes them.
TEST_F(ASN1DER, MarkedModifiedBeforeDecoding) {
  const std::string head = "0202012c" "800103" + TLV("a1", "020109") + TLV("30", "010100" "020104") + TLV("30", "020101");
  const TBytes der = H(TLV("30", head));
  IPtr<iASN1Base> r = Load(&tRecord::ClassRec, der);
  EXPECT_THROW(Item(r, rVersion)->MarkModified(true), eASN1Error);  // read-only: refused, flag kept
  EXPECT_FALSE(Item(r, rVersion)->GetModified());
  IPtr<iASN1Base> w = Load(&tRecord::ClassRec, der);
  w->GetStruct()->SetReadOnly(false);
  Item(w, rVersion)->MarkModified(true);
  Item(w, rId)->MarkModified(true);
  Item(ItemRef(w, rInner), iFlag)->MarkModified(true);
  Item(ItemRef(w, rInner), iCount)->MarkModified(true);
  IPtr<iASN1Base> back = Load(&tRecord::ClassRec, SaveWithReadingCoder(w));
  EXPECT_EQ(Item(back, rVersion)->ContentAsInt64(), 300);
  EXPECT_EQ(Item(back, rId)->ContentAsInt64(), 3);
  EXPECT_EQ(Item(ItemRef(back, rInner), iCount)->ContentAsInt64(), 4);
  EXPECT_FALSE(Item(ItemRef(back, rInner), iFlag)->GetPresent());  // FALSE is the default
  // An edit before the first decode is not overwritten by a later decode of the old octets.
  IPtr<iASN1Base> e = Load(&tRecord::ClassRec, der);
  e->GetStruct()->SetReadOnly(false);
  Item(e, rVersion)->EditContent(7);
  EXPECT_EQ(Item(e, rVersion)->ContentAsInt64(), 7);
  Item(ItemRef(e, rInner), iFlag)->EditContent(true);
  EXPECT_TRUE(Item(ItemRef(e, rInner), iFlag)->ContentAsBoolean());
}

// A root marked modified and saved before any component was read: the save reads the
// components' tags only, to copy them; they are still located when read afterwards (the
// nested INTEGER answers 1, the SEQUENCE OF its element), and the tree saves alike again.
TEST_F(ASN1DER, SavedBeforeReadingThenRead) {
  const TBytes der = H("30150201018001" "01a103020101" "3003020101" "3003020101");
  struct tCase {
    const char* fName;
    void (*fBefore)(const IPtr<iASN1Base>&);
  };
  const tCase cases[] = {
      {"root only", [](const IPtr<iASN1Base>&) {}},
      {"inner created, unread", [](const IPtr<iASN1Base>& r) { (void)Item(r, rInner); }},
      {"list created, unread", [](const IPtr<iASN1Base>& r) { (void)Item(r, rList); }},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.fName);
    IPtr<iASN1Base> r = Load(&tRecord::ClassRec, der);
    r->GetStruct()->SetReadOnly(false);
    c.fBefore(r);
    r->GetStruct()->MarkModified(true);
    const TBytes saved = Save(r);
    EXPECT_EQ(Hex(saved), Hex(der));
    EXPECT_EQ(Item(ItemRef(r, rInner), iCount)->ContentAsInt64(), 1);
    EXPECT_FALSE(Item(ItemRef(r, rInner), iFlag)->ContentAsBoolean());
    ASSERT_EQ(Count(ItemRef(r, rList)), 1);
    EXPECT_EQ(Item(ItemRef(r, rList), 0)->ContentAsInt64(), 1);
    EXPECT_EQ(Hex(Save(r)), Hex(der));
    EXPECT_TRUE(Load(&tRecord::ClassRec, saved)->GetStruct()->Compare(r));
  }
  // A SEQUENCE OF as the root.
  IPtr<iASN1Base> l = Load(&tIntList::ClassRec, H("3006020101020102"));
  l->GetStruct()->SetReadOnly(false);
  l->GetStruct()->MarkModified(true);
  EXPECT_EQ(Hex(Save(l)), "3006020101020102");
  ASSERT_EQ(Count(l), 2);
  EXPECT_EQ(Item(l, 1)->ContentAsInt64(), 2);
}

// SET OF with SIZE (1..2): three elements and none are refused.
class tPair : public tASN1Class<tPair, tASN1CustomOFStruct, "tPair"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
constexpr tASN1FieldDefinition kPairFields[] = {
    {.fTagDef = {0, false, 1, atkDefault, u""}, .fClass = &tASN1Boolean::ClassRec}};
constexpr tASN1ClassDefinition kPairDef{
    .fMetaTypeName = u"T.Pair", .fRange = {1, 2, arkLength}, .fTags = kSetTag, .fFields = kPairFields};
const tASN1ClassDefinition* tPair::MetaData(tASN1StructClass) { return &kPairDef; }

TEST_F(ASN1DER, SetOfSize) {
  EXPECT_EQ(RaisedMessage([] { Load(&tPair::ClassRec, H("3109" "0101ff" "010100" "0101ff")); }), "Range error in T.Pair");
  EXPECT_EQ(RaisedMessage([] { Load(&tPair::ClassRec, H("3100")); }), "Range error in T.Pair");
  IPtr<iASN1Base> two = Load(&tPair::ClassRec, H("3106" "0101ff" "010100"));
  EXPECT_EQ(Count(two), 2);
  // Written in stored order, not sorted.
  IPtr<iASN1Base> built = tPair::CreateValue();
  OF(built)->AddField()->GetStruct()->EditContent(true);
  OF(built)->AddField()->GetStruct()->SetPresent(true);
  EXPECT_EQ(Hex(Save(built)), "31060101ff010100");
}

// A generic structure read from an application-class tag reports "[APPLICATION %d]" and its
// items with their own type names; it is read at once and copied back unchanged.
TEST_F(ASN1DER, GenericStructureRead) {
  const TBytes der = H("6308" "020105" "0101ff" "3000");
  IPtr<iASN1Base> g = Load(&tASN1GenericStruct::ClassRec, der);
  EXPECT_EQ(g->GetStruct()->GetTypeName(), u"[APPLICATION 3]");
  EXPECT_EQ(Count(g), 3);
  EXPECT_EQ(g->GetStruct()->ContentAsString(),
            u"{\r\n   INTEGER (SIZE(0..8)): 5,\r\n   BOOLEAN: true,\r\n   SEQUENCE: {\r\n   }\r\n}");
  EXPECT_TRUE(Item(g, 1)->GetReadOnly());  // the tree's read-only rule reaches its items
  EXPECT_EQ(Hex(SaveWithReadingCoder(g)), Hex(der));
}

// An element added to a SEQUENCE OF that was read (and made writable) is written even
// when it is not edited: the structure is then written from its items.
TEST_F(ASN1DER, ElementAddedToAReadSequenceOfIsWritten) {
  const std::string head = "020101" "800101" + TLV("a1", "020101") + TLV("30", "020101");
  IPtr<iASN1Base> r = Load(&tRecord::ClassRec, H(TLV("30", head + "3003020105")));
  r->GetStruct()->SetReadOnly(false);
  IPtr<iASN1Base> list = ItemRef(r, rList);
  OF(list)->AddField();
  EXPECT_TRUE(list->GetStruct()->GetModified());
  EXPECT_EQ(Hex(SaveWithReadingCoder(r)), TLV("30", head + "3006020105020100"));
}
