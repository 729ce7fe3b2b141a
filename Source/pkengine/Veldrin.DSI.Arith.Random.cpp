// Random integers over the random front: below a power of two, of an exact bit length and
// uniform in a range, and the process-wide source that key generation and the primality
// tests share.
#include <mutex>

#include "Veldrin.DSI.Arith.Internal.h"
#include "vqRandom.h"

namespace vq {

using namespace dsi;

tDSIRandom::tDSIRandom(bool aSecondary) : fRawRandom(GetRawRandom(aSecondary)) {
  if (!fRawRandom) throw eDSIRandom("No DRBG initialized");
}

HRESULT tDSIRandom::QueryInterface(const TGUID& aIID, void** aObj) noexcept {
  if (aIID == IInterface::IID || aIID == iRawRandom::IID || aIID == iRawRandomEx::IID || aIID == iDSIRandomEx::IID) {
    *aObj = static_cast<iDSIRandomEx*>(this);
    return S_OK;
  }
  *aObj = nullptr;
  return E_NOINTERFACE;
}

void tDSIRandom::DSIRawRandom(DSI& aX, Cardinal aMaxBitSize, bool aLocal) {
  if (aMaxBitSize == 0) throw eDSIRandom("HighBit must be non-zero.");
  const uint32_t w = (aMaxBitSize + 31) / 32;
  // Refilled in place only when nobody else sees the change: the caller's own plain
  // integer of the asked locality and capacity.
  if (aX) {
    auto* h = static_cast<tDSIHeader*>(aX.get());
    const bool own = h->RefCount() == 1 && (h->Flags() & (dsifProxy | dsifConstant | dsifStatic)) == 0 &&
                     ((h->Flags() & dsifLocal) != 0) == aLocal && Words(h->Self()) >= w;
    if (!own) aX.reset();
  }
  if (!aX) aX = NewInt(w, aLocal);
  tDSInteger* r = Rec(aX);
  std::memset(r->Limbs(), 0, Units(r) * 8);
  fRawRandom->RawRandom(r->Limbs(), 32 * w);
  if (aMaxBitSize % 32) r->Limbs()[w - 1] &= (uint32_t{1} << (aMaxBitSize % 32)) - 1;
  r->StoreSign(1);
  MSBOf(r);  // a zero draw gets sign 0
}

void tDSIRandom::DSIRandom(DSI& aX, Cardinal aHighBit, bool aLocal) {
  if (aHighBit == 0) throw eDSIRandom("aHighBit must be non-zero.");
  DSIRawRandom(aX, aHighBit, aLocal);
  Rec(aX)->Limbs()[(aHighBit - 1) / 32] |= uint32_t{1} << ((aHighBit - 1) % 32);
  Rec(aX)->StoreSign(1);
}

void tDSIRandom::DSIRandomBound(DSI& aX, const DSI& aXMin, const DSI& aXUBound, bool aLocal) {
  if (aXMin) {
    DSI d = aXUBound->SubTo(aXMin, true);
    if (d->GetSign() < 0) throw eDSIRandom("aXUBound must not be below aXMin.");
    if (d->IsZero()) throw eDSIRandom("HighBit must be non-zero.");
    DSI r;
    DSIRandomBound(r, DSI(), d, true);
    aX = r->AddTo(aXMin, aLocal);
    return;
  }
  if (aXUBound->MSB() == 0) throw eDSIRandom("HighBit must be non-zero.");
  if (aXUBound->GetSign() < 0) throw eDSIRandom("aXUBound must not be below aXMin.");
  // bits(U - 1): a bound of 2^k draws k bits and never needs a second draw.
  const Cardinal n = aXUBound->AddInt32To(-1, true)->MSB();
  if (n == 0) {  // [0, 1)
    aX = NewInt(1, aLocal);
    return;
  }
  do DSIRawRandom(aX, n, aLocal);
  while (aX->CmpOffset(aXUBound, 0) >= 0);
}

namespace {

// Built once; a failed construction leaves it unset for the next caller to retry.
std::mutex gDSIRandomLock;
std::atomic<tDSIRandom*> gDSIRandom{nullptr};

}  // namespace

IPtr<iDSIRandomEx> GetDSIRandom() {
  tDSIRandom* r = gDSIRandom.load(std::memory_order_acquire);
  if (!r) {
    std::lock_guard<std::mutex> lock(gDSIRandomLock);
    r = gDSIRandom.load(std::memory_order_relaxed);
    if (!r) {
      r = new tDSIRandom(false);
      gDSIRandom.store(r, std::memory_order_release);
    }
  }
  return IPtr<iDSIRandomEx>(static_cast<iDSIRandomEx*>(r));
}

namespace dsi {

void FreeDSIRandom() noexcept {
  std::lock_guard<std::mutex> lock(gDSIRandomLock);
  delete gDSIRandom.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace dsi

}  // namespace vq
