// Module vqBaseEntropySource: the contract of the DRBGs' entropy sources and the two
// process-wide entropy notification hooks.
#pragma once

#include <memory>
#include <mutex>

#include "rtl.h"
#include "vqSecUtils.h"

namespace VQ_API vq {

// What a source delivers at most per request, whatever the caller allows.
inline constexpr uint32_t cMaxEntropyInputOctets = 125;

class tBaseEntropy : public TObject {
 public:
  const char* ClassName() const noexcept override { return "tBaseEntropy"; }

  // The one entry point of the DRBGs: an entropy input of at least aSecurityStrength bits
  // in at most aOctetLength (capped at 125) octets. False, with aEntropyInput nil, when
  // aOctetLength cannot hold the strength, the source's self test fails or the source
  // delivers too little.
  bool GetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength, IPtr<iSecretKey>& aEntropyInput);

  virtual bool CheckEntropy(uint32_t aSecurityStrength, const IPtr<iSecretKey>& aEntropyInput);
  virtual bool SelfTest() { return false; }

  void Lock() {
    if (fLock) fLock->lock();
  }
  void Unlock() {
    if (fLock) fLock->unlock();
  }

  // The registered notification handlers: DoNeed/DoGot through Synchronize (a direct call
  // while no main-thread dispatcher exists), the Sync forms directly. The library's own
  // sources never raise them.
  static void DoNeedEntropy();
  static void DoGotEntropy();
  static void SyncDoNeedEntropy();
  static void SyncDoGotEntropy();

 protected:
  // aLocked False: a source that serves one thread at a time and takes no lock.
  explicit tBaseEntropy(bool aLocked = true);

  virtual void InternalGetEntropyInput(uint32_t aSecurityStrength, uint32_t aOctetLength,
                                       IPtr<iSecretKey>& aEntropyInput);

  std::unique_ptr<std::recursive_mutex> fLock;
};

using tEntropyNotification = void (*)();

// One handler each; registering a second or unregistering another raises "Error Message".
void RegisterNeedEntropyEvent(tEntropyNotification aHandler);
void UnregisterNeedEntropyEvent(tEntropyNotification aHandler);
void RegisterGotEntropyEvent(tEntropyNotification aHandler);
void UnregisterGotEntropyEvent(tEntropyNotification aHandler);

}  // namespace vq
