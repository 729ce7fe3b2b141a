#include "vqRandom.h"

#include <atomic>
#include <climits>
#include <mutex>

namespace vq {

namespace {

std::atomic<tRawRandomFactory> gRawRandomFactory{nullptr};
// Holds one reference while set. Once stored it stays until shut-down, so readers take
// their reference without a lock.
std::atomic<iRawRandomEx*> gSharedRawRandom{nullptr};

// The creation of the shared generator: callers that find none queue here rather than
// spin; a creator that fails lets the next one try again. Never destroyed: shut-down
// may run after static destructors.
std::mutex& CreationLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

IPtr<iRawRandomEx> SharedCopy() noexcept {
  // Only shut-down clears the pointer; a caller racing with it is using a finished library.
  return IPtr<iRawRandomEx>(gSharedRawRandom.load(std::memory_order_acquire));
}

IPtr<iRawRandom> CreateRawRandomFromFactory(bool aSecondary) {
  tRawRandomFactory f = gRawRandomFactory.load(std::memory_order_acquire);
  IPtr<iRawRandom> r = f ? f(aSecondary) : nullptr;
  if (!r) throw eRandom("Unable to create instance");
  return r;
}

IPtr<iRawRandomEx> UpgradeToRawRandomEx(const IPtr<iRawRandom>& aGenerator) {
  if (IPtr<iRawRandomEx> ex = Supports<iRawRandomEx>(aGenerator)) return ex;
  return IPtr<iRawRandomEx>(NewIntf<tDefaultRawRandomEx>(aGenerator).get());
}

IPtr<iRawRandomEx> NewRawRandomEx(bool aSecondary) { return UpgradeToRawRandomEx(CreateRawRandomFromFactory(aSecondary)); }

IPtr<iRawRandomEx> SharedRawRandomEx() {
  if (IPtr<iRawRandomEx> r = SharedCopy()) return r;
  std::lock_guard lock(CreationLock());
  if (IPtr<iRawRandomEx> r = SharedCopy()) return r;  // made while this caller waited
  IPtr<iRawRandomEx> r = NewRawRandomEx(false);       // a throw leaves the slot empty
  gSharedRawRandom.store(IPtr<iRawRandomEx>(r).Detach(), std::memory_order_release);
  return r;
}

}  // namespace

void tDefaultRawRandomEx::SetSeedBuf(const void* aBuf, int32_t aCount) {
  IPtr<iSecretKey> k(tSecretKey::CreateStr(static_cast<const char*>(aBuf), aCount < 0 ? 0 : aCount).get());
  fRawRandom->SetSeed(k);
}

void RegisterRandomGenerator(tRawRandomFactory aFactory) {
  if (!aFactory)
    throw eRandom(
        "Do not call RegisterRandomGenerator with a nil reference - To remove current factory, call "
        "UnregisterRandomGenerator");
  gRawRandomFactory.store(aFactory, std::memory_order_release);
}

void UnregisterRandomGenerator(tRawRandomFactory aFactory) noexcept {
  tRawRandomFactory expected = aFactory;
  gRawRandomFactory.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

bool IsRawRandomAssigned() noexcept {
  return gSharedRawRandom.load(std::memory_order_acquire) || gRawRandomFactory.load(std::memory_order_acquire);
}

IPtr<iRawRandomEx> GetRawRandom(bool aSecondary) {
  if (!gRawRandomFactory.load(std::memory_order_acquire)) throw eRandom("No RawRandom factory assigned");
  if (aSecondary) return NewRawRandomEx(true);
  return SharedRawRandomEx();
}

void RawRandom(void* aBuf, uint32_t aBitCount) { GetRawRandom(false)->RawRandom(aBuf, aBitCount); }

void RawRandomIntf(IPtr<iSecretKey>& aKey, uint32_t aBitCount) {
  IPtr<iRawRandomEx> r = GetRawRandom(false);
  const uint64_t octets = (uint64_t{aBitCount} + 7) / 8;
  if (octets > INT32_MAX) throw eRandom("RawRandomIntf: bit count too large");
  if (!aKey) aKey = IPtr<iSecretKey>(tSecretKey::Create().get());
  aKey->SetLength(static_cast<int32_t>(octets));
  r->RawRandom(aKey->GetKey(), aBitCount);
}

void SetSeed(const IPtr<iSecretKey>& aSeed) { GetRawRandom(false)->SetSeed(aSeed); }

void SetSeed(const void* aBuf, uint32_t aCount) {
  if (aCount > INT32_MAX) throw eRandom("SetSeed: count too large");
  GetRawRandom(false)->SetSeedBuf(aBuf, static_cast<int32_t>(aCount));
}

void ForceReseed(const void* aBuf, uint32_t aCount) {
  if (aCount > INT32_MAX) throw eRandom("ForceReseed: count too large");
  GetRawRandom(false)->ForceReseed(aBuf, static_cast<int32_t>(aCount));
}

void vqRandom_Initialize() {}

void vqRandom_Finalize() {
  std::lock_guard lock(CreationLock());
  IPtr<iRawRandomEx>::Adopt(gSharedRawRandom.exchange(nullptr, std::memory_order_acq_rel));
}

}  // namespace vq
