// Certificates, PKCS #8 keys and CRLs that the openssl command line makes at test time, read
// through the application schema of X509Schema.h: every field agrees with libcrypto's
// parse, an unchanged save is byte-identical, a rebuilt save too (openssl writes DER), and
// edits (serial, a validity time, the subject's CN, a revoked serial) re-encode so that
// `openssl x509`/`openssl crl` read the result and show the edit. Seed printed.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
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

// ---------------------------------------------------------------------------------------
// The openssl command line in a scratch folder

struct tScratch {
  std::string fDir;
  // Creates the folder, or throws, in which case no test body runs without one. The destructor
  // deletes whatever fDir names, so a copy of this object would remove the folder while the first
  // one still uses it.
  tScratch() {
    // A writable array is needed because mkdtemp replaces the X characters in place. The returned
    // pointer refers to this local array, so the path is copied into fDir.
    char tmpl[] = "/tmp/vq-x509-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) throw std::runtime_error("mkdtemp");
    fDir = d;
  }
  // The status is ignored, as a destructor has no way to report it. The folder holds keys,
  // certificates and the stderr file of one test.
  ~tScratch() { (void)std::system(("rm -rf " + fDir).c_str()); }
  std::string Path(const std::string& aName) const { return fDir + "/" + aName; }
};

// Runs a shell command in aDir; its standard output, or a failed test when it exits non-zero.
std::string Shell(const std::string& aDir, const std::string& aCmd) {
  // The command runs inside aDir, so callers can use bare file names. stderr goes to a file to
  // keep it out of the returned text; the redirection binds to the last command of aCmd.
  const std::string full = "cd " + aDir + " && " + aCmd + " 2>" + aDir + "/stderr.txt";
  FILE* p = popen(full.c_str(), "r");
  if (!p) throw std::runtime_error("popen");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose answers the wait status, so on Linux an exit code of 1 is reported as 256. Zero means
  // success; for a pipeline it speaks for the last command only.
  const int rc = pclose(p);
  if (rc != 0) {
    std::ifstream e(aDir + "/stderr.txt");
    std::stringstream ss;
    ss << e.rdbuf();
    // This failure is not fatal: the function still returns what was read, and callers that depend
    // on a produced file check that it is not empty.
    ADD_FAILURE() << aCmd << " exited " << rc << ": " << ss.str();
  }
  return out;
}

// A file that cannot be opened gives an empty vector and no error, so callers must assert on the
// size before they index into it.
Bytes ReadFile(const std::string& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void WriteFile(const std::string& aPath, const TBytes& aData) {
  // The stream is closed when the function returns, so the octets are on disk before the next
  // shell command opens the file.
  std::ofstream f(aPath, std::ios::binary);
  f.write(reinterpret_cast<const char*>(aData.data()), static_cast<std::streamsize>(aData.size()));
}

// Comparisons are made on hex text, so a mismatch prints readable octets. The overloads bring both
// byte containers to this one form.
std::string Hex(const uint8_t* p, size_t n) { return vqtest::VectorToHex(std::span<const uint8_t>(p, n)); }
std::string Hex(const TBytes& b) { return Hex(b.data(), b.size()); }
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// ---------------------------------------------------------------------------------------
// The value model

IPtr<iASN1Base> Load(tASN1StructClass aClass, const Bytes& aDer) {
  // The caller's reference owns the whole tree. The pointers that At and Data hand out do not keep
  // it alive, so the returned IPtr has to outlive them.
  IPtr<iASN1Base> v = aClass->CreateValue();
  const TBytes buf(aDer.data(), aDer.size());
  tReadStream s(buf);
  const Int64 n = v->GetStruct()->LoadFromStream(s, fmtDER());
  // The count read must equal the input's length, which rules out octets left over after the
  // outermost element. It is an EXPECT, so the value is returned even when this fails.
  EXPECT_EQ(n, static_cast<Int64>(aDer.size()));
  return v;
}
// With nullptr as format, unchanged values are written with the octets they were read from; with
// fmtDER() and everything marked modified, they are encoded anew. The tests use the first for
// copies and edits and the second for rebuilds.
TBytes Save(tASN1Base* aValue, tASN1DataCoderClass aFormat) {
  TMemoryStream m;
  aValue->SaveToStream(m, aFormat);
  // The octets are copied out, because the stream's memory goes away with it at the end of this
  // function.
  return TBytes(m.Memory(), static_cast<size_t>(m.GetSize()));
}
// Marks a value and all items below it as modified, so that a save cannot fall back on the octets
// read. Callers run ExpandFull first, so that the items exist when the loop visits them. Read-only
// is lifted before the mark is set.
void MarkAll(tASN1Base* aValue) {
  aValue->SetReadOnly(false);
  aValue->MarkModified(true);
  // A value that does not offer the structure interface has no items to visit, and the recursion
  // ends there.
  if (IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(static_cast<iASN1Base*>(aValue)))
    for (int32_t i = 0; i < s->GetItemCount(); ++i) MarkAll(s->GetItems(i)->GetStruct());
}

// Gives one item of a structure by its schema index. The value must be a tASN1AbstractStruct, as
// the cast's result is used without a check. The local reference is released on return, so the
// pointer stays good only while the parent keeps the item.
tASN1Base* At(tASN1Base* aStruct, int32_t aIndex) {
  IPtr<iASN1Base> i = dynamic_cast<tASN1AbstractStruct*>(aStruct)->GetItems(aIndex);
  return i ? i->GetStruct() : nullptr;
}
// The same precondition holds as for At: a value that is not a structure gives a null pointer
// here.
int32_t Count(tASN1Base* aStruct) { return dynamic_cast<tASN1AbstractStruct*>(aStruct)->GetItemCount(); }
std::string OID(tASN1Base* aValue) { return aValue->ContentAsOID(); }
std::string Octets(tASN1Base* aValue) { return Hex(aValue->ContentAsBytes()); }
// A BIT STRING's bit octets.
std::string Bits(tASN1Base* aValue) { return Hex(aValue->ContentAsOctetStringBytes()); }

// An element read without a fixed tag (an ANY, a Time, an open type) as its DER: written on
// its own, unchanged, with the octets it was read from.
std::string Element(tASN1Base* aValue) { return Hex(Save(aValue, nullptr)); }
// The selected alternative's value of a CHOICE or open type.
tASN1Base* Data(tASN1Base* aChoice) { return dynamic_cast<tASN1CustomChoice*>(aChoice)->Data()->GetStruct(); }
// The index is compared with the schema's constants, such as timeUTC and algRSA, so those must
// follow the order of the alternatives.
int32_t Selected(tASN1Base* aChoice) { return dynamic_cast<tASN1CustomChoice*>(aChoice)->ChoiceIndex(); }

// ---------------------------------------------------------------------------------------
// What both sides read

struct tAttr {
  // The type is in dotted form. The value is the whole element with tag and length, so two equal
  // texts in different string types do not compare equal.
  std::string fType;
  std::string fValue;
  bool operator==(const tAttr&) const = default;
};
struct tExt {
  // The value here is the content of the OCTET STRING without its header, unlike the attribute
  // values, which keep theirs.
  std::string fId;
  bool fCritical;
  std::string fValue;
  bool operator==(const tExt&) const = default;
};
struct tAlg {
  // Absent parameters and an explicit NULL are different encodings and must stay apart: the first
  // is an empty text, the second "0500".
  std::string fOid;
  std::string fParams;  // the parameters' DER, empty when absent
  bool operator==(const tAlg&) const = default;
};
// One neutral form that both readers fill, with every field as text or a plain number. The
// defaulted comparison covers all of them, so a test can copy one parse, change the edited fields
// and compare the whole.
struct tCertFields {
  // The number as encoded, which starts at zero: a version 3 certificate holds 2.
  int64_t fVersion = 0;
  std::string fSerial;  // decimal
  tAlg fTbsSig, fSigAlg, fKeyAlg;
  std::vector<tAttr> fIssuer, fSubject;
  // Times are kept as hex DER, so a UTCTime and a GeneralizedTime of the same instant count as
  // different.
  std::string fNotBefore, fNotAfter;
  std::string fKey, fSignature;
  std::vector<tExt> fExts;
  bool operator==(const tCertFields&) const = default;
};

// gtest prints mismatches with this. The key bits and the signature are not written, so if the two
// printed lines look equal, the difference lies in one of those.
std::ostream& operator<<(std::ostream& o, const tCertFields& c) {
  o << "v" << c.fVersion << " serial " << c.fSerial << " sig " << c.fTbsSig.fOid << "/" << c.fSigAlg.fOid << " key "
    << c.fKeyAlg.fOid << " " << c.fKeyAlg.fParams << " " << c.fNotBefore << " " << c.fNotAfter << " issuer";
  for (auto& a : c.fIssuer) o << " " << a.fType << "=" << a.fValue;
  o << " subject";
  for (auto& a : c.fSubject) o << " " << a.fType << "=" << a.fValue;
  for (auto& e : c.fExts) o << " ext " << e.fId << (e.fCritical ? "!" : "") << " " << e.fValue;
  return o;
}

// ----- through the schema

tAlg Alg(tASN1Base* aAlg) {
  // The parameters are optional. Presence is asked first, since only a present value has an
  // encoding to compare.
  tASN1Base* p = At(aAlg, algParameters);
  return {OID(At(aAlg, algAlgorithm)), p->GetPresent() ? Element(p) : ""};
}
// Flattens the name: attributes of all relative names are listed one after another, in encoded
// order. The boundaries between relative names are lost, which matches the flat entry list that
// libcrypto offers. The overload for X509_NAME below fills the same form.
std::vector<tAttr> NameOf(tASN1Base* aName) {
  std::vector<tAttr> out;
  for (int32_t i = 0; i < Count(aName); ++i) {
    tASN1Base* rdn = At(aName, i);
    for (int32_t j = 0; j < Count(rdn); ++j) {
      tASN1Base* atv = At(rdn, j);
      out.push_back({OID(At(atv, atvType)), Element(At(atv, atvValue))});
    }
  }
  return out;
}
std::vector<tExt> ExtsOf(tASN1Base* aExts) {
  std::vector<tExt> out;
  // A missing extension list equals an empty one here, because libcrypto's count is zero in that
  // case. CRL entries without a reason take this path.
  if (!aExts->GetPresent()) return out;
  for (int32_t i = 0; i < Count(aExts); ++i) {
    tASN1Base* e = At(aExts, i);
    // The critical flag is left out of DER when false, so the boolean has to come out as false for
    // an absent item to agree with libcrypto.
    out.push_back({OID(At(e, extID)), At(e, extCritical)->ContentAsBoolean(), Octets(At(e, extValue))});
  }
  return out;
}

tCertFields FromSchema(tASN1Base* aCert) {
  // Every level is parsed up front, so a decoding problem anywhere in the certificate appears here
  // and not only in a field that happens to be read.
  aCert->ExpandFull();
  tCertFields f;
  tASN1Base* tbs = At(aCert, certTBS);
  f.fVersion = At(tbs, tbsVersion)->ContentAsInt64();
  // The text is decimal, the form that Decimal produces on the libcrypto side.
  f.fSerial = ToUtf8(At(tbs, tbsSerial)->ContentAsString());
  f.fTbsSig = Alg(At(tbs, tbsSignature));
  f.fIssuer = NameOf(At(tbs, tbsIssuer));
  f.fNotBefore = Element(At(At(tbs, tbsValidity), valNotBefore));
  f.fNotAfter = Element(At(At(tbs, tbsValidity), valNotAfter));
  f.fSubject = NameOf(At(tbs, tbsSubject));
  f.fKeyAlg = Alg(At(At(tbs, tbsSPKI), spkiAlgorithm));
  f.fKey = Bits(At(At(tbs, tbsSPKI), spkiKey));
  // The unique identifiers have no member in tCertFields. Checking that they are absent keeps an
  // unexpected one from passing without notice.
  EXPECT_FALSE(At(tbs, tbsIssuerUID)->GetPresent());
  EXPECT_FALSE(At(tbs, tbsSubjectUID)->GetPresent());
  f.fExts = ExtsOf(At(tbs, tbsExtensions));
  f.fSigAlg = Alg(At(aCert, certSignatureAlgorithm));
  f.fSignature = Bits(At(aCert, certSignature));
  return f;
}

// ----- through libcrypto

std::string ObjText(const ASN1_OBJECT* aObj) {
  char buf[256];
  // The final 1 forces dotted numbers even for objects that have a name, which is what
  // ContentAsOID is compared with.
  OBJ_obj2txt(buf, sizeof buf, aObj, 1);
  return buf;
}
std::string StrHex(const ASN1_STRING* s) { return Hex(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s))); }
// A universal primitive element's DER from its tag and contents.
std::string TLV(int aTag, const ASN1_STRING* s) {
  // Builds the shortest length form, as DER demands: 100 octets give 64, 200 give 81 c8 and 300
  // give 82 01 2c. Lengths above 65535 do not fit the two length octets, and the tag must fit one
  // octet.
  const size_t n = static_cast<size_t>(ASN1_STRING_length(s));
  Bytes h{static_cast<uint8_t>(aTag)};
  if (n < 128) h.push_back(static_cast<uint8_t>(n));
  else if (n < 256) h.insert(h.end(), {0x81, static_cast<uint8_t>(n)});
  else h.insert(h.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  return Hex(h) + StrHex(s);
}
// The ASN1_STRING type numbers for the two time types are their universal tag numbers, 23 and 24,
// so the type can be passed on as the tag octet.
std::string TimeOf(const ASN1_TIME* t) { return TLV(ASN1_STRING_type(t), t); }
// Rebuilds the parameters' DER for the kinds these tests meet: absent, NULL, and a named curve's
// identifier. Any other type is reported as a failure, because an empty text would look like
// absent parameters.
tAlg AlgOf(const X509_ALGOR* a) {
  const ASN1_OBJECT* obj;
  int ptype;
  const void* pval;
  X509_ALGOR_get0(&obj, &ptype, &pval, a);
  tAlg r{ObjText(obj), ""};
  if (ptype == V_ASN1_NULL) r.fParams = "0500";
  else if (ptype == V_ASN1_OBJECT) {
    // Starting from a null pointer makes libcrypto allocate the output, which must then be freed
    // with OPENSSL_free.
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_OBJECT(static_cast<const ASN1_OBJECT*>(pval), &der);
    r.fParams = Hex(der, static_cast<size_t>(n));
    OPENSSL_free(der);
  } else if (ptype != V_ASN1_UNDEF) ADD_FAILURE() << "parameters of type " << ptype;
  return r;
}
// The entries come in encoded order, like the schema's items. Each value's header is put back by
// TLV, since libcrypto keeps only the type and the contents.
std::vector<tAttr> NameOf(const X509_NAME* n) {
  std::vector<tAttr> out;
  for (int i = 0; i < X509_NAME_entry_count(n); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(n, i);
    const ASN1_STRING* d = X509_NAME_ENTRY_get_data(e);
    out.push_back({ObjText(X509_NAME_ENTRY_get_object(e)), TLV(ASN1_STRING_type(d), d)});
  }
  return out;
}
// Certificates, CRLs and revoked entries each have their own getter, so the caller passes the
// count and a lambda. The extensions stay owned by the object they come from.
template <class GetExt>
std::vector<tExt> ExtsOfOpenSSL(int aCount, GetExt aGet) {
  std::vector<tExt> out;
  for (int i = 0; i < aCount; ++i) {
    X509_EXTENSION* e = aGet(i);
    out.push_back({ObjText(X509_EXTENSION_get_object(e)), X509_EXTENSION_get_critical(e) != 0,
                   StrHex(X509_EXTENSION_get_data(e))});
  }
  return out;
}
std::string Decimal(const ASN1_INTEGER* aInt) {
  // Both the number and its decimal text are allocated for the caller. The text is copied into a
  // string before the two are released.
  BIGNUM* bn = ASN1_INTEGER_to_BN(aInt, nullptr);
  char* s = BN_bn2dec(bn);
  std::string r = s;
  OPENSSL_free(s);
  BN_free(bn);
  return r;
}

tCertFields FromOpenSSL(const Bytes& aDer) {
  // d2i functions advance the pointer they are given, so a separate variable is passed, not the
  // buffer's own start.
  const unsigned char* p = aDer.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(aDer.size()));
  EXPECT_NE(x, nullptr);
  tCertFields f;
  // Empty fields are returned after a failed parse, so the caller's comparison fails as well and
  // nothing reads through a null certificate.
  if (!x) return f;
  f.fVersion = X509_get_version(x);
  f.fSerial = Decimal(X509_get0_serialNumber(x));
  f.fTbsSig = AlgOf(X509_get0_tbs_sigalg(x));
  f.fIssuer = NameOf(X509_get_issuer_name(x));
  f.fNotBefore = TimeOf(X509_get0_notBefore(x));
  f.fNotAfter = TimeOf(X509_get0_notAfter(x));
  f.fSubject = NameOf(X509_get_subject_name(x));
  const unsigned char* pk;
  int pklen;
  X509_ALGOR* pa;
  // The first output, the key's algorithm identifier, is not asked for because pa contains it. pk
  // and pa point into the certificate and are turned into text before X509_free.
  X509_PUBKEY_get0_param(nullptr, &pk, &pklen, &pa, X509_get_X509_PUBKEY(x));
  f.fKeyAlg = AlgOf(pa);
  f.fKey = Hex(pk, static_cast<size_t>(pklen));
  f.fExts = ExtsOfOpenSSL(X509_get_ext_count(x), [x](int i) { return X509_get_ext(x, i); });
  const ASN1_BIT_STRING* sig;
  const X509_ALGOR* salg;
  X509_get0_signature(&sig, &salg, x);
  f.fSigAlg = AlgOf(salg);
  // Only the signature's octets are taken. Nothing in this helper verifies them, so edited
  // certificates with an outdated signature can be read too.
  f.fSignature = StrHex(sig);
  X509_free(x);
  return f;
}

// The same certificate as the schema reads it, in the oracle's lines.
std::string Instant(tASN1Base* aTime) {
  SYSTEMTIME t{};
  // The time is a CHOICE, so the conversion is asked of the selected alternative. Both time types
  // then print in the same way, with a four-digit year.
  EXPECT_TRUE(Data(aTime)->ContentAsSystemTime(t));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}
// Writes the fields as lines in a fixed order: serial, names, times, extensions, signature, then
// RSA numbers. The result is compared as one text with the Python script's output, so labels,
// order and blanks must change on both sides together.
std::string OracleLines(tASN1Base* aCert) {
  std::string out;
  tASN1Base* tbs = At(aCert, certTBS);
  out += "serial " + ToUtf8(At(tbs, tbsSerial)->ContentAsString()) + "\n";
  for (auto [label, index] : {std::pair{"issuer", tbsIssuer}, std::pair{"subject", tbsSubject}}) {
    tASN1Base* name = At(tbs, index);
    for (int32_t i = 0; i < Count(name); ++i)
      for (int32_t j = 0; j < Count(At(name, i)); ++j) {
        tASN1Base* atv = At(At(name, i), j);
        // The attribute's text is used without its string type here; FromSchema already compares
        // the types through the DER.
        out += std::string(label) + " " + OID(At(atv, atvType)) + " " +
               ToUtf8(Data(At(atv, atvValue))->ContentAsString()) + "\n";
      }
  }
  out += "notBefore " + Instant(At(At(tbs, tbsValidity), valNotBefore)) + "\n";
  out += "notAfter " + Instant(At(At(tbs, tbsValidity), valNotAfter)) + "\n";
  for (const tExt& e : ExtsOf(At(tbs, tbsExtensions))) out += "extension " + e.fId + " " + (e.fCritical ? "1" : "0") + "\n";
  out += "signature " + OID(At(At(aCert, certSignatureAlgorithm), algAlgorithm)) + "\n";
  tASN1Base* spki = At(tbs, tbsSPKI);
  // The modulus and exponent lines are written for RSA keys only. The content of an EC key's BIT
  // STRING is a point and not a structure to load.
  if (OID(At(At(spki, spkiAlgorithm), algAlgorithm)) == "1.2.840.113549.1.1.1") {
    const TBytes bits = At(spki, spkiKey)->ContentAsOctetStringBytes();
    // The key's BIT STRING contains a complete DER element of its own, so it is loaded as a
    // separate value. The reference named key must live until both numbers have been read.
    IPtr<iASN1Base> key = Load(&tRSAPublicKey::ClassRec, Bytes(bits.begin(), bits.end()));
    out += "modulus " + ToUtf8(At(key->GetStruct(), rsaN)->ContentAsString()) + "\n";
    out += "exponent " + ToUtf8(At(key->GetStruct(), rsaE)->ContentAsString()) + "\n";
  }
  return out;
}

class X509Peer : public ::testing::Test {
 protected:
  // The seed is recorded and printed, so the names and serials of a failing run can be repeated.
  // The keys come from openssl's own generator and differ from run to run.
  void SetUp() override {
    Initialize();
    fSeed = vqtest::TestSeed();
    fRng.seed(fSeed);
    RecordProperty("seed", std::to_string(fSeed));
    std::printf("seed %llu\n", static_cast<unsigned long long>(fSeed));
  }
  void TearDown() override {
    tGCManager::Sweep(tGCManager::GetDefault());
    tGCManager::Sweep(tGCManager::GetDefault());
  }
  uint64_t Rand() { return fRng(); }
  uint64_t fSeed = 0;
  std::mt19937_64 fRng;
  // gtest builds a new fixture for each test, so every test has its own folder. It is removed only
  // after TearDown has run.
  tScratch fTmp;
};

// One certificate to generate. The first two option texts go into the command line as they are;
// the last two fields say what the schema must then find.
struct tCertCase {
  const char* fName;
  const char* fKeyGen;  // genpkey options
  const char* fReq;     // extra req options
  const char* fCurve;   // the named curve's identifier, empty for RSA
  // The digest size selects the expected signature entry for the RSA cases: 256 gives step 0 and
  // 512 gives step 2.
  int fHash;
};
// The rows differ in key type, digest, extensions and time type. The second one has critical and
// non-critical extensions, and 40000 days in the last are about 109 years.
const tCertCase kCerts[] = {
    {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-sha256 -days 365", "", 256},
    {"rsa3072-ext", "-algorithm RSA -pkeyopt rsa_keygen_bits:3072",
     "-sha512 -days 3650 -addext subjectAltName=DNS:a.example,IP:10.0.0.1,email:x@example.org "
     "-addext keyUsage=critical,digitalSignature,keyCertSign -addext basicConstraints=critical,CA:TRUE,pathlen:2 "
     "-addext extendedKeyUsage=serverAuth -addext certificatePolicies=2.23.140.1.2.1", "", 512},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "-sha256 -days 30 -addext subjectAltName=DNS:ec.example",
     "1.2.840.10045.3.1.7", 256},
    // A validity past 2049 is written as GeneralizedTime.
    {"p384-gentime", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "-sha384 -days 40000", "1.3.132.0.34", 384},
};

// Each certificate: fields agree, unchanged and rebuilt saves are byte-identical, and an
// edited serial, notAfter and subject CN are what `openssl x509` then shows.
TEST_F(X509Peer, CertificatesFromOpenSSL) {
  for (const tCertCase& c : kCerts) {
    SCOPED_TRACE(c.fName);
    const std::string cn = "vq-" + std::to_string(Rand() % 1000000);
    // Dropping two bits keeps the serial below 2^62, so it is positive and fits in a signed 64-bit
    // number.
    const std::string serial = std::to_string(Rand() >> 2);
    const std::string key = std::string(c.fName) + ".key", crt = std::string(c.fName) + ".der";
    Shell(fTmp.fDir, std::string("openssl genpkey ") + c.fKeyGen + " -out " + key);
    // CN is given last, and later steps count on it: they find the attribute at the end of the
    // subject list.
    Shell(fTmp.fDir, "openssl req -x509 -key " + key + " " + c.fReq + " -subj '/C=DE/O=Veldrin Test/OU=x509/CN=" + cn +
                       "' -set_serial " + serial + " -outform DER -out " + crt);
    const Bytes der = ReadFile(fTmp.Path(crt));
    ASSERT_FALSE(der.empty());

    IPtr<iASN1Base> v = Load(&tCertificate::ClassRec, der);
    const tCertFields mine = FromSchema(v->GetStruct());
    const tCertFields theirs = FromOpenSSL(der);
    EXPECT_EQ(mine, theirs) << "schema:  " << mine << "\nopenssl: " << theirs;
    // Both parsers could agree on a wrong number, so the serial is also compared with the one
    // given on the command line.
    EXPECT_EQ(mine.fSerial, serial);
    // Python cryptography reads the same fields.
    EXPECT_EQ(OracleLines(v->GetStruct()), Shell(fTmp.fDir, std::string("python3 ") + VQ_X509_ORACLE + " " + crt));
    EXPECT_NE(mine.fSubject.back().fValue.find(Hex(Bytes(cn.begin(), cn.end()))), std::string::npos);
    // FromSchema has expanded every level by now. Reading alone must not mark anything as
    // modified, so the copy still has to match octet for octet.
    EXPECT_EQ(Hex(Save(v->GetStruct(), nullptr)), Hex(der));

    // Every value encoded anew: openssl writes DER, so the same octets.
    IPtr<iASN1Base> r = Load(&tCertificate::ClassRec, der);
    // Expansion must come before MarkAll, as a level that is not expanded would keep its octets
    // and not be tested.
    r->GetStruct()->ExpandFull();
    MarkAll(r->GetStruct());
    EXPECT_EQ(Hex(Save(r->GetStruct(), fmtDER())), Hex(der));

    // The parameters' classes come from the algorithm table through the identifier.
    tASN1Base* keyAlg = At(At(At(v->GetStruct(), certTBS), tbsSPKI), spkiAlgorithm);
    tASN1Base* keyParams = At(keyAlg, algParameters);
    if (mine.fKeyAlg.fOid == "1.2.840.113549.1.1.1") {
      EXPECT_EQ(Selected(keyParams), algRSA);
      EXPECT_STREQ(Data(keyParams)->ClassName(), "tASN1Null");
    } else {
      EXPECT_EQ(Selected(keyParams), algECPublicKey);
      EXPECT_EQ(Data(keyParams)->ContentAsOID(), std::string(c.fCurve));
    }
    // ECDSA signatures have no parameters: the catch-all entry takes the algorithm.
    tASN1Base* sigParams = At(At(v->GetStruct(), certSignatureAlgorithm), algParameters);
    // This relies on the three RSA entries standing in digest order in the schema: 512 gives
    // algSHA256RSA + 2. An empty curve text marks an RSA row.
    EXPECT_EQ(Selected(sigParams), *c.fCurve ? algOther : algSHA256RSA + (c.fHash - 256) / 128);
    EXPECT_EQ(sigParams->GetPresent(), !*c.fCurve);

    // Edits: a new serial, notAfter and the subject's CN; only their paths are written anew.
    IPtr<iASN1Base> e = Load(&tCertificate::ClassRec, der);
    // A loaded value is read-only until this call. ExpandFull is left out on purpose here: the
    // path to each edited field is opened by the accesses themselves.
    e->GetStruct()->SetReadOnly(false);
    tASN1Base* tbs = At(e->GetStruct(), certTBS);
    const std::string serial2 = std::to_string(Rand() >> 1);
    At(tbs, tbsSerial)->EditContent(ToUnicode(serial2));
    tASN1Base* notAfter = At(At(tbs, tbsValidity), valNotAfter);
    const bool utc = Selected(notAfter) == timeUTC;
    SYSTEMTIME when{};
    // UTCTime can express 1950 to 2049 only. The new year is picked to stay in the type already
    // selected, since the edit changes the value and not the alternative.
    when.wYear = utc ? 2030 : 2071;
    when.wMonth = 1;
    when.wDay = 2;
    when.wHour = 3;
    when.wMinute = 4;
    when.wSecond = 5;
    when.wMilliseconds = 600;  // trimmed for GeneralizedTime; UTCTime has no fraction
    Data(notAfter)->EditContent(when);
    tASN1Base* subject = At(tbs, tbsSubject);
    // The last relative name and the first attribute in it: the CN, given the order of the -subj
    // text.
    tASN1Base* cnValue = At(At(At(subject, Count(subject) - 1), 0), atvValue);
    const std::string cn2 = "edited-" + std::to_string(Rand() % 1000);
    // The generic CHOICE reads a primitive as the class mapped to its tag: here UTF8String.
    EXPECT_STREQ(Data(cnValue)->ClassName(), "tASN1UTF8String");
    EXPECT_EQ(ToUtf8(Data(cnValue)->ContentAsString()), cn);
    Data(cnValue)->EditContent(ToUnicode(cn2));
    const TBytes edited = Save(e->GetStruct(), nullptr);
    WriteFile(fTmp.Path("edited.der"), edited);
    const std::string shown =
        Shell(fTmp.fDir, "openssl x509 -inform DER -in edited.der -noout -serial -enddate -subject -nameopt RFC2253");
    // openssl prints the serial in upper-case hex, two digits for each octet, so the decimal text
    // is converted through a BIGNUM.
    BIGNUM* bn = nullptr;
    BN_dec2bn(&bn, serial2.c_str());
    char* hex = BN_bn2hex(bn);
    std::string serialHex = hex;
    OPENSSL_free(hex);
    BN_free(bn);
    if (serialHex.size() % 2) serialHex = "0" + serialHex;
    EXPECT_NE(shown.find("serial=" + serialHex + "\n"), std::string::npos) << shown;
    // The day is padded with a blank to two places, hence the two blanks after the month.
    EXPECT_NE(shown.find(utc ? "notAfter=Jan  2 03:04:05 2030 GMT" : "notAfter=Jan  2 03:04:05 2071 GMT"),
              std::string::npos) << shown;
    // RFC 2253 output runs from the last relative name to the first, so CN leads and C ends the
    // line.
    EXPECT_NE(shown.find("subject=CN=" + cn2 + ",OU=x509,O=Veldrin Test,C=DE"), std::string::npos) << shown;
    // The rest of what libcrypto reads is unchanged.
    tCertFields want = theirs;
    want.fSerial = serial2;
    // 17 0d is a UTCTime of 13 octets and 18 0f a GeneralizedTime of 15. The expected value is
    // spelled out by hand, so it does not depend on the encoder under test. The 600 milliseconds
    // must not appear in it.
    want.fNotAfter = utc ? "170d" + Hex(Bytes{'3', '0', '0', '1', '0', '2', '0', '3', '0', '4', '0', '5', 'Z'})
                         : "180f" + Hex(Bytes{'2', '0', '7', '1', '0', '1', '0', '2', '0', '3', '0', '4', '0', '5', 'Z'});
    // 0c is the UTF8String tag. One length octet is enough, as "edited-" and at most three digits
    // make 10 characters.
    want.fSubject.back().fValue = "0c" + Hex(Bytes{static_cast<uint8_t>(cn2.size())}) + Hex(Bytes(cn2.begin(), cn2.end()));
    EXPECT_EQ(FromOpenSSL(Bytes(edited.begin(), edited.end())), want);
    // The values are released before the sweep, so nothing of one certificate is still referenced
    // when the next row begins.
    v.reset();
    r.reset();
    e.reset();
    tGCManager::Sweep(tGCManager::GetDefault());
  }
}

// One edit re-encodes only its path: an issuer Name written with a long-form length (which a
// DER encoder never writes) is copied as it stands when the subject's CN changes.
TEST_F(X509Peer, EditKeepsUnchangedSiblingsAsRead) {
  Bytes der = ReadFile(vqtest::VectorPath("x509/rsa2048.der"));
  ASSERT_GT(der.size(), 600u);
  // Fixes the layout that the offsets below assume: the certificate's header in octets 0 to 3 and
  // the inner structure's in 4 to 7, both with two length octets.
  ASSERT_TRUE(der[1] == 0x82 && der[4] == 0x30 && der[5] == 0x82);
  // The element at aPos: its end.
  auto end = [&der](size_t aPos) {
    // h counts the header: one tag octet and one length octet, plus k more in the long form. For
    // 30 82 01 0a, k is 2, n becomes 266 and the element ends 270 octets on. Tags are taken to be
    // one octet wide.
    size_t n = der[aPos + 1], h = 2;
    if (n & 0x80) {
      const size_t k = n & 0x7F;
      n = 0;
      for (size_t i = 0; i < k; ++i) n = n << 8 | der[aPos + 2 + i];
      h += k;
    }
    return aPos + h + n;
  };
  // The two four-octet headers end here, at the first item of the inner structure. Three steps
  // over version, serial and signature then land on the issuer.
  size_t pos = 8;                         // version [0]
  for (int i = 0; i < 3; ++i) pos = end(pos);  // version, serial, signature
  ASSERT_EQ(der[pos], 0x30);
  // The inserted 81 is valid only in front of a short length: 30 3f becomes 30 81 3f, the same
  // length in a longer form.
  ASSERT_LT(der[pos + 1], 0x80);
  der.insert(der.begin() + static_cast<std::ptrdiff_t>(pos) + 1, 0x81);
  // The two enclosing lengths grow by one octet with the insertion. Both lie before pos, so their
  // offsets have not moved. The sum is taken on 16 bits because the low octet can carry: 02 ff
  // becomes 03 00.
  for (size_t at : {size_t{2}, size_t{6}}) {
    const unsigned v = (der[at] << 8 | der[at + 1]) + 1u;
    der[at] = static_cast<uint8_t>(v >> 8);
    der[at + 1] = static_cast<uint8_t>(v);
  }
  // The lambda sees the vector by reference, so end reads the new long-form header and the slice
  // covers the issuer with its unusual length.
  const std::string issuer = Hex(Bytes(der.begin() + static_cast<std::ptrdiff_t>(pos),
                                        der.begin() + static_cast<std::ptrdiff_t>(end(pos))));

  IPtr<iASN1Base> v = Load(&tCertificate::ClassRec, der);
  EXPECT_EQ(Hex(Save(v->GetStruct(), nullptr)), Hex(der));
  v->GetStruct()->SetReadOnly(false);
  tASN1Base* subject = At(At(v->GetStruct(), certTBS), tbsSubject);
  Data(At(At(At(subject, Count(subject) - 1), 0), atvValue))->EditContent(UnicodeString(u"new.example"));
  const std::string saved = Hex(Save(v->GetStruct(), nullptr));
  // A re-encoded issuer would have the short length again, and this octet sequence would not be
  // found.
  EXPECT_NE(saved.find(issuer), std::string::npos);
  EXPECT_NE(saved.find("0c0b" + Hex(Bytes{'n', 'e', 'w', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'})), std::string::npos);
  // Four characters fewer, at two hex digits for each octet. The length fields keep their width,
  // so nothing else contributes to the difference.
  EXPECT_EQ(saved.size(), Hex(der).size() - 2 * 4);  // "rsa2048.example" became "new.example"
}

// PKCS #8 keys of genpkey: the fields agree with libcrypto's, saves are byte-identical, and
// the written key is one that `openssl pkey` accepts.
TEST_F(X509Peer, PKCS8FromOpenSSL) {
  // RSA has NULL parameters, the EC keys name a curve and Ed25519 has no parameters, so all three
  // forms of the algorithm pass through the schema.
  for (const char* gen : {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256",
                          "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "-algorithm ED25519"}) {
    SCOPED_TRACE(gen);
    // genpkey writes PKCS #8 in PEM (its DER form of RSA keys is the PKCS #1 structure).
    Shell(fTmp.fDir, std::string("openssl genpkey ") + gen + " -out k.pem");
    Shell(fTmp.fDir, "openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.der");
    const Bytes der = ReadFile(fTmp.Path("k.der"));
    IPtr<iASN1Base> v = Load(&tPrivateKeyInfo::ClassRec, der);
    tASN1Base* k = v->GetStruct();
    k->ExpandFull();

    const unsigned char* p = der.data();
    PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(p8, nullptr);
    const ASN1_OBJECT* obj;
    const unsigned char* pk;
    int pklen;
    const X509_ALGOR* pa;
    // These pointers belong to p8, so every comparison that uses pk or pa is made before it is
    // freed.
    PKCS8_pkey_get0(&obj, &pk, &pklen, &pa, p8);
    EXPECT_EQ(k->ContentAsASN1Value().empty(), false);
    EXPECT_EQ(At(k, p8Version)->ContentAsInt64(), 0);
    EXPECT_EQ(Alg(At(k, p8Algorithm)), AlgOf(pa));
    EXPECT_EQ(Octets(At(k, p8Key)), Hex(pk, static_cast<size_t>(pklen)));
    // libcrypto may answer a null stack for missing attributes, so the count is asked only when
    // there is one.
    EXPECT_EQ(At(k, p8Attributes)->GetPresent(), PKCS8_pkey_get0_attrs(p8) != nullptr &&
                                                     sk_X509_ATTRIBUTE_num(PKCS8_pkey_get0_attrs(p8)) > 0);
    PKCS8_PRIV_KEY_INFO_free(p8);
    // An RSA key's octets are an RSAPrivateKey: its numbers are libcrypto's.
    if (Alg(At(k, p8Algorithm)).fOid == "1.2.840.113549.1.1.1") {
      const TBytes octets = At(k, p8Key)->ContentAsBytes();
      IPtr<iASN1Base> rsa = Load(&tRSAPrivateKey::ClassRec, Bytes(octets.begin(), octets.end()));
      // The pointer was moved to the end of the input by the first d2i call and has to be set
      // back.
      p = der.data();
      EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
      ASSERT_NE(pkey, nullptr);
      // Pairs each schema index with libcrypto's parameter name. Exchanging two of these, such as
      // the exponents for p and q, would show up as a mismatch in that row.
      const std::pair<int32_t, const char*> numbers[] = {
          {rsaModulus, OSSL_PKEY_PARAM_RSA_N},          {rsaPublicExponent, OSSL_PKEY_PARAM_RSA_E},
          {rsaPrivateExponent, OSSL_PKEY_PARAM_RSA_D},  {rsaP, OSSL_PKEY_PARAM_RSA_FACTOR1},
          {rsaQ, OSSL_PKEY_PARAM_RSA_FACTOR2},          {rsaDP, OSSL_PKEY_PARAM_RSA_EXPONENT1},
          {rsaDQ, OSSL_PKEY_PARAM_RSA_EXPONENT2},       {rsaQInv, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
      EXPECT_EQ(At(rsa->GetStruct(), rsaVersion)->ContentAsInt64(), 0);
      for (const auto& [index, name] : numbers) {
        // A null pointer asks libcrypto to allocate the number, so each turn of the loop frees its
        // own.
        BIGNUM* bn = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(pkey, name, &bn), 1) << name;
        char* dec = BN_bn2dec(bn);
        EXPECT_EQ(ToUtf8(At(rsa->GetStruct(), index)->ContentAsString()), dec) << name;
        OPENSSL_free(dec);
        BN_free(bn);
      }
      EVP_PKEY_free(pkey);
    }

    const TBytes copy = Save(k, nullptr);
    EXPECT_EQ(Hex(copy), Hex(der));
    IPtr<iASN1Base> r = Load(&tPrivateKeyInfo::ClassRec, der);
    r->GetStruct()->ExpandFull();
    MarkAll(r->GetStruct());
    const TBytes rebuilt = Save(r->GetStruct(), fmtDER());
    EXPECT_EQ(Hex(rebuilt), Hex(der));
    WriteFile(fTmp.Path("back.der"), rebuilt);
    // openssl reads both files and writes the key out again, and od turns the binary output into
    // text that a string comparison can print.
    const std::string a = Shell(fTmp.fDir, "openssl pkey -inform DER -in k.der -outform DER | od -An -tx1");
    const std::string b = Shell(fTmp.fDir, "openssl pkey -inform DER -in back.der -outform DER | od -An -tx1");
    EXPECT_EQ(a, b);
    // The status of the pipeline is od's, so a failing openssl could leave both texts empty and
    // equal. This check rules that out.
    EXPECT_FALSE(a.empty());
    v.reset();
    r.reset();
    tGCManager::Sweep(tGCManager::GetDefault());
  }
}

// A SubjectPublicKeyInfo built here from an RSA key's numbers: selecting the parameters'
// type sets the algorithm identifier, and libcrypto reads the key with the same numbers and
// writes the same octets.
TEST_F(X509Peer, SubjectPublicKeyInfoWrittenHere) {
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  ASSERT_NE(pkey, nullptr);
  // Reads one number of the generated key as decimal text, the form that the INTEGER values accept
  // for editing. The BIGNUM and its text are freed before returning.
  auto number = [pkey](const char* aName) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(pkey, aName, &bn);
    char* dec = BN_bn2dec(bn);
    std::string r = dec;
    OPENSSL_free(dec);
    BN_free(bn);
    return r;
  };
  const std::string n = number(OSSL_PKEY_PARAM_RSA_N), e = number(OSSL_PKEY_PARAM_RSA_E);

  IPtr<iASN1Base> key = tRSAPublicKey::CreateValue();
  At(key->GetStruct(), rsaN)->EditContent(ToUnicode(n));
  At(key->GetStruct(), rsaE)->EditContent(ToUnicode(e));
  // The public key is encoded on its own first, since the outer structure carries its DER as the
  // content of a BIT STRING.
  const TBytes keyDer = Save(key->GetStruct(), fmtDER());

  IPtr<iASN1Base> spki = tSubjectPublicKeyInfo::CreateValue();
  tASN1Base* alg = At(spki->GetStruct(), spkiAlgorithm);
  tASN1Base* params = At(alg, algParameters);
  // The choice and the identifier beside it are linked: picking the RSA entry here also writes the
  // OID, which the next line checks without having set it.
  dynamic_cast<tASN1CustomChoice*>(params)->SelectChoice(algRSA);
  EXPECT_EQ(OID(At(alg, algAlgorithm)), "1.2.840.113549.1.1.1");
  EXPECT_STREQ(Data(params)->ClassName(), "tASN1Null");
  Data(params)->SetPresent(true);  // an OPTIONAL NULL is written once set present
  dynamic_cast<tASN1BitString*>(At(spki->GetStruct(), spkiKey))->EditContent(0, keyDer);
  const TBytes mine = Save(spki->GetStruct(), fmtDER());

  const unsigned char* p = mine.data();
  EVP_PKEY* back = d2i_PUBKEY(nullptr, &p, static_cast<long>(mine.size()));
  ASSERT_NE(back, nullptr) << Hex(mine);
  // Only 1 means equal; a mismatch or keys that cannot be compared give other values, so a plain
  // truth test would not do.
  EXPECT_EQ(EVP_PKEY_eq(back, pkey), 1);
  unsigned char* theirs = nullptr;
  // Comparing the octets is stricter than comparing keys: absent parameters or a longer length
  // form could still be read as the same key.
  const int len = i2d_PUBKEY(pkey, &theirs);
  EXPECT_EQ(Hex(mine), Hex(theirs, static_cast<size_t>(len)));
  OPENSSL_free(theirs);
  EVP_PKEY_free(back);
  EVP_PKEY_free(pkey);
}

// A CRL of `openssl ca -gencrl` with revoked entries (with and without a reason, so with and
// without entry extensions): the fields agree with libcrypto's, saves are byte-identical, and
// an edited revoked serial is what `openssl crl` shows.
TEST_F(X509Peer, CRLFromOpenSSL) {
  const std::string d = fTmp.fDir;
  Shell(d, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key");
  Shell(d, "openssl req -x509 -key ca.key -sha256 -days 30 -subj '/O=Veldrin Test/CN=Test CA' -out ca.pem");
  std::vector<std::string> serials;
  {
    // The database of openssl ca, one tab-separated line for each certificate: state R, expiry,
    // revocation time with an optional reason after a comma, serial, file name and subject. No
    // certificate needs to exist for these lines.
    std::ofstream idx(fTmp.Path("index.txt"));
    const char* reasons[] = {"", ",keyCompromise", ",superseded", ""};
    for (int i = 0; i < 4; ++i) {
      char s[32];
      // The shift leaves 44 random bits and the OR sets bit 44, so each serial has exactly 12 hex
      // digits and starts with 1. This matches the upper-case form with an even digit count that
      // openssl prints, and no zeros need padding.
      std::snprintf(s, sizeof s, "%012llX", static_cast<unsigned long long>(Rand() >> 20) | 0x100000000000ull);
      serials.push_back(s);
      idx << "R\t301231235959Z\t2401" << (10 + i) << "120000Z" << reasons[i] << "\t" << s << "\tunknown\t/CN=revoked"
          << i << "\n";
    }
    // The braces around this block close both streams, so the files are complete when openssl ca
    // opens them.
    std::ofstream cfg(fTmp.Path("ca.cnf"));
    cfg << "[ca]\ndefault_ca = CA_default\n[CA_default]\ndatabase = index.txt\ncrlnumber = crlnumber\n"
           "default_md = sha256\ndefault_crl_days = 30\ncrl_extensions = crl_ext\n[crl_ext]\n"
           "authorityKeyIdentifier = keyid:always\n";
    // The temporary stream is closed at the end of the statement. The number file is what adds the
    // CRL number extension, next to the key identifier from the configuration.
    std::ofstream(fTmp.Path("crlnumber")) << "1000\n";
  }
  Shell(d, "openssl ca -batch -gencrl -config ca.cnf -keyfile ca.key -cert ca.pem -out crl.pem");
  Shell(d, "openssl crl -in crl.pem -outform DER -out crl.der");
  const Bytes der = ReadFile(fTmp.Path("crl.der"));
  ASSERT_FALSE(der.empty());

  IPtr<iASN1Base> v = Load(&tCertificateList::ClassRec, der);
  tASN1Base* cl = v->GetStruct();
  cl->ExpandFull();
  tASN1Base* tbs = At(cl, clTBS);
  const unsigned char* p = der.data();
  X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(crl, nullptr);
  EXPECT_EQ(At(tbs, tclVersion)->ContentAsInt64(), X509_CRL_get_version(crl));
  const ASN1_BIT_STRING* sig;
  const X509_ALGOR* salg;
  X509_CRL_get0_signature(crl, &sig, &salg);
  // libcrypto checks that the inner signature algorithm equals the outer one.
  EXPECT_EQ(Alg(At(tbs, tclSignature)), AlgOf(salg));
  EXPECT_EQ(NameOf(At(tbs, tclIssuer)), NameOf(X509_CRL_get_issuer(crl)));
  EXPECT_EQ(Element(At(tbs, tclThisUpdate)), TimeOf(X509_CRL_get0_lastUpdate(crl)));
  EXPECT_EQ(Element(At(tbs, tclNextUpdate)), TimeOf(X509_CRL_get0_nextUpdate(crl)));
  // The stack belongs to the CRL and is used again further down, so the CRL must not be freed
  // before the entry to edit has been read.
  STACK_OF(X509_REVOKED)* rev = X509_CRL_get_REVOKED(crl);
  tASN1Base* revoked = At(tbs, tclRevoked);
  ASSERT_EQ(Count(revoked), sk_X509_REVOKED_num(rev));
  // The counts were compared with each other above; the fixed number makes sure that the index
  // lines were really taken in.
  ASSERT_EQ(Count(revoked), 4);
  for (int i = 0; i < sk_X509_REVOKED_num(rev); ++i) {
    X509_REVOKED* r = sk_X509_REVOKED_value(rev, i);
    tASN1Base* entry = At(revoked, i);
    EXPECT_EQ(ToUtf8(At(entry, rcSerial)->ContentAsString()), Decimal(X509_REVOKED_get0_serialNumber(r)));
    EXPECT_EQ(Element(At(entry, rcDate)), TimeOf(X509_REVOKED_get0_revocationDate(r)));
    // Entries with a reason have an extension list and the others have none, so both the filled
    // and the absent case are compared here.
    EXPECT_EQ(ExtsOf(At(entry, rcExtensions)),
              ExtsOfOpenSSL(X509_REVOKED_get_ext_count(r), [r](int k) { return X509_REVOKED_get_ext(r, k); }));
  }
  EXPECT_EQ(ExtsOf(At(tbs, tclExtensions)),
            ExtsOfOpenSSL(X509_CRL_get_ext_count(crl), [crl](int k) { return X509_CRL_get_ext(crl, k); }));
  EXPECT_EQ(Count(At(tbs, tclExtensions)), 2);  // authority key identifier, CRL number
  EXPECT_EQ(Alg(At(cl, clSignatureAlgorithm)), AlgOf(salg));
  EXPECT_EQ(Bits(At(cl, clSignature)), StrHex(sig));
  EXPECT_EQ(Hex(Save(cl, nullptr)), Hex(der));

  IPtr<iASN1Base> r = Load(&tCertificateList::ClassRec, der);
  r->GetStruct()->ExpandFull();
  MarkAll(r->GetStruct());
  EXPECT_EQ(Hex(Save(r->GetStruct(), fmtDER())), Hex(der));

  // The entry to edit (openssl lists the entries by serial).
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(rev, 2)), nullptr);
  char* h = BN_bn2hex(bn);
  const std::string old = h;
  OPENSSL_free(h);
  BN_free(bn);
  // Everything taken from the CRL has been copied into strings by now; rev and its entries go away
  // with it.
  X509_CRL_free(crl);
  IPtr<iASN1Base> e = Load(&tCertificateList::ClassRec, der);
  e->GetStruct()->SetReadOnly(false);
  // 48879 is BEEF in hex, which has four digits and so cannot equal one of the 12-digit serials.
  At(At(At(At(e->GetStruct(), clTBS), tclRevoked), 2), rcSerial)->EditContent(ToUnicode(std::string("48879")));
  WriteFile(fTmp.Path("edited.der"), Save(e->GetStruct(), nullptr));
  const std::string shown = Shell(d, "openssl crl -inform DER -in edited.der -noout -text");
  EXPECT_NE(shown.find("Serial Number: BEEF"), std::string::npos) << shown;
  // The line end is part of the search, so only a complete serial counts as a match.
  EXPECT_EQ(shown.find("Serial Number: " + old + "\n"), std::string::npos) << shown;
  // The three other entries must still be listed, which shows that the edit reached one entry and
  // left its neighbours alone.
  for (const std::string& s : serials) {
    if (s == old) continue;
    EXPECT_NE(shown.find("Serial Number: " + s + "\n"), std::string::npos) << shown;
  }
  // The references are dropped here, before the sweeps that TearDown makes.
  v.reset();
  r.reset();
  e.reset();
}

}  // namespace
