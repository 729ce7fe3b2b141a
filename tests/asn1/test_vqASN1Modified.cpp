// Modification tracking of read trees: structures remember that their subtree was found
// unmodified and answer from that until a change is noted, so that an unchanged save of an
// expanded tree copies its octets without walking it. Each way a value can change is made
// after a fully read certificate was saved (every structure then holds its mark); the
// result must equal the same change made to a tree that was never saved, and a tree marked
// modified throughout (everything encoded anew: the inputs are DER), and libcrypto must
// read it. Unchanged siblings keep their octets as read (a non-DER length in the issuer).
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <atomic>
#include <fstream>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "X509Schema.h"
#include "cryptort.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"

namespace {

using namespace vq;
using namespace vqx509;

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
std::string Hex(const uint8_t* p, size_t n) { return vqtest::VectorToHex(std::span<const uint8_t>(p, n)); }
std::string Hex(const TBytes& b) { return Hex(b.data(), b.size()); }
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }
TBytes T(const Bytes& b) { return TBytes(b.data(), b.size()); }
// "" when equal, else where two hex texts part (short enough to read in a failure).
std::string Diff(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  i &= ~size_t{1};
  return "octet " + std::to_string(i / 2) + " of " + std::to_string(a.size() / 2) + "/" + std::to_string(b.size() / 2) +
         ": " + a.substr(i, 24) + " | " + b.substr(i, 24);
}

IPtr<iASN1Base> Load(tASN1StructClass aClass, const Bytes& aDer) {
  IPtr<iASN1Base> v = aClass->CreateValue();
  const TBytes buf = T(aDer);
  tReadStream s(buf);
  EXPECT_EQ(v->GetStruct()->LoadFromStream(s, fmtDER()), static_cast<Int64>(aDer.size()));
  return v;
}
TBytes Save(tASN1Base* aValue) {
  TMemoryStream m;
  aValue->SaveToStream(m, nullptr);
  return TBytes(m.Memory(), static_cast<size_t>(m.GetSize()));
}
// Every value, CHOICE data included, modified: the whole tree encoded anew.
void MarkAll(tASN1Base* aValue) {
  aValue->SetReadOnly(false);
  if (auto* c = dynamic_cast<tASN1CustomChoice*>(aValue)) {
    // Its data read first: marked before, a CHOICE would not read it any more.
    if (c->GetPresent() || c->Selected()) MarkAll(c->Data()->GetStruct());
    aValue->MarkModified(true);
    return;
  }
  aValue->MarkModified(true);
  if (IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(aValue)))
    for (int32_t i = 0; i < s->GetItemCount(); ++i)
      if (IPtr<iASN1Base> item = s->GetItems(i); item && item->GetStruct()->GetPresent()) MarkAll(item->GetStruct());
}

tASN1Base* At(tASN1Base* aStruct, int32_t aIndex) {
  IPtr<iASN1Base> i = dynamic_cast<tASN1AbstractStruct*>(aStruct)->GetItems(aIndex);
  return i ? i->GetStruct() : nullptr;
}
int32_t Count(tASN1Base* aStruct) { return dynamic_cast<tASN1AbstractStruct*>(aStruct)->GetItemCount(); }
tASN1CustomChoice* Choice(tASN1Base* aValue) { return dynamic_cast<tASN1CustomChoice*>(aValue); }
tASN1Base* Data(tASN1Base* aChoice) { return Choice(aChoice)->Data()->GetStruct(); }
tASN1Base* TBS(tASN1Base* aCert) { return At(aCert, certTBS); }
// The last attribute of the subject (the CN of these certificates).
tASN1Base* SubjectCN(tASN1Base* aCert) {
  tASN1Base* subject = At(TBS(aCert), tbsSubject);
  return Data(At(At(At(subject, Count(subject) - 1), 0), atvValue));
}
tASN1Base* Extensions(tASN1Base* aCert) { return At(TBS(aCert), tbsExtensions); }

// A writable tree read in full, as an application that inspects every field has it.
IPtr<iASN1Base> LoadExpanded(const Bytes& aDer) {
  IPtr<iASN1Base> v = Load(&tCertificate::ClassRec, aDer);
  v->GetStruct()->SetReadOnly(false);
  v->GetStruct()->ExpandFull();
  (void)v->GetStruct()->ContentAsASN1Value();
  return v;
}

// rsa2048.der with the issuer Name's length in a non-minimal long form (81 xx): an
// unchanged sibling of an edited path keeps that form, a rebuild writes the minimal one.
Bytes WithLongFormIssuer(Bytes der, size_t& aIssuerAt, size_t& aIssuerEnd) {
  auto end = [&der](size_t aPos) {
    size_t n = der[aPos + 1], h = 2;
    if (n & 0x80) {
      const size_t k = n & 0x7F;
      n = 0;
      for (size_t i = 0; i < k; ++i) n = n << 8 | der[aPos + 2 + i];
      h += k;
    }
    return aPos + h + n;
  };
  EXPECT_TRUE(der[1] == 0x82 && der[4] == 0x30 && der[5] == 0x82);
  size_t pos = 8;
  for (int i = 0; i < 3; ++i) pos = end(pos);  // version, serial, signature
  EXPECT_EQ(der[pos], 0x30);
  EXPECT_LT(der[pos + 1], 0x80);
  der.insert(der.begin() + static_cast<std::ptrdiff_t>(pos) + 1, 0x81);
  for (size_t at : {size_t{2}, size_t{6}}) {
    const unsigned v = (der[at] << 8 | der[at + 1]) + 1u;
    der[at] = static_cast<uint8_t>(v >> 8);
    der[at + 1] = static_cast<uint8_t>(v);
  }
  aIssuerAt = pos;
  aIssuerEnd = end(pos);
  return der;
}

Bytes DerOf(const char* aName) {
  Bytes d = ReadFile(vqtest::VectorPath(std::string("x509/") + aName));
  EXPECT_GT(d.size(), 300u) << aName;
  return d;
}

class Modified : public ::testing::Test {
 protected:
  void SetUp() override { Initialize(); }
  void TearDown() override {
    tGCManager::Sweep(tGCManager::GetDefault());
    tGCManager::Sweep(tGCManager::GetDefault());
  }
};

// One way of changing a certificate; fChanges: whether the octets change.
struct tRoute {
  const char* fName;
  std::function<void(tASN1Base*)> fChange;
  bool fChanges = true;
};

SYSTEMTIME Instant(uint16_t aYear) {
  SYSTEMTIME t{};
  t.wYear = aYear;
  t.wMonth = 7;
  t.wDay = 14;
  t.wHour = 12;
  t.wMinute = 30;
  t.wSecond = 5;
  return t;
}

std::vector<tRoute> Routes() {
  const Bytes other = DerOf("ec256.der");
  return {
      {"serial EditContent(Int64)", [](tASN1Base* c) { At(TBS(c), tbsSerial)->EditContent(Int64{0x1234567890}); }},
      {"CN EditContent(text) under the generic CHOICE",
       [](tASN1Base* c) { SubjectCN(c)->EditContent(UnicodeString(u"edited.example")); }},
      {"extension value EditContent(bytes), last extension",
       [](tASN1Base* c) {
         tASN1Base* exts = Extensions(c);
         At(At(exts, Count(exts) - 1), extValue)->EditContent(TBytes{0x30, 0x03, 0x01, 0x01, 0xFF});
       }},
      {"Validity EditContent(bytes) of a structure",
       [](tASN1Base* c) {
         const Bytes v = vqtest::HexToVector(
             "301E170D3236303130313030303030305A170D3336303130313030303030305A");
         At(TBS(c), tbsValidity)->EditContent(T(v));
       }},
      {"SetModified on a leaf (same octets)",
       [](tASN1Base* c) { At(At(Extensions(c), 1), extID)->SetModified(true); }, false},
      {"MarkModified on a structure (same octets)",
       [](tASN1Base* c) { At(At(TBS(c), tbsSPKI), spkiAlgorithm)->MarkModified(true); }, false},
      {"LoadFromStream into a used component",
       [other](tASN1Base* c) {
         // The other certificate's subject, read into this one's.
         IPtr<iASN1Base> o = Load(&tCertificate::ClassRec, other);
         const TBytes name = Save(At(TBS(o->GetStruct()), tbsSubject));
         tReadStream s(name);
         At(TBS(c), tbsSubject)->LoadFromStream(s, fmtDER());
       }},
      {"LoadFromStream into a used CHOICE (notBefore)",
       [](tASN1Base* c) {
         const TBytes t = T(vqtest::HexToVector("170d3237303731343132333030355a"));
         tReadStream s(t);
         At(At(TBS(c), tbsValidity), valNotBefore)->LoadFromStream(s, fmtDER());
       }},
      {"CopyContents from another tree",
       [other](tASN1Base* c) {
         IPtr<iASN1Base> o = Load(&tCertificate::ClassRec, other);
         At(TBS(c), tbsIssuer)->CopyContents(At(TBS(o->GetStruct()), tbsIssuer));
       }},
      {"AddField: a new RDN in the subject",
       [](tASN1Base* c) {
         auto* subject = dynamic_cast<tASN1CustomOFStruct*>(At(TBS(c), tbsSubject));
         auto* rdn = dynamic_cast<tASN1CustomOFStruct*>(subject->AddField()->GetStruct());
         tASN1Base* atv = rdn->AddField()->GetStruct();
         At(atv, atvType)->EditContent(ObjectIdentifier("2.5.4.11"));
         Choice(At(atv, atvValue))->SelectChoice(0);
         tASN1Base* value = Data(At(atv, atvValue));
         value->SetTag(12);
         value->EditContent(TBytes{'U', 'n', 'i', 't'});
       }},
      {"Delete an element of a SEQUENCE OF (an extension)",
       [](tASN1Base* c) { dynamic_cast<tASN1AbstractStruct*>(Extensions(c))->Delete(2); }},
      {"Delete a component (the extensions)",
       [](tASN1Base* c) { dynamic_cast<tASN1AbstractStruct*>(TBS(c))->Delete(tbsExtensions); }},
      {"CHOICE selection: notAfter as GeneralizedTime",
       [](tASN1Base* c) {
         tASN1Base* t = At(At(TBS(c), tbsValidity), valNotAfter);
         Choice(t)->SelectChoice(timeGeneralized);
         Data(t)->EditContent(Instant(2061));
       }},
      {"CHOICE data edited: notBefore",
       [](tASN1Base* c) { Data(At(At(TBS(c), tbsValidity), valNotBefore))->EditContent(Instant(2027)); }},
      {"open type: the identifier edited selects the parameters",
       [](tASN1Base* c) {
         At(At(TBS(c), tbsSignature), algAlgorithm)->EditContent(ObjectIdentifier("1.2.840.113549.1.1.13"));
       }},
      {"open type: selecting the parameters sets the identifier",
       [](tASN1Base* c) {
         tASN1Base* params = At(At(c, certSignatureAlgorithm), algParameters);
         Choice(params)->SelectChoice(algSHA512RSA);
         Data(params)->SetPresent(true);
       }},
      {"DEFAULT component read, then edited (critical)",
       [](tASN1Base* c) {
         tASN1Base* crit = At(At(Extensions(c), Count(Extensions(c)) - 1), extCritical);
         crit->EditContent(!crit->ContentAsBoolean());  // read (filled), then edited
       }},
      {"DEFAULT component edited to its default (version 0)",
       [](tASN1Base* c) { At(TBS(c), tbsVersion)->EditContent(Int64{0}); }},
  };
}

// What a tree answers after aChange, and the octets it saves; aSaveFirst: saved (every
// structure marked unmodified) before the change, twice, and checked unchanged.
std::string ChangedSave(const Bytes& aDer, const std::function<void(tASN1Base*)>& aChange, bool aSaveFirst) {
  IPtr<iASN1Base> v = LoadExpanded(aDer);
  tASN1Base* c = v->GetStruct();
  if (aSaveFirst) {
    EXPECT_EQ(Hex(Save(c)), Hex(aDer));
    EXPECT_FALSE(c->GetModified());
    EXPECT_EQ(Hex(Save(c)), Hex(aDer));
  }
  aChange(c);
  EXPECT_TRUE(c->GetModified());
  EXPECT_TRUE(TBS(c)->GetModified() || At(c, certSignatureAlgorithm)->GetModified());
  return Hex(Save(c));
}

// Every route after a save, against the same route on a tree never saved and against a
// tree encoded anew throughout; then a second change after saving the first.
TEST_F(Modified, EveryRouteAfterAnUnchangedSave) {
  const Bytes der = DerOf("rsa4096-ext.der");
  for (const tRoute& r : Routes()) try {
    SCOPED_TRACE(r.fName);
    const std::string warm = ChangedSave(der, r.fChange, true);
    const std::string cold = ChangedSave(der, r.fChange, false);
    EXPECT_EQ(Diff(warm, cold), "");
    std::string rebuilt;
    {
      IPtr<iASN1Base> v = LoadExpanded(der);
      r.fChange(v->GetStruct());
      MarkAll(v->GetStruct());
      rebuilt = Hex(Save(v->GetStruct()));
    }
    EXPECT_EQ(Diff(warm, rebuilt), "");
    if (r.fChanges) EXPECT_NE(warm, Hex(der));
    else EXPECT_EQ(Diff(warm, Hex(der)), "");
    const Bytes out = vqtest::HexToVector(warm);
    const unsigned char* p = out.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(out.size()));
    EXPECT_TRUE(x) << "libcrypto refuses the save";
    X509_free(x);

    // A second change after the first was saved: the marks of that save are stale now.
    auto second = [&r](tASN1Base* c) {
      r.fChange(c);
      (void)Save(c);
      At(TBS(c), tbsSerial)->EditContent(Int64{4242});
    };
    const std::string warm2 = ChangedSave(der, second, true);
    EXPECT_EQ(Diff(warm2, ChangedSave(der, second, false)), "");
    const Bytes out2 = vqtest::HexToVector(warm2);
    p = out2.data();
    x = d2i_X509(nullptr, &p, static_cast<long>(out2.size()));
    ASSERT_TRUE(x);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(x)), 4242);
    X509_free(x);
  } catch (const std::exception& e) {
    ADD_FAILURE() << r.fName << ": " << e.what();
  }
}

// Seeded sequences of three routes: saved after each step, the result equals the same steps
// made in a tree then encoded anew throughout (or both raise the same).
TEST_F(Modified, RandomRouteSequences) {
  const uint64_t seed = vqtest::TestSeed();
  std::printf("VQ_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  const Bytes der = DerOf("rsa4096-ext.der");
  const std::vector<tRoute> routes = Routes();
  auto run = [&](const std::vector<size_t>& aSteps, bool aSaveBetween) -> std::string {
    try {
      IPtr<iASN1Base> v = LoadExpanded(der);
      tASN1Base* c = v->GetStruct();
      if (aSaveBetween) (void)Save(c);
      for (size_t i : aSteps) {
        routes[i].fChange(c);
        if (aSaveBetween) (void)Save(c);
      }
      if (!aSaveBetween) MarkAll(c);
      return Hex(Save(c));
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  };
  int raised = 0;
  for (int n = 0; n < 40; ++n) {
    std::vector<size_t> steps;
    std::string names;
    for (int k = 0; k < 3; ++k) {
      steps.push_back(static_cast<size_t>(rng() % routes.size()));
      names += std::string(routes[steps.back()].fName) + "; ";
    }
    SCOPED_TRACE(names);
    const std::string warm = run(steps, true);
    EXPECT_EQ(Diff(warm, run(steps, false)), "");
    raised += warm.rfind("raised", 0) == 0;
  }
  EXPECT_LT(raised, 10);  // most sequences are edits that hold together
}

// A deep edit of a fully read certificate re-encodes only its path: the issuer, read with a
// non-minimal length, stays as read; the answers of GetModified follow the path.
TEST_F(Modified, DeepEditReencodesOnlyItsPath) {
  size_t at = 0, end = 0;
  const Bytes der = WithLongFormIssuer(DerOf("rsa2048.der"), at, end);
  const std::string issuer = Hex(Bytes(der.begin() + static_cast<std::ptrdiff_t>(at),
                                        der.begin() + static_cast<std::ptrdiff_t>(end)));
  IPtr<iASN1Base> v = LoadExpanded(der);
  tASN1Base* c = v->GetStruct();
  EXPECT_EQ(Hex(Save(c)), Hex(der));
  EXPECT_EQ(Hex(Save(c)), Hex(der));
  tASN1Base* exts = Extensions(c);
  tASN1Base* ext = At(exts, Count(exts) - 1);
  tASN1Base* value = At(ext, extValue);
  const TBytes old = value->ContentAsBytes();
  TBytes edited = old.Clone();
  edited.data()[edited.size() - 1] ^= 1;
  value->EditContent(edited);
  for (tASN1Base* on : {c, TBS(c), exts, ext, value}) EXPECT_TRUE(on->GetModified());
  for (tASN1Base* off : {At(TBS(c), tbsIssuer), At(TBS(c), tbsSubject), At(TBS(c), tbsSPKI), At(exts, 0),
                         At(ext, extID), At(c, certSignatureAlgorithm), At(c, certSignature)})
    EXPECT_FALSE(off->GetModified());
  const std::string saved = Hex(Save(c));
  EXPECT_NE(saved.find(issuer), std::string::npos);
  EXPECT_EQ(saved.size(), Hex(der).size());
  // Exactly the last content octet of that extension differs.
  size_t diffs = 0;
  for (size_t i = 0; i < saved.size(); i += 2) diffs += saved.compare(i, 2, Hex(der), i, 2) != 0;
  EXPECT_EQ(diffs, 1u);
  EXPECT_EQ(Hex(Save(c)), saved);
  // Back to the old octets: the path is written anew, with the same octets as read.
  value->EditContent(old);
  EXPECT_EQ(Hex(Save(c)), Hex(der));
}

// A subclass mapped over BOOLEAN is created for every critical flag; its own edit goes
// through the inherited one, and state of its own that GetModified answers from is noted.
class tNotingBoolean : public tASN1Class<tNotingBoolean, tASN1Boolean, "tNotingBoolean"> {
 public:
  void SetCritical() { EditContent(true); }
  void Touch() {
    fTouched = true;
    NoteModification();
  }
  bool GetModified() override { return fTouched || tASN1Boolean::GetModified(); }

 private:
  bool fTouched = false;
};

TEST_F(Modified, MappedSubclass) {
  const Bytes der = DerOf("rsa4096-ext.der");
  tNotingBoolean::ClassRec.RegisterAsMappedClass(true);
  {
    IPtr<iASN1Base> v = LoadExpanded(der);
    tASN1Base* c = v->GetStruct();
    tASN1Base* exts = Extensions(c);
    auto* crit = dynamic_cast<tNotingBoolean*>(At(At(exts, 0), extCritical));
    ASSERT_TRUE(crit);
    EXPECT_EQ(Diff(Hex(Save(c)), Hex(der)), "");
    crit->Touch();
    EXPECT_TRUE(c->GetModified());
    EXPECT_EQ(Diff(Hex(Save(c)), Hex(der)), "");  // written anew, the same octets
    crit->SetCritical();
    const Bytes out = vqtest::HexToVector(Hex(Save(c)));
    const unsigned char* p = out.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(out.size()));
    ASSERT_TRUE(x);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(x, 0)), 1);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(x, 1)), 0);
    X509_free(x);
  }
  tNotingBoolean::ClassRec.UnregisterMappedClass();
  EXPECT_EQ(tASN1Boolean::ClassRec.GetActualClass(), &tASN1Boolean::ClassRec);
}

// A generic tree (no schema): a deep edit after an unchanged save, an element deleted.
TEST_F(Modified, GenericTree) {
  const Bytes der = DerOf("rsa2048.der");
  auto load = [&der] {
    IPtr<iASN1Base> v = tASN1GenericStruct::CreateValue();
    const TBytes buf = T(der);
    tReadStream s(buf);
    v->GetStruct()->LoadFromStream(s, fmtDER());
    v->GetStruct()->SetReadOnly(false);
    v->GetStruct()->ExpandFull();
    (void)v->GetStruct()->ContentAsASN1Value();
    return v;
  };
  // The serial: item 1 of the TBS SEQUENCE; then the last element of the TBS removed.
  auto change = [](tASN1Base* c, bool aSaveFirst) {
    if (aSaveFirst) (void)Save(c);
    tASN1Base* serial = At(At(c, 0), 1);
    serial->SetReadOnly(false);
    serial->EditContent(Int64{77});
    if (aSaveFirst) (void)Save(c);
    tASN1Base* tbs = At(c, 0);
    tbs->SetReadOnly(false);
    dynamic_cast<tASN1AbstractStruct*>(tbs)->Delete(Count(tbs) - 1);
    return Hex(Save(c));
  };
  IPtr<iASN1Base> warm = load(), cold = load();
  EXPECT_EQ(Hex(Save(warm->GetStruct())), Hex(der));
  const std::string w = change(warm->GetStruct(), true);
  EXPECT_EQ(Diff(w, change(cold->GetStruct(), false)), "");
  EXPECT_NE(w.find("02014d"), std::string::npos);
  EXPECT_LT(w.size(), Hex(der).size());
}

// Eight threads save one fully read certificate (its marks not yet set) beside a sweeper
// and a thread that keeps editing another tree (moving the modification count on).
TEST_F(Modified, ConcurrentUnchangedSaves) {
  const Bytes der = DerOf("rsa4096-ext.der");
  IPtr<iASN1Base> shared = LoadExpanded(der);
  IPtr<iASN1Base> other = LoadExpanded(DerOf("rsa2048.der"));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread sweeper([&] {
    while (!stop) tGCManager::Sweep(tGCManager::GetDefault());
  });
  std::thread editor([&] {
    Int64 n = 1;
    tASN1Base* serial = At(TBS(other->GetStruct()), tbsSerial);
    while (!stop) {
      serial->EditContent(++n);
      (void)Save(other->GetStruct());
    }
  });
  std::vector<std::thread> savers;
  for (int t = 0; t < 8; ++t)
    savers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const TBytes s = Save(shared->GetStruct());
        if (s.size() != der.size() || std::memcmp(s.data(), der.data(), der.size()) != 0) ++wrong;
        if (shared->GetStruct()->GetModified()) ++wrong;
      }
    });
  for (auto& t : savers) t.join();
  stop = true;
  sweeper.join();
  editor.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

// A read CHOICE (or open type) marked modified before its data was asked for still writes
// that data (it wrote an empty alternative).
TEST_F(Modified, ChoiceMarkedBeforeItsDataWasRead) {
  const Bytes der = DerOf("rsa2048.der");
  IPtr<iASN1Base> v = Load(&tCertificate::ClassRec, der);
  tASN1Base* c = v->GetStruct();
  c->SetReadOnly(false);
  tASN1Base* notBefore = At(At(TBS(c), tbsValidity), valNotBefore);
  tASN1Base* cnValue = At(At(At(At(TBS(c), tbsSubject), 0), 0), atvValue);
  tASN1Base* params = At(At(TBS(c), tbsSPKI), spkiAlgorithm);
  params = At(params, algParameters);  // an open type (NULL for an RSA key)
  notBefore->MarkModified(true);
  cnValue->MarkModified(true);
  params->MarkModified(true);
  EXPECT_EQ(Diff(Hex(Save(c)), Hex(der)), "");
  EXPECT_EQ(Data(notBefore)->ContentAsDateTime(), Data(At(At(TBS(LoadExpanded(der)->GetStruct()), tbsValidity),
                                                          valNotBefore))->ContentAsDateTime());
  // Marked after the save too (everything read now): the same octets.
  Choice(At(At(TBS(c), tbsValidity), valNotAfter))->MarkModified(true);
  EXPECT_EQ(Diff(Hex(Save(c)), Hex(der)), "");
}

}  // namespace
