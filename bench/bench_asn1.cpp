// The ASN.1 value model over DER: a SEQUENCE OF n INTEGERs decoded in full (every element's
// ContentAsInt64), decoded for element 0 only, encoded from objects, and saved unchanged
// (copied from the octets read), beside libcrypto's d2i_ASN1_SEQUENCE_ANY with
// ASN1_INTEGER_get_int64 and i2d_ASN1_SEQUENCE_ANY over the same octets. One collector sweep
// per iteration of the value-model loops, and one before each loop (so that no loop collects
// what an earlier run left).
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/asn1t.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "cryptort.h"
#include "vqASN1Base.h"
#include "vqASN1Types.h"
#include "vqDERCoder.h"
#include "vqReadStrm.h"

namespace {

using namespace vq;

// MetaData supplies the tag and field definitions from which the base template builds the value.
// EncodeVq casts GetStruct() of such a value to tASN1CustomOFStruct, so the second template
// argument and that cast must change together.
class tIntSeq : public tASN1Class<tIntSeq, tASN1CustomOFStruct, "tIntSeq"> {
 public:
  static const tASN1ClassDefinition* MetaData(tASN1StructClass);
};
// Universal tag 16, constructed, is SEQUENCE (identifier octet 0x30); the field below is universal
// tag 2, primitive, INTEGER (0x02). The one field entry describes the element type and serves for
// every element of the list.
constexpr tASN1TagDefinition kSeq[] = {{cASN1Universal, true, 16}};
constexpr tASN1FieldDefinition kIntField[] = {{.fTagDef = {cASN1Universal, false, 2}, .fClass = &tASN1SmallInteger::ClassRec}};
constexpr tASN1ClassDefinition kIntSeqDef{.fMetaTypeName = u"Bench.IntSeq", .fTags = kSeq, .fFields = kIntField};
// Returns the same constant definition whatever the argument. The definition and the arrays it
// points to have static storage, so the pointer stays valid for the whole run.
const tASN1ClassDefinition* tIntSeq::MetaData(tASN1StructClass) { return &kIntSeqDef; }

// Reads eight octets big-endian at an offset taken modulo size - 8, so that r[7] stays inside the
// data, which must be longer than eight octets. The right shift keeps the sign, so negative values
// occur too. For i = 3 the shift is 24 bits, which leaves a value of at most five octets; for i =
// 7 it is 56 bits, which leaves -128 to 127.
Int64 Value(size_t i) {
  const uint8_t* r = vqbench::Data().data() + (i * 8) % (vqbench::Data().size() - 8);
  Int64 v = 0;
  for (int k = 0; k < 8; ++k) v = v << 8 | r[k];
  return v >> ((i % 8) * 8);  // one to eight octets
}

// The DER of a SEQUENCE OF n INTEGERs, written by libcrypto.
const std::vector<uint8_t>& Der(size_t n) {
  // Holds the encoding for the last n only. A call with another n overwrites the vector behind the
  // reference returned earlier, so a caller must finish with one size before asking for the next.
  static std::vector<uint8_t> d;
  static size_t have = 0;
  if (have == n) return d;
  STACK_OF(ASN1_TYPE)* sk = sk_ASN1_TYPE_new_null();
  for (size_t i = 0; i < n; ++i) {
    ASN1_INTEGER* a = ASN1_INTEGER_new();
    ASN1_INTEGER_set_int64(a, Value(i));
    ASN1_TYPE* t = ASN1_TYPE_new();
    // The ASN1_TYPE takes over the integer and the stack then takes over the ASN1_TYPE, so the
    // single pop_free below releases them all.
    ASN1_TYPE_set(t, V_ASN1_INTEGER, a);
    sk_ASN1_TYPE_push(sk, t);
  }
  // A null output pointer makes i2d allocate the buffer itself, which is why it is copied into d
  // and then released with OPENSSL_free.
  unsigned char* out = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(sk, &out);
  d.assign(out, out + len);
  OPENSSL_free(out);
  sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
  have = n;
  return d;
}

void Sweep() { tGCManager::Sweep(tGCManager::GetDefault()); }

// Makes a new value on each call and reads it through the DER coder. The stream is local, so
// callers fetch the elements after it is gone.
IPtr<iASN1Base> LoadSeq(const TBytes& aDer) {
  IPtr<iASN1Base> v = tIntSeq::CreateValue();
  tReadStream s(aDer);
  v->GetStruct()->LoadFromStream(s, fmtDER());
  return v;
}

void DecodeAllVq(benchmark::State& st, size_t n) {
  Initialize();
  const std::vector<uint8_t>& d = Der(n);
  const TBytes der(d.data(), d.size());
  Sweep();
  for (auto _ : st) {
    {
      // The inner block ends before the sweep, so v and s have let go of the tree by then and the
      // sweep can collect it within the same iteration.
      IPtr<iASN1Base> v = LoadSeq(der);
      IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(v.get());
      Int64 sum = 0;
      const int32_t count = s->GetItemCount();
      for (int32_t i = 0; i < count; ++i) sum += s->GetItems(i)->GetStruct()->ContentAsInt64();
      benchmark::DoNotOptimize(sum);
    }
    Sweep();
  }
  vqbench::SetBytes(st, d.size());
}

void DecodeAllOpenSSL(benchmark::State& st, size_t n) {
  const std::vector<uint8_t>& d = Der(n);
  for (auto _ : st) {
    // d2i moves p past the octets it read, so p is set back to the start in every iteration.
    const unsigned char* p = d.data();
    STACK_OF(ASN1_TYPE)* sk = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(d.size()));
    int64_t sum = 0;
    for (int i = 0; i < sk_ASN1_TYPE_num(sk); ++i) {
      int64_t x = 0;
      ASN1_INTEGER_get_int64(&x, sk_ASN1_TYPE_value(sk, i)->value.integer);
      sum += x;
    }
    benchmark::DoNotOptimize(sum);
    sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
  }
  vqbench::SetBytes(st, d.size());
}

void DecodeOneVq(benchmark::State& st, size_t n) {
  Initialize();
  const std::vector<uint8_t>& d = Der(n);
  const TBytes der(d.data(), d.size());
  Sweep();
  for (auto _ : st) {
    {
      IPtr<iASN1Base> v = LoadSeq(der);
      IPtr<iASN1CustomStruct> s = Supports<iASN1CustomStruct>(v.get());
      // Only element 0 is asked for its content, yet the byte count reported below is that of the
      // whole encoding, which makes the rate comparable with the full decode.
      benchmark::DoNotOptimize(s->GetItems(0)->GetStruct()->ContentAsInt64());
    }
    Sweep();
  }
  vqbench::SetBytes(st, d.size());
}

void DecodeOneOpenSSL(benchmark::State& st, size_t n) {
  const std::vector<uint8_t>& d = Der(n);
  for (auto _ : st) {
    const unsigned char* p = d.data();
    // libcrypto builds every element here even though one is read, so this baseline carries the
    // cost of the whole sequence.
    STACK_OF(ASN1_TYPE)* sk = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(d.size()));
    int64_t x = 0;
    ASN1_INTEGER_get_int64(&x, sk_ASN1_TYPE_value(sk, 0)->value.integer);
    benchmark::DoNotOptimize(x);
    sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
  }
  vqbench::SetBytes(st, d.size());
}

void EncodeVq(benchmark::State& st, size_t n) {
  Initialize();
  const std::vector<uint8_t>& d = Der(n);
  IPtr<iASN1Base> v = tIntSeq::CreateValue();
  auto* seq = static_cast<tASN1CustomOFStruct*>(v->GetStruct());
  // The elements get the same Value(i) as those in Der(n), which is what allows the octet-by-octet
  // comparison after the loop.
  for (size_t i = 0; i < n; ++i) seq->AddField()->GetStruct()->EditContent(Value(i));
  TMemoryStream out;
  Sweep();
  for (auto _ : st) {
    // Emptied each time so that the stream holds exactly one encoding when the loop ends; the size
    // check below relies on that.
    out.SetSize(0);
    v->GetStruct()->SaveToStream(out, fmtDER());
    benchmark::DoNotOptimize(out.Memory());
    Sweep();
  }
  if (out.GetSize() != static_cast<int64_t>(d.size()) || std::memcmp(out.Memory(), d.data(), d.size()) != 0)
    st.SkipWithError("encoding differs from libcrypto's");
  vqbench::SetBytes(st, d.size());
}

void EncodeOpenSSL(benchmark::State& st, size_t n) {
  const std::vector<uint8_t>& d = Der(n);
  const unsigned char* p = d.data();
  STACK_OF(ASN1_TYPE)* sk = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(d.size()));
  for (auto _ : st) {
    unsigned char* out = nullptr;
    const int len = i2d_ASN1_SEQUENCE_ANY(sk, &out);
    benchmark::DoNotOptimize(len);
    OPENSSL_free(out);
  }
  sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
  vqbench::SetBytes(st, d.size());
}

void SaveUnchangedVq(benchmark::State& st, size_t n) {
  Initialize();
  const std::vector<uint8_t>& d = Der(n);
  const TBytes der(d.data(), d.size());
  IPtr<iASN1Base> v = LoadSeq(der);
  // Expanded before the timed loop, so the loop measures saving alone.
  v->GetStruct()->ExpandFull();
  TMemoryStream out;
  Sweep();
  for (auto _ : st) {
    out.SetSize(0);
    v->GetStruct()->SaveToStream(out, nullptr);
    benchmark::DoNotOptimize(out.Memory());
    Sweep();
  }
  if (out.GetSize() != static_cast<int64_t>(d.size())) st.SkipWithError("unchanged save differs");
  vqbench::SetBytes(st, d.size());
}

int Register() {
  for (size_t n : {size_t{16}, size_t{1024}, size_t{65536}}) {
    const std::string s = std::to_string(n);
    // The inner lambda captures f and n by value because it runs long after Register and its loop
    // variables are gone.
    auto reg = [&](const char* op, const char* impl, void (*f)(benchmark::State&, size_t)) {
      benchmark::RegisterBenchmark((std::string("asn1/") + op + "/" + impl + "/" + s).c_str(),
                                   [f, n](benchmark::State& st) { f(st, n); });
    };
    reg("der_decode_seqof_int", "vq", DecodeAllVq);
    reg("der_decode_seqof_int", "openssl", DecodeAllOpenSSL);
    reg("der_decode_lazy_one", "vq", DecodeOneVq);
    reg("der_decode_lazy_one", "openssl", DecodeOneOpenSSL);
    reg("der_encode_seqof_int", "vq", EncodeVq);
    reg("der_encode_seqof_int", "openssl", EncodeOpenSSL);
    reg("der_save_unchanged", "vq", SaveUnchangedVq);
    // The baseline is the plain libcrypto encoder again: it writes the same octets from its
    // decoded objects.
    reg("der_save_unchanged", "openssl", EncodeOpenSSL);
  }
  return 0;
}
// The initialiser runs before main and only registers names and functions; Initialize() and Der()
// are called later, inside the benchmarks.
const int kRegistered = Register();

}  // namespace
