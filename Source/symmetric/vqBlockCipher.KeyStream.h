// The key-stream worker of module vqBlockCipher (part of vqBlockCipher.h): one process-wide
// thread that computes SSH-CTR key stream ahead of use, in chunks, for the ciphers that
// queue themselves on it.
#pragma once

#include <memory>
#include <mutex>

#include "syncobjs.h"
#include "vqBackgroundThread.h"
#include "vqBlockCipher.Engine.h"
#include "vqSecUtils.h"
#include "vqThreadSafeQueue.h"

namespace VQ_API vq {

// What the worker shares with its thread and with the ciphers that use it: the request
// queue and its state. Ciphers hold this, not the worker, so that a cipher that outlives
// the worker (a shut-down or restart) finds a closed queue instead of freed memory.
struct tKeyStreamWork {
  tEvent WorkEvent;  // manual reset: work is queued
  tOwned<tThreadSafeInterfaceQueue> CipherQueue;
  // Set when the worker stops serving. From then on requests are refused, and those
  // still queued are let go, so that waiting ciphers see none under way and give up
  // instead of waiting for ever.
  std::mutex Lock;
  bool Closed = false;
  tKeyStreamGenerator* Owner = nullptr;  // nil once the worker is gone
};

class tKeyStreamGenerator : public tBackgroundThread {
 public:
  using tWork = tKeyStreamWork;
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
