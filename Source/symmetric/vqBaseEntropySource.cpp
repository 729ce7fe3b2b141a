/*
 * Gates every entropy request through GetEntropyInput: it vets the request, has the derived
 * source's InternalGetEntropyInput produce a key under the optional lock, and lets CheckEntropy
 * judge the result. Apart from that, two process-wide slots hold one notification handler each;
 * they are atomics, so registering, unregistering and running them take no lock.
 */
#include "vqBaseEntropySource.h"

#include <atomic>

namespace vq {

namespace {

std::atomic<tEntropyNotification> gNeedEntropy{nullptr};
std::atomic<tEntropyNotification> gGotEntropy{nullptr};

void Register(std::atomic<tEntropyNotification>& aSlot, tEntropyNotification aHandler) {
  tEntropyNotification none = nullptr;
  // The exchange succeeds only on an empty slot, so of two racing registrations one throws.
  if (!aSlot.compare_exchange_strong(none, aHandler)) throw Exception("Error Message");
}

void Unregister(std::atomic<tEntropyNotification>& aSlot, tEntropyNotification aHandler) {
  tEntropyNotification expected = aHandler;
  if (!aSlot.compare_exchange_strong(expected, nullptr)) throw Exception("Error Message");
}

void Run(const std::atomic<tEntropyNotification>& aSlot) {
  // A single load serves both test and call, so a concurrent Unregister cannot turn the call into
  // one through null.
  if (tEntropyNotification h = aSlot.load()) h();
}

}  // namespace

tBaseEntropy::tBaseEntropy(bool aLocked) {
  if (aLocked) fLock = std::make_unique<std::recursive_mutex>();
}

bool tBaseEntropy::GetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength, IPtr<iSecretKey>& aEntropyInput) {
  aEntropyInput.reset();
  // Widened to 64 bits because 0x20000000 octets times 8 would wrap to 0. For strength 256, 31
  // octets (248 bits) are refused and 32 pass.
  if (uint64_t{aOctetLength} * 8 < aSecurityStrength || !SelfTest()) return false;
  if (aOctetLength > cMaxEntropyInputOctets) aOctetLength = cMaxEntropyInputOctets;
  std::unique_lock<std::recursive_mutex> lock;
  if (fLock) lock = std::unique_lock(*fLock);
  // Filled locally, so the caller's key stays nil if the source throws.
  IPtr<iSecretKey> key;
  InternalGetEntropyInput(aSecurityStrength, aOctetLength, key);
  aEntropyInput = key;
  bool ok = CheckEntropy(aSecurityStrength, aEntropyInput);
  if (!ok) aEntropyInput.reset();
  return ok;
}

bool tBaseEntropy::CheckEntropy(uint32_t aSecurityStrength, const IPtr<iSecretKey>& aEntropyInput) {
  return aEntropyInput && uint64_t(aEntropyInput->GetKeyLen()) * 8 >= aSecurityStrength;
}

void tBaseEntropy::InternalGetEntropyInput(uint32_t, uint32_t, IPtr<iSecretKey>& aEntropyInput) {
  aEntropyInput.reset();
}

void tBaseEntropy::DoNeedEntropy() { Run(gNeedEntropy); }
void tBaseEntropy::DoGotEntropy() { Run(gGotEntropy); }
void tBaseEntropy::SyncDoNeedEntropy() { Run(gNeedEntropy); }
void tBaseEntropy::SyncDoGotEntropy() { Run(gGotEntropy); }

void RegisterNeedEntropyEvent(tEntropyNotification aHandler) { Register(gNeedEntropy, aHandler); }
void UnregisterNeedEntropyEvent(tEntropyNotification aHandler) { Unregister(gNeedEntropy, aHandler); }
void RegisterGotEntropyEvent(tEntropyNotification aHandler) { Register(gGotEntropy, aHandler); }
void UnregisterGotEntropyEvent(tEntropyNotification aHandler) { Unregister(gGotEntropy, aHandler); }

}  // namespace vq
