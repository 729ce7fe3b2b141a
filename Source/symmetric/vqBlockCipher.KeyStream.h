// The key-stream worker of module vqBlockCipher (part of vqBlockCipher.h): one process-wide
// thread that computes SSH-CTR key stream ahead of use, in chunks, for the ciphers that
// queue themselves on it.
#pragma once

#include <memory>
#include <mutex>

#include "syncobjs.h"
#include "vqBackgroundThread.h"
#include "vqSecUtils.h"
#include "vqThreadSafeQueue.h"

namespace VQ_API vq {

struct iGenerateKeyStream : virtual IInterface {
  VQ_IID(iGenerateKeyStream, "{FDCED8F8-4304-47E5-9C33-037A68FF7397}");
  // A new secret key of aLength key-stream bytes (nil for a mode without key stream); it
  // advances the cipher's own counter or register and is also queued on its chunk queue.
  virtual IPtr<iSecretKey> GenerateKeyStream(int32_t aLength) = 0;
};

// Bytes of one key-stream chunk.
inline constexpr int32_t cKeyStreamChunkSize = 65536;

class tKeyStreamGenerator : public tBackgroundThread {
 public:
  // What the worker shares with its thread and with the ciphers that use it: the request
  // queue and its state. Ciphers hold this, not the worker, so that a cipher that outlives
  // the worker (a shut-down or restart) finds a closed queue instead of freed memory.
  struct tWork {
    tEvent WorkEvent;  // manual reset: work is queued
    tOwned<tThreadSafeInterfaceQueue> CipherQueue;
    // Set when the worker stops serving. From then on requests are refused, and those
    // still queued are let go, so that waiting ciphers see none under way and give up
    // instead of waiting for ever.
    std::mutex Lock;
    bool Closed = false;
    tKeyStreamGenerator* Owner = nullptr;  // nil once the worker is gone
  };
  using tLink = std::shared_ptr<tWork>;

  const char* ClassName() const noexcept override { return "tKeyStreamGenerator"; }
  // Queues one request of aCipher (one reference taken) and wakes the worker; ignored
  // once the worker is terminating.
  void Enqueue(const IPtr<iGenerateKeyStream>& aCipher) {
    if (!Terminated()) Enqueue(fWork, aCipher);
  }
  // The same through a link; whether the request was queued.
  static bool Enqueue(const tLink& aLink, const IPtr<iGenerateKeyStream>& aCipher);
  tLink Link() const noexcept { return fWork; }
  // The link of gKeyStreamGenerator, read under the lock that its start-up and shut-down
  // take; empty when there is no worker.
  static tLink CurrentLink();
  // Does nothing; shut-down stops the worker by freeing it.
  void Kill() {}
  // Clears gKeyStreamGenerator when it is this worker, stops the thread, then lets the
  // queued requests go.
  void BeforeDestruction() override;

 protected:
  friend struct tConstruct;
  tKeyStreamGenerator() = default;
  void BeforeRun() override;
  void DoExecute() override;

 private:
  static void Close(tWork& aWork) noexcept;
  tLink fWork;
};

// Sets gKeyStreamGenerator under the lock CurrentLink reads it with.
void SetGlobalKeyStreamGenerator(tKeyStreamGenerator* aGenerator) noexcept;

// The process-wide worker, from the block-cipher module's start-up to its shut-down.
extern tKeyStreamGenerator* gKeyStreamGenerator;

}  // namespace vq
