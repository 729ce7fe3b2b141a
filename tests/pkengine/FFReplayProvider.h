// The library's finite-field provider with one-time keys that can be replayed (CAVP k
// values): a queued k goes through the provider's own secret exponentiation, so the
// signatures it makes are those of the provider's code path.
#pragma once

#include <deque>

#include "Veldrin.DSI.Arith.h"
#include "Veldrin.DSI.FFC.h"

namespace fftest {

class tReplayFF : public vq::tDSIFF {
 public:
  using vq::tDSIFF::NewKeys;
  void NewKeys(const Params& aParams, vq::DSI& aPriv, vq::GE& aPubl) override {
    if (fReplay.empty()) return vq::tDSIFF::NewKeys(aParams, aPriv, aPubl);
    aPriv = fReplay.front();
    fReplay.pop_front();
    aPubl = SecretGroupOpIteration(aParams->GetGenerator(), aPriv, aParams);
  }
  std::deque<vq::DSI> fReplay;

 protected:
  friend struct vq::tConstruct;
  tReplayFF() = default;
};

// Domain parameters of the provider from hexadecimal p, q and g; j = (p - 1) / q.
inline vq::IPtr<vq::iDiscreteLogField> ProviderParams(const vq::IPtr<vq::iDSIDLArith>& aEngine, const vq::DSI& p,
                                                      const vq::DSI& q, const vq::DSI& g) {
  vq::IPtr<vq::tFFSystemParams> d = vq::tFFSystemParams::Create(aEngine);
  d->SetP(p);
  d->SetQ(q);
  d->SetG(g);
  d->SetJ(p->AddInt32To(-1, true)->DivTo(q, false));
  return vq::IPtr<vq::iDiscreteLogField>(static_cast<vq::iDiscreteLogField*>(d.get()));
}

}  // namespace fftest
