// Certificates through the application schema of tests/asn1/X509Schema.h beside libcrypto's
// X509 over the same octets (tests/vectors/x509: a 1 KiB RSA-2048 and a 4 KiB RSA-4096
// certificate with many extensions):
// - decode_full: load, ExpandFull, read every field (serial octets, every name attribute's
//   dotted type and text, both times as instants, algorithms with their parameters, key
//   bits, every extension, signature), against d2i_X509 and the same getters
//   (OBJ_obj2txt, ASN1_STRING_to_UTF8, ASN1_TIME_to_tm);
// - decode_lazy: load and read the serial only, against d2i_X509 and X509_get0_serialNumber;
// - save_unchanged: a loaded certificate saved as read, against i2d_X509 of a parsed one;
// - edit_save: a new serial, then save, against X509_set_serialNumber, i2d_re_X509_tbs
//   (which marks the cached encoding modified) and i2d_X509.
// One collector sweep per iteration of the value-model loops that create values.
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "X509Schema.h"
#include "cryptort.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"

namespace {

using namespace vq;
using namespace vqx509;

// Reads a certificate file on first use and keeps it for the run. Only "1k" selects the small
// file; any other string gives the large one. An empty vector means not read yet, so a file that
// could not be opened is tried again on the next call.
const std::vector<uint8_t>& Cert(const std::string& aSize) {
  static std::vector<uint8_t> small, large;
  std::vector<uint8_t>& d = aSize == "1k" ? small : large;
  if (d.empty()) {
    std::ifstream f(std::string(VQ_X509_DIR) + (aSize == "1k" ? "/rsa2048.der" : "/rsa4096-ext.der"), std::ios::binary);
    d.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return d;
}

void Sweep() { tGCManager::Sweep(tGCManager::GetDefault()); }

// Builds a certificate value from the schema and fills it from DER. It does not expand the tree
// itself: ReadAll asks for that, while the lazy benchmark reads the serial straight after loading.
IPtr<iASN1Base> Load(const TBytes& aDer) {
  IPtr<iASN1Base> v = tCertificate::CreateValue();
  tReadStream s(aDer);
  v->GetStruct()->LoadFromStream(s, fmtDER());
  return v;
}

// The cast is unchecked, so aStruct must really be a structure with items, and aIndex must be one
// of the schema's field constants or lie below Count. The result is a plain pointer that owns
// nothing; callers hold the root in an IPtr while they use it.
tASN1Base* At(tASN1Base* aStruct, int32_t aIndex) {
  return static_cast<tASN1AbstractStruct*>(aStruct)->GetItems(aIndex)->GetStruct();
}
int32_t Count(tASN1Base* aStruct) { return static_cast<tASN1AbstractStruct*>(aStruct)->GetItemCount(); }

// What the reads give, summed so that none is optimised away.
struct tSink {
  size_t fN = 0;
  void Add(size_t n) { fN += n; }
};

// Steps from a choice to the alternative it holds. This cast is unchecked too, so it may be used
// only on fields the schema declares as choices.
tASN1Base* Data(tASN1Base* aChoice) { return static_cast<tASN1CustomChoice*>(aChoice)->Data()->GetStruct(); }

// The parameters by the class the algorithm table gives them.
void ReadAlg(tASN1Base* aAlg, tSink& s) {
  s.Add(At(aAlg, algAlgorithm)->ContentAsOID().size());
  tASN1Base* p = At(aAlg, algParameters);
  // The parameters are optional; when they are absent there is no alternative to read, so this
  // return must come before Data(p).
  if (!p->GetPresent()) return;
  tASN1Base* d = Data(p);
  switch (static_cast<tASN1CustomChoice*>(p)->ChoiceIndex()) {
    case algECPublicKey: s.Add(d->ContentAsOID().size()); break;
    case algOther: s.Add(d->ContentAsASN1Value().size()); break;
    default: s.Add(d->GetTag()); break;  // NULL
  }
}
// A name is a list of RDNs, and each RDN may hold several type and value pairs, hence the two
// loops. libcrypto presents the same pairs as one flat list, so its version needs only one.
void ReadName(tASN1Base* aName, tSink& s) {
  for (int32_t i = 0, n = Count(aName); i < n; ++i) {
    tASN1Base* rdn = At(aName, i);
    for (int32_t j = 0, m = Count(rdn); j < m; ++j) {
      tASN1Base* atv = At(rdn, j);
      s.Add(At(atv, atvType)->ContentAsOID().size());
      s.Add(Data(At(atv, atvValue))->ContentAsString().size());
    }
  }
}

void ReadAll(tASN1Base* aCert, tSink& s) {
  // Decodes the whole tree before the first read, so that the full benchmark covers every part and
  // not just the fields touched below.
  aCert->ExpandFull();
  tASN1Base* tbs = At(aCert, certTBS);
  s.Add(static_cast<size_t>(At(tbs, tbsVersion)->ContentAsInt64()));
  s.Add(At(tbs, tbsSerial)->ContentAsBytes().size());
  ReadAlg(At(tbs, tbsSignature), s);
  ReadName(At(tbs, tbsIssuer), s);
  tASN1Base* validity = At(tbs, tbsValidity);
  s.Add(static_cast<size_t>(At(validity, valNotBefore)->ContentAsDateTime()));
  s.Add(static_cast<size_t>(At(validity, valNotAfter)->ContentAsDateTime()));
  ReadName(At(tbs, tbsSubject), s);
  tASN1Base* spki = At(tbs, tbsSPKI);
  ReadAlg(At(spki, spkiAlgorithm), s);
  s.Add(At(spki, spkiKey)->ContentAsOctetStringBytes().size());
  tASN1Base* exts = At(tbs, tbsExtensions);
  // The extensions field is optional, so its items are counted only when it is present.
  if (exts->GetPresent())
    for (int32_t i = 0, n = Count(exts); i < n; ++i) {
      tASN1Base* e = At(exts, i);
      s.Add(At(e, extID)->ContentAsOID().size());
      s.Add(At(e, extCritical)->ContentAsBoolean());
      s.Add(At(e, extValue)->ContentAsBytes().size());
    }
  ReadAlg(At(aCert, certSignatureAlgorithm), s);
  s.Add(At(aCert, certSignature)->ContentAsOctetStringBytes().size());
}

// The same fields through libcrypto's getters (its objects are decoded by d2i_X509).
void ReadAlgOpenSSL(const X509_ALGOR* a, tSink& s) {
  const ASN1_OBJECT* obj;
  int ptype;
  const void* pval;
  // The three results point into a and must not be freed. Only the parameter type is added to the
  // sum.
  X509_ALGOR_get0(&obj, &ptype, &pval, a);
  char buf[128];
  // The final 1 asks for the dotted number even when libcrypto knows a name for the object, to
  // match the OID text read on the other side. The return value is the length of that text.
  s.Add(static_cast<size_t>(OBJ_obj2txt(buf, sizeof buf, obj, 1)) + static_cast<size_t>(ptype));
}
void ReadNameOpenSSL(const X509_NAME* n, tSink& s) {
  for (int i = 0, c = X509_NAME_entry_count(n); i < c; ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(n, i);
    char buf[128];
    s.Add(static_cast<size_t>(OBJ_obj2txt(buf, sizeof buf, X509_NAME_ENTRY_get_object(e), 1)));
    // The value as text, as the schema's string classes give it.
    unsigned char* utf8 = nullptr;
    // Allocates a new buffer for the converted text and returns its length; the buffer belongs to
    // the caller, which is why each entry ends with OPENSSL_free.
    const int n8 = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    s.Add(static_cast<size_t>(n8));
    OPENSSL_free(utf8);
  }
}
// Visits the same fields as ReadAll, but the two sums are not comparable: for a date this adds the
// day of the month, while ReadAll adds the whole instant.
void ReadAllOpenSSL(X509* x, tSink& s) {
  s.Add(static_cast<size_t>(X509_get_version(x)));
  s.Add(static_cast<size_t>(ASN1_STRING_length(X509_get0_serialNumber(x))));
  ReadAlgOpenSSL(X509_get0_tbs_sigalg(x), s);
  ReadNameOpenSSL(X509_get_issuer_name(x), s);
  struct tm t;
  // Converting to a struct tm makes libcrypto parse the time's text, which matches reading it as
  // an instant on the other side.
  ASN1_TIME_to_tm(X509_get0_notBefore(x), &t);
  s.Add(static_cast<size_t>(t.tm_mday));
  ASN1_TIME_to_tm(X509_get0_notAfter(x), &t);
  s.Add(static_cast<size_t>(t.tm_mday));
  ReadNameOpenSSL(X509_get_subject_name(x), s);
  const unsigned char* pk;
  int pklen;
  X509_ALGOR* pa;
  // Fetches the key bits and the algorithm in one call. The first argument is null because
  // ReadAlgOpenSSL takes the algorithm's OID from pa.
  X509_PUBKEY_get0_param(nullptr, &pk, &pklen, &pa, X509_get_X509_PUBKEY(x));
  ReadAlgOpenSSL(pa, s);
  s.Add(static_cast<size_t>(pklen));
  for (int i = 0, n = X509_get_ext_count(x); i < n; ++i) {
    X509_EXTENSION* e = X509_get_ext(x, i);
    char buf[128];
    s.Add(static_cast<size_t>(OBJ_obj2txt(buf, sizeof buf, X509_EXTENSION_get_object(e), 1)));
    s.Add(static_cast<size_t>(X509_EXTENSION_get_critical(e)));
    s.Add(static_cast<size_t>(ASN1_STRING_length(X509_EXTENSION_get_data(e))));
  }
  const ASN1_BIT_STRING* sig;
  const X509_ALGOR* salg;
  X509_get0_signature(&sig, &salg, x);
  ReadAlgOpenSSL(salg, s);
  s.Add(static_cast<size_t>(ASN1_STRING_length(sig)));
}

// d2i_X509 moves the pointer it is given past the octets it has read, so it gets a local copy. The
// result is a new object that the caller frees, or null if the octets do not parse.
X509* Parse(const std::vector<uint8_t>& d) {
  const unsigned char* p = d.data();
  return d2i_X509(nullptr, &p, static_cast<long>(d.size()));
}

void DecodeFullVq(benchmark::State& st, const std::string& aSize) {
  Initialize();
  const std::vector<uint8_t>& d = Cert(aSize);
  const TBytes der(d.data(), d.size());
  for (auto _ : st) {
    {
      // The inner braces release v before the sweep below, so the sweep runs when this loop no
      // longer holds the certificate. The lazy benchmark does the same.
      IPtr<iASN1Base> v = Load(der);
      tSink s;
      ReadAll(v->GetStruct(), s);
      benchmark::DoNotOptimize(s.fN);
    }
    Sweep();
  }
  // Counts the certificate's encoded size once per iteration, so throughput is in DER octets on
  // both sides.
  vqbench::SetBytes(st, d.size());
}

void DecodeFullOpenSSL(benchmark::State& st, const std::string& aSize) {
  const std::vector<uint8_t>& d = Cert(aSize);
  for (auto _ : st) {
    X509* x = Parse(d);
    tSink s;
    ReadAllOpenSSL(x, s);
    benchmark::DoNotOptimize(s.fN);
    X509_free(x);
  }
  vqbench::SetBytes(st, d.size());
}

void DecodeLazyVq(benchmark::State& st, const std::string& aSize) {
  Initialize();
  const std::vector<uint8_t>& d = Cert(aSize);
  const TBytes der(d.data(), d.size());
  for (auto _ : st) {
    {
      IPtr<iASN1Base> v = Load(der);
      // Reaches only the to-be-signed part and its serial; no ExpandFull is called, so the
      // difference from the full benchmark is the cost of the remaining fields.
      benchmark::DoNotOptimize(At(At(v->GetStruct(), certTBS), tbsSerial)->ContentAsBytes().size());
    }
    Sweep();
  }
  vqbench::SetBytes(st, d.size());
}

void DecodeLazyOpenSSL(benchmark::State& st, const std::string& aSize) {
  const std::vector<uint8_t>& d = Cert(aSize);
  for (auto _ : st) {
    X509* x = Parse(d);
    benchmark::DoNotOptimize(ASN1_STRING_length(X509_get_serialNumber(x)));
    X509_free(x);
  }
  vqbench::SetBytes(st, d.size());
}

void SaveUnchangedVq(benchmark::State& st, const std::string& aSize) {
  Initialize();
  const std::vector<uint8_t>& d = Cert(aSize);
  const TBytes der(d.data(), d.size());
  IPtr<iASN1Base> v = Load(der);
  // Loading and expanding are finished before the loop, so only the save is timed, and it is a
  // save of a fully expanded tree.
  v->GetStruct()->ExpandFull();
  TMemoryStream out;
  for (auto _ : st) {
    // Empties the stream so that each save replaces the one before. The check after the loop
    // relies on this, as it expects exactly one encoding.
    out.SetSize(0);
    v->GetStruct()->SaveToStream(out, nullptr);
    benchmark::DoNotOptimize(out.Memory());
  }
  // Runs once, outside the timing. The sizes are compared first, so memcmp is reached only when
  // both buffers have the same length.
  if (out.GetSize() != static_cast<int64_t>(d.size()) || std::memcmp(out.Memory(), d.data(), d.size()) != 0)
    st.SkipWithError("unchanged save differs");
  vqbench::SetBytes(st, d.size());
}

void SaveUnchangedOpenSSL(benchmark::State& st, const std::string& aSize) {
  const std::vector<uint8_t>& d = Cert(aSize);
  X509* x = Parse(d);
  for (auto _ : st) {
    // A null pointer makes i2d_X509 allocate the output, which is freed in each pass. It must be
    // null again every time, because a non-null pointer would be taken as a buffer to write into.
    unsigned char* out = nullptr;
    benchmark::DoNotOptimize(i2d_X509(x, &out));
    OPENSSL_free(out);
  }
  X509_free(x);
  vqbench::SetBytes(st, d.size());
}

void EditSaveVq(benchmark::State& st, const std::string& aSize) {
  Initialize();
  const std::vector<uint8_t>& d = Cert(aSize);
  const TBytes der(d.data(), d.size());
  IPtr<iASN1Base> v = Load(der);
  // The loaded value has to be made writable before EditContent is called on its serial.
  v->GetStruct()->SetReadOnly(false);
  tASN1Base* serial = At(At(v->GetStruct(), certTBS), tbsSerial);
  TMemoryStream out;
  // Starts at 2^36, so every serial written takes five content octets, the first being 10 00 00 00
  // 01. The encoded length therefore stays the same from pass to pass, up to 0x7FFFFFFFFF.
  Int64 n = 0x1000000000;
  for (auto _ : st) {
    // The number differs in each pass, so no save can simply repeat the encoding of the previous
    // one. The certificate's signature is not renewed; only editing and encoding are measured.
    serial->EditContent(++n);
    out.SetSize(0);
    v->GetStruct()->SaveToStream(out, nullptr);
    benchmark::DoNotOptimize(out.Memory());
  }
  const unsigned char* p = static_cast<const unsigned char*>(out.Memory());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(out.GetSize()));
  // The stream holds the last save and n the last serial, so the two must agree when libcrypto
  // parses the result. ASN1_INTEGER_get returns a long, and these serials pass 32 bits, so the
  // comparison needs a 64-bit long.
  if (!x || ASN1_INTEGER_get(X509_get0_serialNumber(x)) != n) st.SkipWithError("edited save is not the edit");
  X509_free(x);
  vqbench::SetBytes(st, d.size());
}

void EditSaveOpenSSL(benchmark::State& st, const std::string& aSize) {
  const std::vector<uint8_t>& d = Cert(aSize);
  X509* x = Parse(d);
  ASN1_INTEGER* a = ASN1_INTEGER_new();
  uint64_t n = 0x1000000000;
  int len = 0;
  std::vector<uint8_t> last;
  for (auto _ : st) {
    // X509_set_serialNumber leaves the cached encoding in place (i2d_X509 would write the
    // old serial); i2d_re_X509_tbs marks it modified, as libcrypto documents for edits.
    ASN1_INTEGER_set_uint64(a, ++n);
    // The certificate takes a copy of the number, so a can be changed in the next pass and is
    // freed separately at the end.
    X509_set_serialNumber(x, a);
    i2d_re_X509_tbs(x, nullptr);
    unsigned char* out = nullptr;
    benchmark::DoNotOptimize(len = i2d_X509(x, &out));
    // Keeps only every 1024th encoding, so that copying adds little to the timing. The start value
    // is a multiple of 1024, so the first one kept is from pass 1024, with serial 0x1000000400.
    if (n % 1024 == 0) last.assign(out, out + len);
    OPENSSL_free(out);
  }
  // The encoding written is the edit's (libcrypto encodes the changed part anew).
  const unsigned char* p = last.data();
  X509* y = last.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(last.size()));
  // A kept encoding must carry a serial divisible by 1024, because only those were copied. After
  // fewer than 1024 passes nothing was kept, and the check is passed over.
  if (last.size() && (!y || ASN1_INTEGER_get(X509_get0_serialNumber(y)) % 1024 != 0))
    st.SkipWithError("libcrypto's save is not the edit");
  X509_free(y);
  ASN1_INTEGER_free(a);
  X509_free(x);
  vqbench::SetBytes(st, d.size());
}

int Register() {
  for (const char* size : {"1k", "4k"}) {
    const std::string s = size;
    auto reg = [&](const char* op, const char* impl, void (*f)(benchmark::State&, const std::string&)) {
      // The inner lambda copies f and s because it runs long after this loop and its variables are
      // gone. A name comes out as, for example, asn1/x509_edit_save/vq/1k.
      benchmark::RegisterBenchmark((std::string("asn1/") + op + "/" + impl + "/" + s).c_str(),
                                   [f, s](benchmark::State& st) { f(st, s); });
    };
    reg("x509_decode_full", "vq", DecodeFullVq);
    reg("x509_decode_full", "openssl", DecodeFullOpenSSL);
    reg("x509_decode_lazy", "vq", DecodeLazyVq);
    reg("x509_decode_lazy", "openssl", DecodeLazyOpenSSL);
    reg("x509_save_unchanged", "vq", SaveUnchangedVq);
    reg("x509_save_unchanged", "openssl", SaveUnchangedOpenSSL);
    reg("x509_edit_save", "vq", EditSaveVq);
    reg("x509_edit_save", "openssl", EditSaveOpenSSL);
  }
  return 0;
}
// Exists for its initialiser, which registers the benchmarks before main starts.
const int kRegistered = Register();

}  // namespace
