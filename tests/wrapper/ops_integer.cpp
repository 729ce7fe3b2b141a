// Ops "prime" (the library's test for numbers from outside) and "modexp" over the
// integer engine.
#include "Veldrin.DSI.Arith.h"
#include "vqwrap.h"

namespace vqwrap {
namespace {

// Turns hex request fields into library integers, runs a primality check or a modular
// exponentiation on them, and answers with a boolean or a hex number. Hex rejects malformed fields
// before the integer pool sees them.
vq::DSI Integer(const Json& aReq, const char* aField) {
  Bytes b = Hex(aReq, aField);
  vq::DSI r;
  vq::GetDSIPool()->UFromBase256(b.data(), static_cast<int32_t>(b.size()), 0, r, true);
  return r;
}

// Gives the shortest lowercase form: 00FF becomes ff, and zero, having no nonzero digit, becomes a
// single 0.
std::string HexOf(const vq::DSI& a) {
  vq::IPtr<vq::iDSIntegerConv> c;
  a->AsIntegerConv(c);
  std::string s = c->ToBase16();
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}

Json Prime(const Json& aReq) { return {{"prime", vq::ValidatePrime(Integer(aReq, "n"))}}; }

Json ModExp(const Json& aReq) {
  vq::DSI b = Integer(aReq, "b"), e = Integer(aReq, "e"), m = Integer(aReq, "m");
  return {{"out", HexOf(b->ExpModTo(e, m, true))}};
}

const tOpRegistrar kPrime("prime", Prime);
const tOpRegistrar kModExp("modexp", ModExp);

}  // namespace
}  // namespace vqwrap
