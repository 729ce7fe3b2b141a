// Op "drbg": the AES-256 CTR_DRBG with derivation function, instantiated afresh for each
// request through the SP 800-90A functions, its entropy source replaying the request's
// values (entropy input with nonce, then each step's reseed and prediction-resistance
// entropy in order).
#include <vector>

#include "vqDrbgAesCtr.h"
#include "vqwrap.h"

namespace vqwrap {
namespace {

// Replays scripted entropy through the library's DRBG and returns what it generates. Drbg parses
// the request into a plan of steps, queues the entropy in the order it is to be drawn, then
// instantiates the generator and walks the plan, collecting one hex output per step. ReplaySource
// takes no arguments, so the values reach it through this per-thread list, which has to be filled
// before InstantiateFunction runs.
thread_local std::vector<vq::UnicodeString> tValues;

vq::tBaseEntropy* ReplaySource() {
  return vq::New<vq::tTestEntropy>(std::span<const vq::UnicodeString>(tValues));
}

// A copy of the AES class record with the entropy factory swapped, which leaves the library's own
// record untouched. It is static so that the address handed to InstantiateFunction stays valid
// afterwards.
const vq::tDrbgClassRec& ReplayClass() {
  static const vq::tDrbgClassRec rec = [] {
    vq::tDrbgClassRec r = vq::tDrbgAesCtr::Class;
    r.CreateEntropySource = ReplaySource;
    return r;
  }();
  return rec;
}

vq::UnicodeString HexW(const Bytes& b) { return vq::W(ToHex(b)); }

vq::IPtr<vq::iSecretKey> KeyOf(const Bytes& b) {
  vq::IPtr<vq::tSecretKey> k = vq::tSecretKey::Create();
  k->SetKey(b.data(), static_cast<int32_t>(b.size()), 0);
  return vq::IPtr<vq::iSecretKey>(k.get());
}

void Check(vq::tDrbgStatus aStatus, const char* aWhat) {
  if (aStatus != vq::drbgSuccess) throw vq::eRandom(std::string(aWhat) + ": " + vq::DrbgStatusName(aStatus));
}

Json Drbg(const Json& aReq) {
  const Bytes entropy = Hex(aReq, "entropy"), nonce = Hex(aReq, "nonce"), pers = Hex(aReq, "pers");
  const bool pr = Bool(aReq, "pr");
  if (!Has(aReq, "steps") || !aReq["steps"].is_array()) throw tBadRequest("field \"steps\" must be a list");
  const Json& steps = aReq["steps"];
  if (steps.size() > 64) throw tBadRequest("at most 64 steps");
  struct tStep {
    bool Reseed;
    Bytes AddReseed, Add;
    size_t Len;
  };
  std::vector<tStep> plan;
  // Values left by an earlier request, even one that threw halfway, would otherwise be replayed
  // first.
  tValues.clear();
  Bytes seed = entropy;
  // Entropy and nonce form a single replay value: 32 and 16 octets become one entry of 96 hex
  // digits.
  seed.insert(seed.end(), nonce.begin(), nonce.end());
  tValues.push_back(HexW(seed));
  for (const Json& s : steps) {
    if (!s.is_object()) throw tBadRequest("each step must be an object");
    tStep st{Has(s, "entropyReseed"), Hex(s, "addReseed", {}), Hex(s, "add"),
             static_cast<size_t>(Int(s, "len", 0, kMaxLength))};
    if (st.Reseed) tValues.push_back(HexW(Hex(s, "entropyReseed")));
    // Queued after the step's reseed value, because the second loop reseeds before it generates.
    if (pr) tValues.push_back(HexW(Hex(s, "entropyPR")));
    plan.push_back(std::move(st));
  }
  vq::tBaseDrbg* raw = nullptr;
  vq::TBytes p(pers.data(), pers.size());
  Check(vq::tBaseDrbg::InstantiateFunction(&ReplayClass(), false, 256, pr, p, raw), "InstantiateFunction");
  vq::tOwned<vq::tBaseDrbg> d(raw);
  Json outs = Json::array();
  for (const tStep& st : plan) {
    if (st.Reseed) Check(d->ReseedFunction(KeyOf(st.AddReseed)), "ReseedFunction");
    Bytes out(st.Len + 1);  // never empty, so that a zero-length request has a buffer
    Check(d->GenerateFunction(static_cast<uint32_t>(st.Len), 256, pr, KeyOf(st.Add), out.data()), "GenerateFunction");
    out.resize(st.Len);
    outs.push_back(ToHex(out));
  }
  return {{"outs", outs}};
}

const tOpRegistrar kDrbg("drbg", Drbg);

}  // namespace
}  // namespace vqwrap
