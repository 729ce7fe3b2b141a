// Walking the headers of a DER buffer (each header read, its contents skipped) through one
// reused header object and through the one-shot DERHeaderFromBuf, against libcrypto's
// ASN1_get_object over the same octets.
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "cryptort.h"
#include "vqDERUtils.DERHeader.h"

namespace {

// A run of primitive values of mixed tags and lengths (short and long forms), aSize octets.
const std::vector<uint8_t>& Values(size_t aSize) {
  // Keeps the buffer of the last size only; a call with another size refills the vector that
  // earlier references point to.
  static std::vector<uint8_t> v;
  if (v.size() == aSize) return v;
  v.clear();
  const uint8_t* rnd = vqbench::Data().data();
  size_t i = 0;
  while (v.size() < aSize) {
    // About one value in four is 128 to 227 octets long and needs the long length form; the others
    // have 0 to 39. Each draw advances i, so the sequence is the same in every run, and the data
    // must hold at least 4096 octets.
    const size_t len = rnd[i++ % 4096] % 4 == 0 ? 128 + rnd[i++ % 4096] % 100 : rnd[i++ % 4096] % 40;
    const uint32_t tag = rnd[i++ % 4096] % 3 == 0 ? 200 : 4;
    // Six octets cover the longest header written here, three for the identifier and two for the
    // length, so the buffer never grows past aSize.
    if (v.size() + len + 6 > aSize) break;
    // Tag 200 does not fit the low five bits, so 0x9F announces the high-tag form and 200 = 1 *
    // 128 + 72 follows as 0x81, 0x48.
    if (tag > 30) v.insert(v.end(), {0x9F, 0x81, 0x48});
    else v.push_back(0x04);
    // Below 128 the length is its own octet; above, 0x81 says that one length octet follows, which
    // is enough for 227.
    if (len < 128) v.push_back(uint8_t(len));
    else v.insert(v.end(), {0x81, uint8_t(len)});
    v.insert(v.end(), len, 0xAB);
  }
  v.resize(aSize, 0);  // an end of zero octets: EOC headers of length 0
  return v;
}

void BenchObject(benchmark::State& st, size_t size) {
  vq::Initialize();
  const std::vector<uint8_t>& v = Values(size);
  const vq::TBytes buf(v.data(), v.size());
  vq::IPtr<vq::tBaseDERHeader> h(vq::New<vq::tBaseDERHeader>());
  for (auto _ : st) {
    int32_t pos = 0, count = buf.Length();
    // Length() is used as the size of the whole value, header and contents. The comparison with
    // count stops the walk before a value that would run past the end, and also keeps the casts to
    // int32_t within range.
    while (h->ReadHeaderFromBuf(buf, pos, count) && h->Length() <= count) {
      pos += static_cast<int32_t>(h->Length());
      count -= static_cast<int32_t>(h->Length());
    }
    benchmark::DoNotOptimize(pos);
  }
  vqbench::SetBytes(st, size);
}

void BenchOneShot(benchmark::State& st, size_t size) {
  vq::Initialize();
  const std::vector<uint8_t>& v = Values(size);
  const vq::TBytes buf(v.data(), v.size());
  for (auto _ : st) {
    int32_t pos = 0, count = buf.Length();
    uint8_t cls = 0;
    bool cons = false;
    uint32_t tag = vq::cAnyTag;
    int64_t length = 0;
    while (vq::DERHeaderFromBuf(buf, pos, count, cls, cons, tag, length, u"", false) && length <= count) {
      pos += static_cast<int32_t>(length);
      count -= static_cast<int32_t>(length);
    }
    benchmark::DoNotOptimize(pos);
  }
  vqbench::SetBytes(st, size);
}

void BenchOpenSSL(benchmark::State& st, size_t size) {
  const std::vector<uint8_t>& v = Values(size);
  for (auto _ : st) {
    const unsigned char* p = v.data();
    const unsigned char* end = v.data() + v.size();
    while (p < end) {
      long len = 0;
      int tag = 0, cls = 0;
      // Moves p past the header and puts the size of the contents alone in len, so only len is
      // added afterwards.
      const int r = ASN1_get_object(&p, &len, &tag, &cls, end - p);
      // Bit 0x80 of the result reports a header that could not be read; without the break, p would
      // be advanced by a meaningless length.
      if (r & 0x80) break;
      p += len;
    }
    benchmark::DoNotOptimize(p);
  }
  vqbench::SetBytes(st, size);
}

int Register() {
  for (size_t size : {size_t{256}, size_t{16384}}) {
    const std::string s = std::to_string(size);
    benchmark::RegisterBenchmark(("der/header-walk/vq/" + s).c_str(), [size](benchmark::State& st) { BenchObject(st, size); });
    benchmark::RegisterBenchmark(("der/header-walk/openssl/" + s).c_str(),
                                 [size](benchmark::State& st) { BenchOpenSSL(st, size); });
    benchmark::RegisterBenchmark(("der/header-oneshot/vq/" + s).c_str(),
                                 [size](benchmark::State& st) { BenchOneShot(st, size); });
    // The same libcrypto walk is registered under a second name, so that each vq result has a
    // partner in its own group.
    benchmark::RegisterBenchmark(("der/header-oneshot/openssl/" + s).c_str(),
                                 [size](benchmark::State& st) { BenchOpenSSL(st, size); });
  }
  return 0;
}
const int kRegistered = Register();

}  // namespace
